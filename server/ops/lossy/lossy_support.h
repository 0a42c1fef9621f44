// Small pieces the lossy coders share: the working scale of a band, padding,
// the container with per-band scales.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/lossy/lossy.h"
#include "server/ops/support/bits.h"
#include "server/ops/support/le_bytes.h"

namespace qelt::lossy {

// How a band maps onto the 0..255 working scale: working = (v - lo) * 255 / (hi - lo).
struct BandScale {
  double lo = 0, hi = 255;
};

inline bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Samples an encoder takes: real, of a known type, finite.
inline void requireCodableSamples(const Image& im) {
  require(!im.empty(), "empty image");
  require(im.dataFormat == REAL, "complex data");
  require(validDataType(im.dataType), "data type");
  requireFiniteSamples(im);
}

// An image a compressed-data file can hold, refused before any work.
inline void requireCodable(const Image& im) {
  requireCodableSamples(im);
  requireCodecSides(im);
}

// How band b maps onto the working scale: BYTE bands are on it already,
// the others span it from their least to their greatest sample.
inline BandScale bandScale(const Image& im, int b) {
  if (im.dataType == BYTE) return {};
  double lo = 0, hi = 0;
  cv::minMaxLoc(im.bands[b], &lo, &hi);
  require(std::isfinite(lo) && std::isfinite(hi), "values not finite");
  if (hi <= lo) hi = lo + 1;
  require(std::isfinite(hi - lo), "value range too wide");
  return {lo, hi};
}

// Samples of a band (some of its rows, say) in the working scale of `s`,
// CV_32F, into `out`; `d` is the double temporary of other types than BYTE.
inline void toWorking(const cv::Mat& samples, const BandScale& s, int32_t dataType, cv::Mat& out, cv::Mat& d) {
  if (dataType == BYTE) {
    samples.convertTo(out, CV_32F);
    return;
  }
  // In double, and by a division: for a range of a few tiny values (float
  // denormals, say) the factor 255 / (hi - lo) is beyond what a float holds.
  samples.convertTo(d, CV_64F);
  d = (d - s.lo) / (s.hi - s.lo) * 255.0;
  d.convertTo(out, CV_32F);
}

// Band b in the working scale, CV_32F.
inline cv::Mat workingBand(const Image& im, int b, BandScale& s) {
  s = bandScale(im, b);
  cv::Mat out, d;
  toWorking(im.bands[b], s, im.dataType, out, d);
  return out;
}

// Working-scale rows back in the scale and data type of the original, into
// `out` (rows of a band of the image: the same size, the type's depth), a
// few rows at a time (the double temporary stays small).
inline void fromWorkingInto(const cv::Mat& w, const BandScale& s, int32_t dataType, cv::Mat out) {
  const int step = std::max(1, int((size_t(1) << 18) / size_t(std::max(1, w.cols))));
  cv::Mat d;
  for (int r = 0; r < w.rows; r += step) {
    const cv::Range rows(r, std::min(w.rows, r + step));
    w.rowRange(rows).convertTo(d, CV_64F, (s.hi - s.lo) / 255.0, s.lo);
    convertBand(d, dataType).copyTo(out.rowRange(rows));
  }
}
// The most fromWorkingInto holds beside its rows: its double temporary and
// the converted rows, for rows of `cols` samples.
inline uint64_t fromWorkingBytes(int cols) { return uint64_t(std::max(1 << 18, cols)) * 16; }

// A working-scale band back in the scale and data type of the original.
inline cv::Mat fromWorking(const cv::Mat& w, const BandScale& s, int32_t dataType) {
  cv::Mat out(w.rows, w.cols, cvDepth(dataType));
  fromWorkingInto(w, s, dataType, out);
  return out;
}

// The memory a decoder works in (its planes, temporaries and the result)
// is weighed against the memory limit for images before it is taken: a
// file that asks for more is refused with the bytes it would need.
inline void requireWorkingMemory(const CodecHeader& h, uint64_t bytes) {
  if (std::optional<std::string> no = decodingMemoryRefusal(h, bytes)) throw BadInput(*no);
}

// What every decoder's working memory holds besides its own planes: the
// result, and one band more while a band of it is replaced.
inline uint64_t resultBytes(const CodecHeader& h) {
  const uint64_t image = imageBytesForHeader(h);
  return image + image / uint64_t(std::max(1, h.bands));
}

// Edge-replicated to whole multiples of (rowStep, colStep).
inline cv::Mat padTo(const cv::Mat& m, int rowStep, int colStep) {
  const int r = (m.rows + rowStep - 1) / rowStep * rowStep;
  const int c = (m.cols + colStep - 1) / colStep * colStep;
  if (r == m.rows && c == m.cols) return m;
  cv::Mat out;
  cv::copyMakeBorder(m, out, 0, r - m.rows, 0, c - m.cols, cv::BORDER_REPLICATE);
  return out;
}

// The header: the method's own parameters first, then lo and hi per band.
inline CodecHeader scaledHeader(const Image& im, int32_t method, std::vector<double> params,
                                const std::vector<BandScale>& scales) {
  CodecHeader h = headerForImage(im, method);
  for (const BandScale& s : scales) {
    params.push_back(s.lo);
    params.push_back(s.hi);
  }
  h.params = std::move(params);
  return h;
}

// The band scales at the end of a header with `own` parameters of its own;
// nullopt when the count does not fit.
inline std::optional<std::vector<BandScale>> headerScales(const CodecHeader& h, size_t own) {
  if (h.params.size() != own + 2 * size_t(h.bands)) return std::nullopt;
  std::vector<BandScale> out;
  for (int b = 0; b < h.bands; ++b) {
    BandScale s{h.params[own + 2 * b], h.params[own + 2 * b + 1]};
    if (!std::isfinite(s.lo) || !std::isfinite(s.hi) || !(s.hi > s.lo)) return std::nullopt;
    if (h.dataType == BYTE && (s.lo != 0 || s.hi != 255)) return std::nullopt;
    out.push_back(s);
  }
  return out;
}

// A whole-number header parameter within [lo, hi].
inline std::optional<int> intParam(const CodecHeader& h, size_t i, int lo, int hi) {
  if (i >= h.params.size()) return std::nullopt;
  const double v = h.params[i];
  if (!(v >= lo && v <= hi) || v != std::floor(v)) return std::nullopt;
  return static_cast<int>(v);
}

// The first row of inverseBlock(coeffs, t) alone, for an image of one row
// (or, transposed, its first column for an image of one column): every
// transform here is separable with the same basis down as across, so the
// row is the inverse along a row of the coefficients' rows weighed by
// their basis functions' first samples. add() weighs a coefficient in.
class FirstLine {
 public:
  FirstLine(int n, BlockTransform t);
  void clear() { z_ = cv::Mat::zeros(1, n_, t_ == BlockTransform::FFT ? CV_64FC2 : CV_64F); }
  // Coefficient (across, along) = re + i im: `across` indexes the rows of
  // the block for an image of one row, its columns for one of one column.
  void add(int across, int along, double re, double im) {
    double* z = z_.ptr<double>(0);
    if (t_ == BlockTransform::FFT) {
      z[2 * along] += w_[across] * re;
      z[2 * along + 1] += w_[across] * im;
    } else {
      z[along] += w_[across] * re;
    }
  }
  // A real transform's coefficient row `across` (of an image of one row),
  // or the coefficients across of position `along` (of one column), whole.
  void addRow(int across, const double* c) {
    double* z = z_.ptr<double>(0);
    const double w = w_[across];
    for (int v = 0; v < n_; ++v) z[v] += w * c[v];
  }
  void addAcross(int along, const double* c) {
    double sum = 0;
    for (int v = 0; v < n_; ++v) sum += w_[v] * c[v];
    z_.ptr<double>(0)[along] += sum;
  }
  cv::Mat inverse() const;

 private:
  int n_;
  BlockTransform t_;
  std::vector<double> w_;
  cv::Mat h_, z_;
};

// The coefficients forwardBlock gives of an n x n block whose rows are all
// `line` (1 x n, CV_64F): every row of them 0 but the first, which this
// returns (CV_64F, or CV_64FC2 for the FFT), the transform along the line
// scaled by the weight of the constant basis function down the block. For
// a block of an image of one column, transposed, it is the first column.
cv::Mat lineForward(const cv::Mat& line, BlockTransform t);

// ---- what transform coding and XVQ share (transform_planes.cpp) ---------------

// out = M * (in - offset) per pixel; inverse: in = M^-1 * out + offset.
struct ColourTransform {
  cv::Matx33d m = cv::Matx33d::eye();
  cv::Vec3d offset{0, 0, 0};
};

// The colour transform of `space` (0 none, 1 the principal components of
// three bands, 2 JPEG's YCbCr) for the bands' samples.
ColourTransform colourTransform(const std::vector<cv::Mat>& bands, int space);
// The colour transform as the decoder sees it (single precision).
ColourTransform rounded(const ColourTransform& t);
// 12 f32: the matrix row by row, then the offsets; getColour refuses a
// matrix that has no inverse.
void putColour(Bytes& out, const ColourTransform& t);
bool getColour(std::span<const uint8_t> in, size_t& at, ColourTransform& t);

// `levels` levels of the 2-D transform of a CV_64F plane (a tile, say),
// in place: per level the rows then the columns of its top left
// (rows >> level) x (cols >> level), the inverse the columns then the rows;
// both sides are multiples of 2^levels. Columns are worked a strip at a
// time; rows and strips apart from one another (inside a tile's own
// parallel loop, in turn).
void dwt2(cv::Mat& plane, int levels, int wavelet, bool inverse);
// `levels` levels of the same 1-D transform along every row of a CV_64F
// plane alone, in place: per level the first (cols >> level) samples of
// each row, as dwt2 transforms its rows; cols a multiple of 2^levels.
void dwt1Rows(cv::Mat& plane, int levels, int wavelet, bool inverse);
// What the inverse of `levels` levels of a B x B tile works in for its
// first `count` lines (rows, or columns): per level the lines it makes, and
// every line it reads or makes, ascending.
struct WaveletLines {
  std::vector<std::vector<int>> made;
  std::vector<int> kept;
};
WaveletLines waveletLines(int B, int levels, int wavelet, int count);
// The inverse of `levels` levels of a B x B tile made for its first lines
// alone (those `plan` was made for): line[j] is row j of the tile, or its
// column j when `columns`, and need only be there for the lines the plan
// keeps. Each sample made is the one the whole inverse (dwt2) makes, with
// its sums in the same order.
void dwt2InverseLines(std::span<double* const> line, int B, int levels, int wavelet,
                      const WaveletLines& plan, bool columns);
// Row 0 of dwt2(tile, levels, wavelet, inverse) alone, for an image of one
// row (of one column, on the transposed tile), in the tile's first row; the
// tile is overwritten.
void dwt2FirstRow(cv::Mat& tile, int levels, int wavelet);

// Forward or inverse transform of every tile of a padded CV_64F band.
void transformTiles(cv::Mat& band, int kind, int wavelet, int B, bool inverse);

struct Planes {
  std::vector<cv::Mat> bands;  // working scale (padded, CV_64F, by toPlanes)
  std::vector<BandScale> scales;
  ColourTransform colour;
};
// An image's bands on the working scale, in the colour space `colourSpace`
// (CV_32F, the image's size).
Planes workPlanes(const Image& im, int colourSpace);
// A band of workPlanes padded to multiples of `step` (edge-replicated), CV_64F.
cv::Mat paddedPlane(const cv::Mat& band, int step);
// Every band of workPlanes padded at once.
Planes toPlanes(const Image& im, int colourSpace, int step);
// The image from its working-scale planes (CV_32F, continuous, the image's
// size): the colour transform undone, clipped to the scale, mapped back.
Image fromWorkPlanes(const CodecHeader& h, std::vector<cv::Mat>& work, const ColourTransform& colour,
                     const std::vector<BandScale>& scales);

// Largest decoded stream a payload may claim.
constexpr size_t kMaxStream = size_t(1) << 31;

}  // namespace qelt::lossy
