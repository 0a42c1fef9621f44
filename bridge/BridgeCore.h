// The core of QELT_OP: its server instance, the last-error code, the error
// table and the console link. The wrapper families that turn each server
// operation into a method are defined in the bridge's own sources, on the
// helpers of bridge/WrapperFamilies.h, so that nothing here needs a server
// header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bridge/codes/ErrorCodes.h"
#include "types/Variant.h"

namespace qelt {

class ImagingServer;

class BridgeCore {
 public:
  BridgeCore();
  virtual ~BridgeCore();
  BridgeCore(const BridgeCore&) = delete;
  BridgeCore& operator=(const BridgeCore&) = delete;

  Variant Get_Last_Error() const { return Variant(static_cast<double>(LastError)); }
  std::string Get_Error_String(int16_t i) const;
  // Why the server refused the last call on this thread that it refused with
  // a reason (a file it could not read: "the file is empty"), in words for
  // the user without a capital or a full stop; empty when it gave none.
  // Read_Image and every method that sets a failure code clear it first,
  // so after a failed call it is that call's.
  std::string Get_Failure_Reason() const;
  // Forgets that reason, so that one read after the next calls is theirs.
  void Clear_Failure_Reason();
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

  // The wrapper families (bridge/WrapperFamilies.h).
  template <class F>
  auto copyFirst(int32_t image, int32_t code, F&& op) -> decltype(op(int32_t{}));
  template <class F>
  auto probeCopy(int32_t image, int32_t code, F&& op) -> decltype(op());
  template <class F>
  auto direct(int32_t code, F&& op) -> decltype(op());
  template <class F>
  auto clearing(F&& op) -> decltype(op());
  template <class F>
  auto neutral(F&& op) -> decltype(op());
  template <class F>
  auto minusOne(int32_t code, F&& op) -> decltype(op());

 private:
  std::unique_ptr<ImagingServer> OwnServer;

 protected:
  ImagingServer& Server;
  int32_t LastError = 0;
  std::vector<std::string> ErrorTable;

 private:
  template <class R>
  static int32_t resultHandle(const R& r) {
    if constexpr (std::is_same_v<R, Variant>) return r.isNumber() ? static_cast<int32_t>(r.number()) : 0;
    else if constexpr (std::is_integral_v<R>) return static_cast<int32_t>(r);
    else return 0;
  }
  void freeUnlessResult(int32_t dup, int32_t result);
};

}  // namespace qelt
