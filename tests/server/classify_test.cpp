// Pattern classifiers: feature-file reading, normalisations, measures, the
// three classifiers, the output file and the failure statuses.
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <time.h>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/ops/features/classify.h"

using namespace qelt;
using namespace qelt::classify;
namespace fs = std::filesystem;

namespace {

// A feature file as the analysis dialog writes it: CR LF lines, a header,
// the end-of-header line, an empty line, then each record and an empty line.
std::string header(const std::vector<std::string>& labels, int bands = 1) {
  // Builds the header text: a title line with the band count, three fixed numbered lines, then
  // each label numbered from 4 on, the end-of-header line and an empty line. With kTwo this makes
  // 8 lines, so the first record is the ninth line of the text.
  std::string h = "Qeltbench feature file for image with " + std::to_string(bands) + " band\r\n" +
                  "1. Image name    \r\n2. Object's row coordinate    \r\n" +
                  "3. Object's column coordinate    \r\n";
  int n = 4;
  // The number is glued straight to the label, so labels must start with ". " to give "4. Area". A
  // label like " Area" yields "4 Area", which the reader refuses as a header line.
  for (const std::string& l : labels) h += std::to_string(n++) + l + "\r\n";
  return h + "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n";
}

// Two features of one value each, so every record built from kTwo carries exactly 2 numbers.
const std::vector<std::string> kTwo = {". Histo_Mean    ", ". Thinness    "};

// A record gives the name, then row 12 and column 34, then the values, then the class. It ends
// with CR LF and an empty line, so each record takes two lines of the text. An empty class leaves
// a trailing space, which the reader test shows is read as no class.
std::string record(const std::string& name, const std::vector<double>& v,
                   const std::string& cls) {
  std::ostringstream os;
  os << name << " 12 34";
  for (double x : v) os << ' ' << x;
  os << ' ' << cls << "\r\n\r\n";
  return os.str();
}

// v and cls are parallel: record i takes v[i] and cls[i]. cls needs at least as many entries as v.
// text() names the records img0, img1 and so on, in order.
struct Set {
  std::vector<std::vector<double>> v;
  std::vector<std::string> cls;
  std::string text(const std::vector<std::string>& labels = kTwo) const {
    std::string t = header(labels);
    for (size_t i = 0; i < v.size(); ++i) t += record("img" + std::to_string(i), v[i], cls[i]);
    return t;
  }
};

// Two classes apart in both place and direction, so that every measure,
// similarities included, separates them under every normalisation.
const Set kTraining = {{{100, 10}, {110, 12}, {95, 8}, {10, 100}, {12, 110}, {8, 95}},
                       {"A", "A", "A", "B", "B", "B"}};
// The given classes are also the answers the classifiers must return, so the expected output
// equals kTest.cls.
const Set kTest = {{{105, 11}, {11, 105}, {90, 14}, {14, 92}}, {"A", "B", "A", "B"}};

// EXPECT rather than ASSERT, so a failed parse still returns whatever the reader left in f, and
// the calling test goes on.
FeatureFile parse(const std::string& text) {
  std::istringstream is(text);
  FeatureFile f;
  EXPECT_EQ(readFeatureText(is, f), OK);
  return f;
}

// Each test gets its own folder, named after the run's random seed and the test name. remove_all
// before create_directories clears anything left by an earlier run that stopped before TearDown.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qelt_classify_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // Binary mode writes the CR LF pairs byte for byte.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
};

// The reader sums values per feature: Area 1, Centroid 2, Projection 3 + 2 = 5 (height plus width)
// and entropy 1, which gives 9.
TEST(FeatureFileReader, CountsValuesOfCentroidAndProjection) {
  const std::vector<std::string> labels = {". Area   ", ". Centroid (row, column)   ",
                                           ". Projection   (Height: 3  Width: 2)",
                                           ". Texture entropy range"};
  // 1 + 2 + 5 + 1 values; a name of two words and a class of two words.
  const std::string text = header(labels) + record("my image", {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                   "round coin") +
                           record("b", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "");
  const FeatureFile f = parse(text);
  EXPECT_EQ(f.valueCount, 9u);
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_EQ(f.records[0].name, "my image");
  // Row and column are kept as the text they were written as, not as numbers.
  EXPECT_EQ(f.records[0].row, "12");
  EXPECT_EQ(f.records[0].values.back(), 9);
  EXPECT_EQ(f.records[0].cls, "round coin");
  EXPECT_EQ(f.records[1].cls, "");
  // Nine non-empty lines come before the first record here: the title, the three fixed lines, four
  // feature lines and the end line.
  EXPECT_EQ(f.header.size(), 9u);
  // Lines ending in LF only read the same.
  std::string lf = text;
  // std::erase removes every CR, turning each CR LF into a bare LF.
  std::erase(lf, '\r');
  const FeatureFile g = parse(lf);
  EXPECT_EQ(g.header, f.header);
  EXPECT_EQ(g.records.size(), 2u);
}

TEST(FeatureFileReader, MalformedFilesFailWithTheLineAndTheReason) {
  // Expected prefix of the message for the cases that fail on the first record.
  const std::string good = header(kTwo);  // 8 lines: the first record is line 9
  const std::string needs = "a record needs a name, a row, a column and 2 numbers";
  struct Case {
    const char* name;
    std::string text;
    int32_t status;
    std::string reason;
  } cases[] = {
      {"empty file", "", FILE_ERROR, "it is empty"},
      {"no end of header", "Qeltbench feature file for image with 1 band\r\n4. Area\r\n",
       FILE_ERROR, "it has no end-of-header line"},
      {"header line without number", header({" Area"}), FILE_ERROR,
       "line 5: a header line is not of the form \"N. feature\""},
      {"value not a number", good + "a 1 2 3 x A\r\n", FILE_ERROR, "line 9: " + needs},
      {"value not finite", good + "a 1 2 3 nan A\r\n", FILE_ERROR, "line 9: " + needs},
      {"value missing", good + "a 1 2 3 A\r\n", FILE_ERROR, "line 9: " + needs},
      {"value too many", good + "a 1 2 3 4 5 A\r\n", FILE_ERROR,
       "line 9: a record holds more values than the 2 the header announces"},
      {"row missing", good + "a 1 3 4\r\n", FILE_ERROR, "line 9: " + needs},
      {"bad projection size",
       header({". Projection   (Height: x  Width: 2)"}) + "a 1 2 3 4 A\r\n", FILE_ERROR, "line 5: "},
      {"second header", good + record("a", {1, 2}, "A") + header(kTwo), TWO_HEADERS,
       "line 11: a second header begins"},
      {"second end line", good + "*** END OF HEADER\r\n", TWO_HEADERS, "line 9: a second header"},
  };
  for (const Case& k : cases) {
    std::istringstream is(k.text);
    FeatureFile f;
    std::string why;
    // Each case's status is checked on its own; the reason is checked after it.
    EXPECT_EQ(readFeatureText(is, f, UINT64_MAX, &why), k.status) << k.name;
    // rfind(reason, 0) is 0 only when why begins with reason, so each case fixes just a prefix.
    // "bad projection size" pins only the line number.
    EXPECT_EQ(why.rfind(k.reason, 0), 0u) << k.name << ": " << why;
  }
}

// The thread's processor time in seconds.
double cpuSeconds() {
  // Zero-initialised, so a failed clock_gettime leaves the timer reading 0.
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A record line is read once, whatever its length: a long record is parsed
// right, and a line whose every stretch of numbers falls one short of a
// record (a non-number after each 100,001 numbers) is refused at once
// instead of being tried from each of its 400,000 words on.
TEST(FeatureFileReader, LongLinesAreReadInOnePass) {
  // The projection announces 60000 + 40000 = 100000 values, the number written on the long line.
  const std::string head = header({". Projection   (Height: 60000  Width: 40000)"});
  const size_t n = 100000;
  // A name of two words, row 7 and column 9; the reader must split the name from the row using the
  // count of numbers.
  std::string line = "two words 7 9";
  for (size_t i = 0; i < n; ++i) line += ' ' + std::to_string(i % 97);
  FeatureFile f;
  {
    // The class "  big  one " has doubled and trailing spaces, yet it is expected back as "big
    // one".
    std::istringstream is(head + line + "  big  one \r\n");
    ASSERT_EQ(readFeatureText(is, f), OK);
  }
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.valueCount, n);
  EXPECT_EQ(f.records[0].name, "two words");
  EXPECT_EQ(f.records[0].row, "7");
  EXPECT_EQ(f.records[0].col, "9");
  EXPECT_EQ(f.records[0].cls, "big one");
  ASSERT_EQ(f.records[0].values.size(), n);
  EXPECT_EQ(f.records[0].values[0], 0);
  EXPECT_EQ(f.records[0].values[n - 1], double((n - 1) % 97));

  // Four runs, each of n + 1 ones followed by "x", after a one-word name.
  std::string bomb = "a";
  for (int run = 0; run < 4; ++run) {
    for (size_t i = 0; i < n + 1; ++i) bomb += " 1";
    bomb += " x";
  }
  std::istringstream is(head + bomb + "\r\n");
  std::string why;
  // Thread CPU time, so other load on the machine does not count toward the 5-second limit.
  const double start = cpuSeconds();
  EXPECT_EQ(readFeatureText(is, f, UINT64_MAX, &why), FILE_ERROR);
  // Tried word by word from every place, the line takes minutes.
  EXPECT_LT(cpuSeconds() - start, 5.0);
  EXPECT_EQ(why, "line 8: a record needs a name, a row, a column and 100000 numbers, then its class");
}

// Every method × normalisation × measure combination. The loops assume NONE..SOFTMAX and
// EUCLIDEAN..TANIMOTO are unbroken ranges of codes.
TEST(Classifiers, SeparatedClassesRightWithEveryMeasureAndNormalization) {
  const FeatureFile train = parse(kTraining.text()), test = parse(kTest.text());
  for (Method m : {NEAREST_NEIGHBOR, K_NEAREST_NEIGHBOR, NEAREST_CENTROID})
    for (int32_t norm = NONE; norm <= SOFTMAX; ++norm)
      for (int32_t measure = EUCLIDEAN; measure <= TANIMOTO; ++measure) {
        Params p;
        p.normalization = norm;
        p.measure = measure;
        // k = 3 equals the size of each training class, so the three nearest neighbours can all
        // belong to one class.
        p.k = 3;
        p.sMin = 0.5;
        p.sMax = 2;
        p.softmaxR = 1;
        // The Minkowski r must be whole: 2.5 and 0 are refused in the failure cases.
        p.minkowskiR = 3;
        std::vector<std::string> got;
        ASSERT_EQ(classify::classify(m, train, test, p, got), OK) << m << " " << norm << " " << measure;
        EXPECT_EQ(got, kTest.cls) << "method " << m << " normalization " << norm << " measure "
                                  << measure;
      }
}

// The expected table is indexed by the measure code, so it assumes EUCLIDEAN is 0 and TANIMOTO is
// 5, with six measures in this order. Only row 1 sends x to A, and only rows 4 and 5 send y to B.
TEST(Classifiers, MeasuresDifferWhereTheyShould) {
  // Training A (0, 0), B (2, 2.4). x = (3, 0): city block A 3 < B 3.4, every
  // other measure prefers B. y = (0.5, 0.1): distances prefer A, the
  // similarities B (inner product 0 with A).
  const Set train = {{{0, 0}, {2, 2.4}}, {"A", "B"}};
  const Set test = {{{3, 0}, {0.5, 0.1}}, {"", ""}};
  const FeatureFile tr = parse(train.text()), te = parse(test.text());
  const std::vector<std::string> expect[] = {{"B", "A"}, {"A", "A"}, {"B", "A"},
                                             {"B", "A"}, {"B", "B"}, {"B", "B"}};
  for (int32_t measure = EUCLIDEAN; measure <= TANIMOTO; ++measure) {
    Params p;
    p.measure = measure;
    std::vector<std::string> got;
    ASSERT_EQ(classify::classify(NEAREST_NEIGHBOR, tr, te, p, got), OK);
    EXPECT_EQ(got, expect[measure]) << "measure " << measure;
  }
}

// Worked case: distances from 4 are A 4 and B 5, 6 and 16. The three nearest are A, B and B, so
// the vote is 2 to 1 for B.
TEST(Classifiers, KNearestVotesAndCentroidsAverage) {
  // One A at 0 and three B at 9, 10 and 20; the test point at 4 is nearest
  // to A, but two of its three nearest neighbours are B.
  const Set train = {{{0, 0}, {9, 0}, {10, 0}, {20, 0}}, {"A", "B", "B", "B"}};
  const Set test = {{{4, 0}}, {""}};
  const FeatureFile tr = parse(train.text()), te = parse(test.text());
  Params p;
  p.k = 3;
  // The same output vector is reused for all three calls.
  std::vector<std::string> got;
  ASSERT_EQ(classify::classify(NEAREST_NEIGHBOR, tr, te, p, got), OK);
  EXPECT_EQ(got[0], "A");
  ASSERT_EQ(classify::classify(K_NEAREST_NEIGHBOR, tr, te, p, got), OK);
  EXPECT_EQ(got[0], "B");
  // Centroid of B is (13, 0): 4 is 4 from A and 9 from B.
  ASSERT_EQ(classify::classify(NEAREST_CENTROID, tr, te, p, got), OK);
  EXPECT_EQ(got[0], "A");
}

class ClassifierFiles : public TempDir {};

TEST_F(ClassifierFiles, KOfOneEqualsNearestNeighbour) {
  // A fixed seed keeps the random sets the same on every run.
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0, 3);
  Set train, test;
  for (int i = 0; i < 30; ++i) {
    // Class means lie at x = 0, 2 and 4 with standard deviation 3, so the classes overlap heavily.
    // Agreement then depends on picking the same single neighbour, not on easy data.
    train.v.push_back({g(rng) + (i % 3) * 2, g(rng)});
    // Classes are named P, Q and R by i mod 3.
    train.cls.push_back(std::string(1, char('P' + i % 3)));
  }
  for (int i = 0; i < 20; ++i) {
    test.v.push_back({g(rng) + 2, g(rng)});
    test.cls.push_back("");
  }
  const std::string tr = write("train.txt", train.text()), te = write("test.txt", test.text());
  ImagingServer server;
  for (int32_t measure = EUCLIDEAN; measure <= TANIMOTO; ++measure) {
    const std::string a = (dir / ("nn" + std::to_string(measure))).string();
    const std::string b = (dir / ("knn" + std::to_string(measure))).string();
    // Arguments: test file, training file, output, normalisation 3, measure, and Minkowski r 3
    // last. The failure cases put s_min, s_max and softmax r in the three -1 positions. The k
    // version adds k = 1 after the measure.
    ASSERT_EQ(server.NearestNeighborClassify(te, tr, a, 3, measure, -1, -1, -1, 3), 0);
    ASSERT_EQ(server.KNearestNeighborClassify(te, tr, b, 3, measure, 1, -1, -1, -1, 3), 0);
    // The same text but for the first line, which names the classifier.
    const std::string ta = read(a), tb = read(b);
    // find('\n') is the end of the first line; comparing from there on ignores only the title.
    EXPECT_EQ(ta.substr(ta.find('\n')), tb.substr(tb.find('\n'))) << "measure " << measure;
  }
}

TEST_F(ClassifierFiles, OutputListsEachTestVectorWithItsClass) {
  const std::string tr = write("train.txt", kTraining.text());
  const std::string te = write("test.txt", kTest.text());
  const std::string out = (dir / "out.txt").string();
  ImagingServer server;
  // Normalisation 0 and measure 0, with the unused parameters left at -1.
  ASSERT_EQ(server.NearestCentroidClassify(te, tr, out, 0, 0, -1, -1, -1, 3), 0);
  const std::string text = read(out);
  for (size_t i = 0; i < kTest.v.size(); ++i)
    EXPECT_NE(text.find("img" + std::to_string(i) + " 12 34: " + kTest.cls[i] + "  (given: " +
                        kTest.cls[i] + ")\r\n"),
              std::string::npos)
        << text;
  EXPECT_NE(text.find("Correctly classified: 4 of 4"), std::string::npos) << text;
  // The classifier's name must begin exactly 24 characters into the file, which pins the title's
  // opening text.
  EXPECT_EQ(text.find("Nearest Centroid"), 24u) << text;
  // Nothing but the output file is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  // Three files: the training file, the test file and the output. Anything left over, such as
  // temporary output, would raise the count.
  EXPECT_EQ(files, 3);
}

TEST_F(ClassifierFiles, FailureStatusesLeaveNoOutput) {
  const std::string tr = write("train.txt", kTraining.text());
  const std::string te = write("test.txt", kTest.text());
  Set noClass = kTraining;
  // One training record loses its class, which NO_CLASS must catch.
  noClass.cls[4] = "";
  Set flat = kTraining;
  // The second feature becomes 5 everywhere, so its range and its spread are both zero.
  for (auto& v : flat.v) v[1] = 5;
  // A zero training vector next to a zero test vector. A unit-vector scaling has no length to
  // divide by, and Tanimoto's denominator x·x + y·y − x·y is 0.
  Set zeros = {{{0, 0}, {1, 1}}, {"A", "B"}};
  Set zeroTest = {{{0, 0}}, {""}};
  const std::string noClassF = write("noclass.txt", noClass.text());
  const std::string flatF = write("flat.txt", flat.text());
  const std::string zerosF = write("zeros.txt", zeros.text());
  const std::string zeroTestF = write("zerotest.txt", zeroTest.text());
  // Same feature count, but the second label differs.
  const std::string otherHeader = write("other.txt", Set{{{1, 2}}, {"A"}}.text(
                                                         {". Histo_Mean    ", ". Aspect ratio    "}));
  const std::string bands3 = write("bands3.txt", [] {
    std::string t = kTest.text();
    // Index 38 is the digit right after "...image with ", so only the band count changes.
    t[38] = '3';  // "... image with 3 band"
    return t;
  }());
  // The record has one number where kTwo announces two.
  const std::string broken = write("broken.txt", header(kTwo) + "img 1 2 3 A\r\n");
  const std::string twice = write("twice.txt", kTest.text() + header(kTwo));
  // Never created, so opening it fails with the system's "No such file or directory".
  const std::string missing = (dir / "missing.txt").string();
  ImagingServer server;
  struct Case {
    const char* name;
    std::function<int32_t(const std::string& out)> run;
    int32_t status;
    // Left empty when the status alone is checked.
    std::string reason = "";  // for a file that failed: which, and why
  } cases[] = {
      {"headers differ",
       [&](auto& o) { return server.NearestNeighborClassify(otherHeader, tr, o, 0, 0, -1, -1, -1, 3); },
       HEADER_MISMATCH},
      {"band counts differ",
       [&](auto& o) { return server.NearestNeighborClassify(bands3, tr, o, 0, 0, -1, -1, -1, 3); },
       HEADER_MISMATCH},
      {"K of 0",
       [&](auto& o) { return server.KNearestNeighborClassify(te, tr, o, 0, 0, 0, -1, -1, -1, 3); },
       BAD_K},
      {"K above the training entries",
       [&](auto& o) { return server.KNearestNeighborClassify(te, tr, o, 0, 0, 7, -1, -1, -1, 3); },
       BAD_K},
      {"s_min equal to s_max",
       [&](auto& o) { return server.NearestCentroidClassify(te, tr, o, 4, 0, 1, 1, -1, 3); },
       BAD_MINMAX},
      {"constant feature, range",
       [&](auto& o) { return server.NearestNeighborClassify(te, flatF, o, 1, 0, -1, -1, -1, 3); },
       ZERO_RANGE},
      {"constant feature, standard normal",
       [&](auto& o) { return server.NearestNeighborClassify(te, flatF, o, 3, 0, -1, -1, -1, 3); },
       ZERO_RANGE},
      {"zero vector, unit vector",
       [&](auto& o) { return server.NearestNeighborClassify(zeroTestF, zerosF, o, 2, 0, -1, -1, -1, 3); },
       ZERO_RANGE},
      {"zero vectors, Tanimoto",
       [&](auto& o) { return server.NearestNeighborClassify(zeroTestF, zerosF, o, 0, 5, -1, -1, -1, 3); },
       TANIMOTO_ZERO},
      {"unknown measure",
       [&](auto& o) { return server.NearestNeighborClassify(te, tr, o, 0, 9, -1, -1, -1, 3); },
       BAD_CODE},
      {"unknown normalization",
       [&](auto& o) { return server.NearestNeighborClassify(te, tr, o, -2, 0, -1, -1, -1, 3); },
       BAD_CODE},
      {"softmax r of 0",
       [&](auto& o) { return server.NearestNeighborClassify(te, tr, o, 5, 0, -1, -1, 0, 3); },
       BAD_CODE},
      {"missing training file",
       [&](auto& o) { return server.NearestNeighborClassify(te, missing, o, 0, 0, -1, -1, -1, 3); },
       FILE_ERROR, "the training file " + missing + ": No such file or directory"},
      {"missing test file",
       [&](auto& o) { return server.NearestNeighborClassify(missing, tr, o, 0, 0, -1, -1, -1, 3); },
       FILE_ERROR, "the test file " + missing + ": No such file or directory"},
      {"a folder for a file",
       [&](auto& o) { return server.NearestNeighborClassify(te, dir.string(), o, 0, 0, -1, -1, -1, 3); },
       FILE_ERROR, "the training file " + dir.string() + ": it is a folder, not a file"},
      {"malformed test record",
       [&](auto& o) { return server.NearestCentroidClassify(broken, tr, o, 0, 0, -1, -1, -1, 3); },
       FILE_ERROR, "the test file " + broken + ": line 9: a record needs a name, a row, a column and 2 numbers"},
      {"output folder missing",
       [&](auto&) {
         // The folder "no" does not exist, so the output cannot be created.
         return server.NearestNeighborClassify(te, tr, (dir / "no" / "out.txt").string(), 0, 0,
                                               -1, -1, -1, 3);
       },
       FILE_ERROR, "the output file " + (dir / "no" / "out.txt").string() + ": No such file or directory"},
      {"training entry without class",
       [&](auto& o) { return server.NearestCentroidClassify(te, noClassF, o, 0, 0, -1, -1, -1, 3); },
       NO_CLASS},
      {"Minkowski r of 2.5",
       [&](auto& o) { return server.NearestNeighborClassify(te, tr, o, 0, 3, -1, -1, -1, 2.5f); },
       BAD_MINKOWSKI},
      {"Minkowski r of 0",
       [&](auto& o) { return server.KNearestNeighborClassify(te, tr, o, 0, 3, 1, -1, -1, -1, 0); },
       BAD_MINKOWSKI},
      {"two headers",
       [&](auto& o) { return server.NearestNeighborClassify(twice, tr, o, 0, 0, -1, -1, -1, 3); },
       TWO_HEADERS, "the test file " + twice + ": line 17: a second header begins"},
  };
  for (const Case& k : cases) {
    // All cases share one output path. Each must leave it absent, so the next case also starts
    // without it.
    const std::string out = (dir / "out.txt").string();
    EXPECT_EQ(k.run(out), k.status) << k.name;
    EXPECT_FALSE(fs::exists(out)) << k.name;
    // Only cases with a reason check the last failure message, and only as a prefix.
    if (!k.reason.empty()) EXPECT_EQ(lastFailureReason().rfind(k.reason, 0), 0u) << lastFailureReason();
  }
  // A Minkowski r that is not used does not matter.
  const std::string out = (dir / "ok.txt").string();
  // The same 2.5 that fails with measure 3 passes with measure 0.
  EXPECT_EQ(server.NearestNeighborClassify(te, tr, out, 0, 0, -1, -1, -1, 2.5f), OK);
}

}  // namespace
