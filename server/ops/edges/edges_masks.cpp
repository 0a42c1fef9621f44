// The gradient and mask edge detectors: Laplacian, Roberts, Sobel, Prewitt,
// Kirsch, Robinson, pyramid and Frei-Chen.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/edges/edges_support.h"
#include "server/ops/filters/filters_support.h"

namespace qelt {

using namespace edges_support;

namespace {

cv::Mat kernel3(std::initializer_list<float> v) {
  cv::Mat k(3, 3, CV_32F);
  std::copy(v.begin(), v.end(), k.ptr<float>());
  return k;
}

// Float samples `f` correlated with `k` into `out` (which, made beforehand
// in f's size as float, is written where it lies), or as a new image.
void correlate(const cv::Mat& f, const cv::Mat& k, cv::Mat& out) {
  cv::filter2D(f, out, CV_32F, k, cv::Point(-1, -1), 0, kBorder);
}
cv::Mat correlate(const cv::Mat& f, const cv::Mat& k) {
  cv::Mat out;
  correlate(f, k, out);
  return out;
}

// The pre-filter `choice` of float samples `f` into `out` (which, made
// beforehand in f's size, is written where it lies); without one, `out`
// becomes `f` itself.
void preFilter(const cv::Mat& f, int choice, cv::Mat& out) {
  cv::Mat k;
  switch (choice) {
    case 1: k = kernel3({1, 1, 1, 1, 1, 1, 1, 1, 1}) / 9.0f; break;
    case 2: k = kernel3({1, 1, 1, 1, 2, 1, 1, 1, 1}) / 10.0f; break;
    case 3: k = kernel3({1, 2, 1, 2, 4, 2, 1, 2, 1}) / 16.0f; break;
    case 4: {
      cv::Mat b = (cv::Mat_<float>(5, 1) << 1, 4, 6, 4, 1) / 16.0f;
      cv::sepFilter2D(f, out, CV_32F, b, b, cv::Point(-1, -1), 0, kBorder);
      return;
    }
    default: out = f; return;
  }
  correlate(f, k, out);
}

cv::Mat magnitudeOf(const cv::Mat& gx, const cv::Mat& gy) {
  cv::Mat m;
  cv::magnitude(gx, gy, m);
  return m;
}

// Sobel of kernel size 3, 5 or 7 (OpenCV's derivative kernels).
cv::Mat sobelMagnitude(const cv::Mat& f, int ksize) {
  cv::Mat gx, gy;
  cv::Sobel(f, gx, CV_32F, 1, 0, ksize, 1, 0, kBorder);
  cv::Sobel(f, gy, CV_32F, 0, 1, ksize, 1, 0, kBorder);
  return magnitudeOf(gx, gy);
}

// Prewitt generalised to k x k: a ramp -h..h across, a box along.
cv::Mat prewittMagnitude(const cv::Mat& f, int ksize) {
  const int h = ksize / 2;
  cv::Mat ramp(ksize, 1, CV_32F), box(ksize, 1, CV_32F, cv::Scalar(1));
  for (int i = 0; i < ksize; ++i) ramp.at<float>(i) = static_cast<float>(i - h);
  cv::Mat gx, gy;
  cv::sepFilter2D(f, gx, CV_32F, ramp, box, cv::Point(-1, -1), 0, kBorder);
  cv::sepFilter2D(f, gy, CV_32F, box, ramp, cv::Point(-1, -1), 0, kBorder);
  return magnitudeOf(gx, gy);
}

cv::Mat robertsResponse(const cv::Mat& f, int type) {
  // d1 = I(r,c) - I(r+1,c+1), d2 = I(r+1,c) - I(r,c+1); the last row and
  // column repeat their neighbours.
  cv::Mat p;
  cv::copyMakeBorder(f, p, 0, 1, 0, 1, kBorder);
  const int rows = f.rows, cols = f.cols;
  cv::Mat a = p(cv::Rect(0, 0, cols, rows)), b = p(cv::Rect(1, 1, cols, rows));
  cv::Mat c = p(cv::Rect(0, 1, cols, rows)), d = p(cv::Rect(1, 0, cols, rows));
  cv::Mat d1 = a - b, d2 = c - d;
  if (type == 2) return cv::abs(d1) + cv::abs(d2);
  return magnitudeOf(d1, d2);
}

cv::Mat laplacianResponse(const cv::Mat& f, int mask, bool keepDc) {
  static const std::array<std::array<float, 9>, 3> masks = {{
      {0, -1, 0, -1, 4, -1, 0, -1, 0},
      {-1, -1, -1, -1, 8, -1, -1, -1, -1},
      {-2, 1, -2, 1, 4, 1, -2, 1, -2},
  }};
  require(mask >= 0 && mask <= 2, "no such Laplacian mask");
  cv::Mat k(3, 3, CV_32F);
  std::copy(masks[mask].begin(), masks[mask].end(), k.ptr<float>());
  if (keepDc) k.at<float>(1, 1) += 1;  // the masks with DC
  cv::Mat r = correlate(f, k);
  return keepDc ? r : cv::Mat(cv::abs(r));
}

// The eight compass rotations of a 3x3 mask: the outer ring turned by 45
// degrees at a time; the response is the largest of the eight.
cv::Mat compassResponse(const cv::Mat& f, const std::array<float, 9>& north) {
  static const int ring[8] = {0, 1, 2, 5, 8, 7, 6, 3};
  cv::Mat best;
  for (int rot = 0; rot < 8; ++rot) {
    cv::Mat k(3, 3, CV_32F);
    float* kp = k.ptr<float>();
    kp[4] = north[4];
    for (int i = 0; i < 8; ++i) kp[ring[(i + rot) % 8]] = north[ring[i]];
    cv::Mat r = correlate(f, k);
    best = rot == 0 ? r : cv::max(best, r);
  }
  return best;
}

cv::Mat pyramidMagnitude(const cv::Mat& f) {
  // Weights fall off from the centre row and column like a pyramid.
  cv::Mat kx = (cv::Mat_<float>(5, 5) << -1, -1, 0, 1, 1,  //
                -1, -2, 0, 2, 1,                            //
                -1, -2, 0, 2, 1,                            //
                -1, -2, 0, 2, 1,                            //
                -1, -1, 0, 1, 1);
  cv::Mat ky = kx.t();
  return magnitudeOf(correlate(f, kx), correlate(f, ky));
}

// Frei-Chen: projections on the edge subspace (basis masks 1-4) and the line
// subspace (5-8) of the orthonormal 3x3 basis; the angle of the pixel's
// neighbourhood vector to a subspace is acos(sqrt(projection / total)).
cv::Mat freiChenResponse(const cv::Mat& f, int projection, int angleFlag, int degrees) {
  const float s = std::sqrt(2.0f);
  const float e = 1.0f / (2.0f * s);
  const std::array<cv::Mat, 9> basis = {
      kernel3({1, s, 1, 0, 0, 0, -1, -s, -1}) * e, kernel3({1, 0, -1, s, 0, -s, 1, 0, -1}) * e,
      kernel3({0, -1, s, 1, 0, -1, -s, 1, 0}) * e, kernel3({s, -1, 0, -1, 0, 1, 0, 1, -s}) * e,
      kernel3({0, 1, 0, -1, 0, -1, 0, 1, 0}) * 0.5f, kernel3({-1, 0, 1, 0, 0, 0, 1, 0, -1}) * 0.5f,
      kernel3({1, -2, 1, -2, 4, -2, 1, -2, 1}) / 6.0f,
      kernel3({-2, 1, -2, 1, 4, 1, -2, 1, -2}) / 6.0f,
      kernel3({1, 1, 1, 1, 1, 1, 1, 1, 1}) / 3.0f};
  cv::Mat edge = cv::Mat::zeros(f.size(), CV_32F), line = edge.clone(), total = edge.clone();
  for (int i = 0; i < 9; ++i) {
    cv::Mat p = correlate(f, basis[i]);
    cv::Mat p2 = p.mul(p);
    total += p2;
    if (i < 4) edge += p2;
    else if (i < 8) line += p2;
  }
  cv::Mat es, ls;
  cv::sqrt(edge, es);
  cv::sqrt(line, ls);
  cv::Mat r = projection == 1 ? es : projection == 2 ? ls : cv::Mat(cv::max(es, ls));
  // The basis masks are orthonormal only to float precision: flat areas give
  // responses of about 1e-6 that are no edge.
  r.setTo(0, r < 1e-3f);
  if (angleFlag == 1 || angleFlag == 2) {
    // Keep pixels within `degrees` of the chosen subspace.
    const cv::Mat& sub = angleFlag == 1 ? edge : line;
    const double c = std::cos(std::clamp(degrees, 0, 90) * kPi / 180.0);
    cv::Mat keep = sub >= total * (c * c);
    cv::Mat nonFlat = total > 1e-6f;
    keep &= nonFlat;
    cv::Mat masked = cv::Mat::zeros(r.size(), CV_32F);
    r.copyTo(masked, keep);
    r = masked;
  }
  return r;
}

// The parameters detectBand refuses, checked before the strips start.
void requireEdgeParams(const EdgeParams& p) {
  switch (p.program) {
    case EDGE_LAPLACIAN: require(p.maskSize >= 0 && p.maskSize <= 2, "no such Laplacian mask"); break;
    case EDGE_ROBERTS: require(p.maskSize == 1 || p.maskSize == 2, "no such Roberts type"); break;
    case EDGE_SOBEL:
    case EDGE_PREWITT:
      require(p.maskSize == 3 || p.maskSize == 5 || p.maskSize == 7, "bad kernel size");
      break;
    case EDGE_KIRSCH:
    case EDGE_ROBINSON:
    case EDGE_PYRAMID: break;
    case EDGE_FREI_CHEN: require(p.projection >= 1 && p.projection <= 3, "bad projection"); break;
    default: throw BadInput("unknown edge program");
  }
}

// Sobel without a pre-filter reads float samples, 8-bit ones and 16-bit
// ones with the smaller kernels as they are: the sums of the integer
// samples are exact in float, so the result is the same as on a float copy.
// Keep DC (the input added back) goes the general way.
bool sobelOfSamples(const cv::Mat& band, const EdgeParams& p) {
  return p.program == EDGE_SOBEL && p.preFilter == 0 && p.postThreshold < 0 && !p.keepDc &&
         (band.depth() == CV_8U || band.depth() == CV_32F || (band.depth() == CV_16S && p.maskSize <= 5));
}

// That Sobel for a whole band, in strips of rows in parallel: each strip's
// derivatives are taken on a view of its own rows, whose neighbours OpenCV
// reads from the band around it (so every row is what the whole band gives),
// and their magnitude is written straight into the result's rows. The
// derivatives of a strip (about 256 KiB each) stay in the cache, in buffers
// each thread keeps: made afresh for every strip, their pages would be
// faulted in again and again.
cv::Mat sobelOfSamplesInStrips(const cv::Mat& band, int ksize) {
  const int stripRows = std::clamp(65536 / std::max(band.cols, 1), 1, 64);
  cv::Mat out(band.size(), CV_32F);
  const int strips = (band.rows + stripRows - 1) / stripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& r) {
    thread_local cv::Mat gx, gy;
    for (int i = r.start; i < r.end; ++i) {
      const int y0 = i * stripRows, y1 = std::min(band.rows, y0 + stripRows);
      const cv::Mat own = band.rowRange(y0, y1);
      cv::Sobel(own, gx, CV_32F, 1, 0, ksize, 1, 0, kBorder);
      cv::Sobel(own, gy, CV_32F, 0, 1, ksize, 1, 0, kBorder);
      cv::Mat dst = out.rowRange(y0, y1);
      cv::magnitude(gx, gy, dst);  // same size and type: written in place
    }
  });
  return out;
}

// Sobel after a pre-filter, with no DC kept and no threshold.
bool sobelAfterPreFilter(const EdgeParams& p) {
  return p.program == EDGE_SOBEL && p.preFilter != 0 && p.postThreshold < 0 && !p.keepDc;
}

// That Sobel for a whole band in the strips of rows detectBand is given
// (`stripRows` rows with `context` rows either way), so the values are the
// same, but each worker keeps one set of buffers from strip to strip (the
// strip's float samples, the pre-filtered ones and the two derivatives, each
// an image of its own, not a view of a larger one, whose rows the filters
// would read as neighbours) and the magnitude of a strip's own rows goes
// straight into the result's rows. Made and freed for every strip, such
// buffers leave each thread's heap holding about twice what it uses.
cv::Mat sobelAfterPreFilterInStrips(const cv::Mat& band, const EdgeParams& p, int context, int stripRows) {
  const int rows = band.rows, cols = band.cols;
  cv::Mat out(band.size(), CV_32F);
  const int strips = (rows + stripRows - 1) / stripRows;
  const size_t most = static_cast<size_t>(std::min(rows, stripRows + 2 * context)) * cols;
  // A few runs of strips per thread, each with its buffers.
  const double runs = std::min<double>(strips, 4.0 * std::max(1, cv::getNumThreads()));
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    std::vector<float> buffers[4];
    for (std::vector<float>& b : buffers) b.resize(most);
    for (int i = range.start; i < range.end; ++i) {
      const int y0 = i * stripRows, y1 = std::min(rows, y0 + stripRows);
      const int a = std::max(0, y0 - context), b = std::min(rows, y1 + context);
      auto image = [&](int k) { return cv::Mat(b - a, cols, CV_32F, buffers[k].data()); };
      cv::Mat f = image(0), pre = image(1), gx = image(2), gy = image(3);
      band.rowRange(a, b).convertTo(f, CV_32F);
      preFilter(f, p.preFilter, pre);
      cv::Sobel(pre, gx, CV_32F, 1, 0, p.maskSize, 1, 0, kBorder);
      cv::Sobel(pre, gy, CV_32F, 0, 1, p.maskSize, 1, 0, kBorder);
      cv::Mat dst = out.rowRange(y0, y1);
      cv::magnitude(gx.rowRange(y0 - a, y1 - a), gy.rowRange(y0 - a, y1 - a), dst);  // written in place
    }
  }, runs);
  return out;
}

// The other detectors, and Sobel of other samples, on a float copy of a
// strip.
cv::Mat detectBand(const cv::Mat& band, const EdgeParams& p) {
  cv::Mat f;
  preFilter(toFloat(band), p.preFilter, f);
  cv::Mat r;
  bool dcAdded = false;
  switch (p.program) {
    case EDGE_LAPLACIAN:
      r = laplacianResponse(f, p.maskSize, p.keepDc);
      dcAdded = true;  // the DC is in the mask
      break;
    case EDGE_ROBERTS:
      require(p.maskSize == 1 || p.maskSize == 2, "no such Roberts type");
      r = robertsResponse(f, p.maskSize);
      break;
    case EDGE_SOBEL:
      require(p.maskSize == 3 || p.maskSize == 5 || p.maskSize == 7, "bad kernel size");
      r = sobelMagnitude(f, p.maskSize);
      break;
    case EDGE_PREWITT:
      require(p.maskSize == 3 || p.maskSize == 5 || p.maskSize == 7, "bad kernel size");
      r = prewittMagnitude(f, p.maskSize);
      break;
    case EDGE_KIRSCH: r = compassResponse(f, {5, 5, 5, -3, 0, -3, -3, -3, -3}); break;
    case EDGE_ROBINSON: r = compassResponse(f, {1, 2, 1, 0, 0, 0, -1, -2, -1}); break;
    case EDGE_PYRAMID: r = pyramidMagnitude(f); break;
    case EDGE_FREI_CHEN:
      require(p.projection >= 1 && p.projection <= 3, "bad projection");
      r = freiChenResponse(f, p.projection, p.angleFlag, p.angleDegrees);
      break;
    default: throw BadInput("unknown edge program");
  }
  if (p.keepDc && !dcAdded) r += f;
  if (p.postThreshold >= 0) {
    cv::Mat bin = r > static_cast<float>(p.postThreshold);
    return bin;  // CV_8U 0/255
  }
  return r;
}

}  // namespace

// ---- the detectors -----------------------------------------------------------

// Every detector reads a window of at most 7 x 7 pixels of the pre-filtered
// band, which reads at most 5 x 5: strips of rows with 5 rows of context
// either way give exactly the whole band's result, in parallel. A strip
// holds about 256K pixels with its context (at most 64 rows of its own), so
// the float temporaries of each thread's strip stay at about a megabyte
// each however wide the band.
Image edgeDetect(const Image& in, const EdgeParams& p) {
  requireReal(in);
  requireEdgeParams(p);
  constexpr int kContext = 5;
  const int stripRows =
      std::clamp((1 << 18) / std::max(in.cols(), 1) - 2 * kContext, 16, filters_support::kFilterStrip);
  const int outType = p.postThreshold >= 0 ? CV_8U : CV_32F;
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands)
    bands.push_back(sobelOfSamples(b, p)      ? sobelOfSamplesInStrips(b, p.maskSize)
                    : sobelAfterPreFilter(p) ? sobelAfterPreFilterInStrips(b, p, kContext, stripRows)
                                             : filters_support::stripwise(
                                                   b, kContext, kContext, outType,
                                                   [&](const cv::Mat& strip) { return detectBand(strip, p); },
                                                   stripRows));
  return p.postThreshold >= 0 ? binaryImageLike(in, std::move(bands))
                              : floatImageLike(in, std::move(bands));
}

}  // namespace qelt
