// The transforms' processing history, and the padding and result images all
// transforms share.
#include "server/ops/transforms/transforms.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/support/bands.h"
#include "server/ops/transforms/transforms_support.h"

namespace qelt {

// ---- processing history -----------------------------------------------------

const HistoryRecord* findRecord(const History& h, int32_t program) {
  // Searching from the end makes the latest record of the program win. The pointer points into
  // `h`, so anything that changes `h` can leave it dangling.
  for (auto it = h.rbegin(); it != h.rend(); ++it)
    if (it->prog == program) return &*it;
  return nullptr;
}

void attachRecord(History& h, const HistoryRecord& r) {
  // Removing first keeps at most one record per program, and push_back then makes the new one the
  // latest.
  removeRecords(h, r.prog);
  h.push_back(r);
}

bool removeRecords(History& h, int32_t program) {
  const auto before = h.size();
  std::erase_if(h, [&](const HistoryRecord& r) { return r.prog == program; });
  return h.size() != before;
}

int32_t latestTransform(const History& h, int32_t filter) {
  static constexpr int32_t kForward[] = {prog::DCT,  prog::FFT,  prog::WALSH,
                                         prog::HADAMARD, prog::HAAR, prog::WAVELET};
  // A filter other than 1 or 2 returns 0 without scanning.
  if (filter != 1 && filter != 2) return 0;
  for (auto it = h.rbegin(); it != h.rend(); ++it) {
    if (filter == 1) {
      // With filter 1, all non-FFT records are skipped, so an older FFT record is found even after
      // a later DCT.
      if (it->prog == prog::FFT) return it->prog;
    } else if (std::find(std::begin(kForward), std::end(kForward), it->prog) !=
               std::end(kForward)) {
      return it->prog;
    }
  }
  return 0;
}

HistoryRecord blockRecord(int32_t program, int block) {
  HistoryRecord r;
  r.prog = program;
  r.type = kHistoryTypeTransform;
  // The block size is kept as a float; readers such as notchFilter round it back with lround.
  r.value = static_cast<float>(block);
  return r;
}

namespace transforms_support {

namespace {

// 8192 x 8192 = 67,108,864 pixels per band at most.
constexpr int64_t kMaxBandPixels = int64_t(8192) * 8192;

}  // namespace

Padded padTo(const Image& in, int multiple) {
  require(!in.empty(), "empty image");
  require(multiple >= 1, "block size must be positive");
  // Rounds up in 64 bits so large sizes cannot overflow int: 100 rows with block 16 give 112.
  const int64_t rows = (int64_t(in.rows()) + multiple - 1) / multiple * multiple;
  const int64_t cols = (int64_t(in.cols()) + multiple - 1) / multiple * multiple;
  require(rows * cols <= kMaxBandPixels, "image too large for this block size");
  Padded p;
  p.padded = rows != in.rows() || cols != in.cols();
  for (const cv::Mat& b : in.bands) {
    if (!p.padded) {
      // An unpadded band is pushed as a cv::Mat header that shares the input's data.
      p.bands.push_back(b);
      continue;
    }
    cv::Mat out;
    // Zeros go only on the right and bottom, so every block keeps its top-left origin at (0, 0).
    cv::copyMakeBorder(b, out, 0, int(rows) - b.rows, 0, int(cols) - b.cols, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    p.bands.push_back(out);
  }
  return p;
}

Image forwardResult(const Image& in, std::vector<cv::Mat>&& bands, bool padded,
                    const HistoryRecord& record) {
  // The data type and REAL or COMPLEX format come from the first band, so `bands` must not be
  // empty.
  Image out = imageLike(in, dataTypeOfDepth(bands[0].depth()),
                        bands[0].channels() == 2 ? COMPLEX : REAL);
  out.bands = std::move(bands);
  if (padded) {
    HistoryRecord size;
    // The size record is keyed by the program plus 1000, so an FFT (41) stores it as 1041.
    size.prog = record.prog + prog::PADDED_SIZE_OFFSET;
    size.type = kHistoryTypeTransform;
    size.value1 = in.rows();
    size.value2 = in.cols();
    size.twoValues = true;
    attachRecord(out.history, size);
  }
  // Attached after the size record so that the transform record is the latest.
  attachRecord(out.history, record);
  return out;
}

Image inverseResult(const Image& in, std::vector<cv::Mat>&& bands, int32_t program) {
  Image out = imageLike(in, dataTypeOfDepth(bands[0].depth()),
                        bands[0].channels() == 2 ? COMPLEX : REAL);
  out.bands = std::move(bands);
  removeRecords(out.history, program);
  const int32_t sizeProg = program + prog::PADDED_SIZE_OFFSET;
  if (const HistoryRecord* s = findRecord(out.history, sizeProg)) {
    const int r = s->value1, c = s->value2;
    // The crop happens only when the recorded size fits inside the bands; otherwise the bands stay
    // as they are, though the size record is still removed.
    if (r >= 1 && c >= 1 && r <= out.rows() && c <= out.cols()) {
      // clone() gives the cropped band its own buffer rather than a view of the padded one.
      for (cv::Mat& b : out.bands) b = b(cv::Rect(0, 0, c, r)).clone();
    }
    removeRecords(out.history, sizeProg);
  }
  return out;
}

}  // namespace transforms_support

}  // namespace qelt
