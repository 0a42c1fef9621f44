// The core of QELT_OP: its server instance, the last-error code, the error
// table, the console link, and the wrapper families.
//
// Every wrapper method of QELT_OP belongs to one family that fixes when it
// writes the last-error code; each family is one helper here, so a wrapper is
// a line or two naming its family, its server call and its code:
//
//   int32_t Mean_Filter(int32_t image, int32_t mask_size) {
//     return copyFirst(image, codeOf("Mean_Filter"),
//                      [&](int32_t dup) { return Server.Mean_Filter(dup, mask_size); });
//   }
//
// The codes are read by name from the table in bridge/codes/ErrorCodes.h.
//
// A failure of the server call itself (ServerError) is not caught: it reaches
// the caller, which handles it as its own error.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "bridge/codes/ErrorCodes.h"
#include "server/ImagingServer.h"
#include "server/Variant.h"

namespace qelt {

class BridgeCore {
 public:
  BridgeCore();
  virtual ~BridgeCore() = default;
  BridgeCore(const BridgeCore&) = delete;
  BridgeCore& operator=(const BridgeCore&) = delete;

  Variant Get_Last_Error() const { return Variant(static_cast<double>(LastError)); }
  std::string Get_Error_String(int16_t i) const;
  // Why the server refused the last call on this thread that it refused with
  // a reason (a file it could not read: "the file is empty"), in words for
  // the user without a capital or a full stop; empty when it gave none.
  // Read_Image clears it first, so after a failed read it is that read's.
  std::string Get_Failure_Reason() const;
  int16_t Set_Console();
  Variant Close_Console();
  std::string QELT_OUTPUT();

 protected:
  // A result counts as a failure when it is 0 (or an empty variant).
  template <class R>
  static bool isZero(const R& r) {
    if constexpr (std::is_same_v<R, Variant>) return r.isEmpty() || (r.isNumber() && r.number() == 0);
    else return r == 0;
  }
  template <class R>
  static bool isMinusOne(const R& r) {
    if constexpr (std::is_same_v<R, Variant>) return r.isNumber() && r.number() == -1;
    else return r == -1;
  }

  // copy-first: duplicate the input, run `op(duplicate)`; a failed duplicate
  // sets 1 and skips the operation. The duplicate is freed afterwards unless
  // the operation handed it back as its result.
  template <class F>
  auto copyFirst(int32_t image, int32_t code, F&& op) -> decltype(op(int32_t{})) {
    using R = decltype(op(int32_t{}));
    const int32_t dup = Server.Duplicate_Image(image);
    if (dup == 0) {
      LastError = 1;
      return R{};
    }
    R r{};
    try {
      r = op(dup);
    } catch (...) {
      freeUnlessResult(dup, 0);
      throw;
    }
    freeUnlessResult(dup, resultHandle(r));
    LastError = isZero(r) ? code : 0;
    return r;
  }

  // probe-copy: a duplicate proves the input can be copied; the operation runs
  // on the caller's image; the duplicate is freed.
  template <class F>
  auto probeCopy(int32_t image, int32_t code, F&& op) -> decltype(op()) {
    using R = decltype(op());
    const int32_t dup = Server.Duplicate_Image(image);
    if (dup == 0) {
      LastError = 1;
      return R{};
    }
    R r{};
    try {
      r = op();
    } catch (...) {
      Server.Delete_Image(dup);
      throw;
    }
    LastError = isZero(r) ? code : 0;
    Server.Delete_Image(dup);
    return r;
  }

  // direct: the code is `code` on a 0 result, else 0.
  template <class F>
  auto direct(int32_t code, F&& op) -> decltype(op()) {
    auto r = op();
    LastError = isZero(r) ? code : 0;
    return r;
  }

  // clearing: the code is 0 after the call, whatever it answered.
  template <class F>
  auto clearing(F&& op) -> decltype(op()) {
    if constexpr (std::is_void_v<decltype(op())>) {
      op();
      LastError = 0;
    } else {
      auto r = op();
      LastError = 0;
      return r;
    }
  }

  // neutral: the code is left as it was.
  template <class F>
  auto neutral(F&& op) -> decltype(op()) {
    return op();
  }

  // minus-one: the code is `code` on a -1 result, else 0.
  template <class F>
  auto minusOne(int32_t code, F&& op) -> decltype(op()) {
    auto r = op();
    LastError = isMinusOne(r) ? code : 0;
    return r;
  }

  ImagingServer Server;
  int32_t LastError = 0;
  std::vector<std::string> ErrorTable;

 private:
  template <class R>
  static int32_t resultHandle(const R& r) {
    if constexpr (std::is_same_v<R, Variant>) return r.isNumber() ? static_cast<int32_t>(r.number()) : 0;
    else if constexpr (std::is_integral_v<R>) return static_cast<int32_t>(r);
    else return 0;
  }
  void freeUnlessResult(int32_t dup, int32_t result) {
    if (dup != result) Server.Delete_Image(dup);
  }
};

}  // namespace qelt
