// Pattern classifiers over feature files.
#include "server/ops/features/classify.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <sstream>
#include <string_view>

#include "fileio/SafeFile.h"
#include "server/io/ImageIO.h"
#include "server/ops/support/codec_files.h"

namespace qelt::classify {

namespace {

const char* const kEndOfHeader = "*** ";
const char* const kTitle = "Qeltbench feature file for image with ";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The whitespace that separates the words of a line.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The words of a line, one at a time.
class Words {
 public:
  explicit Words(std::string_view line) : line_(line) {}
  // The next word, false at the end of the line.
  bool next(std::string_view& word) {
    while (at_ < line_.size() && isBlank(line_[at_])) ++at_;
    if (at_ == line_.size()) return false;
    const size_t from = at_;
    while (at_ < line_.size() && !isBlank(line_[at_])) ++at_;
    word = line_.substr(from, at_ - from);
    return true;
  }
  // Where the next word is looked for.
  size_t at() const { return at_; }

 private:
  std::string_view line_;
  size_t at_ = 0;
};

// A finite decimal number and nothing else.
bool toNumber(std::string_view t, double& v) {
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e && std::isfinite(v);
}

// The words of `text` joined by single blanks.
std::string joinedWords(std::string_view text) {
  std::string out;
  Words words(text);
  for (std::string_view w; words.next(w);) (out += out.empty() ? "" : " ") += w;
  return out;
}

// Values a header line "N. label" stands for: 0 for the three fixed lines,
// 2 for the centroid, height + width for the projection, else 1. -1 when the
// line is not of that form.
int64_t valuesOfHeaderLine(const std::string& line) {
  const size_t dot = line.find('.');
  if (dot == std::string::npos || dot == 0) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (line[i] < '0' || line[i] > '9' || i > 9) return -1;
    n = n * 10 + (line[i] - '0');
  }
  if (n < 4) return 0;
  const std::string label = trim(line.substr(dot + 1));
  if (startsWith(label, "Centroid")) return 2;
  if (startsWith(label, "Projection")) {
    const size_t hp = label.find("Height:"), wp = label.find("Width:");
    if (hp == std::string::npos || wp == std::string::npos) return -1;
    // The first word after each name: a whole number, a ")" after it.
    auto whole = [&](size_t from, int64_t& v) {
      std::string_view t;
      if (!Words(std::string_view(label).substr(from)).next(t)) return false;
      if (t.back() == ')') t.remove_suffix(1);
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      return ec == std::errc() && p == t.data() + t.size() && v > 0 && v < 1000000;
    };
    int64_t hv = 0, wv = 0;
    if (!whole(hp + 7, hv) || !whole(wp + 6, wv)) return -1;
    return hv + wv;
  }
  return 1;
}

// One record line: name (one or more words), row, column, `count` values,
// then the class (the rest, possibly empty). The name ends where the first
// run of 2 + `count` numbers after the first word begins. The line is read
// word by word once, whatever its length, and nothing but the values is
// kept of it on the way. False (the reason in `why`) when the line is not
// such a record.
bool parseRecord(const std::string& line, size_t count, Record& rec, std::string& why) {
  const std::string_view text(line);
  const size_t need = count + 2;
  Words words(text);
  std::string_view w, row, col;
  size_t taken = 0;  // numbers in the run that begins at `row`
  std::vector<double> values;
  values.reserve(std::min<size_t>(count, 1 << 16));
  bool first = true;
  while (taken < need && words.next(w)) {
    double v = 0;
    if (first || !toNumber(w, v)) {
      // No number: the run so far belongs to the name.
      first = false;
      taken = 0;
      values.clear();
      continue;
    }
    if (taken == 0) row = w;
    else if (taken == 1) col = w;
    else values.push_back(v);
    ++taken;
  }
  if (taken < need) {
    why = "a record needs a name, a row, a column and " + std::to_string(count) +
          (count == 1 ? " number" : " numbers") + ", then its class";
    return false;
  }
  const size_t restAt = static_cast<size_t>(words.at());
  // A number followed by more text means a value too many.
  std::string_view next, after;
  double v = 0;
  if (words.next(next) && words.next(after) && toNumber(next, v)) {
    why = "a record holds more values than the " + std::to_string(count) +
          " the header announces";
    return false;
  }
  rec = Record{};
  rec.name = joinedWords(text.substr(0, static_cast<size_t>(row.data() - text.data())));
  rec.row = std::string(row);
  rec.col = std::string(col);
  rec.values = std::move(values);
  rec.cls = joinedWords(text.substr(restAt));
  return true;
}

}  // namespace

namespace {

// The longest line read: a header line, or a record of a few million values.
constexpr size_t kMaxLine = size_t(16) << 20;

// The next line (without its line end) of at most kMaxLine characters;
// false at the end of the text, or for a longer line (`tooLong` then set, and
// the text read no further).
bool boundedLine(std::istream& in, std::string& line, bool& tooLong) {
  using T = std::char_traits<char>;
  std::streambuf& sb = *in.rdbuf();
  line.clear();
  int c = sb.sbumpc();
  if (c == T::eof()) return false;
  for (; c != T::eof() && c != '\n'; c = sb.sbumpc()) {
    if (line.size() == kMaxLine) {
      tooLong = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  return true;
}

// Memory a record takes, roughly: what the classifier's copies of it hold.
uint64_t recordBytes(const Record& r) {
  return sizeof(Record) + 2 * r.values.size() * sizeof(double) + r.name.size() + r.row.size() +
         r.col.size() + r.cls.size();
}

}  // namespace

int32_t readFeatureText(std::istream& in, FeatureFile& out, uint64_t budget, std::string* why) {
  // Read a line at a time; what the records take (with the copies the
  // classifier makes of their values) is held to `budget`.
  out = FeatureFile{};
  std::string line;
  bool inHeader = true, tooLong = false;
  int64_t count = 0;
  uint64_t used = 0, number = 0;
  const auto fail = [&](int32_t status, const std::string& reason) {
    if (why) *why = reason;
    return status;
  };
  const auto onLine = [&](const std::string& reason) {
    return "line " + std::to_string(number) + ": " + reason;
  };
  const auto tooLarge = [&] {
    return fail(NO_MEMORY, "its records need more than the " + std::to_string(budget >> 20) +
                               " MiB of memory they may take");
  };
  while (boundedLine(in, line, tooLong)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (inHeader) {
      used += sizeof(std::string) + line.size();
      if (used > budget) return tooLarge();
      out.header.push_back(line);
      if (startsWith(line, kEndOfHeader)) {
        inHeader = false;
      } else if (out.header.size() > 1) {
        const int64_t v = valuesOfHeaderLine(line);
        if (v < 0) return fail(FILE_ERROR, onLine("a header line is not of the form \"N. feature\""));
        count += v;
        if (count > 10000000)
          return fail(FILE_ERROR, onLine("the header announces more than 10000000 values a record"));
      }
      continue;
    }
    if (trim(line).empty()) continue;
    if (startsWith(line, kEndOfHeader) || startsWith(line, kTitle))
      return fail(TWO_HEADERS, onLine("a second header begins"));
    Record rec;
    std::string reason;
    if (!parseRecord(line, static_cast<size_t>(count), rec, reason)) return fail(FILE_ERROR, onLine(reason));
    used += recordBytes(rec);
    if (used > budget) return tooLarge();
    out.records.push_back(std::move(rec));
  }
  if (tooLong)
    return fail(FILE_ERROR, "line " + std::to_string(number + 1) + " is longer than " +
                                std::to_string(kMaxLine >> 20) + " MiB");
  if (in.bad()) return fail(FILE_ERROR, "it cannot be read");
  if (inHeader)
    return fail(FILE_ERROR, number == 0 ? "it is empty"
                                        : "it has no end-of-header line (one that begins with \"*** \")");
  out.valueCount = static_cast<size_t>(count);
  return OK;
}

int32_t readFeatureFile(const std::string& path, FeatureFile& out, uint64_t budget, std::string* why) {
  // A regular file only (opened without blocking on a pipe), read a piece at
  // a time as its lines are parsed.
  uint64_t size = 0;
  fileio::FdCloser f{fileio::openRegularFile(path, size, why)};
  if (f.fd < 0) return FILE_ERROR;
  fileio::FileStreamBuf buf(f.fd);
  std::istream in(&buf);
  const int32_t status = readFeatureText(in, out, budget, why);
  if (buf.failed()) {
    if (why) *why = std::string("it cannot be read (") + std::strerror(buf.error()) + ")";
    return FILE_ERROR;
  }
  return status;
}

namespace {

using Vec = std::vector<double>;

struct Stats {
  Vec lo, hi, mean, sd;
};

Stats statsOf(const std::vector<Vec>& data, size_t n) {
  Stats s;
  s.lo.assign(n, INFINITY);
  s.hi.assign(n, -INFINITY);
  s.mean.assign(n, 0.0);
  s.sd.assign(n, 0.0);
  for (const Vec& v : data)
    for (size_t i = 0; i < n; ++i) {
      s.lo[i] = std::min(s.lo[i], v[i]);
      s.hi[i] = std::max(s.hi[i], v[i]);
      s.mean[i] += v[i];
    }
  const double m = static_cast<double>(data.size());
  for (size_t i = 0; i < n; ++i) s.mean[i] /= m;
  for (const Vec& v : data)
    for (size_t i = 0; i < n; ++i) s.sd[i] += (v[i] - s.mean[i]) * (v[i] - s.mean[i]);
  for (size_t i = 0; i < n; ++i) s.sd[i] = std::sqrt(s.sd[i] / m);
  return s;
}

// Normalises training and test vectors with statistics of the training set
// (the unit vector form works on each vector alone).
int32_t normalize(const Params& p, std::vector<Vec>& train, std::vector<Vec>& test, size_t n) {
  if (p.normalization == NONE) return OK;
  if (p.normalization == UNIT_VECTOR) {
    for (auto* set : {&train, &test})
      for (Vec& v : *set) {
        const double len = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
        if (len == 0) return ZERO_RANGE;
        for (double& x : v) x /= len;
      }
    return OK;
  }
  const Stats s = statsOf(train, n);
  for (size_t i = 0; i < n; ++i) {
    const bool rangeBased = p.normalization == RANGE || p.normalization == MIN_MAX;
    if (rangeBased ? !(s.hi[i] > s.lo[i]) : !(s.sd[i] > 0)) return ZERO_RANGE;
  }
  auto f = [&](double x, size_t i) {
    switch (p.normalization) {
      case RANGE: return x / (s.hi[i] - s.lo[i]);
      case STANDARD_NORMAL: return (x - s.mean[i]) / s.sd[i];
      case MIN_MAX:
        return (x - s.lo[i]) / (s.hi[i] - s.lo[i]) * (p.sMax - p.sMin) + p.sMin;
      default:  // softmax scaling
        return 1.0 / (1.0 + std::exp(-(x - s.mean[i]) / (p.softmaxR * s.sd[i])));
    }
  };
  for (auto* set : {&train, &test})
    for (Vec& v : *set)
      for (size_t i = 0; i < n; ++i) v[i] = f(v[i], i);
  return OK;
}

// Dissimilarity: a distance, or the negated similarity. False for a zero
// Tanimoto divisor.
bool dissimilarity(const Params& p, const Vec& a, const Vec& b, double& d) {
  const size_t n = a.size();
  d = 0;
  switch (p.measure) {
    case EUCLIDEAN:
      for (size_t i = 0; i < n; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
      d = std::sqrt(d);
      return true;
    case CITY_BLOCK:
      for (size_t i = 0; i < n; ++i) d += std::fabs(a[i] - b[i]);
      return true;
    case MAXIMUM:
      for (size_t i = 0; i < n; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
      return true;
    case MINKOWSKI:
      for (size_t i = 0; i < n; ++i) d += std::pow(std::fabs(a[i] - b[i]), p.minkowskiR);
      d = std::pow(d, 1.0 / p.minkowskiR);
      return true;
    case INNER_PRODUCT:
      d = -std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
      return true;
    default: {  // Tanimoto
      const double ab = std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
      const double aa = std::inner_product(a.begin(), a.end(), a.begin(), 0.0);
      const double bb = std::inner_product(b.begin(), b.end(), b.begin(), 0.0);
      const double div = aa + bb - ab;
      if (div == 0) return false;
      d = -ab / div;
      return true;
    }
  }
}

int32_t checkParams(Method method, const Params& p) {
  if (p.normalization < NONE || p.normalization > SOFTMAX) return BAD_CODE;
  if (p.measure < EUCLIDEAN || p.measure > TANIMOTO) return BAD_CODE;
  if (p.measure == MINKOWSKI &&
      !(p.minkowskiR >= 1 && p.minkowskiR <= 1000 && p.minkowskiR == std::floor(p.minkowskiR)))
    return BAD_MINKOWSKI;
  if (p.normalization == MIN_MAX && !(p.sMin < p.sMax)) return BAD_MINMAX;
  if (p.normalization == SOFTMAX && !(p.softmaxR > 0)) return BAD_CODE;
  if (method == K_NEAREST_NEIGHBOR && p.k <= 0) return BAD_K;
  return OK;
}

}  // namespace

int32_t classify(Method method, const FeatureFile& training, const FeatureFile& test,
                 const Params& p, std::vector<std::string>& classes) {
  classes.clear();
  if (int32_t s = checkParams(method, p)) return s;
  if (training.header != test.header || training.valueCount != test.valueCount)
    return HEADER_MISMATCH;
  if (training.records.empty()) return FILE_ERROR;
  for (const Record& r : training.records)
    if (r.cls.empty()) return NO_CLASS;
  if (method == K_NEAREST_NEIGHBOR && static_cast<size_t>(p.k) > training.records.size())
    return BAD_K;
  const size_t n = training.valueCount;
  std::vector<Vec> train, probe;
  for (const Record& r : training.records) train.push_back(r.values);
  for (const Record& r : test.records) probe.push_back(r.values);
  if (int32_t s = normalize(p, train, probe, n)) return s;

  // Class names in order of first appearance, and each training vector's.
  std::vector<std::string> names;
  std::vector<size_t> classOf;
  for (const Record& r : training.records) {
    auto it = std::find(names.begin(), names.end(), r.cls);
    classOf.push_back(static_cast<size_t>(it - names.begin()));
    if (it == names.end()) names.push_back(r.cls);
  }
  std::vector<Vec> references = train;
  if (method == NEAREST_CENTROID) {
    references.assign(names.size(), Vec(n, 0.0));
    std::vector<double> members(names.size(), 0.0);
    for (size_t t = 0; t < train.size(); ++t) {
      members[classOf[t]] += 1;
      for (size_t i = 0; i < n; ++i) references[classOf[t]][i] += train[t][i];
    }
    for (size_t c = 0; c < names.size(); ++c)
      for (double& x : references[c]) x /= members[c];
    classOf.resize(names.size());
    std::iota(classOf.begin(), classOf.end(), size_t{0});
  }

  std::vector<double> d(references.size());
  std::vector<size_t> order(references.size());
  for (const Vec& v : probe) {
    for (size_t t = 0; t < references.size(); ++t)
      if (!dissimilarity(p, v, references[t], d[t])) return TANIMOTO_ZERO;
    std::iota(order.begin(), order.end(), size_t{0});
    const size_t k = method == K_NEAREST_NEIGHBOR ? static_cast<size_t>(p.k) : 1;
    // Ties keep the earlier reference.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d[a] < d[b]; });
    // Majority among the k nearest; a tie goes to the class met first.
    std::vector<size_t> votes(names.size(), 0);
    size_t best = classOf[order[0]];
    for (size_t i = 0; i < k; ++i) {
      const size_t c = classOf[order[i]];
      ++votes[c];
      if (votes[c] > votes[best]) best = c;
    }
    classes.push_back(names[best]);
  }
  return OK;
}

namespace {

const char* methodName(Method m) {
  switch (m) {
    case NEAREST_NEIGHBOR: return "Nearest Neighbor";
    case K_NEAREST_NEIGHBOR: return "K-Nearest Neighbor";
    default: return "Nearest Centroid";
  }
}
const char* normalizationName(int32_t n) {
  static const char* names[] = {"No Normalization", "Range-Normalize",
                                "Unit Vector Normalization",
                                "Standard Normal Density Normalization",
                                "Min-max Normalization", "Softmax Scaling"};
  return names[n];
}
const char* measureName(int32_t m) {
  static const char* names[] = {"Euclidean Distance", "City Block or Absolute Value Metric",
                                "Maximum Value Metric", "Minkowski Distance",
                                "Vector Inner Product", "Tanimoto Metric"};
  return names[m];
}

std::string outputText(Method method, const std::string& testPath,
                       const std::string& trainingPath, const Params& p,
                       const FeatureFile& training, const FeatureFile& test,
                       const std::vector<std::string>& classes) {
  const char* nl = "\r\n";
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << "Pattern classification: " << methodName(method);
  if (method == K_NEAREST_NEIGHBOR) os << " (K = " << p.k << ")";
  os << nl << "Data normalization: " << normalizationName(p.normalization);
  if (p.normalization == MIN_MAX) os << " (s_min = " << p.sMin << ", s_max = " << p.sMax << ")";
  if (p.normalization == SOFTMAX) os << " (r = " << p.softmaxR << ")";
  os << nl << "Measure: " << measureName(p.measure);
  if (p.measure == MINKOWSKI) os << " (r = " << p.minkowskiR << ")";
  os << nl << "Training set: " << trainingPath << " (" << training.records.size()
     << " vectors)" << nl << "Test set: " << testPath << " (" << test.records.size()
     << " vectors)" << nl << nl << "Image name, row, column: class" << nl;
  size_t given = 0, right = 0;
  for (size_t i = 0; i < test.records.size(); ++i) {
    const Record& r = test.records[i];
    os << r.name << ' ' << r.row << ' ' << r.col << ": " << classes[i];
    if (!r.cls.empty()) {
      os << "  (given: " << r.cls << ")";
      ++given;
      if (r.cls == classes[i]) ++right;
    }
    os << nl;
  }
  if (given == test.records.size() && given > 0)
    os << nl << "Correctly classified: " << right << " of " << given << nl;
  return os.str();
}

int32_t writeText(const std::string& path, const std::string& text, std::string* why) {
  if (path.empty()) {
    if (why) *why = "the output file has no name";
    return FILE_ERROR;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (writeFileIfPossible(path, std::span<const uint8_t>(bytes, text.size()))) return OK;
  // The writer says "cannot write PATH: REASON".
  std::string reason = lastFailureReason();
  if (reason.rfind("cannot write ", 0) == 0) reason.erase(0, std::strlen("cannot write "));
  if (why) *why = "the output file " + reason;
  return FILE_ERROR;
}

}  // namespace

int32_t classifyFiles(Method method, const std::string& testPath,
                      const std::string& trainingPath, const std::string& outputPath,
                      const Params& p, std::string* why) {
  try {
    if (int32_t s = checkParams(method, p)) return s;
    // Both files' records together are held to half the memory limit: the
    // classifier works on copies of their values.
    FeatureFile training, test;
    const uint64_t budget = io::maxImageBytes() / 2;
    std::string reason;
    const auto fileFailed = [&](int32_t status, const char* which, const std::string& path) {
      if (why) *why = std::string("the ") + which + " file " + path + ": " + reason;
      return status;
    };
    if (int32_t s = readFeatureFile(trainingPath, training, budget, &reason))
      return fileFailed(s, "training", trainingPath);
    uint64_t used = 0;
    for (const Record& r : training.records) used += recordBytes(r);
    if (int32_t s = readFeatureFile(testPath, test, budget - std::min(used, budget), &reason))
      return fileFailed(s, "test", testPath);
    std::vector<std::string> classes;
    if (int32_t s = classify(method, training, test, p, classes)) {
      // The one file failure of the classification itself.
      if (s != FILE_ERROR) return s;
      reason = "it holds no records";
      return fileFailed(s, "training", trainingPath);
    }
    return writeText(outputPath,
                     outputText(method, testPath, trainingPath, p, training, test, classes), why);
  } catch (const std::bad_alloc&) {
    return NO_MEMORY;
  } catch (const std::length_error&) {
    return NO_MEMORY;
  }
}

}  // namespace qelt::classify
