// The table of server operations that tools/qeltop runs by name with text
// arguments (the benchmarks and fuzzers call the pure functions directly).
//
// Each operation family registers its methods in its <family>_server.cpp:
//
//   ops.image("Mean_Filter", &ImagingServer::Mean_Filter, "@image mask_size",
//             {"image, any type", "window side, 1..2 max(rows, cols) + 1"});
//   ops.value("GetNoOfRows_Image", &ImagingServer::GetNoOfRows_Image, "@image", {"image"});
//
// The parameter names are given in the method's order, blank separated; then
// one short help text per parameter, in the same order: what it means, the
// values the operation's checks accept and, where the method has one, its
// default (qeltop --help prints them). The C++ parameter types say how a
// text argument is read:
//   int32_t named with a leading '@'   an image: a file read with Read_Image
//   int32_t& (non-const reference)     an output image the method fills
//   integer types, float, double       a decimal number
//   std::string / const std::string&   the text as it is
//   std::span<const T>                 comma-separated numbers
// `image` registers a method whose result is an image handle (an int32, or a
// Variant holding the handle as a number); `value` one whose result (a number,
// a Variant, a text or nothing) is printed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "server/ImagingServer.h"
#include "server/Variant.h"

namespace qelt {

// Thrown for an argument text that does not fit its parameter.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OpCall {
  ImagingServer& server;
  const std::vector<std::string>& args;  // one text per parameter
  // Image handles the call filled (output images), in parameter order.
  std::vector<int32_t> outputs;
  // Images read from files for the call (freed by the caller).
  std::vector<int32_t> inputs;
};

struct OpResult {
  bool isImage = false;
  int32_t image = 0;  // when isImage
  Variant value;      // otherwise
};

struct OpInfo {
  std::string name;
  std::vector<std::string> paramNames;  // with their '@'
  std::vector<std::string> paramTypes;  // "image", "image-out", "int", "float", "double", "text", "int[]", "double[]"...
  std::vector<std::string> paramHelp;   // meaning, range and default of each parameter
  bool returnsImage = false;
  std::function<OpResult(OpCall&)> run;
};

namespace reg {

int64_t parseInteger(const std::string& s);
double parseReal(const std::string& s);
std::vector<double> parseList(const std::string& s);
std::vector<std::string> splitList(const std::string& s);
int32_t readImageArg(const std::string& path, OpCall& call);

template <class T>
struct Arg;  // how one parameter type is read

template <class T>
  requires std::is_integral_v<T>
struct Arg<T> {
  static const char* type(bool isImage) { return isImage ? "image" : "int"; }
  T v{};
  // A number, or an image file for names with '@'.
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
  void read(const std::string& s, bool, OpCall&) { v = static_cast<float>(parseReal(s)); }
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
  // With a '@' name, a list of image files (comma-separated paths).
  void read(const std::string& s, bool isImage, OpCall& call) {
    v.clear();
    if constexpr (std::is_integral_v<E>) {
      if (isImage) {
        for (const std::string& path : splitList(s)) v.push_back(static_cast<E>(readImageArg(path, call)));
        return;
      }
    }
    for (double d : parseList(s)) v.push_back(static_cast<E>(d));
  }
  std::span<const E> get() { return {v.data(), v.size()}; }
};


// An output image: int32_t& parameter.
struct OutArg {
  static const char* type(bool) { return "image-out"; }
  int32_t v = 0;
  void read(const std::string&, bool, OpCall&) {}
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

std::vector<std::string> splitNames(const char* names);

template <class R>
OpResult toResult(R&& r) {
  OpResult out;
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, Variant>) {
    out.value = r;
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, std::string>) {
    out.value = Variant(r);
  } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, std::vector<double>>) {
    out.value = Variant(r);
  } else {
    out.value = Variant(static_cast<double>(r));
  }
  return out;
}

}  // namespace reg

// One help text per parameter.
using ParamHelp = std::initializer_list<const char*>;

class OpTable {
 public:
  template <class R, class C, class... P>
  void image(const char* name, R (C::*fn)(P...), const char* names, ParamHelp help) {
    add(name, fn, names, help, true);
  }
  template <class R, class C, class... P>
  void value(const char* name, R (C::*fn)(P...), const char* names, ParamHelp help) {
    add(name, fn, names, help, false);
  }

  const std::vector<OpInfo>& ops() const { return ops_; }
  const OpInfo* find(const std::string& name) const;

 private:
  template <class R, class C, class... P>
  void add(const char* name, R (C::*fn)(P...), const char* names, ParamHelp help,
           bool returnsImage);

  std::vector<OpInfo> ops_;
};

template <class R, class C, class... P>
void OpTable::add(const char* name, R (C::*fn)(P...), const char* names, ParamHelp help,
                  bool returnsImage) {
  static_assert(std::is_base_of_v<C, ImagingServer>, "not an ImagingServer method");
  OpInfo info;
  info.name = name;
  info.paramNames = reg::splitNames(names);
  if (info.paramNames.size() != sizeof...(P))
    throw std::logic_error(std::string("parameter names do not match: ") + name);
  if (help.size() != sizeof...(P))
    throw std::logic_error(std::string("parameter help does not match: ") + name);
  for (const char* h : help) info.paramHelp.emplace_back(h ? h : "");
  {
    size_t i = 0;
    ((info.paramTypes.push_back(reg::ArgFor<P>::type::type(info.paramNames[i][0] == '@')), ++i),
     ...);
  }
  info.returnsImage = returnsImage;
  std::vector<bool> isImage;
  for (const auto& n : info.paramNames) isImage.push_back(!n.empty() && n[0] == '@');
  info.run = [fn, isImage, returnsImage](OpCall& call) -> OpResult {
    if (call.args.size() != sizeof...(P)) throw ArgError("wrong number of arguments");
    std::tuple<typename reg::ArgFor<P>::type...> holders;
    size_t i = 0;
    std::apply([&](auto&... h) { ((h.read(call.args[i], isImage[i], call), ++i), ...); }, holders);
    C& target = call.server;
    OpResult res;
    if constexpr (std::is_void_v<R>) {
      (void)returnsImage;  // a method without a result has no image to answer
      std::apply([&](auto&... h) { (target.*fn)(h.get()...); }, holders);
    } else {
      R r = std::apply([&](auto&... h) { return (target.*fn)(h.get()...); }, holders);
      if (returnsImage) {
        // A decoder that answers a Variant gives its handle as the number.
        res.isImage = true;
        if constexpr (std::is_integral_v<R>)
          res.image = static_cast<int32_t>(r);
        else if constexpr (std::is_same_v<R, Variant>)
          res.image = r.isNumber() ? static_cast<int32_t>(r.number()) : 0;
      } else {
        res = reg::toResult(r);
      }
    }
    auto collect = [&](auto& h) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(h)>, reg::OutArg>)
        call.outputs.push_back(h.v);
    };
    std::apply([&](auto&... h) { (collect(h), ...); }, holders);
    return res;
  };
  ops_.push_back(std::move(info));
}

// Every registered operation, families in a fixed order.
const OpTable& allOps();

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
