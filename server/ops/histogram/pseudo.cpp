// Pseudocolour: grey level to RGB by fixed curves, by intensity slices, by a
// user's table, and by frequency bands.
#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/histogram/histogram_util.h"
#include "server/ops/support/bands.h"

namespace qelt::hist {

// Byte bands are returned as they are, sharing the input's data. Other depths must be finite.
// Values already inside 0..255, or all equal, are converted directly. Otherwise they are stretched
// so lo becomes 0 and hi becomes 255; for example, lo -100 and hi 100 map -100 to 0 and 100 to
// 255.
cv::Mat greyLevels(const Image& in) {
  requireReal(in);
  require(in.nbands() == 1, "a one-band image is needed");
  const cv::Mat& b = in.bands[0];
  if (b.depth() == CV_8U) return b;
  require(cv::checkRange(b), "values that are not finite");
  double lo, hi;
  cv::minMaxLoc(b, &lo, &hi);
  cv::Mat out;
  // The hi == lo test keeps a flat band away from the division below.
  if ((lo >= 0 && hi <= 255) || hi == lo) b.convertTo(out, CV_8U);  // rounds, saturates
  else b.convertTo(out, CV_8U, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
  return out;
}

namespace {

// Each of the three tables maps the byte band into one output band, in red, green, blue order. The
// const_cast only lets the Mat header wrap the array: cv::LUT reads it and does not write.
Image rgbFromLuts(const cv::Mat& grey, const std::array<std::array<uint8_t, 256>, 3>& luts) {
  Image out;
  out.dataType = BYTE;
  out.colorFormat = CF_RGB;
  for (const auto& l : luts) {
    cv::Mat band;
    cv::LUT(grey, cv::Mat(1, 256, CV_8U, const_cast<uint8_t*>(l.data())), band);
    out.bands.push_back(band);
  }
  return out;
}

// Takes the input's other properties, but the result is always byte, real and RGB. greyLevels
// throws for any image that is not one-band.
Image rgbLike(const Image& in, const std::array<std::array<uint8_t, 256>, 3>& luts) {
  Image out = imageLike(in, BYTE, REAL, CF_RGB);
  out.bands = rgbFromLuts(greyLevels(in), luts).bands;
  return out;
}

}  // namespace

// Straight lines join neighbouring break points, and every curve spans 0..255, so all 256 entries
// are set. Shared end points are written twice with the same value. For curve 1, level 100 lies
// between (77,0) and (128,255), giving 255*23/51, about 115.
std::vector<uint8_t> remapCurve(int curve) {
  // Break points (input level, output level), joined by straight lines.
  static const std::vector<std::pair<int, int>> kCurves[5] = {
      {{0, 0}, {64, 255}, {191, 255}, {255, 0}},    // trapezoid
      {{0, 0}, {77, 0}, {128, 255}, {255, 255}},    // step up
      {{0, 255}, {128, 255}, {179, 0}, {255, 0}},   // step down
      {{0, 0}, {255, 255}},                         // rising line
      {{0, 255}, {255, 0}},                         // falling line
  };
  // Checked before kCurves is indexed.
  require(curve >= 0 && curve < 5, "no such curve");
  const auto& pts = kCurves[curve];
  std::vector<uint8_t> lut(256);
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const auto [x0, y0] = pts[i];
    const auto [x1, y1] = pts[i + 1];
    for (int x = x0; x <= x1; ++x)
      lut[x] = cv::saturate_cast<uint8_t>(y0 + double(y1 - y0) * (x - x0) / (x1 - x0));
  }
  return lut;
}

// Any bad curve index throws before the image is read.
Image graylevelRemap(const Image& in, int curveR, int curveG, int curveB) {
  std::array<std::array<uint8_t, 256>, 3> luts;
  const int curves[3] = {curveR, curveG, curveB};
  for (int c = 0; c < 3; ++c) {
    std::vector<uint8_t> l = remapCurve(curves[c]);
    std::copy(l.begin(), l.end(), luts[c].begin());
  }
  return rgbLike(in, luts);
}

// Entries 0..7 are four inclusive [start, end] ranges, each start at most its end and each range
// below the next, so no two overlap. Entries 8..19 hold one red, green, blue triple per range.
// Levels outside every range become black, or keep their grey when zeroOutside is false.
Image intensitySlice(const Image& in, std::span<const int32_t> table, bool zeroOutside) {
  require(table.size() >= 20, "slicing table too short");
  for (int i = 0; i < 4; ++i) {
    require(table[2 * i] <= table[2 * i + 1], "range ends below its start");
    if (i < 3) require(table[2 * i + 1] < table[2 * i + 2], "ranges not in increasing order");
  }
  std::array<std::array<uint8_t, 256>, 3> luts;
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) luts[c][v] = zeroOutside ? 0 : static_cast<uint8_t>(v);
  for (int i = 0; i < 4; ++i) {
    // Ends are clamped to 0..255, so a range lying wholly outside leaves no level changed.
    const int lo = std::max(0, table[2 * i]), hi = std::min(255, table[2 * i + 1]);
    for (int v = lo; v <= hi; ++v)
      for (int c = 0; c < 3; ++c) luts[c][v] = cv::saturate_cast<uint8_t>(table[8 + 3 * i + c]);
  }
  return rgbLike(in, luts);
}

// The table holds three blocks of 256 entries, red then green then blue. Each entry saturates, so
// 300 becomes 255 and -5 becomes 0.
Image pseudoRemap(const Image& in, std::span<const int32_t> table) {
  require(table.size() >= 768, "mapping table too short");
  std::array<std::array<uint8_t, 256>, 3> luts;
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) luts[c][v] = cv::saturate_cast<uint8_t>(table[256 * c + v]);
  return rgbLike(in, luts);
}

Image pseudoFreq(const Image& in, int lowcut, int highcut, int lowColor, int bandColor,
                 int highColor) {
  requireReal(in);
  require(in.nbands() == 1, "a one-band image is needed");
  require(lowcut >= 0 && highcut >= lowcut, "cut-off frequencies out of order");
  const int colors[3] = {lowColor, bandColor, highColor};
  for (int c : colors) require(c >= 0 && c <= 2, "no such colour");
  // Together these checks make the three colours a permutation of 0..2, so every output band is
  // filled.
  require(lowColor != bandColor && lowColor != highColor && bandColor != highColor,
          "colours must differ");
  cv::Mat src, spec;
  in.bands[0].convertTo(src, CV_32F);
  require(cv::checkRange(src), "values that are not finite");
  cv::dft(src, spec, cv::DFT_COMPLEX_OUTPUT);
  const int rows = src.rows, cols = src.cols;
  // Radial distance of each frequency sample from DC (unshifted layout).
  cv::Mat dist(rows, cols, CV_32F);
  for (int y = 0; y < rows; ++y) {
    // Indices past the half are negative frequencies: with 8 rows, row 5 is -3 and row 4 stays 4.
    const double u = y <= rows / 2 ? y : y - rows;
    float* d = dist.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      const double v = x <= cols / 2 ? x : x - cols;
      d[x] = static_cast<float>(std::sqrt(u * u + v * v));
    }
  }
  // The three masks never overlap and together cover every sample. DC (distance 0) always falls in
  // the low part, and lowcut == highcut leaves the middle part empty.
  const cv::Mat masks[3] = {dist <= lowcut, (dist > lowcut) & (dist <= highcut), dist > highcut};
  Image out = imageLike(in, BYTE, REAL, CF_RGB);
  out.bands.resize(3);
  for (int p = 0; p < 3; ++p) {
    cv::Mat part = cv::Mat::zeros(spec.size(), spec.type()), back;
    spec.copyTo(part, masks[p]);
    // DFT_SCALE divides by the sample count, so the low part keeps the image's mean level.
    cv::dft(part, back, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    double lo, hi;
    cv::minMaxLoc(back, &lo, &hi);
    cv::Mat band;
    // Each part onto 0..255; a flat part (nothing, or DC alone) keeps its level.
    if (hi - lo > 1e-3 * std::max(1.0, std::fabs(hi))) back.convertTo(band, CV_8U, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
    else back.convertTo(band, CV_8U);
    out.bands[colors[p]] = band;
  }
  return out;
}

}  // namespace qelt::hist
