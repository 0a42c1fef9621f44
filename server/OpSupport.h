// What every thin ImagingServer method uses: handle look-up, storing the
// result, the console line, and the rule that turns failures into results.
//
// The algorithms are pure functions on Image values. They throw BadInput for
// parameters they cannot work with (a mask size of 0, an empty region, a
// wrong band count); the method then answers its failure value (0 or -1).
// Anything else that escapes (out of memory, an OpenCV error) is a failure of
// the server itself and leaves as ServerError.
#pragma once

#include <charconv>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/ServerError.h"
#include "server/Store.h"

namespace qelt {

class BadInput : public std::runtime_error {
 public:
  explicit BadInput(const std::string& what) : std::runtime_error(what) {}
};

inline ImagePtr getImage(int32_t h) { return Store::instance().image(h); }
inline int32_t putImage(Image&& im) { return Store::instance().addImage(std::move(im)); }

namespace detail {
// A number as it reads back: the shortest text that gives the same value
// (a float by its own shortest text, not by its double's).
template <class T>
void logNumber(std::ostringstream& os, T v) {
  if constexpr (std::is_floating_point_v<T>) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    os.write(buf, res.ptr - buf);
  } else {
    os << +v;
  }
}
inline void logArg(std::ostringstream& os, const std::string& s) { os << '"' << s << '"'; }
inline void logArg(std::ostringstream& os, const char* s) { os << '"' << s << '"'; }
// An array shows every value, a run of one value as "value*count":
// "[1 2 1 2 4 2 1 2 1]", "[0*64 255*128 0*64]". qeltop reads it back as it
// stands (see parseList in Registry.h).
template <class T>
void logArg(std::ostringstream& os, std::span<T> a) {
  os << '[';
  for (size_t i = 0; i < a.size();) {
    size_t n = 1;
    while (i + n < a.size() && a[i + n] == a[i]) ++n;
    if (i) os << ' ';
    logNumber(os, a[i]);
    // Two equal values read as easily written out.
    if (n > 2) {
      os << '*' << n;
    } else if (n == 2) {
      os << ' ';
      logNumber(os, a[i]);
    }
    i += n;
  }
  os << ']';
}
template <class T>
void logArg(std::ostringstream& os, const T& v) {
  if constexpr (std::is_arithmetic_v<T>)
    logNumber(os, v);
  else
    os << v;
}
}  // namespace detail

// Appends "Name(arg, arg, ...)" to the console when it is on.
template <class... A>
void logOp(const char* name, const A&... args) {
  if (!Console::instance().on()) return;
  std::ostringstream os;
  os << name << '(';
  bool first = true;
  ((os << (first ? "" : ", "), detail::logArg(os, args), first = false), ...);
  os << ')';
  Console::instance().append(os.str());
}

// The reason of the last BadInput failure on this thread ("the window size must
// be odd"), kept for tools that report why an operation failed. A caller clears
// it before the call it wants to explain.
inline std::string& lastFailureReason() {
  static thread_local std::string reason;
  return reason;
}

// Runs `fn` under the failure rule: BadInput gives `failValue`, any other
// exception becomes ServerError naming the operation.
template <class R, class F>
R guarded(const char* name, R failValue, F&& fn) {
  try {
    return fn();
  } catch (const BadInput& e) {
    lastFailureReason() = e.what();
    return failValue;
  } catch (const ServerError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw ServerError(std::string(name) + ": out of memory");
  } catch (const std::exception& e) {
    throw ServerError(std::string(name) + ": " + e.what());
  }
}

// The common shape of an image operation: look up `h`, run `fn(const Image&)`
// returning an Image, store it. Logs `name` with `h` and `logArgs`.
template <class F, class... A>
int32_t unaryOp(const char* name, int32_t h, F&& fn, const A&... logArgs) {
  logOp(name, h, logArgs...);
  ImagePtr in = getImage(h);
  if (!in) return 0;
  return guarded<int32_t>(name, 0, [&] { return putImage(fn(*in)); });
}

// Two input images.
template <class F, class... A>
int32_t binaryOp(const char* name, int32_t h1, int32_t h2, F&& fn, const A&... logArgs) {
  logOp(name, h1, h2, logArgs...);
  ImagePtr a = getImage(h1), b = getImage(h2);
  if (!a || !b) return 0;
  return guarded<int32_t>(name, 0, [&] { return putImage(fn(*a, *b)); });
}

// The most pixels a made-up image (a black image, a pattern, a wave) may
// have: 16384 x 16384. A mistyped size beyond it is refused, not allocated.
inline constexpr int64_t kMaxCreatedPixels = int64_t(16384) * 16384;

// Throws BadInput unless `cond` holds.
inline void require(bool cond, const char* what) {
  if (!cond) throw BadInput(what);
}

// Operations that bin, index, sort or cluster sample values refuse images
// holding NaN or infinite samples (see Image.h).
inline void requireFiniteSamples(const Image& in) {
  for (const cv::Mat& b : in.bands)
    if (b.depth() == CV_32F || b.depth() == CV_64F)
      require(cv::checkRange(b, true), "image holds NaN or infinite samples");
}

}  // namespace qelt
