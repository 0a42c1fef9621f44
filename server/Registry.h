// The operation catalogue: every server operation that tools/qeltop runs by
// name with text arguments, each parameter described once (the benchmarks and
// fuzzers call the pure functions directly).
//
// Each operation family registers its methods in its <family>_server.cpp:
//
//   t.image("Median_Filter", &ImagingServer::Median_Filter,
//           {img("image", "image", kRealTypes),
//            arg("mask_size", "window side").from(1).upTo(Rule::Window).byDefault("3")});
//   t.value("GetNoOfRows_Image", &ImagingServer::GetNoOfRows_Image, {img("image", "image")});
//
// One record per parameter, in the method's order: its name, one line of help
// (what it means), and where they hold the smallest and largest value (fixed,
// or a rule evaluated on the input image), the default and the choices with
// their meanings. qeltop --help, --list and --catalogue print the records;
// qeltop refuses a value outside them before the operation runs (the
// operation's own checks stay: the bridge calls it too). The C++ parameter
// types say how a text argument is read:
//   int32_t given by img()             an image: a file read with Read_Image
//   int32_t& (non-const reference)     an output image the method fills
//   integer types, float, double       a decimal number
//   std::string / const std::string&   the text as it is
//   std::span<const T>                 comma-separated numbers (with img(): image files),
//                                      or the console's bracketed form (splitList)
//   std::span<double>                  a list the method fills: the text is its length
// `image` registers a method whose result is an image handle (an int32, or a
// Variant holding the handle as a number); `value` one whose result (a number,
// a Variant, a text or nothing) is printed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "server/ImagingServer.h"
#include "types/Handles.h"
#include "types/Variant.h"

namespace qelt {

struct Image;

// Thrown for an argument text that does not fit its parameter.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a parameter holds, as the catalogue names it.
enum class ParamKind : uint8_t {
  Image,        // an image file read as input
  ImageList,    // comma-separated image files
  OutputImage,  // an image the operation makes
  Integer,
  Real,
  Text,
  List,        // comma-separated numbers
  Choice,      // one of the listed whole numbers
  OutputList,  // numbers the operation fills; the argument is how many
};
const char* kindName(ParamKind k);

// The data types an image parameter admits, one bit per data type and one for
// COMPLEX data (of the real types the operation admits).
enum TypeSet : uint8_t {
  kByte = 1, kShort = 2, kInteger = 4, kFloat = 8, kDouble = 16, kComplex = 32,
  kIntegerTypes = kByte | kShort | kInteger,
  kRealTypes = kIntegerTypes | kFloat | kDouble,
  kAnyType = kRealTypes | kComplex,
};

// A bound that follows from the input image (the first image parameter).
enum class Rule : uint8_t {
  None,
  Window,   // 2 max(rows, cols) + 1: the largest window side a filter takes
  LastRow,  // rows - 1
  LastCol,  // cols - 1
  Rows,     // rows
  Cols,     // cols
  Bands,    // bands
};
const char* ruleText(Rule r);

struct Choice {
  int value;
  const char* meaning;
};

// One parameter's record.
struct Param {
  std::string name;
  std::string help;
  ParamKind kind = ParamKind::Integer;  // set from the method's parameter type
  bool image = false;                   // given by img()
  uint8_t types = kAnyType;             // data types an image admits
  std::optional<double> min, max;       // fixed bounds
  bool minOpen = false, maxOpen = false;  // the bound itself is outside
  bool odd = false;                       // only odd whole numbers (a window with a centre)
  Rule rule = Rule::None;               // the largest value, from the input image
  std::string defaultValue;             // the default value as text; empty: none
  std::vector<Choice> choices;
  // The parameter is used only while each of these other parameters holds
  // one of its values (a wavelet basis only for the wavelet kind); otherwise
  // its value is ignored and not checked. Empty: always used.
  struct Use {
    std::string param;
    std::vector<int> values;
  };
  std::vector<Use> usedWhen;

  // Bounds: from/to include the value, above/below exclude it.
  Param& from(double v);
  Param& to(double v);
  Param& range(double lo, double hi);
  Param& above(double v);
  Param& below(double v);
  Param& upTo(Rule r);
  // Only odd whole numbers are taken.
  Param& oddOnly();
  Param& byDefault(const char* text);
  Param& choose(std::initializer_list<Choice> c);
  // The one-or-zero switches: 1 does `on`, 0 does `off`.
  Param& flag(const char* on, const char* off);
  // Used only while `other` is one of `values` (and the other conditions hold).
  Param& when(const char* other, std::initializer_list<int> values);
  // "used when kind is 2", "used when clipping is 1 and origin is 3"; empty
  // when always used.
  std::string whenText() const;

  bool hasRange() const { return min || max || rule != Rule::None || !choices.empty() || odd; }
  // "1 .. 2 max(rows, cols) + 1", ">= 0", "0 .. 1", "0, 1 or 2", "odd, 3 .. 31";
  // empty when free.
  std::string rangeText() const;
};

// An input image; `types` says which data types it admits.
Param img(const char* name, const char* help, uint8_t types = kAnyType);
// An output image the method fills.
Param out(const char* name, const char* help);
// A number, text or list.
Param arg(const char* name, const char* help);

struct OpCall {
  ImagingServer& server;
  const std::vector<std::string>& args;  // one text per parameter
  // Image handles the call filled (output images), in parameter order.
  std::vector<int32_t> outputs;
  // Images read from files for the call (freed by the caller).
  std::vector<int32_t> inputs;
  // Refuse an argument outside its record's range before the method runs
  // (qeltop does; tests that probe the operation's own checks do not).
  bool checkRanges = false;
  // How many of the output images, in parameter order, the caller takes;
  // the others are asked for as kImageNotWanted, so a method that can leave
  // them out does not make them.
  size_t wantedOutputs = std::numeric_limits<size_t>::max();
  // Output parameters read so far (kept by the call).
  size_t outputsRead = 0;
};

struct OpResult {
  bool isImage = false;
  int32_t image = 0;  // when isImage
  Variant value;      // otherwise
};

struct OpInfo {
  std::string name;
  std::string help;                     // one line: what the operation does
  std::vector<Param> params;            // in the method's order
  std::vector<std::string> paramTypes;  // how each text is read: "image", "image-out", "int", "float", "double", "text", "int[]", "double[]"...
  bool returnsImage = false;
  // The value a value operation answers when it fails (-1 from a writer),
  // or the only one it answers when it succeeds (0 from a classifier).
  std::optional<double> failure, success;
  // The method changes its first image in place and answers 1, or 0 when it
  // fails: that image is the result.
  bool inPlace = false;
  std::function<OpResult(const OpInfo&, OpCall&)> run_;

  OpResult run(OpCall& call) const { return run_(*this, call); }
  OpInfo& describe(const char* text) {
    help = text;
    return *this;
  }
  OpInfo& failsWith(double code) {
    failure = code;
    return *this;
  }
  OpInfo& succeedsWith(double code) {
    success = code;
    return *this;
  }
  // True when the value answered is the operation's failure.
  bool failedWith(const Variant& v) const {
    if (!v.isNumber()) return false;
    return (failure && v.number() == *failure) || (success && v.number() != *success);
  }
  OpInfo& changesItsImage() {
    inPlace = true;
    return *this;
  }
};

namespace reg {

int64_t parseInteger(const std::string& s);
double parseReal(const std::string& s);
// A list's items: comma-separated ("1,2,3"), or as the console shows an
// array, in brackets, blank-separated, a run of one value as value*count
// ("[0*3 255 7]" is 0,0,0,255,7).
std::vector<double> parseList(const std::string& s);
std::vector<std::string> splitList(const std::string& s);
// A number as it reads back: the shortest text that gives the same double.
std::string numberText(double v);
int32_t readImageArg(const std::string& path, OpCall& call);
// Reads a list of whole numbers that fit [lo, hi]; NaN, infinities, fractions
// and values outside are refused.
std::vector<int64_t> parseWholeList(const std::string& s, int64_t lo, int64_t hi);
std::vector<float> parseFloatList(const std::string& s);
float parseFloat(const std::string& s);
// Refuses (ArgError) an argument outside its record's range: the parameter,
// the value and the range. Images are read already.
void checkRanges(const OpInfo& op, const OpCall& call);
// The same check on the arguments' texts, one per parameter, with `first`
// the first input image (the rules read it; null: no rule applies). A
// parameter that the other arguments leave unused is not checked.
void checkRanges(const OpInfo& op, const std::vector<std::string>& args, const Image* first);
// Records that do not fit their method, one line each (allOps throws them).
std::string& registrationFaults();
// Fills in the kind each record takes from its C++ type.
void settleKinds(OpInfo& op, const char* const* cppTypes);

template <class T>
struct Arg;  // how one parameter type is read

template <class T>
  requires std::is_integral_v<T>
struct Arg<T> {
  static const char* type(bool isImage) { return isImage ? "image" : "int"; }
  T v{};
  // A number, or an image file for an image parameter.
  void read(const std::string& s, bool isImage, OpCall& call) {
    if (isImage) {
      v = static_cast<T>(readImageArg(s, call));
      return;
    }
    int64_t n = parseInteger(s);
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        n > static_cast<int64_t>(std::numeric_limits<T>::max()))
      throw ArgError("number out of range: " + s);
    v = static_cast<T>(n);
  }
  T& get() { return v; }
};

template <>
struct Arg<float> {
  static const char* type(bool) { return "float"; }
  float v = 0;
  void read(const std::string& s, bool, OpCall&) { v = parseFloat(s); }
  float& get() { return v; }
};

template <>
struct Arg<double> {
  static const char* type(bool) { return "double"; }
  double v = 0;
  void read(const std::string& s, bool, OpCall&) { v = parseReal(s); }
  double& get() { return v; }
};

template <>
struct Arg<std::string> {
  static const char* type(bool) { return "text"; }
  std::string v;
  void read(const std::string& s, bool, OpCall&) { v = s; }
  std::string& get() { return v; }
};

template <class E>
struct Arg<std::span<const E>> {
  static const char* type(bool isImage) {
    if constexpr (std::is_same_v<E, double>) return "double[]";
    if constexpr (std::is_same_v<E, int32_t>) return isImage ? "image[]" : "int[]";
    if constexpr (std::is_same_v<E, float>) return "float[]";
    return "int[]";
  }
  std::vector<E> v;
  // For an image parameter, a list of image files (comma-separated paths).
  void read(const std::string& s, bool isImage, OpCall& call) {
    v.clear();
    if constexpr (std::is_integral_v<E>) {
      if (isImage) {
        for (const std::string& path : splitList(s)) v.push_back(static_cast<E>(readImageArg(path, call)));
        return;
      }
      for (int64_t n : parseWholeList(s, std::numeric_limits<E>::min(), std::numeric_limits<E>::max()))
        v.push_back(static_cast<E>(n));
    } else if constexpr (std::is_same_v<E, float>) {
      v = parseFloatList(s);
    } else {
      v = parseList(s);
    }
  }
  std::span<const E> get() { return {v.data(), v.size()}; }
};

// A list the method fills: the argument is its length.
template <>
struct Arg<std::span<double>> {
  static const char* type(bool) { return "double[]-out"; }
  std::vector<double> v;
  void read(const std::string& s, bool, OpCall&);
  std::span<double> get() { return {v.data(), v.size()}; }
};

// An output image: int32_t& parameter.
struct OutArg {
  static const char* type(bool) { return "image-out"; }
  int32_t v = 0;
  void read(const std::string&, bool, OpCall& call) {
    v = call.outputsRead++ < call.wantedOutputs ? 0 : kImageNotWanted;
  }
  int32_t& get() { return v; }
};

template <class P>
struct ArgFor {
  using type = Arg<std::remove_cvref_t<P>>;
};
template <>
struct ArgFor<int32_t&> {
  using type = OutArg;
};

OpResult toResult(const Variant& v);
OpResult toResult(const std::string& s);
OpResult toResult(const std::vector<double>& v);
OpResult toResult(double v);

}  // namespace reg

class OpTable {
 public:
  template <class R, class C, class... P>
  OpInfo& image(const char* name, R (C::*fn)(P...), std::initializer_list<Param> params) {
    return add(name, fn, params, true);
  }
  template <class R, class C, class... P>
  OpInfo& value(const char* name, R (C::*fn)(P...), std::initializer_list<Param> params) {
    return add(name, fn, params, false);
  }

  const std::vector<OpInfo>& ops() const { return ops_; }
  const OpInfo* find(const std::string& name) const;

 private:
  template <class R, class C, class... P>
  OpInfo& add(const char* name, R (C::*fn)(P...), std::initializer_list<Param> params,
              bool returnsImage);
  OpInfo& begin(const char* name, std::initializer_list<Param> params, size_t arity,
                bool returnsImage);

  std::vector<OpInfo> ops_;
};

template <class R, class C, class... P>
OpInfo& OpTable::add(const char* name, R (C::*fn)(P...), std::initializer_list<Param> params,
                     bool returnsImage) {
  static_assert(std::is_base_of_v<C, ImagingServer>, "not an ImagingServer method");
  OpInfo& info = begin(name, params, sizeof...(P), returnsImage);
  {
    const char* types[sizeof...(P) + 1] = {nullptr};
    [[maybe_unused]] size_t i = 0;
    ((types[i] = reg::ArgFor<P>::type::type(info.params[i].image), ++i), ...);
    reg::settleKinds(info, types);
  }
  info.run_ = [fn](const OpInfo& op, OpCall& call) -> OpResult {
    if (call.args.size() != sizeof...(P)) throw ArgError("wrong number of arguments");
    std::tuple<typename reg::ArgFor<P>::type...> holders;
    size_t i = 0;
    std::apply([&](auto&... h) { ((h.read(call.args[i], op.params[i].image, call), ++i), ...); },
               holders);
    if (call.checkRanges) reg::checkRanges(op, call);
    C& target = call.server;
    OpResult res;
    if constexpr (std::is_void_v<R>) {
      std::apply([&](auto&... h) { (target.*fn)(h.get()...); }, holders);
    } else {
      R r = std::apply([&](auto&... h) { return (target.*fn)(h.get()...); }, holders);
      if (op.returnsImage) {
        // A decoder that answers a Variant gives its handle as the number.
        res.isImage = true;
        if constexpr (std::is_integral_v<R>)
          res.image = op.inPlace ? (r != 0 && !call.inputs.empty() ? call.inputs.front() : 0)
                                 : static_cast<int32_t>(r);
        else if constexpr (std::is_same_v<R, Variant>)
          res.image = r.isNumber() ? static_cast<int32_t>(r.number()) : 0;
      } else if constexpr (std::is_arithmetic_v<R>) {
        res = reg::toResult(static_cast<double>(r));
      } else {
        res = reg::toResult(r);
      }
    }
    auto collect = [&](auto& h) {
      using H = std::remove_cvref_t<decltype(h)>;
      if constexpr (std::is_same_v<H, reg::OutArg>)
        call.outputs.push_back(h.v);
      else if constexpr (std::is_same_v<H, reg::Arg<std::span<double>>>)
        res = reg::toResult(h.v);
    };
    std::apply([&](auto&... h) { (collect(h), ...); }, holders);
    return res;
  };
  return info;
}

// Every registered operation, families in a fixed order.
const OpTable& allOps();
// The record of operation `name` (null when there is none), as allOps() has
// it, found registering one family after another only until one holds it: a
// program that runs one operation (qeltop, started once per operation) does
// not build the records of the others.
const OpInfo* findOp(const std::string& name);

// Each family's registration, defined in that family's source.
void registerBasicsOps(OpTable&);
void registerFiltersOps(OpTable&);
void registerTransformsOps(OpTable&);
void registerGeometryOps(OpTable&);
void registerHistogramOps(OpTable&);
void registerArithOps(OpTable&);
void registerSegmentOps(OpTable&);
void registerEdgesOps(OpTable&);
void registerFeaturesOps(OpTable&);
void registerLosslessOps(OpTable&);
void registerLossyOps(OpTable&);

}  // namespace qelt
