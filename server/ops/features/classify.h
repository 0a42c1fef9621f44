// Pattern classifiers over feature files: nearest neighbour, k nearest
// neighbours and nearest centroid, with data normalisations and distance or
// similarity measures.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qelt::classify {

// Status of a classification run.
enum Status : int32_t {
  OK = 0,
  HEADER_MISMATCH = 1,   // the training and test headers differ
  BAD_K = 2,             // K <= 0 or more than the training entries
  BAD_MINMAX = 3,        // s_min >= s_max
  ZERO_RANGE = 4,        // a feature (or vector) that cannot be normalised
  TANIMOTO_ZERO = 5,     // divisor 0 in the Tanimoto measure
  BAD_CODE = 6,          // unknown normalisation or measure code, softmax r <= 0
  FILE_ERROR = 7,        // a file that cannot be opened, read (malformed) or written
  NO_MEMORY = 9,
  NO_CLASS = 10,         // a training entry without a class name
  BAD_MINKOWSKI = 12,    // Minkowski r not a positive integer
  TWO_HEADERS = 13,      // a second header in a feature file
};

enum Normalization : int32_t { NONE = 0, RANGE = 1, UNIT_VECTOR = 2, STANDARD_NORMAL = 3,
                               MIN_MAX = 4, SOFTMAX = 5 };
enum Measure : int32_t { EUCLIDEAN = 0, CITY_BLOCK = 1, MAXIMUM = 2, MINKOWSKI = 3,
                         INNER_PRODUCT = 4, TANIMOTO = 5 };
enum Method : int32_t { NEAREST_NEIGHBOR = 0, K_NEAREST_NEIGHBOR = 1, NEAREST_CENTROID = 2 };

struct Record {
  std::string name, row, col;
  std::vector<double> values;
  std::string cls;  // empty when the record has none
};

struct FeatureFile {
  std::vector<std::string> header;  // lines up to and including the end-of-header line
  size_t valueCount = 0;            // values per record the header announces
  std::vector<Record> records;
};

// Reads a feature file (CR LF or LF lines). Returns OK, FILE_ERROR (missing,
// unreadable or malformed: no end-of-header line, a header line that is not
// "N. label", a record whose values are not numbers or not as many as the
// header announces, a line longer than 16 MiB), TWO_HEADERS, or NO_MEMORY
// when its records would take more than `budget` bytes; on failure the
// reason, with the line it concerns, goes to `why`. Only a regular file is
// read, a piece at a time as its lines are parsed, each line in one pass.
int32_t readFeatureFile(const std::string& path, FeatureFile& out,
                        uint64_t budget = UINT64_MAX, std::string* why = nullptr);
int32_t readFeatureText(std::istream& in, FeatureFile& out, uint64_t budget = UINT64_MAX,
                        std::string* why = nullptr);

struct Params {
  int32_t normalization = NONE;
  int32_t measure = EUCLIDEAN;
  int32_t k = 1;
  double sMin = 0, sMax = 1, softmaxR = 1, minkowskiR = 3;
};

// Class of each test record. Returns a Status.
int32_t classify(Method method, const FeatureFile& training, const FeatureFile& test,
                 const Params& p, std::vector<std::string>& classes);

// Reads both files, classifies, writes the output text file (to a temporary
// name renamed over `outputPath`). Returns a Status; on failure no output
// file is left behind by this call. A file that fails gives its reason in
// `why` ("the test file PATH: line 7: ..."); other failures leave it as it is.
int32_t classifyFiles(Method method, const std::string& testPath,
                      const std::string& trainingPath, const std::string& outputPath,
                      const Params& p, std::string* why = nullptr);

}  // namespace qelt::classify
