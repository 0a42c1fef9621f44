// What transform coding and XVQ share: the colour transforms (PCT, YCbCr),
// the periodic orthonormal wavelets (Haar, Daubechies 4) and the working
// planes of an image.
#include <algorithm>
#include <numeric>

#include <opencv2/core/utility.hpp>

#include "server/ops/lossy/lossy_support.h"

namespace qelt::lossy {

// ---- colour -------------------------------------------------------------------

ColourTransform colourTransform(const std::vector<cv::Mat>& bands, int space) {
  ColourTransform t;
  if (bands.size() != 3 || space == 0) return t;
  if (space == 2) {  // JPEG YCbCr, chroma centred on 128
    t.m = cv::Matx33d(0.299, 0.587, 0.114, -0.168736, -0.331264, 0.5, 0.5, -0.418688, -0.081312);
    const cv::Vec3d shift(0, 128, 128);
    // out = M*in + shift  ==  M*(in - offset) with offset = -M^-1 shift
    t.offset = -(t.m.inv() * shift);
    return t;
  }
  // Principal components: rows of M are the eigenvectors of the covariance.
  cv::Mat samples(int(bands[0].total()), 3, CV_32F);
  for (int b = 0; b < 3; ++b) bands[b].reshape(1, int(bands[b].total())).copyTo(samples.col(b));
  cv::Mat cov, mean;
  cv::calcCovarMatrix(samples, cov, mean, cv::COVAR_NORMAL | cv::COVAR_ROWS | cv::COVAR_SCALE, CV_64F);
  cv::Mat values, vectors;
  cv::eigen(cov, values, vectors);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m(i, j) = vectors.at<double>(i, j);
  t.offset = cv::Vec3d(mean.at<double>(0), mean.at<double>(1), mean.at<double>(2));
  return t;
}

namespace {

void applyColour(std::vector<cv::Mat>& bands, const cv::Matx33d& m, const cv::Vec3d& before,
                 const cv::Vec3d& after) {
  if (bands.size() != 3) return;
  const size_t n = bands[0].total();
  float* p[3] = {bands[0].ptr<float>(0), bands[1].ptr<float>(0), bands[2].ptr<float>(0)};
  for (size_t i = 0; i < n; ++i) {
    const cv::Vec3d v(p[0][i] - before[0], p[1][i] - before[1], p[2][i] - before[2]);
    const cv::Vec3d o = m * v + after;
    for (int b = 0; b < 3; ++b) p[b][i] = float(o[b]);
  }
}

}  // namespace

void putColour(Bytes& out, const ColourTransform& t) {
  for (int i = 0; i < 9; ++i) putF32(out, float(t.m.val[i]));
  for (int i = 0; i < 3; ++i) putF32(out, float(t.offset[i]));
}
bool getColour(std::span<const uint8_t> in, size_t& at, ColourTransform& t) {
  for (int i = 0; i < 9; ++i) {
    float f;
    if (!getF32(in, at, f)) return false;
    t.m.val[i] = f;
  }
  for (int i = 0; i < 3; ++i) {
    float f;
    if (!getF32(in, at, f)) return false;
    t.offset[i] = f;
  }
  return std::abs(cv::determinant(t.m)) > 1e-6;
}

ColourTransform rounded(const ColourTransform& t) {
  ColourTransform r;
  for (int i = 0; i < 9; ++i) r.m.val[i] = float(t.m.val[i]);
  for (int i = 0; i < 3; ++i) r.offset[i] = float(t.offset[i]);
  return r;
}

// ---- wavelets -----------------------------------------------------------------

namespace {

std::vector<double> lowpass(int wavelet) {
  if (wavelet == 2) {
    const double s3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
    return {(1 + s3) / d, (3 + s3) / d, (3 - s3) / d, (1 - s3) / d};
  }
  return {1 / std::sqrt(2.0), 1 / std::sqrt(2.0)};
}

// The highpass taps of the quadrature mirror: g[k] = (-1)^k h[L-1-k].
std::vector<double> highpass(const std::vector<double>& h) {
  const size_t L = h.size();
  std::vector<double> g(L);
  for (size_t k = 0; k < L; ++k) g[k] = ((k & 1) ? -1 : 1) * h[L - 1 - k];
  return g;
}

// One level of the periodic orthonormal wavelet transform of n lines of w
// samples each (line i at in + i * w), along the lines: approximations
// first, details after, into out (n * w). Every sample of a line is worked
// alike, with the sums in the same order whatever w, so a line of one
// sample is the transform of a 1-D signal.
void dwt1Lines(const double* in, double* out, int n, int w, const std::vector<double>& h,
               const std::vector<double>& g, bool inverse) {
  const int L = int(h.size()), half = n / 2;
  std::fill(out, out + size_t(n) * w, 0.0);
  for (int i = 0; i < half; ++i) {
    if (!inverse) {
      double* a = out + size_t(i) * w;
      double* d = out + size_t(half + i) * w;
      for (int k = 0; k < L; ++k) {
        const double* v = in + size_t((2 * i + k) % n) * w;
        for (int c = 0; c < w; ++c) {
          a[c] += h[k] * v[c];
          d[c] += g[k] * v[c];
        }
      }
    } else {
      const double* a = in + size_t(i) * w;
      const double* d = in + size_t(half + i) * w;
      for (int k = 0; k < L; ++k) {
        double* o = out + size_t((2 * i + k) % n) * w;
        for (int c = 0; c < w; ++c) o[c] += h[k] * a[c] + g[k] * d[c];
      }
    }
  }
}

// The same along the columns c0 .. c0 + w of the first n rows of a plane,
// in place, by way of a copy of those columns.
void dwt1Columns(double* base, size_t stride, int n, int c0, int w, const std::vector<double>& h,
                 const std::vector<double>& g, bool inverse, std::vector<double>& in,
                 std::vector<double>& out) {
  in.resize(size_t(n) * w);
  out.resize(size_t(n) * w);
  for (int r = 0; r < n; ++r) std::copy_n(base + r * stride + c0, w, in.data() + size_t(r) * w);
  dwt1Lines(in.data(), out.data(), n, w, h, g, inverse);
  for (int r = 0; r < n; ++r) std::copy_n(out.data() + size_t(r) * w, w, base + r * stride + c0);
}

// One level along the first nr rows of a plane, each along its first nc
// samples, in place; rows apart from one another.
void rowsPass(cv::Mat& plane, int nr, int nc, const std::vector<double>& h, const std::vector<double>& g,
              bool inverse) {
  cv::parallel_for_(cv::Range(0, nr), [&](const cv::Range& range) {
    std::vector<double> in, out(static_cast<size_t>(nc));
    for (int r = range.start; r < range.end; ++r) {
      double* row = plane.ptr<double>(r);
      in.assign(row, row + nc);
      dwt1Lines(in.data(), out.data(), nc, 1, h, g, inverse);
      std::copy_n(out.data(), nc, row);
    }
  }, double(nr) * nc / 65536);
}

}  // namespace

void dwt1Rows(cv::Mat& plane, int levels, int wavelet, bool inverse) {
  const std::vector<double> h = lowpass(wavelet), g = highpass(h);
  for (int l = 0; l < levels; ++l) {
    const int shift = inverse ? levels - 1 - l : l;
    rowsPass(plane, plane.rows, plane.cols >> shift, h, g, inverse);
  }
}

void dwt2(cv::Mat& plane, int levels, int wavelet, bool inverse) {
  const std::vector<double> h = lowpass(wavelet), g = highpass(h);
  constexpr int kStrip = 16;
  const size_t stride = plane.step1();
  double* base = plane.ptr<double>(0);
  // The first nc columns along their first nr samples (the rows: rowsPass).
  auto columnsPass = [&](int nr, int nc) {
    cv::parallel_for_(cv::Range(0, (nc + kStrip - 1) / kStrip), [&](const cv::Range& range) {
      std::vector<double> in, out;
      for (int s = range.start; s < range.end; ++s)
        dwt1Columns(base, stride, nr, s * kStrip, std::min(kStrip, nc - s * kStrip), h, g, inverse, in, out);
    }, double(nr) * nc / 65536);
  };
  for (int l = 0; l < levels; ++l) {
    const int shift = inverse ? levels - 1 - l : l;
    const int nr = plane.rows >> shift, nc = plane.cols >> shift;
    if (!inverse) {
      rowsPass(plane, nr, nc, h, g, inverse);
      columnsPass(nr, nc);
    } else {
      columnsPass(nr, nc);
      rowsPass(plane, nr, nc, h, g, inverse);
    }
  }
}

namespace {

// The terms (i, k) of output line r of the inverse of n lines: the
// approximation i and detail n/2 + i with filter tap k, in the order the
// whole inverse adds them.
std::vector<std::pair<int, int>> inverseTerms(int r, int n, int taps) {
  std::vector<std::pair<int, int>> t;
  for (int k = 0; k < taps; ++k) {
    const int m = ((r - k) % n + n) % n;
    if (m % 2 == 0) t.emplace_back(m / 2, k);
  }
  std::sort(t.begin(), t.end());
  return t;
}

}  // namespace

WaveletLines waveletLines(int B, int levels, int wavelet, int count) {
  const int taps = int(lowpass(wavelet).size());
  WaveletLines p;
  p.made.resize(size_t(levels));
  std::vector<int> want(size_t(std::min(count, B)));
  std::iota(want.begin(), want.end(), 0);
  std::vector<int> kept = want;
  for (int l = levels - 1; l >= 0; --l) {
    p.made[size_t(l)] = want;
    const int n = B >> (levels - 1 - l);
    std::vector<int> next;
    for (int r : want)
      for (const auto& [i, k] : inverseTerms(r, n, taps)) {
        next.push_back(i);
        kept.push_back(i);
        kept.push_back(n / 2 + i);
      }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    want = next;
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  p.kept = kept;
  return p;
}

void dwt2InverseLines(std::span<double* const> line, int B, int levels, int wavelet,
                      const WaveletLines& plan, bool columns) {
  const std::vector<double> h = lowpass(wavelet), g = highpass(h);
  const int taps = int(h.size());
  std::vector<double> out, sum;
  for (int l = 0; l < levels; ++l) {
    const int n = B >> (levels - 1 - l), half = n / 2;
    const std::vector<int>& made = plan.made[size_t(l)];
    // Of rows: the columns' inverse at the rows made (sums across lines),
    // then the rows' inverse along each. Of columns: the columns' inverse
    // along each line read, then the rows' inverse at the columns made.
    std::vector<std::vector<double>> along(size_t(columns ? n : 0));
    if (columns)
      for (int r : made)
        for (const auto& [i, k] : inverseTerms(r, n, taps))
          for (const int j : {i, half + i})
            if (along[size_t(j)].empty()) {
              along[size_t(j)].resize(size_t(n));
              dwt1Lines(line[size_t(j)], along[size_t(j)].data(), n, 1, h, g, true);
            }
    std::vector<double> result(made.size() * size_t(n));
    for (size_t m = 0; m < made.size(); ++m) {
      sum.assign(size_t(n), 0.0);
      for (const auto& [i, k] : inverseTerms(made[m], n, taps)) {
        const double* a = columns ? along[size_t(i)].data() : line[size_t(i)];
        const double* d = columns ? along[size_t(half + i)].data() : line[size_t(half + i)];
        for (int c = 0; c < n; ++c) sum[size_t(c)] += h[size_t(k)] * a[c] + g[size_t(k)] * d[c];
      }
      double* into = result.data() + m * size_t(n);
      if (columns) std::copy(sum.begin(), sum.end(), into);
      else dwt1Lines(sum.data(), into, n, 1, h, g, true);
    }
    for (size_t m = 0; m < made.size(); ++m)
      std::copy_n(result.data() + m * size_t(n), n, line[size_t(made[m])]);
  }
}

void dwt2FirstRow(cv::Mat& tile, int levels, int wavelet) {
  std::vector<double*> rows(size_t(tile.rows));
  for (int r = 0; r < tile.rows; ++r) rows[size_t(r)] = tile.ptr<double>(r);
  dwt2InverseLines(rows, tile.rows, levels, wavelet, waveletLines(tile.rows, levels, wavelet, 1), false);
}

// ---- planes -------------------------------------------------------------------

void transformTiles(cv::Mat& band, int kind, int wavelet, int B, bool inverse) {
  cv::parallel_for_(cv::Range(0, (band.rows / B) * (band.cols / B)), [&](const cv::Range& range) {
    const int tilesX = band.cols / B;
    for (int t = range.start; t < range.end; ++t) {
      cv::Mat tile = band(cv::Rect((t % tilesX) * B, (t / tilesX) * B, B, B));
      if (kind == 1) {
        cv::Mat out;
        if (inverse) cv::idct(tile, out);
        else cv::dct(tile, out);
        out.copyTo(tile);
      } else {
        cv::Mat work = tile.clone();
        dwt2(work, 3, wavelet, inverse);
        work.copyTo(tile);
      }
    }
  });
}

Planes workPlanes(const Image& im, int colourSpace) {
  Planes p;
  for (int b = 0; b < im.nbands(); ++b) {
    BandScale s;
    p.bands.push_back(workingBand(im, b, s));
    p.scales.push_back(s);
  }
  p.colour = rounded(colourTransform(p.bands, colourSpace));
  applyColour(p.bands, p.colour.m, p.colour.offset, {0, 0, 0});
  return p;
}

cv::Mat paddedPlane(const cv::Mat& band, int step) {
  // In double first, then padded: the padded plane is the only large one.
  cv::Mat d;
  band.convertTo(d, CV_64F);
  return padTo(d, step, step);
}

Planes toPlanes(const Image& im, int colourSpace, int step) {
  Planes p = workPlanes(im, colourSpace);
  for (cv::Mat& w : p.bands) w = paddedPlane(w, step);
  return p;
}

Image fromWorkPlanes(const CodecHeader& h, std::vector<cv::Mat>& work, const ColourTransform& colour,
                     const std::vector<BandScale>& scales) {
  applyColour(work, colour.m.inv(), {0, 0, 0}, colour.offset);
  Image out = imageForHeader(h);
  for (int b = 0; b < h.bands; ++b) {
    cv::max(work[b], 0.0, work[b]);  // in place: a plane may take the most of the memory limit
    cv::min(work[b], 255.0, work[b]);
    out.bands.set(b, fromWorking(work[b], scales[b], h.dataType));
  }
  return out;
}

}  // namespace qelt::lossy
