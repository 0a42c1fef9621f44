// Frequency-domain filters and restoration filters.
#include "server/ops/transforms/freqfilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/Shapes.h"
#include "server/ops/support/bands.h"
#include "server/ops/transforms/transforms.h"

namespace qelt {

void checkFilter(const FreqFilter& f) {
  const int k = static_cast<int>(f.kind);
  require(k >= 1 && k <= 9, "bad filter type");
  require(f.p1 >= 0, "negative radius");
  const bool butterworth = f.kind == FilterKind::ButterworthLow ||
                           f.kind == FilterKind::ButterworthHigh ||
                           f.kind == FilterKind::ButterworthBandPass ||
                           f.kind == FilterKind::ButterworthBandReject ||
                           f.kind == FilterKind::HighFreqEmphasis;
  if (butterworth) require(f.order >= 1 && f.order <= 64, "bad filter order");
  switch (f.kind) {
    case FilterKind::ButterworthLow:
    case FilterKind::ButterworthHigh:
    case FilterKind::HighFreqEmphasis:
      require(f.p1 > 0, "cutoff must be positive");
      break;
    case FilterKind::IdealBandPass:
    case FilterKind::IdealBandReject:
      require(f.p2 >= f.p1, "inner radius above outer radius");
      break;
    case FilterKind::ButterworthBandPass:
    case FilterKind::ButterworthBandReject:
      require(f.p2 > f.p1, "inner radius not below outer radius");
      break;
    default:
      break;
  }
}

double filterGain(const FreqFilter& f, double d) {
  const double n2 = 2.0 * f.order;
  auto bwLow = [&](double d0) { return 1.0 / (1.0 + std::pow(d / d0, n2)); };
  auto bwHigh = [&](double d0) { return d == 0 ? 0.0 : 1.0 / (1.0 + std::pow(d0 / d, n2)); };
  auto bwReject = [&] {
    const double c = (f.p1 + f.p2) / 2, w = f.p2 - f.p1;
    const double den = d * d - c * c;
    if (den == 0) return 0.0;
    return 1.0 / (1.0 + std::pow(d * w / den, n2));
  };
  switch (f.kind) {
    case FilterKind::IdealLow: return d <= f.p1 ? 1.0 : 0.0;
    case FilterKind::ButterworthLow: return bwLow(f.p1);
    case FilterKind::IdealHigh: return d > f.p1 ? 1.0 : 0.0;
    case FilterKind::ButterworthHigh: return bwHigh(f.p1);
    case FilterKind::IdealBandPass: return (d >= f.p1 && d <= f.p2) ? 1.0 : 0.0;
    case FilterKind::ButterworthBandPass: return 1.0 - bwReject();
    case FilterKind::IdealBandReject: return (d >= f.p1 && d <= f.p2) ? 0.0 : 1.0;
    case FilterKind::ButterworthBandReject: return bwReject();
    case FilterKind::HighFreqEmphasis: return f.p2 + bwHigh(f.p1);
  }
  return 0.0;
}

namespace {

// Multiplies every block of every band by the gain table of one block.
Image applyGain(const Image& spectrum, int bh, int bw, const FreqFilter& f, bool centred) {
  require(!spectrum.empty(), "empty image");
  require(bh >= 1 && bw >= 1, "block size must be positive");
  require(spectrum.rows() % bh == 0 && spectrum.cols() % bw == 0,
          "size is not a multiple of the block");
  checkFilter(f);
  const int wd = spectrum.dataType == DOUBLE ? CV_64F : CV_32F;
  const int cy = centred ? bh / 2 : 0, cx = centred ? bw / 2 : 0;
  cv::Mat gain(bh, bw, CV_64F);
  for (int y = 0; y < bh; ++y) {
    double* g = gain.ptr<double>(y);
    for (int x = 0; x < bw; ++x) g[x] = filterGain(f, std::hypot(double(y - cy), double(x - cx)));
  }
  if (f.keepDc) gain.at<double>(cy, cx) = 1.0;
  cv::Mat g1;
  gain.convertTo(g1, wd);
  Image out = imageLike(spectrum, dataTypeOfDepth(wd), spectrum.dataFormat);
  cv::Mat g2;
  if (spectrum.complex()) {
    cv::Mat parts[2] = {g1, g1};
    cv::merge(parts, 2, g2);
  }
  const cv::Mat& g = spectrum.complex() ? g2 : g1;
  for (const cv::Mat& b : spectrum.bands) {
    cv::Mat m;
    b.convertTo(m, wd);
    for (int y = 0; y < m.rows; y += bh)
      for (int x = 0; x < m.cols; x += bw) {
        cv::Mat roi = m(cv::Rect(x, y, bw, bh));
        cv::multiply(roi, g, roi);
      }
    out.bands.push_back(m);
  }
  return out;
}

}  // namespace

Image filterFftSpectrum(const Image& spectrum, int block, const FreqFilter& f) {
  return applyGain(spectrum, block, block, f, true);
}

Image filterTransformSpectrum(const Image& spectrum, int block, const FreqFilter& f) {
  // A wavelet spectrum is one pyramid over the whole image, whatever its shape.
  if (latestTransform(spectrum.history, 2) == prog::WAVELET)
    return applyGain(spectrum, spectrum.rows(), spectrum.cols(), f, false);
  return applyGain(spectrum, block, block, f, false);
}

Image notchFilter(const Image& spectrum, std::span<const int32_t> x, std::span<const int32_t> y,
                  std::span<const int32_t> radius, int number) {
  require(!spectrum.empty(), "empty image");
  require(number >= 1, "no notch");
  require(x.size() >= size_t(number) && y.size() >= size_t(number) &&
              radius.size() >= size_t(number),
          "notch arrays shorter than the number of notches");
  // The Fourier block the symmetric points are taken in.
  int bh = 0, bw = 0;
  const int32_t latest = latestTransform(spectrum.history, 2);
  if (latest == prog::FFT) {
    const HistoryRecord* r = findRecord(spectrum.history, prog::FFT);
    const int b = static_cast<int>(std::lround(r->value));
    if (b >= 1 && spectrum.rows() % b == 0 && spectrum.cols() % b == 0) bh = bw = b;
    else bh = spectrum.rows(), bw = spectrum.cols();
  } else if (latest == 0 && spectrum.complex()) {
    bh = spectrum.rows();
    bw = spectrum.cols();
  }
  Image out = spectrum.clone();
  const int rows = out.rows(), cols = out.cols();
  auto disc = [&](int cx, int cy, int rad) {
    const int y0 = std::max(0, cy - rad), y1 = std::min(rows - 1, cy + rad);
    const int x0 = std::max(0, cx - rad), x1 = std::min(cols - 1, cx + rad);
    for (cv::Mat& b : out.bands) {
      const size_t px = b.elemSize();
      for (int yy = y0; yy <= y1; ++yy) {
        uchar* row = b.ptr(yy);
        for (int xx = x0; xx <= x1; ++xx) {
          const int64_t dy = yy - cy, dx = xx - cx;
          if (dx * dx + dy * dy <= int64_t(rad) * rad) std::fill_n(row + xx * px, px, uchar(0));
        }
      }
    }
  };
  for (int i = 0; i < number; ++i) {
    require(radius[i] >= 0, "negative notch radius");
    const int cx = x[i], cy = y[i], rad = std::min(radius[i], rows + cols);
    disc(cx, cy, rad);
    if (bh > 0 && cx >= 0 && cy >= 0 && cx < cols && cy < rows) {
      const int by = cy / bh * bh, bx = cx / bw * bw;
      const int sy = by + (bh - (cy - by)) % bh, sx = bx + (bw - (cx - bx)) % bw;
      disc(sx, sy, rad);
    }
  }
  return out;
}

int restorationBlock(int rows, int cols) {
  return cv::getOptimalDFTSize(2 * std::max(rows, cols));
}

namespace {

// The two frames a degraded band is restored in. A blur whose borders were
// mirrored (the usual blur of a photograph) is a circular convolution of the
// band's half-sample symmetric extension, 2h x 2w and periodic without
// jumps; a blur that wraps at the edges (the textbook degradation G = H F) is
// a circular convolution of the band itself.
enum class Frame { Mirrored, Wrapped };

// `band` as DOUBLE in `frame`: mirrored at its right and bottom edges to twice
// its height and width, or as it is.
cv::Mat inFrame(const cv::Mat& band, Frame frame) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  if (frame == Frame::Wrapped) return d;
  cv::Mat out;
  cv::copyMakeBorder(d, out, 0, d.rows, 0, d.cols, cv::BORDER_REFLECT);
  return out;
}

// `band` as DOUBLE, extended to block x block by mirroring at its right and
// bottom edges (the frame the returned spectrum is stored in).
cv::Mat padMirror(const cv::Mat& band, int block) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  if (d.rows == block && d.cols == block) return d;
  cv::Mat out;
  cv::copyMakeBorder(d, out, 0, block - d.rows, 0, block - d.cols, cv::BORDER_REFLECT);
  return out;
}

// A kernel placed in a rows x cols frame with its centre pixel (middleCell
// of each side, where the masks centre their shapes) at (0, 0),
// wrapped around the frame: coefficients that land on the same sample add,
// so a frame smaller than the kernel (the 2 x 2w extension of a one-row
// image under a 3 x 3 Laplacian) holds the same circular convolution.
cv::Mat placeKernel(const cv::Mat& kernel, int rows, int cols) {
  cv::Mat k;
  kernel.convertTo(k, CV_64F);
  cv::Mat frame = cv::Mat::zeros(rows, cols, CV_64F);
  const int cy = int(middleCell(k.rows)), cx = int(middleCell(k.cols));
  for (int y = 0; y < k.rows; ++y) {
    double* f = frame.ptr<double>(((y - cy) % rows + rows) % rows);
    const double* kr = k.ptr<double>(y);
    for (int x = 0; x < k.cols; ++x) f[((x - cx) % cols + cols) % cols] += kr[x];
  }
  return frame;
}

// The unshifted transform (DC at (0, 0)) of a real DOUBLE matrix of any size.
cv::Mat spectrumOf(const cv::Mat& m) {
  cv::Mat f;
  cv::dft(m, f, cv::DFT_COMPLEX_OUTPUT);
  return f;
}

cv::Mat powerSpectrum(const cv::Mat& band, Frame frame) {
  cv::Mat parts[2];
  cv::split(spectrumOf(inFrame(band, frame)), parts);
  cv::Mat p;
  cv::magnitude(parts[0], parts[1], p);
  return p.mul(p);
}

const cv::Mat& bandFor(const Image& im, int i) { return im.bands[im.nbands() == 1 ? 0 : i]; }

// Distance of transform sample `k` of an `n`-point transform from DC, in
// cycles across the whole transform, signed frequencies folded.
double foldedFrequency(int k, int n) { return double(k <= n / 2 ? k : k - n) / n; }

// Band `i` of `degraded` restored in `frame`, cropped back to the image's
// size (DOUBLE).
cv::Mat restoreBand(const Image& degraded, const Image& psf, const Restoration& r,
                    const Image* noise, const Image* original, int i, Frame frame) {
  const int rows = degraded.rows(), cols = degraded.cols();
  const cv::Mat g = inFrame(degraded.bands[i], frame);
  const int er = g.rows, ec = g.cols;
  // Radii count in frequency samples of the image (max(rows, cols) across).
  const double scale = std::max(rows, cols);
  cv::Mat laplace;
  if (r.term == NoiseTerm::Laplacian) {
    const cv::Mat p = (cv::Mat_<double>(3, 3) << 0, -1, 0, -1, 4, -1, 0, -1, 0);
    laplace = spectrumOf(placeKernel(p, er, ec));
  }
  const cv::Mat G = spectrumOf(g);
  const cv::Mat H = spectrumOf(placeKernel(bandFor(psf, i), er, ec));
  cv::Mat ratio;
  if (r.term == NoiseTerm::PowerRatio) {
    const cv::Mat sn = powerSpectrum(bandFor(*noise, i), frame);
    const cv::Mat sf = powerSpectrum(bandFor(*original, i), frame);
    double sfMax;
    cv::minMaxLoc(sf, nullptr, &sfMax);
    const double floor = std::max(sfMax * 1e-15, std::numeric_limits<double>::min());
    ratio = sn / cv::max(sf, floor);
  }
  // |H| below this is a zero of the transfer function that rounding moved.
  double hMax = 0;
  for (int y = 0; y < er; ++y) {
    const auto* h = H.ptr<std::complex<double>>(y);
    for (int x = 0; x < ec; ++x) hMax = std::max(hMax, std::abs(h[x]));
  }
  const double hZero = hMax * 1e-9;
  cv::Mat R(er, ec, CV_64FC2);
  for (int y = 0; y < er; ++y) {
    const auto* h = H.ptr<std::complex<double>>(y);
    auto* rr = R.ptr<std::complex<double>>(y);
    for (int x = 0; x < ec; ++x) {
      const double mag = std::abs(h[x]);
      if (mag <= hZero) {
        rr[x] = 0;
        continue;
      }
      double t = 0;
      switch (r.term) {
        case NoiseTerm::None: break;
        case NoiseTerm::PowerRatio: t = ratio.at<double>(y, x); break;
        case NoiseTerm::Constant: t = r.k; break;
        case NoiseTerm::Laplacian: t = std::norm(laplace.at<std::complex<double>>(y, x)); break;
      }
      double gain = std::pow(mag, -r.alpha);
      if (r.alpha < 1) gain *= std::pow(mag / (mag * mag + r.gamma * t), 1 - r.alpha);
      rr[x] = gain * std::conj(h[x]) / mag;
    }
  }
  if (r.gainLimit > 0) {
    const double limit = r.gainLimit * std::abs(R.at<std::complex<double>>(0, 0));
    if (limit > 0) {
      for (int y = 0; y < er; ++y) {
        auto* rr = R.ptr<std::complex<double>>(y);
        for (int x = 0; x < ec; ++x) {
          const double m = std::abs(rr[x]);
          if (m > limit) rr[x] *= limit / m;
        }
      }
    }
  }
  cv::Mat F(er, ec, CV_64FC2);
  for (int y = 0; y < er; ++y) {
    const auto* gg = G.ptr<std::complex<double>>(y);
    const auto* rr = R.ptr<std::complex<double>>(y);
    auto* f = F.ptr<std::complex<double>>(y);
    const double fy = foldedFrequency(y, er);
    for (int x = 0; x < ec; ++x) {
      const bool outside =
          r.cutoff > 0 && std::hypot(fy, foldedFrequency(x, ec)) * scale > r.cutoff;
      f[x] = outside ? gg[x] : rr[x] * gg[x];
    }
  }
  cv::Mat ext;
  cv::idft(F, ext, cv::DFT_COMPLEX_OUTPUT | cv::DFT_SCALE);
  cv::Mat parts[2];
  cv::split(ext, parts);
  return parts[0](cv::Rect(0, 0, cols, rows)).clone();
}

// The share of the degraded image's energy (DC left out, all bands) in
// `frame` at the frequencies where |H| is below a tenth of its DC gain.
double stopBandShare(const Image& degraded, const Image& psf, Frame frame) {
  double stop = 0, all = 0;
  for (int i = 0; i < degraded.nbands(); ++i) {
    const cv::Mat G = spectrumOf(inFrame(degraded.bands[i], frame));
    const cv::Mat H = spectrumOf(placeKernel(bandFor(psf, i), G.rows, G.cols));
    const double floor = 0.1 * std::abs(H.at<std::complex<double>>(0, 0));
    for (int y = 0; y < G.rows; ++y) {
      const auto* g = G.ptr<std::complex<double>>(y);
      const auto* h = H.ptr<std::complex<double>>(y);
      for (int x = y == 0 ? 1 : 0; x < G.cols; ++x) {
        const double e = std::norm(g[x]);
        all += e;
        if (std::abs(h[x]) < floor) stop += e;
      }
    }
  }
  return all > 0 ? stop / all : 0.0;
}

}  // namespace

Image restoreSpectrum(const Image& degraded, const Image& psf, const Restoration& r,
                      const Image* noise, const Image* original) {
  require(!degraded.empty() && !psf.empty(), "empty image");
  require(!degraded.complex() && !psf.complex(), "complex data");
  require(psf.nbands() == 1 || psf.nbands() == degraded.nbands(), "band counts differ");
  require(r.alpha >= 0 && r.alpha <= 1, "alpha outside 0..1");
  require(r.gamma >= 0, "negative gamma");
  require(r.k >= 0, "negative K");
  require(r.gainLimit >= 0, "negative gain limit");
  require(r.cutoff >= 0, "negative cutoff");
  if (r.term == NoiseTerm::PowerRatio) {
    require(noise && original, "noise and original images needed");
    for (const Image* im : {noise, original}) {
      require(!im->empty() && !im->complex(), "bad noise or original image");
      require(im->rows() == degraded.rows() && im->cols() == degraded.cols(),
              "noise or original image of another size");
      require(im->nbands() == 1 || im->nbands() == degraded.nbands(), "band counts differ");
    }
  }
  const int rows = degraded.rows(), cols = degraded.cols();
  const int block = restorationBlock(rows, cols);
  require(int64_t(block) * block <= int64_t(8192) * 8192, "image too large");
  require(psf.rows() <= rows && psf.cols() <= cols,
          "degradation function larger than the image");

  // Which border the blur had is not known; the frame where the degraded
  // image looks blurred by H is taken. Where |H| is small a blurred image has
  // little energy in the frame the blur was circular in; in the other frame
  // the mismatch at the borders puts energy there that H never passed. The
  // mirrored frame is kept on a tie (no stop band at all). The restored
  // image is then stored as the centred spectrum of one square block,
  // mirrored, that the inverse FFT crops back to the image's size.
  const Frame frame = stopBandShare(degraded, psf, Frame::Wrapped) <
                              stopBandShare(degraded, psf, Frame::Mirrored)
                          ? Frame::Wrapped
                          : Frame::Mirrored;
  std::vector<cv::Mat> best;
  for (int i = 0; i < degraded.nbands(); ++i)
    best.push_back(restoreBand(degraded, psf, r, noise, original, i, frame));
  Image out = imageLike(degraded, FLOAT, COMPLEX);
  for (const cv::Mat& restoredBand : best) {
    cv::Mat stored;
    fftBlocks(padMirror(restoredBand, block), block).convertTo(stored, CV_32FC2);
    out.bands.push_back(stored);
  }
  if (block != rows || block != cols) {
    HistoryRecord size;
    size.prog = prog::FFT + prog::PADDED_SIZE_OFFSET;
    size.type = kHistoryTypeTransform;
    size.value1 = rows;
    size.value2 = cols;
    size.twoValues = true;
    attachRecord(out.history, size);
  }
  attachRecord(out.history, blockRecord(prog::FFT, block));
  return out;
}

Image blurKernel(int kind, int height, int width) {
  require(kind >= 1 && kind <= 3, "bad kernel kind");
  require(height >= 1 && width >= 1 && height <= 4096 && width <= 4096, "bad kernel size");
  cv::Mat k;
  switch (kind) {
    case 1:
      k = cv::Mat::ones(height, width, CV_64F);
      break;
    case 2:
      k = cv::Mat::ones(height, width, CV_64F);
      k.at<double>(height / 2, width / 2) = 2.0;
      break;
    default: {
      const cv::Mat gy = cv::getGaussianKernel(height, -1, CV_64F);
      const cv::Mat gx = cv::getGaussianKernel(width, -1, CV_64F);
      k = gy * gx.t();
      break;
    }
  }
  k /= cv::sum(k)[0];
  Image out;
  out.dataType = FLOAT;
  out.colorFormat = CF_GRAY;
  cv::Mat f;
  k.convertTo(f, CV_32F);
  out.bands.push_back(f);
  return out;
}

Image maskImage(int width, int height, std::span<const double> values) {
  require(width >= 1 && height >= 1 && width <= 65536 && height <= 65536, "bad mask size");
  require(values.size() >= size_t(width) * size_t(height), "too few mask values");
  cv::Mat m(height, width, CV_32F);
  for (int y = 0; y < height; ++y) {
    float* row = m.ptr<float>(y);
    for (int x = 0; x < width; ++x) row[x] = static_cast<float>(values[size_t(y) * width + x]);
  }
  Image out;
  out.dataType = FLOAT;
  out.colorFormat = CF_GRAY;
  out.bands.push_back(m);
  return out;
}

}  // namespace qelt
