// The wrapper families of QELT_OP, for the bridge's own sources.
//
// Every wrapper method of QELT_OP belongs to one family that fixes when it
// writes the last-error code; each family is one helper here, so a wrapper is
// a line or two naming its family, its server call and its code:
//
//   int32_t BridgeFilters::Mean_Filter(int32_t image, int32_t mask_size) {
//     return copyFirst(image, codeOf("Mean_Filter"),
//                      [&](int32_t dup) { return Server.Mean_Filter(dup, mask_size); });
//   }
//
// The codes are read by name from the table in bridge/codes/ErrorCodes.h.
//
// A failure of the server call itself (ServerError) is not caught: it reaches
// the caller, which handles it as its own error.
//
// The families that set a failure code forget the server's failure reason
// before their call: a reason read after a failed call is that call's
// (Get_Failure_Reason), even after the images it left are freed (clearing
// and neutral calls keep it).
#pragma once

#include "bridge/BridgeCore.h"
#include "server/ImagingServer.h"

namespace qelt {

// copy-first: duplicate the input, run `op(duplicate)`; a failed duplicate
// sets 1 and skips the operation. The duplicate is freed afterwards unless
// the operation handed it back as its result.
template <class F>
auto BridgeCore::copyFirst(int32_t image, int32_t code, F&& op) -> decltype(op(int32_t{})) {
  using R = decltype(op(int32_t{}));
  Clear_Failure_Reason();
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
auto BridgeCore::probeCopy(int32_t image, int32_t code, F&& op) -> decltype(op()) {
  using R = decltype(op());
  Clear_Failure_Reason();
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
auto BridgeCore::direct(int32_t code, F&& op) -> decltype(op()) {
  Clear_Failure_Reason();
  auto r = op();
  LastError = isZero(r) ? code : 0;
  return r;
}

// clearing: the code is 0 after the call, whatever it answered.
template <class F>
auto BridgeCore::clearing(F&& op) -> decltype(op()) {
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
auto BridgeCore::neutral(F&& op) -> decltype(op()) {
  return op();
}

// minus-one: the code is `code` on a -1 result, else 0.
template <class F>
auto BridgeCore::minusOne(int32_t code, F&& op) -> decltype(op()) {
  Clear_Failure_Reason();
  auto r = op();
  LastError = isMinusOne(r) ? code : 0;
  return r;
}

}  // namespace qelt
