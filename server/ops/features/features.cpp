// Object features: labelling, binary-object measures, moment invariants,
// projections, histogram, co-occurrence texture and spectral features.
#include "server/ops/features/features.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/support/bands.h"

namespace qelt::features {

namespace {

// 255 where a band is not 0 (either part of a complex value).
cv::Mat nonZero(const cv::Mat& band) {
  // The result is an 8-bit mask of 0 and 255 with the band's size, which is the form that
  // connectedComponents and bitwise_or in label take.
  cv::Mat m;
  if (band.channels() == 1) {
    cv::compare(band, 0, m, cv::CMP_NE);
    return m;
  }
  // A two-channel band holds a real part and an imaginary part. A pixel counts as set when either
  // part is not 0, so a value of 0 + 3i still belongs to an object.
  cv::Mat parts[2], a, b;
  cv::split(band, parts);
  cv::compare(parts[0], 0, a, cv::CMP_NE);
  cv::compare(parts[1], 0, b, cv::CMP_NE);
  cv::bitwise_or(a, b, m);
  return m;
}

// Raw moments of the object about the box origin, up to order 3.
struct Moments {
  double m00 = 0, m10 = 0, m01 = 0, m20 = 0, m11 = 0, m02 = 0;
  double m30 = 0, m21 = 0, m12 = 0, m03 = 0;
};

// x runs along columns, y along rows (both from the box origin).
Moments moments(const Object& o) {
  // Each row is first reduced to its count and to the sums of x, x^2 and x^3 over its set pixels.
  // Those sums are then weighted by powers of y, so every pixel is read only once. For example,
  // row y = 2 with set pixels at x = 1 and x = 3 gives n = 2, sx = 4 and sxx = 10, which adds 8 to
  // m11 and 8 to m02.
  Moments m;
  const cv::Mat in = o.inner();
  for (int y = 0; y < in.rows; ++y) {
    const uint8_t* p = in.ptr<uint8_t>(y);
    double n = 0, sx = 0, sxx = 0, sxxx = 0;
    for (int x = 0; x < in.cols; ++x) {
      if (!p[x]) continue;
      const double dx = x;
      n += 1;
      sx += dx;
      sxx += dx * dx;
      sxxx += dx * dx * dx;
    }
    if (n == 0) continue;
    const double dy = y;
    m.m00 += n;
    m.m10 += sx;
    m.m01 += n * dy;
    m.m20 += sxx;
    m.m11 += sx * dy;
    m.m02 += n * dy * dy;
    m.m30 += sxxx;
    m.m21 += sxx * dy;
    m.m12 += sx * dy * dy;
    m.m03 += n * dy * dy * dy;
  }
  return m;
}

struct Central {
  double mu20, mu11, mu02, mu30, mu21, mu12, mu03;
};

Central central(const Moments& m) {
  // The centroid needs m00 > 0. An Object from objectAt always holds at least its seed pixel, so
  // its area is positive.
  const double xc = m.m10 / m.m00, yc = m.m01 / m.m00;
  Central c;
  // Central moments are expanded in terms of raw moments and the centroid, so no second pass over
  // the pixels is needed. For example, mu20 = m20 - xc m10 = sum x^2 - n xc^2.
  c.mu20 = m.m20 - xc * m.m10;
  c.mu11 = m.m11 - xc * m.m01;
  c.mu02 = m.m02 - yc * m.m01;
  c.mu30 = m.m30 - 3 * xc * m.m20 + 2 * xc * xc * m.m10;
  c.mu21 = m.m21 - 2 * xc * m.m11 - yc * m.m20 + 2 * xc * xc * m.m01;
  c.mu12 = m.m12 - 2 * yc * m.m11 - xc * m.m02 + 2 * yc * yc * m.m10;
  c.mu03 = m.m03 - 3 * yc * m.m02 + 2 * yc * yc * m.m01;
  return c;
}

}  // namespace

Image label(const Image& in) {
  require(!in.empty(), "empty image");
  // A one-band BYTE image is labelled as it is (every value not 0 counts).
  const bool asIs = in.nbands() == 1 && in.bands[0].type() == CV_8UC1;
  // When asIs holds, bin is band 0 itself. The OR loop then has no further bands to run over, so
  // the input band is never written.
  cv::Mat bin = asIs ? in.bands[0] : nonZero(in.bands[0]);
  for (int b = 1; b < in.nbands(); ++b) cv::bitwise_or(bin, nonZero(in.bands[b]), bin);
  Image out = imageLike(in, INTEGER, REAL, CF_GRAY);
  cv::Mat labels;
  // The labels come out as CV_32S, with 0 for background and 1..n for the components.
  cv::connectedComponents(bin, labels, 8, CV_32S);
  out.bands.push_back(labels);
  return out;
}

Object objectAt(const Image& labelled, int r, int c) {
  require(!labelled.empty(), "empty image");
  require(r >= 0 && r < labelled.rows() && c >= 0 && c < labelled.cols(),
          "the point lies outside the image");
  // Real bands are compared in their own type; complex ones by magnitude.
  const cv::Mat& raw = labelled.bands[0];
  const cv::Mat band = raw.channels() == 1 ? raw : realMagnitude(raw);
  const double v = realMagnitude(band(cv::Rect(c, r, 1, 1))).at<double>(0, 0);
  require(v != 0 && std::isfinite(v), "the point lies on the background (0)");
  cv::Mat same;
  // `same` is 255 wherever the band equals v. That can include other, disconnected regions with
  // the same value; the flood fill below keeps only the region through (r, c).
  cv::compare(band, v, same, cv::CMP_EQ);
  // The 8-connected region of equal value through (r, c).
  cv::Mat mask = cv::Mat::zeros(band.rows + 2, band.cols + 2, CV_8U);
  cv::Rect box;
  // The flags ask for 8-connectivity, write only the mask, and use zero tolerance against the
  // seed, so only pixels that are 255 in `same` join the fill. The fill stores 255 in the mask,
  // and box receives the filled rectangle in image coordinates.
  cv::floodFill(same, mask, cv::Point(c, r), cv::Scalar(), &box, cv::Scalar(), cv::Scalar(),
                8 | cv::FLOODFILL_MASK_ONLY | cv::FLOODFILL_FIXED_RANGE | (255 << 8));
  Object o;
  o.box = box;
  // floodFill marks the mask's outer frame with 1: keep only the fill.
  cv::compare(mask(cv::Rect(box.x, box.y, box.width + 2, box.height + 2)), 255, o.mask,
              cv::CMP_EQ);
  o.area = cv::countNonZero(o.mask);
  return o;
}

std::array<double, 2> centroid(const Object& o) {
  const Moments m = moments(o);
  // The result is the box offset plus the mean position inside the box. For example, set pixels at
  // box columns 0 and 2 of one row, with box.x = 10 and box.y = 5, give (5, 11).
  return {o.box.y + m.m01 / m.m00, o.box.x + m.m10 / m.m00};
}

int orientation(const Object& o) {
  const Central c = central(moments(o));
  // With rows counted upwards the mixed moment changes sign.
  const double phi = 0.5 * std::atan2(-2.0 * c.mu11, c.mu20 - c.mu02);
  int deg = static_cast<int>(std::lround(phi * 180.0 / std::numbers::pi));
  // This folds the rounded angle into 0..179. For example, -30 % 180 = -30, which becomes 150, and
  // -90 becomes 90.
  deg %= 180;
  if (deg < 0) deg += 180;
  return deg;
}

int64_t perimeter(const Object& o) {
  // The mask's empty outer ring means rows and columns 1..size-2 are exactly the box, and every
  // 4-neighbour can be read without a bounds check. A solid 3 x 3 square gives 8 (all pixels but
  // the centre), and a single pixel gives 1.
  int64_t n = 0;
  const cv::Mat& m = o.mask;
  for (int y = 1; y < m.rows - 1; ++y) {
    const uint8_t* up = m.ptr<uint8_t>(y - 1);
    const uint8_t* p = m.ptr<uint8_t>(y);
    const uint8_t* dn = m.ptr<uint8_t>(y + 1);
    for (int x = 1; x < m.cols - 1; ++x)
      if (p[x] && !(up[x] && dn[x] && p[x - 1] && p[x + 1])) ++n;
  }
  return n;
}

int euler(const Object& o) {
  // Gray's bit quads: E = (Q1 - Q3 - 2 QD) / 4 for 8-connected objects.
  int64_t q1 = 0, q3 = 0, qd = 0;
  const cv::Mat& m = o.mask;
  // Every 2 x 2 window of the mask is counted, including the empty ring, so windows overhanging
  // the object's edges contribute. A single pixel lies in four windows that each hold one set
  // pixel, giving (4 - 0 - 0) / 4 = 1.
  for (int y = 0; y + 1 < m.rows; ++y) {
    const uint8_t* a = m.ptr<uint8_t>(y);
    const uint8_t* b = m.ptr<uint8_t>(y + 1);
    for (int x = 0; x + 1 < m.cols; ++x) {
      const int p00 = a[x] != 0, p01 = a[x + 1] != 0, p10 = b[x] != 0, p11 = b[x + 1] != 0;
      const int s = p00 + p01 + p10 + p11;
      // With two set pixels, p00 == p11 can only be a diagonal pair (p00 and p11 set, or p01 and
      // p10 set), so side-by-side pairs are not counted as QD.
      if (s == 1) ++q1;
      else if (s == 3) ++q3;
      else if (s == 2 && p00 == p11) ++qd;
    }
  }
  return static_cast<int>((q1 - q3 - 2 * qd) / 4);
}

double thinness(const Object& o) {
  // An Object from objectAt has a perimeter of at least 1. A solid 3 x 3 square gives 4 pi 9 / 64,
  // about 1.77, and a single pixel gives 4 pi, about 12.57.
  const double p = static_cast<double>(perimeter(o));
  return 4.0 * std::numbers::pi * static_cast<double>(o.area) / (p * p);
}

double aspect(const Object& o) {
  // The floodFill box is at least 1 x 1. A box 4 wide and 2 high gives 2.
  return static_cast<double>(o.box.width) / static_cast<double>(o.box.height);
}

std::array<double, 7> rstInvariants(const Object& o) {
  const Moments m = moments(o);
  const Central c = central(m);
  const double a = m.m00;
  // This scale normalisation divides by m00^(1 + order/2.0), that is by m00^2 for order 2 and by
  // m00^2.5 for order 3.
  auto eta = [&](double mu, int order) { return mu / std::pow(a, 1.0 + order / 2.0); };
  const double n20 = eta(c.mu20, 2), n11 = eta(c.mu11, 2), n02 = eta(c.mu02, 2);
  const double n30 = eta(c.mu30, 3), n21 = eta(c.mu21, 3), n12 = eta(c.mu12, 3),
               n03 = eta(c.mu03, 3);
  // s1, s2, d1 and d2 are the sums and differences that recur in Hu's formulas, so each invariant
  // below is a few products of them.
  const double s1 = n30 + n12, s2 = n21 + n03, d1 = n30 - 3 * n12, d2 = 3 * n21 - n03;
  std::array<double, 7> h;
  h[0] = n20 + n02;
  h[1] = (n20 - n02) * (n20 - n02) + 4 * n11 * n11;
  h[2] = d1 * d1 + d2 * d2;
  h[3] = s1 * s1 + s2 * s2;
  h[4] = d1 * s1 * (s1 * s1 - 3 * s2 * s2) + d2 * s2 * (3 * s1 * s1 - s2 * s2);
  h[5] = (n20 - n02) * (s1 * s1 - s2 * s2) + 4 * n11 * s1 * s2;
  h[6] = d2 * s1 * (s1 * s1 - 3 * s2 * s2) - d1 * s2 * (3 * s1 * s1 - s2 * s2);
  return h;
}

std::vector<double> projection(const Object& o, int height, int width) {
  require(height > 0 && width > 0, "bad projection size");
  // This caps the resampled mask at 2^26 pixels, a 64 MiB 8-bit buffer.
  require(static_cast<int64_t>(height) * width <= (int64_t{1} << 26), "projection too large");
  cv::Mat scaled;
  cv::resize(o.inner(), scaled, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
  // Row sums fill indices 0..height-1 and column sums start at index height. A solid box resampled
  // to height 2 and width 3 gives {3, 3, 2, 2, 2}.
  std::vector<double> out(static_cast<size_t>(height) + width, 0.0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = scaled.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x)
      if (p[x]) {
        out[y] += 1;
        out[height + x] += 1;
      }
  }
  return out;
}

namespace {

void requireSameSize(const Image& orig, const Object& o) {
  require(!orig.empty(), "empty image");
  // Only the box's fit inside orig is checked here, because box coordinates are used to cut
  // regions out of orig.
  require(o.box.x + o.box.width <= orig.cols() && o.box.y + o.box.height <= orig.rows(),
          "images differ in size");
}

}  // namespace

std::vector<double> histFeatures(const Image& orig, const Object& o) {
  requireSameSize(orig, o);
  const cv::Mat in = o.inner();
  std::vector<double> out;
  std::vector<double> v;
  v.reserve(static_cast<size_t>(o.area));
  for (const cv::Mat& band : orig.bands) {
    const cv::Mat roi = realMagnitude(band(o.box));
    v.clear();
    for (int y = 0; y < roi.rows; ++y) {
      const double* p = roi.ptr<double>(y);
      const uint8_t* m = in.ptr<uint8_t>(y);
      for (int x = 0; x < roi.cols; ++x)
        if (m[x]) v.push_back(p[x]);
    }
    // n is the object area. Mean and moments are population values, divided by n. For example,
    // values {1, 1, 2, 4} give mean 2, m2 = 1.5, sd about 1.22, m3 = 1.5 and skew about 0.82.
    const double n = static_cast<double>(v.size());
    double sum = 0;
    for (double x : v) sum += x;
    const double mean = sum / n;
    double m2 = 0, m3 = 0;
    for (double x : v) {
      const double d = x - mean;
      m2 += d * d;
      m3 += d * d * d;
    }
    m2 /= n;
    m3 /= n;
    const double sd = std::sqrt(m2);
    const double skew = m2 > 0 ? m3 / (m2 * sd) : 0.0;
    // Probability of each distinct value.
    std::sort(v.begin(), v.end());
    double energy = 0, entropy = 0;
    // After sorting, equal values form runs, and each run of length j - i gives one probability.
    // For {1, 1, 2, 4} that is p = 0.5, 0.25 and 0.25, so energy is 0.375 and entropy is 1.5.
    for (size_t i = 0; i < v.size();) {
      size_t j = i;
      while (j < v.size() && v[j] == v[i]) ++j;
      const double p = static_cast<double>(j - i) / n;
      energy += p * p;
      entropy -= p * std::log2(p);
      i = j;
    }
    out.insert(out.end(), {mean, sd, skew, energy, entropy + 0.0});
  }
  return out;
}

namespace {

// Band 0 under the box as grey levels 0..255: the values themselves when
// they are whole numbers in that range, else scaled linearly from the
// object's smallest to its largest value.
cv::Mat textureLevels(const Image& orig, const Object& o) {
  const cv::Mat roi = realMagnitude(orig.bands[0](o.box));
  const cv::Mat in = o.inner();
  double lo, hi;
  // The limits come from object pixels only (mask `in`), so surrounding pixels do not stretch the
  // scale.
  cv::minMaxLoc(roi, &lo, &hi, nullptr, nullptr, in);
  bool whole = lo >= 0 && hi <= 255;
  // BYTE data is whole by its type. Other types must survive a round trip through int on every
  // object pixel, so values 3.0 and 17.0 pass but 3.5 does not.
  if (whole && orig.dataType != BYTE) {
    cv::Mat rounded;
    roi.convertTo(rounded, CV_32S);
    cv::Mat back;
    rounded.convertTo(back, CV_64F);
    whole = cv::norm(back, roi, cv::NORM_INF, in) == 0;
  }
  cv::Mat levels;
  if (whole) {
    roi.convertTo(levels, CV_32S);
  } else if (hi > lo) {
    // This maps lo to 0 and hi to 255. For example, with lo = 10 and hi = 20, the value 12 becomes
    // 51.
    roi.convertTo(levels, CV_32S, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
  } else {
    // An object of one value that is not a whole number in 0..255 (all 0.5, say) becomes a uniform
    // level 0.
    levels = cv::Mat::zeros(roi.size(), CV_32S);
  }
  // Pixels outside the object may fall outside 0..255 after scaling.
  cv::Mat clipped = cv::max(cv::min(levels, 255), 0);
  return clipped;
}

}  // namespace

std::array<double, 2> textureFeature(const Image& orig, const Object& o, int distance,
                                     int selector) {
  requireSameSize(orig, o);
  require(distance > 0, "bad distance");
  require(selector == TX_ENERGY || selector == TX_INERTIA || selector == TX_CORRELATION ||
              selector == TX_INVDIFF || selector == TX_ENTROPY,
          "bad texture selector");
  const cv::Mat lv = textureLevels(orig, o);
  const cv::Mat in = o.inner();
  // Each offset points from pixel a to its partner b. Because every pair is counted both ways,
  // these four offsets cover all eight neighbours at that distance.
  const int dirs[4][2] = {{0, distance}, {-distance, distance}, {-distance, 0},
                          {-distance, -distance}};  // (dy, dx): 0, 45, 90, 135 degrees
  std::vector<double> glcm(256 * 256);
  std::vector<double> values;
  for (const auto& d : dirs) {
    std::fill(glcm.begin(), glcm.end(), 0.0);
    double pairs = 0;
    const int dy = d[0], dx = d[1];
    // The bounds keep both y + dy and x + dx inside the box: y starts at max(0, -dy), and x runs
    // from max(0, -dx) up to min(cols, cols - dx).
    for (int y = std::max(0, -dy); y < lv.rows && y + dy < lv.rows; ++y) {
      const int* a = lv.ptr<int>(y);
      const int* b = lv.ptr<int>(y + dy);
      const uint8_t* ma = in.ptr<uint8_t>(y);
      const uint8_t* mb = in.ptr<uint8_t>(y + dy);
      const int x0 = std::max(0, -dx), x1 = std::min(lv.cols, lv.cols - dx);
      for (int x = x0; x < x1; ++x) {
        if (!ma[x] || !mb[x + dx]) continue;
        // Symmetric matrix: each pair counts both ways.
        glcm[a[x] * 256 + b[x + dx]] += 1;
        glcm[b[x + dx] * 256 + a[x]] += 1;
        pairs += 2;
      }
    }
    if (pairs == 0) continue;  // the object is too small in this direction
    // mu is the mean row level. The matrix is symmetric, so mu is also the column mean and var
    // serves for both axes, which makes cov / var the correlation.
    double mu = 0;
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) mu += i * glcm[i * 256 + j];
    mu /= pairs;
    double f = 0, var = 0, cov = 0;
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) {
        const double c = glcm[i * 256 + j];
        if (c == 0) continue;
        const double p = c / pairs;
        // For example, two object pixels at levels 3 and 5 side by side give p = 0.5 at (3, 5) and
        // at (5, 3). That yields energy 0.5, inertia 4, inverse difference 1/3, entropy 1 and
        // correlation -1.
        switch (selector) {
          case TX_ENERGY: f += p * p; break;
          case TX_INERTIA: f += double(i - j) * double(i - j) * p; break;
          case TX_INVDIFF: f += p / (1.0 + std::abs(i - j)); break;
          case TX_ENTROPY: f -= p * std::log2(p); break;
          default:
            var += (i - mu) * (i - mu) * p;
            cov += (i - mu) * (j - mu) * p;
        }
      }
    // A constant texture is taken as perfectly correlated.
    if (selector == TX_CORRELATION) f = var > 0 ? cov / var : 1.0;
    values.push_back(f + 0.0);
  }
  // The average and range cover only the directions that had pairs.
  require(!values.empty(), "object too small for the distance");
  double sum = 0, lo = values[0], hi = values[0];
  for (double v : values) {
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {sum / static_cast<double>(values.size()), hi - lo};
}

std::vector<double> spectralFeatures(const Image& orig, const Object& o, int rings,
                                     int sectors) {
  requireSameSize(orig, o);
  require(rings >= 0 && sectors >= 0, "bad ring or sector count");
  require(rings <= 100000 && sectors <= 100000, "too many rings or sectors");
  const int h = o.box.height, w = o.box.width;
  const double n = static_cast<double>(h) * w;
  // Ring and sector of every frequency, the same for every band.
  cv::Mat ringOf(h, w, CV_32S), sectorOf(h, w, CV_32S);
  const double rhoMax = std::sqrt(0.5);
  for (int v = 0; v < h; ++v) {
    // This turns an index into a signed frequency in cycles per pixel. For h = 4, v = 0, 1, 2 and
    // 3 map to 0, 0.25, -0.5 and -0.25.
    const double fv = ((v + h / 2) % h - h / 2) / double(h);
    int* ro = ringOf.ptr<int>(v);
    int* so = sectorOf.ptr<int>(v);
    for (int u = 0; u < w; ++u) {
      const double fu = ((u + w / 2) % w - w / 2) / double(w);
      const double rho = std::hypot(fu, fv);
      // rho reaches sqrt(0.5) only where |fu| = |fv| = 0.5, which would give ring `rings`, so it
      // is clamped into the last ring. A value of -1 marks that there are no rings.
      ro[u] = rings ? std::min(rings - 1, static_cast<int>(rho / rhoMax * rings)) : -1;
      double theta = std::atan2(-fv, fu);  // rows counted upwards
      // Angles are folded into [0, pi). The input is real, so the power at f and at -f is the
      // same, and opposite directions share a sector.
      if (theta < 0) theta += std::numbers::pi;
      if (theta >= std::numbers::pi) theta -= std::numbers::pi;
      so[u] = sectors ? std::min(sectors - 1,
                                 static_cast<int>(theta / std::numbers::pi * sectors))
                      : -1;
    }
  }
  std::vector<double> out = {static_cast<double>(orig.nbands()), static_cast<double>(rings),
                             static_cast<double>(sectors)};
  const cv::Mat in = o.inner();
  for (const cv::Mat& band : orig.bands) {
    cv::Mat f = realMagnitude(band(o.box));
    f.setTo(0, in == 0);
    cv::Mat spec;
    // A real double input with complex output gives the full h x w spectrum as pairs, which
    // matches the Vec2d reads below.
    cv::dft(f, spec, cv::DFT_COMPLEX_OUTPUT);
    std::vector<double> ring(rings, 0.0), sector(sectors, 0.0);
    double dc = 0;
    for (int v = 0; v < h; ++v) {
      const cv::Vec2d* s = spec.ptr<cv::Vec2d>(v);
      const int* ro = ringOf.ptr<int>(v);
      const int* so = sectorOf.ptr<int>(v);
      for (int u = 0; u < w; ++u) {
        const double p = (s[u][0] * s[u][0] + s[u][1] * s[u][1]) / n;
        if (u == 0 && v == 0) {
          dc = p;
          continue;
        }
        // With zero rings or zero sectors the vectors are empty, and the -1 markers are never used
        // as an index.
        if (rings) ring[ro[u]] += p;
        if (sectors) sector[so[u]] += p;
      }
    }
    out.push_back(dc);
    out.insert(out.end(), ring.begin(), ring.end());
    out.insert(out.end(), sector.begin(), sector.end());
  }
  return out;
}

}  // namespace qelt::features
