// Canny's edge detector.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/edges/edges_canny_kernels.h"
#include "server/ops/edges/edges_support.h"

namespace qelt {

using namespace edges_support;
using namespace canny_kernels;

namespace {

// ---- Canny ------------------------------------------------------------------
//
// Smoothing, gradient, magnitude, direction and non-maximum suppression run
// tile by tile in parallel, so the intermediate images are small and stay in
// cache; hysteresis and thinning work on a byte map with a frame, by pointer.

struct CannyGradient {
  cv::Mat nms;        // magnitude where it is a maximum across the edge, else 0
  cv::Mat direction;  // gradient direction in degrees, 0..180
  double sum = 0;     // sum of the gradient magnitude over the image
};

// What one run over the tiles makes (see cannyGradient).
enum class CannyPass {
  Magnitude,  // the suppressed magnitude, its codes, the direction when asked, and the sum
  Sum,        // the sum alone
  Classes,    // the hysteresis classes of the suppressed magnitude, and the direction
};
// The smoothed gradient of every band; at each pixel the band whose gradient
// is largest gives the gradient (a one-band image: its own).
//
// The image is worked through in tiles of a fixed size, in parallel: each
// tile is smoothed with the rows and columns around it (about a megabyte,
// held in the second-level cache), and its gradient rows are made as the
// suppression needs them, three at a time. The tiles' size does not follow
// the thread count, and the magnitude is summed per row and tile and then in
// order, so every result is the same for any number of threads.
//
// `pass` Magnitude keeps the suppressed magnitude in `nms`, and its codes
// (magnitudeCode) in the framed map `classes` when given. Sum only adds up
// the magnitude, and Classes writes the hysteresis classes of the suppressed
// magnitude (thresholds `low` and `high`) into the framed map `classes`
// instead of keeping it: the two of them, one after the other, give the
// edges without a FLOAT plane of the image's size. The tiles are the same
// in every pass, so each pass's values are those of the others.
CannyGradient cannyGradient(const std::vector<cv::Mat>& bands, double var, bool withDirection,
                            CannyPass pass = CannyPass::Magnitude, cv::Mat* classes = nullptr,
                            float low = 0, float high = 0) {
  if (pass == CannyPass::Sum) withDirection = false;
  requireGaussianVariance(var, bands[0].rows, bands[0].cols);
  const double sigma = std::sqrt(var);
  const cv::Mat& band0 = bands[0];
  const int rows = band0.rows, cols = band0.cols;
  // The Gaussian GaussianBlur takes for float data: about 8 sigma + 1 taps.
  const int ksize = cvRound(sigma * 8 + 1) | 1;
  const cv::Mat kernel = cv::getGaussianKernel(ksize, sigma, CV_32F);
  // 8- and 16-bit and float samples are filtered where they lie (the filter
  // reads the pixels around a tile from the image itself). Other types are
  // converted tile by tile, with the pixels the kernel reaches.
  const int depth = band0.depth();
  const bool inPlace = depth == CV_8U || depth == CV_16U || depth == CV_16S || depth == CV_32F;
  constexpr int kTileRows = 128, kTileCols = 1024;
  const int across = std::max(1, (cols + kTileCols / 2) / kTileCols);
  const int tileCols = (cols + across - 1) / across;
  const int down = (rows + kTileRows - 1) / kTileRows;
  CannyGradient g;
  if (pass == CannyPass::Magnitude) g.nms.create(rows, cols, CV_32F);
  if (withDirection) g.direction.create(rows, cols, CV_32F);
  std::vector<double> sums(static_cast<size_t>(rows) * across, 0.0);
  // Each thread's buffers are made at the size of the largest tile and used
  // through views of each tile's size, so a thread asks the heap for the same
  // blocks every time (blocks of changing sizes leave its arena fragmented,
  // holding twice what it uses).
  const int maxRows = kTileRows + 4, maxCols = tileCols + 4;
  // 8-bit samples are smoothed by our own loops where the processor has them
  // (smoothBytes answers whether it did), for kernels of a reasonable size.
  const bool ownSmoothing = depth == CV_8U && ksize <= 129;
  cv::parallel_for_(cv::Range(0, down * across), [&](const cv::Range& range) {
    std::vector<cv::Mat> smoothBuf(bands.size()), smooth(bands.size());
    for (cv::Mat& m : smoothBuf) m.create(maxRows, maxCols + 2, CV_32F);
    cv::Mat line, rowsBuf;  // their data 64-byte aligned, for the vector loops
    if (ownSmoothing) {
      line.create(1, maxCols + ksize, CV_32F);
      rowsBuf.create(maxRows + ksize, (maxCols + 15) & ~15, CV_32F);
    }
    cv::Mat ringBuf(9, maxCols, CV_32F), otherBuf, f, ring, other;
    if (bands.size() > 1) otherBuf.create(3, maxCols, CV_32F);
    std::vector<float> suppressed(pass == CannyPass::Classes ? tileCols : 0);
    for (int t = range.start; t < range.end; ++t) {
      const int a = t / across * kTileRows, b = std::min(rows, a + kTileRows);
      const int c0 = t % across * tileCols, c1 = std::min(cols, c0 + tileCols);
      if (c0 >= c1) continue;
      // Smoothed pixels: rows y0..y1, columns x0..x1 (one more column either
      // side, copied from the edge where the image ends). They give the
      // gradient of rows gy0..gy1, columns gx0..gx1, which the suppression of
      // the tile needs.
      const int y0 = std::max(0, a - 2), y1 = std::min(rows, b + 2);
      const int x0 = std::max(0, c0 - 2), x1 = std::min(cols, c1 + 2);
      const int gy0 = std::max(0, a - 1), gy1 = std::min(rows, b + 1);
      const int gx0 = std::max(0, c0 - 1), gx1 = std::min(cols, c1 + 1);
      const int w = x1 - x0, h = y1 - y0, n = gx1 - gx0;
      for (size_t i = 0; i < bands.size(); ++i) {
        cv::Mat& sm = smooth[i];
        sm = smoothBuf[i](cv::Rect(0, 0, w + 2, h));
        cv::Mat inner = sm.colRange(1, w + 1);
        const cv::Rect area(x0, y0, w, h);
        const bool smoothed = ownSmoothing && smoothBytes(bands[i], kernel.ptr<float>(), ksize, x0, y0, w, h,
                                                          inner.ptr<float>(), inner.step1(), line.ptr<float>(),
                                                          rowsBuf.ptr<float>());
        if (!smoothed && inPlace) {
          cv::sepFilter2D(bands[i](area), inner, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, kBorder);
        } else if (!smoothed) {
          const int r = ksize / 2;
          const cv::Rect reach(std::max(0, x0 - r), std::max(0, y0 - r), 0, 0);
          const cv::Rect wide(reach.x, reach.y, std::min(cols, x1 + r) - reach.x,
                              std::min(rows, y1 + r) - reach.y);
          bands[i](wide).convertTo(f, CV_32F);
          cv::sepFilter2D(f(area - wide.tl()), inner, CV_32F, kernel, kernel, cv::Point(-1, -1), 0,
                          kBorder);
        }
        for (int r = 0; r < h; ++r) {
          float* p = sm.ptr<float>(r);
          if (x0 == 0) p[0] = p[1];
          if (x1 == cols) p[w + 1] = p[w];
        }
      }
      // Gradient rows, three at a time: gx, gy and magnitude of row r in
      // ring rows 3 (r % 3) .. +2.
      ring = ringBuf.colRange(0, n);
      if (bands.size() > 1) other = otherBuf.colRange(0, n);
      auto slot = [&](int r, int k) { return ring.ptr<float>(3 * (r % 3) + k); };
      auto makeGradient = [&](int r) {
        const int ru = std::max(0, r - 1) - y0, rm = r - y0, rd = std::min(rows - 1, r + 1) - y0;
        const int off = 1 + gx0 - x0;  // column gx0 in the smoothed rows
        for (size_t i = 0; i < bands.size(); ++i) {
          const cv::Mat& sm = smooth[i];
          if (i == 0) {
            gradientRow(sm.ptr<float>(ru) + off, sm.ptr<float>(rm) + off, sm.ptr<float>(rd) + off, n,
                        slot(r, 0), slot(r, 1), slot(r, 2));
          } else {
            gradientRow(sm.ptr<float>(ru) + off, sm.ptr<float>(rm) + off, sm.ptr<float>(rd) + off, n,
                        other.ptr<float>(0), other.ptr<float>(1), other.ptr<float>(2));
            keepLargerGradient(other.ptr<float>(0), other.ptr<float>(1), other.ptr<float>(2), n,
                               slot(r, 0), slot(r, 1), slot(r, 2));
          }
        }
      };
      if (pass == CannyPass::Sum && bands.size() == 1) {
        // The sum needs the magnitude of the tile's own rows alone.
        const int off = 1 + c0 - x0;  // column c0 in the smoothed rows
        const cv::Mat& sm = smooth[0];
        for (int r = a; r < b; ++r) {
          const int ru = std::max(0, r - 1) - y0, rm = r - y0, rd = std::min(rows - 1, r + 1) - y0;
          sums[static_cast<size_t>(r) * across + t % across] =
              gradientSum(sm.ptr<float>(ru) + off, sm.ptr<float>(rm) + off, sm.ptr<float>(rd) + off,
                          r == 0, r + 1 == rows, cols, c0, c1);
        }
        continue;
      }
      if (pass == CannyPass::Sum) {
        // Several bands: each pixel's largest gradient is found first.
        for (int r = a; r < b; ++r) {
          makeGradient(r);
          sums[static_cast<size_t>(r) * across + t % across] =
              magnitudeSum(slot(r, 2), r == 0, r + 1 == rows, cols, gx0, c0, c1);
        }
        continue;
      }
      for (int r = gy0; r < std::min(gy1, a + 1); ++r) makeGradient(r);
      for (int r = a; r < b; ++r) {
        if (r + 1 < gy1) makeGradient(r + 1);
        const bool top = r == 0, bottom = r + 1 == rows;
        const float* m = slot(r, 2);
        float* out = pass == CannyPass::Classes ? suppressed.data() : g.nms.ptr<float>(r) + c0;
        uint8_t* mapRow = classes ? classes->ptr<uint8_t>(r + 1) + 1 + c0 : nullptr;
        suppressRow(top ? m : slot(r - 1, 2), m, bottom ? m : slot(r + 1, 2), slot(r, 0), slot(r, 1),
                    top, bottom, cols, gx0, c0, c1, out,
                    pass == CannyPass::Magnitude ? &sums[static_cast<size_t>(r) * across + t % across]
                                                 : nullptr,
                    pass == CannyPass::Classes ? mapRow : nullptr, low, high);
        if (pass != CannyPass::Classes && classes)
          codeRow(out, c1 - c0, mapRow);
        if (!withDirection) continue;
        const cv::Mat x(1, c1 - c0, CV_32F, slot(r, 0) + (c0 - gx0));
        const cv::Mat y(1, c1 - c0, CV_32F, slot(r, 1) + (c0 - gx0));
        cv::Mat dir = g.direction(cv::Rect(c0, r, c1 - c0, 1));
        cv::phase(x, y, dir, true);
        foldRow(dir.ptr<float>(0), c1 - c0);
      }
    }
  }, down * across);
  for (double v : sums) g.sum += v;
  return g;
}

}  // namespace

EdgeSet canny(const Image& in, double low, double high, double var, bool withDirection,
             bool withMagnitude) {
  requireReal(in);
  require(low > 0 && high > 0, "thresholds must be positive");
  if (low > high) std::swap(low, high);
  const cv::Mat& band = in.bands[0];
  const double pixels = static_cast<double>(band.rows) * band.cols;
  CannyGradient g;
  cv::Mat map;
  if (withMagnitude) {
    map = framedMap(band.rows, band.cols);
    g = cannyGradient(in.bands, var, withDirection, CannyPass::Magnitude, &map);
    const double mean = g.sum / pixels;
    const float lo = static_cast<float>(low * mean), hi = static_cast<float>(high * mean);
    const int cols = band.cols;
    // The classes from the codes where they tell (thresholds outside the
    // codes' reach, or none, from the magnitude itself).
    const bool coded = lo > 0 && std::isfinite(hi);
    classifyAndGrow(map, [&](int r) {
      uint8_t* m = map.ptr<uint8_t>(r + 1) + 1;
      if (coded) classifyCodedRow(g.nms.ptr<float>(r), cols, lo, hi, m);
      else classifyRow(g.nms.ptr<float>(r), cols, lo, hi, m);
    });
  } else {
    // The thresholds follow the mean magnitude: one pass finds it, a second
    // classifies the suppressed magnitude straight into the map.
    const double mean = cannyGradient(in.bands, var, false, CannyPass::Sum).sum / pixels;
    map = framedMap(band.rows, band.cols);
    g = cannyGradient(in.bands, var, withDirection, CannyPass::Classes, &map,
                      static_cast<float>(low * mean), static_cast<float>(high * mean));
    growEdges(map);
  }
  // Suppression can leave edges two pixels wide at staircase corners: thin them.
  thinFramedMap(map);
  EdgeSet s;
  s.edges = binaryImageLike(in, {edgesOfMap(std::move(map))});
  s.edges.colorFormat = CF_GRAY;
  if (withMagnitude) {
    s.magnitude = floatImageLike(in, {g.nms});
    s.magnitude.colorFormat = CF_GRAY;
  }
  if (withDirection) {
    s.direction = floatImageLike(in, {g.direction});
    s.direction.colorFormat = CF_GRAY;
  }
  return s;
}

}  // namespace qelt
