#include "server/Registry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "server/OpSupport.h"

namespace qelt {
namespace reg {

int64_t parseInteger(const std::string& s) {
  if (s.empty()) throw ArgError("empty number");
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end == '\0' && errno == 0) return v;
  // Accept a whole number written as a real ("3.0").
  double d = parseReal(s);
  if (d != std::floor(d) || std::fabs(d) > 9.2e18) throw ArgError("not a whole number: " + s);
  return static_cast<int64_t>(d);
}

double parseReal(const std::string& s) {
  if (s.empty()) throw ArgError("empty number");
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || errno == ERANGE) throw ArgError("not a number: " + s);
  return v;
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<double> parseList(const std::string& s) {
  std::vector<double> out;
  for (const std::string& item : splitList(s)) out.push_back(parseReal(item));
  return out;
}

int32_t readImageArg(const std::string& path, OpCall& call) {
  lastFailureReason().clear();
  int32_t h = call.server.Read_Image(path);
  if (h == 0) {
    const std::string why = lastFailureReason();
    lastFailureReason().clear();  // the operation's own failure is told apart
    throw ArgError("cannot read image: " + path + (why.empty() ? "" : ": " + why));
  }
  call.inputs.push_back(h);
  return h;
}

std::vector<std::string> splitNames(const char* names) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = names; ; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return out;
}

}  // namespace reg

const OpInfo* OpTable::find(const std::string& name) const {
  for (const OpInfo& op : ops_)
    if (op.name == name) return &op;
  return nullptr;
}

const OpTable& allOps() {
  static OpTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    registerBasicsOps(table);
    registerFiltersOps(table);
    registerTransformsOps(table);
    registerGeometryOps(table);
    registerHistogramOps(table);
    registerArithOps(table);
    registerSegmentOps(table);
    registerEdgesOps(table);
    registerFeaturesOps(table);
    registerLosslessOps(table);
    registerLossyOps(table);
  });
  return table;
}

}  // namespace qelt
