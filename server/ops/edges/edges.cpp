// Edge and line detection: gradient and mask detectors, Hough lines, edge
// linking, Canny, Shen-Castan, Boie-Cox, and Pratt's figure of merit.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numeric>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/filters/filters_support.h"
#include "server/ops/support/bands.h"

namespace qelt {

namespace {

// The variance of a smoothing Gaussian: finite and positive, and its standard
// deviation no more than the image's larger side (or 16 on smaller images).
// A wider Gaussian flattens the whole image and its kernel only costs time (a
// variance of 1e300 would ask for more taps than an int holds).
void requireGaussianVariance(double var, int rows, int cols) {
  require(std::isfinite(var) && var > 0, "variance must be positive");
  require(std::sqrt(var) <= std::max({16, rows, cols}),
          "variance too large: its standard deviation exceeds the image's larger side");
}

constexpr int kBorder = cv::BORDER_REPLICATE;
constexpr double kPi = 3.14159265358979323846;

void requireReal(const Image& in) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
}

cv::Mat toFloat(const cv::Mat& band) {
  cv::Mat f;
  band.convertTo(f, CV_32F);
  return f;
}

Image floatImageLike(const Image& in, std::vector<cv::Mat> bands) {
  Image out = imageLike(in, FLOAT, REAL);
  out.bands = std::move(bands);
  return out;
}

Image binaryImageLike(const Image& in, std::vector<cv::Mat> bands) {
  Image out = floatImageLike(in, std::move(bands));
  out.dataType = BYTE;
  out.colorFormat = out.nbands() == 3 ? CF_RGB : CF_GRAY;
  return out;
}

cv::Mat kernel3(std::initializer_list<float> v) {
  cv::Mat k(3, 3, CV_32F);
  std::copy(v.begin(), v.end(), k.ptr<float>());
  return k;
}

cv::Mat correlate(const cv::Mat& f, const cv::Mat& k) {
  cv::Mat out;
  cv::filter2D(f, out, CV_32F, k, cv::Point(-1, -1), 0, kBorder);
  return out;
}

cv::Mat preFilter(const cv::Mat& f, int choice) {
  cv::Mat k;
  switch (choice) {
    case 1: k = kernel3({1, 1, 1, 1, 1, 1, 1, 1, 1}) / 9.0f; break;
    case 2: k = kernel3({1, 1, 1, 1, 2, 1, 1, 1, 1}) / 10.0f; break;
    case 3: k = kernel3({1, 2, 1, 2, 4, 2, 1, 2, 1}) / 16.0f; break;
    case 4: {
      cv::Mat b = (cv::Mat_<float>(5, 1) << 1, 4, 6, 4, 1) / 16.0f;
      cv::Mat out;
      cv::sepFilter2D(f, out, CV_32F, b, b, cv::Point(-1, -1), 0, kBorder);
      return out;
    }
    default: return f;
  }
  return correlate(f, k);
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
bool sobelOfSamples(const cv::Mat& band, const EdgeParams& p) {
  return p.program == EDGE_SOBEL && p.preFilter == 0 && p.postThreshold < 0 &&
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

// The other detectors, and Sobel of other samples, on a float copy of a
// strip.
cv::Mat detectBand(const cv::Mat& band, const EdgeParams& p) {
  cv::Mat f = preFilter(toFloat(band), p.preFilter);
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
      // The caller adds the input itself for Sobel.
      dcAdded = true;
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

// ---- binary helpers ----------------------------------------------------------

cv::Mat edgeMask(const Image& in) {
  requireReal(in);
  cv::Mat m;
  cv::compare(in.bands[0], 0, m, cv::CMP_NE);
  return m;
}

// Non-maximum suppression of `mag` along the gradient (gx, gy), comparing
// with the neighbours at distances 1..reach in the quantised direction.
cv::Mat suppress(const cv::Mat& mag, const cv::Mat& gx, const cv::Mat& gy, int reach = 1) {
  const int rows = mag.rows, cols = mag.cols;
  cv::Mat out = cv::Mat::zeros(rows, cols, CV_32F);
  const float t22 = static_cast<float>(std::tan(22.5 * kPi / 180.0));
  const float t67 = static_cast<float>(std::tan(67.5 * kPi / 180.0));
  // Rows in parallel: each output row depends only on the inputs.
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const float* m = mag.ptr<float>(r);
      const float* px = gx.ptr<float>(r);
      const float* py = gy.ptr<float>(r);
      float* o = out.ptr<float>(r);
      for (int c = 0; c < cols; ++c) {
        const float v = m[c];
        if (v <= 0) continue;
        const float ax = std::fabs(px[c]), ay = std::fabs(py[c]);
        int dx, dy;
        if (ay <= ax * t22) dx = 1, dy = 0;
        else if (ay >= ax * t67) dx = 0, dy = 1;
        else if ((px[c] > 0) == (py[c] > 0)) dx = 1, dy = 1;
        else dx = 1, dy = -1;
        bool keep = true;
        for (int k = 1; k <= reach && keep; ++k) {
          for (int sgn : {-1, 1}) {
            const int y = std::clamp(r + sgn * k * dy, 0, rows - 1);
            const int x = std::clamp(c + sgn * k * dx, 0, cols - 1);
            const float n = mag.ptr<float>(y)[x];
            // Ties go to the pixel that comes first, so a plateau keeps one.
            if (n > v || (n == v && sgn < 0 && (y != r || x != c))) keep = false;
          }
        }
        if (keep) o[c] = v;
      }
    }
  });
  return out;
}

// The line through (rho, theta) as its pixels in order across the image.
std::vector<cv::Point> linePixels(double rho, double theta, int rows, int cols) {
  std::vector<cv::Point> pts;
  const double c = std::cos(theta), s = std::sin(theta);
  if (std::fabs(s) >= std::fabs(c)) {
    for (int x = 0; x < cols; ++x) {
      int y = static_cast<int>(std::lround((rho - x * c) / s));
      if (y >= 0 && y < rows) pts.emplace_back(x, y);
    }
  } else {
    for (int y = 0; y < rows; ++y) {
      int x = static_cast<int>(std::lround((rho - y * s) / c));
      if (x >= 0 && x < cols) pts.emplace_back(x, y);
    }
  }
  return pts;
}

}  // namespace

// ---- the detectors -----------------------------------------------------------

// Every detector reads a window of at most 7 x 7 pixels of the pre-filtered
// band, which reads at most 5 x 5: strips of rows with 8 rows of context
// either way give exactly the whole band's result, in parallel.
Image edgeDetect(const Image& in, const EdgeParams& p) {
  requireReal(in);
  requireEdgeParams(p);
  constexpr int kContext = 8;
  const int outType = p.postThreshold >= 0 ? CV_8U : CV_32F;
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands)
    bands.push_back(sobelOfSamples(b, p)
                        ? sobelOfSamplesInStrips(b, p.maskSize)
                        : filters_support::stripwise(b, kContext, kContext, outType,
                                                     [&](const cv::Mat& strip) { return detectBand(strip, p); }));
  return p.postThreshold >= 0 ? binaryImageLike(in, std::move(bands))
                              : floatImageLike(in, std::move(bands));
}

std::vector<int> parseAngleList(const std::string& text) {
  std::vector<int> angles;
  size_t i = 0;
  auto skipSeparators = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
  };
  auto number = [&]() -> int {
    size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 4) ++i;
    if (i == start || (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))))
      throw BadInput("bad angle list");
    int v = std::stoi(text.substr(start, i - start));
    if (v > 179) throw BadInput("angle outside 0..179");
    return v;
  };
  skipSeparators();
  while (i < text.size()) {
    int a = number();
    int b = a;
    const size_t afterNumber = i;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '-') i = afterNumber;
    if (i < text.size() && text[i] == '-') {
      ++i;
      while (i < text.size() && text[i] == ' ') ++i;
      b = number();
      if (b < a) throw BadInput("descending angle range");
    }
    for (int v = a; v <= b; ++v) angles.push_back(v);
    if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '\t')
      throw BadInput("bad angle list");
    skipSeparators();
  }
  if (angles.empty()) throw BadInput("no angles");
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  return angles;
}

Image houghLines(const Image& in, const HoughParams& p) {
  require(!p.angles.empty(), "no angles");
  require(p.deltaRho > 0, "rho step must be positive");
  require(p.output >= 1 && p.output <= 5, "no such output");
  require(p.connection >= 0 && p.minSegment >= 0 && p.minLinePixels >= 0, "bad settings");
  cv::Mat edges = edgeMask(in);
  const int rows = edges.rows, cols = edges.cols;
  const double diag = std::hypot(rows, cols);
  const int nrho = static_cast<int>(std::ceil(2 * diag / p.deltaRho)) + 1;
  std::vector<cv::Point> pts;
  cv::findNonZero(edges, pts);

  // Votes: one accumulator column per degree 0..179, rows for rho.
  cv::Mat acc = cv::Mat::zeros(nrho, 180, CV_32S);
  std::vector<double> cs(180), sn(180);
  for (int t = 0; t < 180; ++t) cs[t] = std::cos(t * kPi / 180), sn[t] = std::sin(t * kPi / 180);
  for (int t : p.angles) {
    for (const cv::Point& q : pts) {
      const double rho = q.x * cs[t] + q.y * sn[t];
      const int ri = static_cast<int>(std::lround((rho + diag) / p.deltaRho));
      ++acc.at<int32_t>(ri, t);
    }
  }
  if (p.output == 1) {
    Image out = floatImageLike(in, {});
    out.dataType = INTEGER;
    out.colorFormat = CF_GRAY;
    out.bands = {acc};
    return out;
  }
  // Lines: local maxima of the accumulator with enough votes.
  struct Line {
    double rho, theta;
  };
  std::vector<Line> lines;
  for (int ri = 0; ri < nrho; ++ri)
    for (int t : p.angles) {
      const int v = acc.at<int32_t>(ri, t);
      if (v < std::max(p.minLinePixels, 1)) continue;
      // A line votes into neighbouring cells too (its digitised pixels spread
      // over a pixel across it): keep only the largest cell nearby.
      bool peak = true;
      for (int dr = -3; dr <= 3 && peak; ++dr)
        for (int dt = -3; dt <= 3 && peak; ++dt) {
          if (!dr && !dt) continue;
          const int r2 = ri + dr, t2 = t + dt;
          if (r2 < 0 || r2 >= nrho || t2 < 0 || t2 >= 180) continue;
          const int w = acc.at<int32_t>(r2, t2);
          if (w > v || (w == v && (dr < 0 || (dr == 0 && dt < 0)))) peak = false;
        }
      if (peak) lines.push_back({ri * p.deltaRho - diag, t * kPi / 180});
    }

  cv::Mat out = cv::Mat::zeros(rows, cols, CV_8U);
  for (const Line& l : lines) {
    std::vector<cv::Point> along = linePixels(l.rho, l.theta, rows, cols);
    if (p.output == 2) {
      for (const cv::Point& q : along) out.at<uint8_t>(q) = 255;
      continue;
    }
    // Edge pixels on the line (a pixel beside the line counts too, so a
    // digitised line is not broken up by rounding).
    std::vector<uint8_t> on(along.size(), 0);
    const double c = std::cos(l.theta), s = std::sin(l.theta);
    const bool acrossY = std::fabs(s) >= std::fabs(c);
    for (size_t i = 0; i < along.size(); ++i) {
      const cv::Point& q = along[i];
      for (int d = -1; d <= 1 && !on[i]; ++d) {
        cv::Point n = acrossY ? cv::Point(q.x, q.y + d) : cv::Point(q.x + d, q.y);
        if (n.x >= 0 && n.y >= 0 && n.x < cols && n.y < rows && edges.at<uint8_t>(n)) on[i] = 1;
      }
    }
    if (p.output >= 4) {
      // Fill gaps of at most `connection` pixels between edge runs.
      int last = -1;
      for (size_t i = 0; i < on.size(); ++i) {
        if (!on[i]) continue;
        if (last >= 0 && static_cast<int>(i) - last - 1 <= p.connection)
          for (size_t j = last + 1; j < i; ++j) on[j] = 2;
        last = static_cast<int>(i);
      }
    }
    if (p.output == 5) {
      // Remove runs shorter than the minimum segment length.
      size_t i = 0;
      while (i < on.size()) {
        if (!on[i]) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < on.size() && on[j]) ++j;
        if (static_cast<int>(j - i) < p.minSegment) std::fill(on.begin() + i, on.begin() + j, 0);
        i = j;
      }
    }
    for (size_t i = 0; i < along.size(); ++i)
      if (on[i]) out.at<uint8_t>(along[i]) = 255;
  }
  Image result = binaryImageLike(in, {out});
  result.colorFormat = CF_GRAY;
  return result;
}

Image edgeLink(const Image& in, int connection) {
  require(connection >= 0, "bad connection distance");
  cv::Mat edges = edgeMask(in);
  cv::Mat labels;
  cv::connectedComponents(edges, labels, 8, CV_32S);
  cv::Mat out = edges.clone();
  const int rows = edges.rows, cols = edges.cols;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* e = edges.ptr<uint8_t>(r);
    for (int c = 0; c < cols; ++c) {
      if (!e[c]) continue;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          int y = r + dy, x = c + dx;
          if (x >= 0 && y >= 0 && x < cols && y < rows && edges.at<uint8_t>(y, x)) ++neighbours;
        }
      if (neighbours > 1) continue;  // not an end point
      const int own = labels.at<int32_t>(r, c);
      int bestD2 = connection * connection + 1;
      cv::Point best(-1, -1);
      for (int dy = -connection; dy <= connection; ++dy)
        for (int dx = -connection; dx <= connection; ++dx) {
          int y = r + dy, x = c + dx;
          if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
          const int l = labels.at<int32_t>(y, x);
          if (l == 0 || l == own) continue;
          const int d2 = dx * dx + dy * dy;
          if (d2 < bestD2) bestD2 = d2, best = {x, y};
        }
      if (best.x >= 0) cv::line(out, {c, r}, best, cv::Scalar(255), 1, cv::LINE_8);
    }
  }
  Image result = binaryImageLike(in, {out});
  result.colorFormat = CF_GRAY;
  return result;
}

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

#if CV_SIMD128 && CV_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QELT_CANNY_AVX2 1
// Processors with AVX2 run the vector loops of the suppression and the
// gradient eight pixels at a time: the same operations in the same order
// (no fused multiply-add), so the results are those of the four-wide loops.
const bool kCannyAvx2 = __builtin_cpu_supports("avx2");

// The inner columns [c, hi) of suppressRow, eight at a time; the magnitudes
// are added to `total` four at a time in the order of the four-wide loop.
// Answers the first column not done.
__attribute__((target("avx2"))) int suppressEight(const float* up, const float* m, const float* dn,
                                                  const float* gx, const float* gy, int x0, int c0,
                                                  int c, int hi, float* out, __m128& total) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  for (; c + 8 <= hi; c += 8) {
    const int k = c - x0;
    const __m256 v = _mm256_loadu_ps(m + k), x = _mm256_loadu_ps(gx + k), y = _mm256_loadu_ps(gy + k);
    total = _mm_add_ps(_mm_add_ps(total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
    const __m256 ax = _mm256_and_ps(x, absMask), ay = _mm256_and_ps(y, absMask);
    const __m256 alongY = _mm256_cmp_ps(ay, ax, _CMP_GE_OQ);
    const __m256 w = _mm256_div_ps(_mm256_blendv_ps(ay, ax, alongY), _mm256_blendv_ps(ax, ay, alongY));
    const __m256 opposite =
        _mm256_xor_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
    const __m256 upL = _mm256_loadu_ps(up + k - 1), upC = _mm256_loadu_ps(up + k),
                 upR = _mm256_loadu_ps(up + k + 1);
    const __m256 dnL = _mm256_loadu_ps(dn + k - 1), dnC = _mm256_loadu_ps(dn + k),
                 dnR = _mm256_loadu_ps(dn + k + 1);
    const __m256 mL = _mm256_loadu_ps(m + k - 1), mR = _mm256_loadu_ps(m + k + 1);
    const __m256 a0 = _mm256_blendv_ps(mR, dnC, alongY);
    const __m256 a1 = _mm256_blendv_ps(_mm256_blendv_ps(dnR, upR, opposite), _mm256_blendv_ps(dnR, dnL, opposite), alongY);
    const __m256 b0 = _mm256_blendv_ps(mL, upC, alongY);
    const __m256 b1 = _mm256_blendv_ps(_mm256_blendv_ps(upL, dnL, opposite), _mm256_blendv_ps(upL, upR, opposite), alongY);
    const __m256 rest = _mm256_sub_ps(one, w);
    const __m256 after = _mm256_add_ps(_mm256_mul_ps(rest, a0), _mm256_mul_ps(w, a1));
    const __m256 before = _mm256_add_ps(_mm256_mul_ps(rest, b0), _mm256_mul_ps(w, b1));
    const __m256 drop = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(v, zero, _CMP_LE_OQ),
                                                  _mm256_cmp_ps(after, v, _CMP_GT_OQ)),
                                     _mm256_cmp_ps(before, v, _CMP_GE_OQ));
    _mm256_storeu_ps(out + (c - c0), _mm256_andnot_ps(drop, v));
  }
  return c;
}

// gradientRow's pixels [0, n) eight at a time; answers the first not done.
__attribute__((target("avx2"))) int gradientEight(const float* up, const float* mid, const float* dn,
                                                  int n, float* gx, float* gy, float* mag) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 uL = _mm256_loadu_ps(up + j - 1), uC = _mm256_loadu_ps(up + j),
                 uR = _mm256_loadu_ps(up + j + 1);
    const __m256 mL = _mm256_loadu_ps(mid + j - 1), mR = _mm256_loadu_ps(mid + j + 1);
    const __m256 dL = _mm256_loadu_ps(dn + j - 1), dC = _mm256_loadu_ps(dn + j),
                 dR = _mm256_loadu_ps(dn + j + 1);
    const __m256 dm = _mm256_sub_ps(mR, mL);
    const __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(uR, uL), _mm256_sub_ps(dR, dL)),
                                   _mm256_add_ps(dm, dm));
    const __m256 eC = _mm256_sub_ps(dC, uC);
    const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(dL, uL), _mm256_sub_ps(dR, uR)),
                                   _mm256_add_ps(eC, eC));
    _mm256_storeu_ps(gx + j, x);
    _mm256_storeu_ps(gy + j, y);
    _mm256_storeu_ps(mag + j, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y))));
  }
  return j;
}
#endif

// Non-maximum suppression of one row of the gradient magnitude, columns
// [c0, c1) into `out` (which holds those columns). `up`, `m` and `dn` are the
// magnitude rows above, at and below the pixel's (at the image's top or
// bottom `up` or `dn` is `m` itself) and `gx`, `gy` the gradient of its row;
// each holds the columns from `x0` on, one column either side of [c0, c1)
// where the image has it. The magnitude is sampled one step along the
// gradient on either side of the pixel, where the gradient line crosses the
// ring of the eight neighbours: between the two neighbours of that side,
// linearly. For a gradient mostly along y the step reaches the row below at
// column c + gx/gy ("after") and the row above at c - gx/gy ("before");
// mostly along x, the next column at row r + gy/gx and the previous one at
// r - gy/gx. A pixel is kept when neither sample is larger; ties go to the
// sample before it, so a plateau keeps one pixel. At the image's edges the
// neighbour positions clamp (possibly onto the pixel itself). Answers the sum
// of the magnitude over the columns.
double suppressRow(const float* up, const float* m, const float* dn, const float* gx,
                   const float* gy, bool top, bool bottom, int cols, int x0, int c0, int c1,
                   float* out) {
  // Border pixels: clamp the neighbour positions.
  auto clamped = [&](int c) {
    const int k = c - x0;
    const float v = m[k];
    if (v <= 0) return 0.0f;
    const float ax = std::fabs(gx[k]), ay = std::fabs(gy[k]);
    const bool alongY = ay >= ax;
    const float w = alongY ? ax / ay : ay / ax;
    const int side = (gx[k] > 0) == (gy[k] > 0) ? 1 : -1;  // the slant of the gradient line
    // The two samples of one side (+1 after, -1 before), and whether they
    // fall on the pixel itself.
    auto sample = [&](int dir, bool& onSelf) {
      int r0, d0, r1, d1;  // the straight neighbour and the slanted one, relative
      if (alongY) {
        r0 = dir, d0 = 0, r1 = dir, d1 = dir * side;
      } else {
        r0 = 0, d0 = dir, r1 = dir * side, d1 = dir;
      }
      auto at = [&](int dr, int dc, bool& self) {
        if ((dr < 0 && top) || (dr > 0 && bottom)) dr = 0;
        const int cc = std::clamp(c + dc, 0, cols - 1);
        self = dr == 0 && cc == c;
        return (dr < 0 ? up : dr > 0 ? dn : m)[cc - x0];
      };
      bool self0, self1;
      const float v0 = at(r0, d0, self0), v1 = at(r1, d1, self1);
      onSelf = (self0 && w < 1) || (self1 && w > 0);
      return (1 - w) * v0 + w * v1;
    };
    bool selfAfter, selfBefore;
    const float na = sample(1, selfAfter), nb = sample(-1, selfBefore);
    return na > v || nb > v || (nb == v && !selfBefore) ? 0.0f : v;
  };
  double sum = 0;
  // Inner columns: all eight neighbours inside the image.
  const int lo = top || bottom ? c1 : std::max(c0, 1);
  const int hi = top || bottom ? c1 : std::max(lo, std::min(c1, cols - 1));
  for (int c = c0; c < lo; ++c) {
    out[c - c0] = clamped(c);
    sum += m[c - x0];
  }
  int c = lo;
#if CV_SIMD128
  // Four pixels at a time: the samples picked by masks, no branches. Where the
  // magnitude is 0 the weight may be NaN; such pixels are dropped anyway.
  using V = cv::v_float32x4;
  const V zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f);
  V total = zero;
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) c = suppressEight(up, m, dn, gx, gy, x0, c0, c, hi, out, total.val);
#endif
  for (; c + 4 <= hi; c += 4) {
    const int k = c - x0;
    const V v = cv::v_load(m + k), x = cv::v_load(gx + k), y = cv::v_load(gy + k);
    total += v;
    const V ax = cv::v_abs(x), ay = cv::v_abs(y);
    const V alongY = ay >= ax;
    const V w = cv::v_select(alongY, ax, ay) / cv::v_select(alongY, ay, ax);
    const V opposite = (x > zero) ^ (y > zero);
    const V upL = cv::v_load(up + k - 1), upC = cv::v_load(up + k), upR = cv::v_load(up + k + 1);
    const V dnL = cv::v_load(dn + k - 1), dnC = cv::v_load(dn + k), dnR = cv::v_load(dn + k + 1);
    const V mL = cv::v_load(m + k - 1), mR = cv::v_load(m + k + 1);
    // Mostly along y: the row below / above, slanting to one side.
    const V yAfter0 = dnC, yAfter1 = cv::v_select(opposite, dnL, dnR);
    const V yBefore0 = upC, yBefore1 = cv::v_select(opposite, upR, upL);
    // Mostly along x: the next / previous column, slanting up or down.
    const V xAfter0 = mR, xAfter1 = cv::v_select(opposite, upR, dnR);
    const V xBefore0 = mL, xBefore1 = cv::v_select(opposite, dnL, upL);
    const V a0 = cv::v_select(alongY, yAfter0, xAfter0), a1 = cv::v_select(alongY, yAfter1, xAfter1);
    const V b0 = cv::v_select(alongY, yBefore0, xBefore0), b1 = cv::v_select(alongY, yBefore1, xBefore1);
    const V after = (one - w) * a0 + w * a1, before = (one - w) * b0 + w * b1;
    const V drop = (v <= zero) | (after > v) | (before >= v);
    cv::v_store(out + (c - c0), cv::v_select(drop, zero, v));
  }
  sum += cv::v_reduce_sum(total);
#endif
  for (; c < hi; ++c) {
    const int k = c - x0;
    const float v = m[k];
    sum += v;
    if (v <= 0) {
      out[c - c0] = 0.0f;
      continue;
    }
    const float ax = std::fabs(gx[k]), ay = std::fabs(gy[k]);
    const bool opposite = (gx[k] > 0) != (gy[k] > 0);
    float a0, a1, b0, b1, w;
    if (ay >= ax) {
      w = ax / ay;
      a0 = dn[k], a1 = opposite ? dn[k - 1] : dn[k + 1];
      b0 = up[k], b1 = opposite ? up[k + 1] : up[k - 1];
    } else {
      w = ay / ax;
      a0 = m[k + 1], a1 = opposite ? up[k + 1] : dn[k + 1];
      b0 = m[k - 1], b1 = opposite ? dn[k - 1] : up[k - 1];
    }
    const float after = (1 - w) * a0 + w * a1, before = (1 - w) * b0 + w * b1;
    out[c - c0] = after > v || before >= v ? 0.0f : v;
  }
  for (c = hi; c < c1; ++c) {
    out[c - c0] = clamped(c);
    sum += m[c - x0];
  }
  return sum;
}

// The 3x3 Sobel gradient of `n` pixels of a smoothed row and its magnitude.
// `up`, `mid` and `dn` are the smoothed rows above, at and below, each
// readable one element before and after the n. Every pixel takes the same
// operations in the same order, in the vector loop and after it, so a pixel's
// result does not depend on where a piece of row starts.
void gradientRow(const float* up, const float* mid, const float* dn, int n, float* gx, float* gy,
                 float* mag) {
  int j = 0;
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) j = gradientEight(up, mid, dn, n, gx, gy, mag);
#endif
#if CV_SIMD128
  using V = cv::v_float32x4;
  for (; j + 4 <= n; j += 4) {
    const V uL = cv::v_load(up + j - 1), uC = cv::v_load(up + j), uR = cv::v_load(up + j + 1);
    const V mL = cv::v_load(mid + j - 1), mR = cv::v_load(mid + j + 1);
    const V dL = cv::v_load(dn + j - 1), dC = cv::v_load(dn + j), dR = cv::v_load(dn + j + 1);
    const V dm = mR - mL;
    const V x = ((uR - uL) + (dR - dL)) + (dm + dm);
    const V eC = dC - uC;
    const V y = ((dL - uL) + (dR - uR)) + (eC + eC);
    cv::v_store(gx + j, x);
    cv::v_store(gy + j, y);
    cv::v_store(mag + j, cv::v_sqrt(x * x + y * y));
  }
#endif
  for (; j < n; ++j) {
    const float dm = mid[j + 1] - mid[j - 1];
    const float x = ((up[j + 1] - up[j - 1]) + (dn[j + 1] - dn[j - 1])) + (dm + dm);
    const float eC = dn[j] - up[j];
    const float y = ((dn[j - 1] - up[j - 1]) + (dn[j + 1] - up[j + 1])) + (eC + eC);
    gx[j] = x;
    gy[j] = y;
    mag[j] = std::sqrt(x * x + y * y);
  }
}

// Directions of 180 degrees and more fold onto 0..180.
void foldRow(float* d, int cols) {
  for (int c = 0; c < cols; ++c) d[c] = d[c] >= 180.0f ? d[c] - 180.0f : d[c];
}

// Where `m` is larger than `best`, the gradient (gx, gy, m) replaces the
// best one found so far (n pixels).
void keepLargerGradient(const float* gx, const float* gy, const float* m, int n, float* bestGx,
                        float* bestGy, float* best) {
  for (int c = 0; c < n; ++c)
    if (m[c] > best[c]) {
      best[c] = m[c];
      bestGx[c] = gx[c];
      bestGy[c] = gy[c];
    }
}

// The smoothed gradient of every band; at each pixel the band whose gradient
// is largest gives the gradient (a one-band image: its own).
//
// The image is worked through in tiles of a fixed size, in parallel: each
// tile is smoothed with the rows and columns around it (a few hundred
// kilobytes, held in cache), and its gradient rows are made as the
// suppression needs them, three at a time. The tiles' size does not follow
// the thread count, and the magnitude is summed per row and tile and then in
// order, so every result is the same for any number of threads.
CannyGradient cannyGradient(const std::vector<cv::Mat>& bands, double var, bool withDirection) {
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
  constexpr int kTileRows = 64, kTileCols = 1024;
  const int across = std::max(1, (cols + kTileCols / 2) / kTileCols);
  const int tileCols = (cols + across - 1) / across;
  const int down = (rows + kTileRows - 1) / kTileRows;
  CannyGradient g;
  g.nms.create(rows, cols, CV_32F);
  if (withDirection) g.direction.create(rows, cols, CV_32F);
  std::vector<double> sums(static_cast<size_t>(rows) * across, 0.0);
  cv::parallel_for_(cv::Range(0, down * across), [&](const cv::Range& range) {
    std::vector<cv::Mat> smooth(bands.size());
    cv::Mat f, ring, other;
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
        sm.create(h, w + 2, CV_32F);
        cv::Mat inner = sm.colRange(1, w + 1);
        const cv::Rect area(x0, y0, w, h);
        if (inPlace) {
          cv::sepFilter2D(bands[i](area), inner, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, kBorder);
        } else {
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
      ring.create(9, n, CV_32F);
      if (bands.size() > 1) other.create(3, n, CV_32F);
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
      for (int r = gy0; r < std::min(gy1, a + 1); ++r) makeGradient(r);
      for (int r = a; r < b; ++r) {
        if (r + 1 < gy1) makeGradient(r + 1);
        const bool top = r == 0, bottom = r + 1 == rows;
        const float* m = slot(r, 2);
        sums[static_cast<size_t>(r) * across + t % across] =
            suppressRow(top ? m : slot(r - 1, 2), m, bottom ? m : slot(r + 1, 2), slot(r, 0),
                        slot(r, 1), top, bottom, cols, gx0, c0, c1, g.nms.ptr<float>(r) + c0);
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

// A byte map one pixel larger than the image on every side, the frame 0.
cv::Mat framedMap(int rows, int cols) {
  cv::Mat m(rows + 2, cols + 2, CV_8U);
  m.row(0).setTo(0);
  m.row(rows + 1).setTo(0);
  m.col(0).setTo(0);
  m.col(cols + 1).setTo(0);
  return m;
}

// Values of the byte maps of Canny's hysteresis and thinning.
enum : uint8_t { kNone = 0, kWeak = 1, kEdge = 255 };

// One row of the hysteresis map: kEdge at or above `high`, kWeak at or above
// `low`, kNone elsewhere (and where the magnitude is 0).
void classifyRow(const float* __restrict__ v, int cols, float low, float high,
                 uint8_t* __restrict__ out) {
  for (int c = 0; c < cols; ++c) {
    const int any = v[c] > 0;
    out[c] = static_cast<uint8_t>((any & (v[c] >= low)) | ((any & (v[c] >= high)) * 254));
  }
}

void edgeRow(const uint8_t* __restrict__ in, int cols, uint8_t* __restrict__ out) {
  for (int c = 0; c < cols; ++c) out[c] = in[c] == kEdge ? 255 : 0;
}

// Appends the kEdge pixels of a framed map's row (columns 1..cols): the only
// value with its top bit set.
void listEdges(uint8_t* row, int cols, std::vector<uint8_t*>& to) {
  static_assert(std::endian::native == std::endian::little);
  int c = 1;
  for (; c + 8 <= cols + 1; c += 8) {
    uint64_t w;
    std::memcpy(&w, row + c, 8);
    for (uint64_t top = w & 0x8080808080808080ull; top; top &= top - 1)
      to.push_back(row + c + (std::countr_zero(top) >> 3));
  }
  for (; c <= cols; ++c)
    if (row[c] == kEdge) to.push_back(row + c);
}

// Hysteresis on an edge strength (0 where there is no candidate): pixels of
// at least `high` are edges, and so is every pixel of at least `low`
// 8-connected to one.
// Answers the framed map with 255 on edges; other pixels are 0 or 1 (weak
// pixels no edge reached).
//
// Strips of rows classify their pixels and grow their edges within
// themselves in parallel; edges on a strip's first or last row then grow
// across the strips in one last pass over the whole map.
cv::Mat hysteresisMap(const cv::Mat& nms, float low, float high) {
  const int rows = nms.rows, cols = nms.cols;
  cv::Mat map = framedMap(rows, cols);
  const ptrdiff_t step = static_cast<ptrdiff_t>(map.step);
  // Turns the weak pixels 8-connected to those on the stack into edges,
  // looking only at the rows of [lo, hi). The three neighbours above, the two
  // beside and the three below are read as the bytes of three words; a weak
  // byte (1) is the only value with bit 0 set and bit 7 clear (kEdge has
  // both, kNone neither), so one test tells whether any neighbour is weak.
  auto grow = [step](std::vector<uint8_t*>& stack, const uint8_t* lo, const uint8_t* hi) {
    auto three = [](const uint8_t* q) {
      uint16_t two;
      std::memcpy(&two, q, 2);
      return static_cast<uint32_t>(two) | static_cast<uint32_t>(q[2]) << 16;
    };
    auto weak = [](uint32_t w) { return w & ~(w >> 7) & 0x010101u; };
    while (!stack.empty()) {
      uint8_t* p = stack.back();
      stack.pop_back();
      const uint32_t up = p - step >= lo ? weak(three(p - step - 1)) : 0;
      const uint32_t mid = weak(three(p - 1));  // p itself is kEdge: never weak
      const uint32_t dn = p + step < hi ? weak(three(p + step - 1)) : 0;
      if ((up | mid | dn) == 0) continue;
      const uint32_t sets[3] = {up, mid, dn};
      for (int k = 0; k < 3; ++k)
        for (uint32_t bits = sets[k]; bits; bits &= bits - 1) {
          uint8_t* q = p + (k - 1) * step + (std::countr_zero(bits) >> 3) - 1;
          if (*q == kWeak) {
            *q = kEdge;
            stack.push_back(q);
          }
        }
    }
  };
  const int strips = std::max(1, std::min(rows, 4 * cv::getNumThreads()));
  auto stripRows = [&](int s) {
    return cv::Range(static_cast<int>(static_cast<int64_t>(rows) * s / strips),
                     static_cast<int>(static_cast<int64_t>(rows) * (s + 1) / strips));
  };
  std::vector<std::vector<uint8_t*>> onBorders(strips);
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    std::vector<uint8_t*> stack;
    for (int s = range.start; s < range.end; ++s) {
      const cv::Range own = stripRows(s);
      if (own.empty()) continue;
      for (int r = own.start; r < own.end; ++r)
        classifyRow(nms.ptr<float>(r), cols, low, high, map.ptr<uint8_t>(r + 1) + 1);
      stack.clear();
      for (int r = own.start; r < own.end; ++r) listEdges(map.ptr<uint8_t>(r + 1), cols, stack);
      grow(stack, map.ptr<uint8_t>(own.start + 1), map.ptr<uint8_t>(own.end + 1));
      listEdges(map.ptr<uint8_t>(own.start + 1), cols, onBorders[s]);
      if (own.size() > 1) listEdges(map.ptr<uint8_t>(own.end), cols, onBorders[s]);
    }
  }, strips);
  std::vector<uint8_t*> stack;
  for (auto& v : onBorders) stack.insert(stack.end(), v.begin(), v.end());
  grow(stack, map.data, map.dataend);
  return map;
}

// Which pixels the thinning of Canny's edges may remove, as a table indexed
// by the eight neighbours (bit k set for the k-th neighbour clockwise from
// north). A pixel goes when it is the corner of a staircase or of a 2x2
// block (two perpendicular 4-neighbours set), has at least two neighbours
// (a line's end stays) and is simple: its set neighbours form one
// 8-connected group and its unset ones one 4-connected group touching it
// from a side, so removing it neither splits a line nor opens a hole.
struct ThinningTable {
  std::array<uint8_t, 256> removes{};
  ThinningTable() {
    static constexpr int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static constexpr int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    // Groups among the neighbours of value `set`, joined when `adjacent`;
    // with `sides`, only groups holding a 4-neighbour count.
    auto groups = [](int bits, bool set, bool eight, bool sides) {
      int seen = 0, count = 0;
      for (int k = 0; k < 8; ++k) {
        if (((bits >> k) & 1) != set || (seen >> k & 1)) continue;
        int stack[8], top = 0, members = 1 << k;
        seen |= 1 << k;
        stack[top++] = k;
        while (top) {
          const int i = stack[--top];
          for (int j = 0; j < 8; ++j) {
            if (((bits >> j) & 1) != set || (seen >> j & 1)) continue;
            const int ay = std::abs(dy[i] - dy[j]), ax = std::abs(dx[i] - dx[j]);
            if (eight ? std::max(ay, ax) != 1 : ay + ax != 1) continue;
            seen |= 1 << j;
            members |= 1 << j;
            stack[top++] = j;
          }
        }
        if (!sides || (members & 0x55)) ++count;
      }
      return count;
    };
    for (int bits = 0; bits < 256; ++bits) {
      const bool n = bits & 1, e = bits & 4, s = bits & 16, w = bits & 64;
      const bool corner = (n && e) || (e && s) || (s && w) || (w && n);
      removes[bits] = corner && std::popcount(static_cast<unsigned>(bits)) >= 2 &&
                      groups(bits, true, true, false) == 1 && groups(bits, false, false, true) == 1;
    }
  }
};

const ThinningTable kThinning;

// Whether the edge pixel at p of a hysteresis map may go now.
bool thinningRemoves(const uint8_t* p, ptrdiff_t step) {
  const int bits = (p[-step] == kEdge) | (p[-step + 1] == kEdge) << 1 | (p[1] == kEdge) << 2 |
                   (p[step + 1] == kEdge) << 3 | (p[step] == kEdge) << 4 |
                   (p[step - 1] == kEdge) << 5 | (p[-1] == kEdge) << 6 | (p[-step - 1] == kEdge) << 7;
  return kThinning.removes[bits];
}

// Thins the edges (kEdge) of a framed hysteresis map where suppression left
// them two pixels wide (staircase corners, 2x2 blocks): pixels are removed one
// after the other, each judged on the map as it stands, in passes until none
// can go. Lines keep their ends and their 8-connection.
//
// A pass runs in strips of a fixed height in parallel: first the rows inside
// every strip, then the strips' first rows, then their last rows, so no two
// threads touch neighbouring rows and the result is the same for any number
// of threads.
//
// A pass looks again only at pieces of rows (64 columns) next to a pixel
// removed since that piece was last looked at: elsewhere every pixel would be
// judged on the same neighbours as before and stay, so skipping them changes
// nothing.
void thinFramedMap(cv::Mat& map) {
  const int rows = map.rows - 2, cols = map.cols - 2;
  const ptrdiff_t step = static_cast<ptrdiff_t>(map.step);
  constexpr int kStrip = 64, kPiece = 64;
  const int strips = (rows + kStrip - 1) / kStrip;
  const int pieces = (cols + kPiece - 1) / kPiece;
  // Pieces to look at, by row; set from neighbouring strips' first and last
  // rows at the same time, hence atomic.
  std::vector<std::atomic<uint8_t>> dirty(static_cast<size_t>(rows) * pieces);
  for (auto& d : dirty) d.store(1, std::memory_order_relaxed);
  auto removed = [&](int r, int c) {
    const int k0 = std::max(0, c - 1) / kPiece, k1 = std::min(cols - 1, c + 1) / kPiece;
    for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
      for (int k = k0; k <= k1; ++k) dirty[static_cast<size_t>(rr) * pieces + k].store(1, std::memory_order_relaxed);
  };
  static_assert(std::endian::native == std::endian::little);
  auto thinRow = [&](int r) {
    uint8_t* row = map.ptr<uint8_t>(r + 1) + 1;  // column 0
    bool any = false;
    for (int k = 0; k < pieces; ++k) {
      std::atomic<uint8_t>& d = dirty[static_cast<size_t>(r) * pieces + k];
      if (!d.load(std::memory_order_relaxed)) continue;
      d.store(0, std::memory_order_relaxed);
      const int c1 = std::min(cols, (k + 1) * kPiece);
      auto judge = [&](int c) {
        if (!thinningRemoves(row + c, step)) return;
        row[c] = kNone;
        any = true;
        removed(r, c);
      };
      int c = k * kPiece;
      for (; c + 8 <= c1; c += 8) {
        uint64_t w;
        std::memcpy(&w, row + c, 8);
        for (uint64_t top = w & 0x8080808080808080ull; top; top &= top - 1) judge(c + (std::countr_zero(top) >> 3));
      }
      for (; c < c1; ++c)
        if (row[c] == kEdge) judge(c);
    }
    return any;
  };
  std::vector<uint8_t> removedIn(strips);
  bool changed = true;
  while (changed) {
    std::fill(removedIn.begin(), removedIn.end(), 0);
    // part 0: rows inside the strips; 1: first rows; 2: last rows.
    for (int part = 0; part < 3; ++part)
      cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) {
          const int a = s * kStrip, b = std::min(rows, a + kStrip);
          bool any = false;
          if (part == 0)
            for (int r = a + 1; r < b - 1; ++r) any |= thinRow(r);
          else if (part == 1)
            any = thinRow(a);
          else if (b - 1 > a)
            any = thinRow(b - 1);
          if (any) removedIn[s] = 1;
        }
      }, strips);
    changed = std::find(removedIn.begin(), removedIn.end(), 1) != removedIn.end();
  }
}

// The edges of a framed map as a 0/255 image.
cv::Mat edgesOfMap(const cv::Mat& map) {
  const int rows = map.rows - 2, cols = map.cols - 2;
  cv::Mat out(rows, cols, CV_8U);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r)
      edgeRow(map.ptr<uint8_t>(r + 1) + 1, cols, out.ptr<uint8_t>(r));
  }, std::max(1, rows / 64));
  return out;
}

}  // namespace

EdgeSet canny(const Image& in, double low, double high, double var, bool withDirection) {
  requireReal(in);
  require(low > 0 && high > 0, "thresholds must be positive");
  if (low > high) std::swap(low, high);
  const cv::Mat& band = in.bands[0];
  CannyGradient g = cannyGradient(in.bands, var, withDirection);
  const double mean = g.sum / (static_cast<double>(band.rows) * band.cols);
  cv::Mat map = hysteresisMap(g.nms, static_cast<float>(low * mean), static_cast<float>(high * mean));
  // Suppression can leave edges two pixels wide at staircase corners: thin them.
  thinFramedMap(map);
  EdgeSet s;
  s.edges = binaryImageLike(in, {edgesOfMap(map)});
  s.edges.colorFormat = CF_GRAY;
  s.magnitude = floatImageLike(in, {g.nms});
  s.magnitude.colorFormat = CF_GRAY;
  if (withDirection) {
    s.direction = floatImageLike(in, {g.direction});
    s.direction.colorFormat = CF_GRAY;
  }
  return s;
}

namespace {

// The symmetric exponential filter h[n] = (1-b)/(1+b) * b^|n| along rows,
// done as a causal and an anticausal recursion; rows in parallel.
void isefRows(cv::Mat& f, double b) {
  const int rows = f.rows, cols = f.cols;
  const double a = 1 - b;
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    std::vector<double> fwd(cols), bwd(cols);
    for (int r = range.start; r < range.end; ++r) {
      float* p = f.ptr<float>(r);
      double acc = p[0];
      for (int c = 0; c < cols; ++c) fwd[c] = acc = a * p[c] + b * (c ? acc : p[0]);
      acc = p[cols - 1];
      for (int c = cols - 1; c >= 0; --c) bwd[c] = acc = a * p[c] + b * (c < cols - 1 ? acc : p[cols - 1]);
      for (int c = 0; c < cols; ++c) p[c] = static_cast<float>((fwd[c] + bwd[c] - a * p[c]) / (1 + b));
    }
  });
}

// The same filter along columns, in the same arithmetic as isefRows on the
// transposed image; runs of 16 columns in parallel, each walked down and up
// row by row.
void isefColumns(cv::Mat& f, double b) {
  constexpr int kRun = 16;
  const int rows = f.rows, cols = f.cols;
  const double a = 1 - b;
  const int runs = (cols + kRun - 1) / kRun;
  cv::parallel_for_(cv::Range(0, runs), [&](const cv::Range& range) {
    std::vector<double> fwd(static_cast<size_t>(rows) * kRun);
    for (int i = range.start; i < range.end; ++i) {
      const int c0 = i * kRun, w = std::min(kRun, cols - c0);
      double acc[kRun];
      const float* top = f.ptr<float>(0) + c0;
      for (int k = 0; k < w; ++k) acc[k] = top[k];
      for (int r = 0; r < rows; ++r) {
        const float* p = f.ptr<float>(r) + c0;
        double* d = &fwd[static_cast<size_t>(r) * kRun];
        for (int k = 0; k < w; ++k) d[k] = acc[k] = a * p[k] + b * (r ? acc[k] : p[k]);
      }
      const float* bottom = f.ptr<float>(rows - 1) + c0;
      for (int k = 0; k < w; ++k) acc[k] = bottom[k];
      for (int r = rows - 1; r >= 0; --r) {
        float* p = f.ptr<float>(r) + c0;
        const double* d = &fwd[static_cast<size_t>(r) * kRun];
        for (int k = 0; k < w; ++k) {
          acc[k] = a * p[k] + b * (r < rows - 1 ? acc[k] : p[k]);
          p[k] = static_cast<float>((d[k] + acc[k] - a * p[k]) / (1 + b));
        }
      }
    }
  });
}

// Runs fn(strip, y0, y1) over strips of `height` rows, in parallel. The
// strips do not depend on the thread count, so neither do sums made per
// strip and added in strip order.
template <class F>
void overStrips(int rows, int height, F&& fn) {
  const int strips = (rows + height - 1) / height;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) fn(i, i * height, std::min(rows, (i + 1) * height));
  });
}

// Strips at least four times as high as the context rows they carry.
int stripHeight(int context) { return std::max(64, 4 * context); }

// Rows y0 .. y1 of `band` as floats.
cv::Mat floatRows(const cv::Mat& band, int y0, int y1) {
  cv::Mat f;
  band.rowRange(y0, y1).convertTo(f, CV_32F);
  return f;
}

}  // namespace

EdgeSet shenCastan(const Image& in, double b, int window, double low, double high, int thin) {
  requireReal(in);
  require(b > 0 && b < 1, "smoothing factor outside (0, 1)");
  require(window >= 1 && window <= 255, "bad window size");
  require(low > 0 && high > 0, "thresholds must be positive");
  require(thin >= 1 && thin <= 32, "bad thin factor");
  if (low > high) std::swap(low, high);
  const cv::Mat& band = in.bands[0];
  const int rows = band.rows, cols = band.cols;
  const cv::Size win(window, window);
  const int reach = window / 2;
  const int strip = stripHeight(reach);
  cv::Mat f(rows, cols, CV_32F), smooth(rows, cols, CV_32F);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    cv::Mat fs = f.rowRange(y0, y1);
    band.rowRange(y0, y1).convertTo(fs, CV_32F);
    fs.copyTo(smooth.rowRange(y0, y1));
  });
  isefRows(smooth, b);
  isefColumns(smooth, b);
  // Band-limited Laplacian.
  cv::Mat bli(rows, cols, CV_32F);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    cv::Mat d = bli.rowRange(y0, y1);
    cv::subtract(smooth.rowRange(y0, y1), f.rowRange(y0, y1), d);
  });
  // Its zero crossings: a pixel of positive BLI with a neighbour left, right,
  // above or below that is not positive (and differs by more than 1e-4).
  cv::Mat zero(rows, cols, CV_8U);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const float* p = bli.ptr<float>(r);
      const float* up = r > 0 ? bli.ptr<float>(r - 1) : nullptr;
      const float* dn = r + 1 < rows ? bli.ptr<float>(r + 1) : nullptr;
      uint8_t* z = zero.ptr<uint8_t>(r);
      auto crosses = [](float v, float n) { return !(n > 0) && std::fabs(v - n) > 1e-4f; };
      for (int c = 0; c < cols; ++c) {
        const float v = p[c];
        const bool edge = v > 0 && ((c > 0 && crosses(v, p[c - 1])) ||
                                    (c + 1 < cols && crosses(v, p[c + 1])) ||
                                    (up && crosses(v, up[c])) || (dn && crosses(v, dn[c])));
        z[c] = edge ? 255 : 0;
      }
    }
  });
  // Adaptive gradient at the crossings: difference of the smoothed image's
  // means over the positive and the negative side of the BLI within the
  // window. Strips carry the window's reach as context.
  const float cells = static_cast<float>(window * window);
  cv::Mat atCrossings(rows, cols, CV_32F);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    const int a = std::max(0, y0 - reach), e = std::min(rows, y1 + reach);
    cv::Mat posF, sumPos, sumNeg, cntPos;
    cv::compare(bli.rowRange(a, e), 0, posF, cv::CMP_GT);
    posF.convertTo(posF, CV_32F, 1.0 / 255);
    const cv::Mat sm = smooth.rowRange(a, e);
    const cv::Mat negF = 1.0f - posF;
    cv::boxFilter(sm.mul(posF), sumPos, CV_32F, win, cv::Point(-1, -1), false, kBorder);
    cv::boxFilter(sm.mul(negF), sumNeg, CV_32F, win, cv::Point(-1, -1), false, kBorder);
    // Counts of 0s and 1s are whole numbers: the negative side's is the rest.
    cv::boxFilter(posF, cntPos, CV_32F, win, cv::Point(-1, -1), false, kBorder);
    for (int r = y0; r < y1; ++r) {
      const float* sp = sumPos.ptr<float>(r - a);
      const float* sn = sumNeg.ptr<float>(r - a);
      const float* cp = cntPos.ptr<float>(r - a);
      const uint8_t* z = zero.ptr<uint8_t>(r);
      float* o = atCrossings.ptr<float>(r);
      for (int c = 0; c < cols; ++c)
        o[c] = z[c] ? std::fabs(sp[c] / std::max(cp[c], 1.0f) - sn[c] / std::max(cells - cp[c], 1.0f))
                    : 0.0f;
    }
  });
  if (thin > 1) {
    cv::Mat gx(rows, cols, CV_32F), gy(rows, cols, CV_32F);
    overStrips(rows, strip, [&](int, int y0, int y1) {
      // Views: the derivatives read the true rows beyond the strip.
      cv::Mat dx = gx.rowRange(y0, y1), dy = gy.rowRange(y0, y1);
      cv::Sobel(smooth.rowRange(y0, y1), dx, CV_32F, 1, 0, 3, 1, 0, kBorder);
      cv::Sobel(smooth.rowRange(y0, y1), dy, CV_32F, 0, 1, 3, 1, 0, kBorder);
    });
    atCrossings = suppress(atCrossings, gx, gy, thin - 1);
  }
  const int strips = (rows + strip - 1) / strip;
  std::vector<double> sums(strips);
  std::vector<int> counts(strips);
  overStrips(rows, strip, [&](int i, int y0, int y1) {
    double sum = 0;
    int n = 0;
    for (int r = y0; r < y1; ++r) {
      const float* p = atCrossings.ptr<float>(r);
      for (int c = 0; c < cols; ++c) {
        sum += p[c];
        n += p[c] != 0;
      }
    }
    sums[i] = sum;
    counts[i] = n;
  });
  const double total = std::accumulate(sums.begin(), sums.end(), 0.0);
  const int64_t n = std::accumulate(counts.begin(), counts.end(), int64_t(0));
  const float mean = n ? static_cast<float>(total / static_cast<double>(n)) : 0.0f;
  EdgeSet s;
  s.edges = binaryImageLike(in, {edgesOfMap(hysteresisMap(atCrossings, static_cast<float>(low * mean),
                                                          static_cast<float>(high * mean)))});
  s.edges.colorFormat = CF_GRAY;
  s.extra = binaryImageLike(in, {zero});
  s.extra.colorFormat = CF_GRAY;
  return s;
}

EdgeSet boieCox(const Image& in, double var, bool doThreshold, bool doHyst, bool thin,
                double high, double low) {
  requireReal(in);
  requireGaussianVariance(var, in.rows(), in.cols());
  require(high > 0, "threshold must be positive");
  require(!doHyst || (low >= 0 && low < high), "bad hysteresis thresholds");
  (void)doThreshold;  // the ordinary threshold map is always made
  // Matched filter of a step edge: the first derivative of a Gaussian.
  const double sigma = std::sqrt(var);
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  cv::Mat g(2 * half + 1, 1, CV_32F), dg(2 * half + 1, 1, CV_32F);
  double gsum = 0;
  for (int i = -half; i <= half; ++i) gsum += std::exp(-i * i / (2 * var));
  for (int i = -half; i <= half; ++i) {
    const double gi = std::exp(-i * i / (2 * var)) / gsum;
    g.at<float>(i + half) = static_cast<float>(gi);
    dg.at<float>(i + half) = static_cast<float>(-i / var * gi);
  }
  // Strips of rows in parallel, each converted with the filter's reach as
  // context (its own edges are then only seen by the context rows).
  const cv::Mat& band = in.bands[0];
  const int rows = band.rows, cols = band.cols;
  const int strip = stripHeight(half);
  cv::Mat gx(rows, cols, CV_32F), gy(rows, cols, CV_32F), mag(rows, cols, CV_32F);
  std::vector<double> sums((rows + strip - 1) / strip);
  overStrips(rows, strip, [&](int i, int y0, int y1) {
    const int a = std::max(0, y0 - half), e = std::min(rows, y1 + half);
    const cv::Mat f = floatRows(band, a, e);
    cv::Mat sx, sy;
    cv::sepFilter2D(f, sx, CV_32F, dg, g, cv::Point(-1, -1), 0, kBorder);
    cv::sepFilter2D(f, sy, CV_32F, g, dg, cv::Point(-1, -1), 0, kBorder);
    cv::Mat dx = gx.rowRange(y0, y1), dy = gy.rowRange(y0, y1), m = mag.rowRange(y0, y1);
    sx.rowRange(y0 - a, y1 - a).copyTo(dx);
    sy.rowRange(y0 - a, y1 - a).copyTo(dy);
    cv::magnitude(dx, dy, m);
    double sum = 0;
    for (int r = 0; r < m.rows; ++r) {
      const float* p = m.ptr<float>(r);
      for (int c = 0; c < cols; ++c) sum += p[c];
    }
    sums[i] = sum;
  });
  const float mean = static_cast<float>(std::accumulate(sums.begin(), sums.end(), 0.0) /
                                        (static_cast<double>(rows) * cols));
  if (thin) mag = suppress(mag, gx, gy);
  EdgeSet s;
  cv::Mat thr(rows, cols, CV_8U);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    cv::Mat t = thr.rowRange(y0, y1);
    cv::compare(mag.rowRange(y0, y1), static_cast<float>(high * mean), t, cv::CMP_GT);
  });
  s.extra = binaryImageLike(in, {thr});
  s.extra.colorFormat = CF_GRAY;
  s.magnitude = floatImageLike(in, {mag});
  if (doHyst) {
    s.hysteresis = binaryImageLike(in, {edgesOfMap(hysteresisMap(mag, static_cast<float>(low * mean),
                                                                  static_cast<float>(high * mean)))});
    s.hysteresis.colorFormat = CF_GRAY;
    s.edges = s.hysteresis;
  } else {
    s.edges = s.extra;
  }
  return s;
}

double prattMerit(const Image& ideal, const Image& detected, double scale) {
  require(scale > 0, "scale factor must be positive");
  cv::Mat a = edgeMask(ideal), d = edgeMask(detected);
  require(a.size() == d.size(), "sizes differ");
  const int nIdeal = cv::countNonZero(a), nDetected = cv::countNonZero(d);
  if (nIdeal == 0 || nDetected == 0) return 0.0;
  // Distance of every pixel to the nearest ideal edge pixel.
  cv::Mat notIdeal = a == 0, dist;
  cv::distanceTransform(notIdeal, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  double sum = 0;
  for (int r = 0; r < d.rows; ++r) {
    const uint8_t* dp = d.ptr<uint8_t>(r);
    const float* dd = dist.ptr<float>(r);
    for (int c = 0; c < d.cols; ++c)
      if (dp[c]) sum += 1.0 / (1.0 + scale * static_cast<double>(dd[c]) * dd[c]);
  }
  return sum / std::max(nIdeal, nDetected);
}

}  // namespace qelt
