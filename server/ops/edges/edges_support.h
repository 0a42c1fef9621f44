// Helpers shared by the edge detectors' sources.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/OpSupport.h"
#include "server/ops/support/bands.h"

namespace qelt::edges_support {

// The variance of a smoothing Gaussian: finite and positive, and its standard
// deviation no more than the image's larger side (or 16 on smaller images).
// A wider Gaussian flattens the whole image and its kernel only costs time (a
// variance of 1e300 would ask for more taps than an int holds).
inline void requireGaussianVariance(double var, int rows, int cols) {
  require(std::isfinite(var) && var > 0, "variance must be positive");
  require(std::sqrt(var) <= std::max({16, rows, cols}),
          "variance too large: its standard deviation exceeds the image's larger side");
}

inline constexpr int kBorder = cv::BORDER_REPLICATE;
inline constexpr double kPi = 3.14159265358979323846;

inline void requireReal(const Image& in) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
}

inline cv::Mat toFloat(const cv::Mat& band) {
  cv::Mat f;
  band.convertTo(f, CV_32F);
  return f;
}

inline Image floatImageLike(const Image& in, std::vector<cv::Mat> bands) {
  Image out = imageLike(in, FLOAT, REAL);
  out.bands = std::move(bands);
  return out;
}

inline Image binaryImageLike(const Image& in, std::vector<cv::Mat> bands) {
  Image out = floatImageLike(in, std::move(bands));
  out.dataType = BYTE;
  out.colorFormat = out.nbands() == 3 ? CF_RGB : CF_GRAY;
  return out;
}

inline cv::Mat edgeMask(const Image& in) {
  requireReal(in);
  cv::Mat m;
  cv::compare(in.bands[0], 0, m, cv::CMP_NE);
  return m;
}

// ---- hysteresis maps ------------------------------------------------------------
//
// Canny, Shen-Castan and Boie-Cox end in the same hysteresis on a byte map
// with a frame of one pixel on every side.

// Values of the byte maps of Canny's hysteresis and thinning.
enum : uint8_t { kNone = 0, kWeak = 1, kEdge = 255 };

// A byte map one pixel larger than the image on every side, the frame 0.
cv::Mat framedMap(int rows, int cols);

// One row of a hysteresis map: kEdge at or above `high`, kWeak at or above
// `low`, kNone elsewhere (and where the strength is 0).
void classifyRow(const float* v, int cols, float low, float high, uint8_t* out);

// Hysteresis on a framed map whose pixels are classified already: every
// kWeak pixel 8-connected to a kEdge one becomes kEdge.
void growEdges(cv::Mat& map);
// The same after classify(r) has classified row r of the map (columns 1..cols
// of map row r + 1) for every row, strips of rows in parallel.
void classifyAndGrow(cv::Mat& map, const std::function<void(int)>& classify);

// Hysteresis on an edge strength (0 where there is no candidate): pixels of
// at least `high` are edges, and so is every pixel of at least `low`
// 8-connected to one.
// Answers the framed map with 255 on edges; other pixels are 0 or 1 (weak
// pixels no edge reached).
cv::Mat hysteresisMap(const cv::Mat& nms, float low, float high);

// The edges of a framed map as a 0/255 image, made in the map's own memory
// (the map is used up).
cv::Mat edgesOfMap(cv::Mat&& map);

// Thins the edges of a framed map where they are two pixels wide (staircase
// corners, 2x2 blocks), keeping lines' ends and 8-connection.
void thinFramedMap(cv::Mat& map);

}  // namespace qelt::edges_support
