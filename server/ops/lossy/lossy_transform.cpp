// Transform coding (DCT or wavelet with a sub-band quantisation table and
// entropy coding) and vector quantisation of transform coefficients (XVQ).
//
// Both work on the working scale of every band (0..255), optionally turned
// into another colour space first: the principal components of the three
// bands (PCT) or JPEG's YCbCr. A tile of B x B coefficients (a DCT block, or a
// three-level wavelet tile) falls into ten sub-images: 0 the lowest band
// (B/8 x B/8), then per level from the coarsest the horizontal, vertical and
// diagonal details.
//
// Transform payload (header parameters: colour space, kind, wavelet, block
// size, coding, keep-DC, then the 30 quantisation steps used, then the band
// scales): 12 f32 of the colour transform (matrix row by row, then the
// offsets), u32 count and f32 values of unquantised sub-image-0
// coefficients (keep-DC), then the zigzag varints of the quantised
// coefficients, tile by tile, band after band, Huffman coded when coding is 2.
//
// XVQ payload (header parameters: xform, scheme, keep-DC, then the band
// scales): 12 f32 of the colour transform, the scalar part (u32 count, then
// f32 values with keep-DC, else the Huffman-coded zigzag varints of the values
// quantised with step 8), then per vector group: u32 codebook size, u32
// dimension, the code vectors as i16 in eighths, the indices bit-packed.
#include <sstream>

#include <opencv2/core/utility.hpp>

#include "server/io/ImageIO.h"
#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

using namespace lossy;

namespace {


// ---- colour -------------------------------------------------------------------

// out = M * (in - offset) per pixel; inverse: in = M^-1 * out + offset.
struct ColourTransform {
  cv::Matx33d m = cv::Matx33d::eye();
  cv::Vec3d offset{0, 0, 0};
};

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

// The colour transform as the decoder sees it (single precision).
ColourTransform rounded(const ColourTransform& t) {
  ColourTransform r;
  for (int i = 0; i < 9; ++i) r.m.val[i] = float(t.m.val[i]);
  for (int i = 0; i < 3; ++i) r.offset[i] = float(t.offset[i]);
  return r;
}

// ---- wavelets -----------------------------------------------------------------

std::vector<double> lowpass(int wavelet) {
  if (wavelet == 2) {
    const double s3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
    return {(1 + s3) / d, (3 + s3) / d, (3 - s3) / d, (1 - s3) / d};
  }
  return {1 / std::sqrt(2.0), 1 / std::sqrt(2.0)};
}

// One level of the periodic orthonormal wavelet transform of x[0..n) with
// stride, in place: approximations first, details after.
void dwt1(double* x, int n, int stride, const std::vector<double>& h, bool inverse,
          std::vector<double>& tmp) {
  const int L = int(h.size()), half = n / 2;
  tmp.assign(n, 0.0);
  if (!inverse) {
    for (int i = 0; i < half; ++i) {
      double a = 0, d = 0;
      for (int k = 0; k < L; ++k) {
        const double v = x[((2 * i + k) % n) * stride];
        a += h[k] * v;
        d += ((k & 1) ? -1 : 1) * h[L - 1 - k] * v;
      }
      tmp[i] = a;
      tmp[half + i] = d;
    }
  } else {
    for (int i = 0; i < half; ++i) {
      const double a = x[i * stride], d = x[(half + i) * stride];
      for (int k = 0; k < L; ++k) tmp[(2 * i + k) % n] += h[k] * a + ((k & 1) ? -1 : 1) * h[L - 1 - k] * d;
    }
  }
  for (int i = 0; i < n; ++i) x[i * stride] = tmp[i];
}

// `levels` levels of the 2-D transform of a square CV_64F tile, in place.
void dwt2(cv::Mat& tile, int levels, int wavelet, bool inverse) {
  const std::vector<double> h = lowpass(wavelet);
  std::vector<double> tmp;
  const int stride = int(tile.step1());
  double* base = tile.ptr<double>(0);
  for (int l = 0; l < levels; ++l) {
    const int n = inverse ? (tile.rows >> (levels - 1 - l)) : (tile.rows >> l);
    if (!inverse) {
      for (int r = 0; r < n; ++r) dwt1(base + r * stride, n, 1, h, false, tmp);
      for (int c = 0; c < n; ++c) dwt1(base + c, n, stride, h, false, tmp);
    } else {
      for (int c = 0; c < n; ++c) dwt1(base + c, n, stride, h, true, tmp);
      for (int r = 0; r < n; ++r) dwt1(base + r * stride, n, 1, h, true, tmp);
    }
  }
}

// Row 0 of dwt2(tile, levels, wavelet, inverse) alone, for an image of one
// row (of one column, on the transposed tile), in the tile's first row: the
// rows it depends on are worked out level by level, each with the sums the
// whole inverse makes, in its order. The tile is overwritten.
void dwt2FirstRow(cv::Mat& tile, int levels, int wavelet) {
  const std::vector<double> h = lowpass(wavelet);
  const int L = int(h.size()), B = tile.rows;
  // The terms (i, k) of output row r of the inverse of n rows: the
  // approximation i and detail half + i with filter tap k, in the order
  // dwt1 adds them.
  auto terms = [&](int r, int n) {
    std::vector<std::pair<int, int>> t;
    for (int k = 0; k < L; ++k) {
      const int m = ((r - k) % n + n) % n;
      if (m % 2 == 0) t.emplace_back(m / 2, k);
    }
    std::sort(t.begin(), t.end());
    return t;
  };
  // The rows of each level's output wanted, from the last level down.
  std::vector<std::vector<int>> need(levels);
  std::vector<int> want = {0};
  for (int l = levels - 1; l >= 0; --l) {
    need[l] = want;
    const int n = B >> (levels - 1 - l);
    std::vector<int> next;
    for (int r : want)
      for (const auto& [i, k] : terms(r, n)) next.push_back(i);
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    want = next;
  }
  std::vector<double> tmp;
  for (int l = 0; l < levels; ++l) {
    const int n = B >> (levels - 1 - l), half = n / 2;
    std::vector<std::vector<double>> rows;
    for (int r : need[l]) {
      std::vector<double> out(n, 0.0);
      for (const auto& [i, k] : terms(r, n)) {
        const double* a = tile.ptr<double>(i);
        const double* d = tile.ptr<double>(half + i);
        const double ha = h[k], hd = ((k & 1) ? -1 : 1) * h[L - 1 - k];
        for (int c = 0; c < n; ++c) out[c] += ha * a[c] + hd * d[c];
      }
      dwt1(out.data(), n, 1, h, true, tmp);
      rows.push_back(std::move(out));
    }
    for (size_t j = 0; j < rows.size(); ++j)
      std::copy(rows[j].begin(), rows[j].end(), tile.ptr<double>(need[l][j]));
  }
}

// Sub-image 0..9 of coefficient (u, v) of a B x B tile (B a multiple of 8).
int subImage(int u, int v, int B) {
  for (int L = 3; L >= 1; --L) {
    const int b = B >> L;
    if (u < 2 * b && v < 2 * b) {
      if (u < b && v < b) return 0;  // only reached for L == 3
      const int orient = (u < b) ? 0 : (v < b) ? 1 : 2;
      return 1 + 3 * (3 - L) + orient;
    }
  }
  return 9;
}

// JPEG's example tables (luminance, chrominance), row by row.
constexpr int kJpegLum[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                              14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                              18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kJpegChrom[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Forward or inverse transform of every tile of a padded CV_64F band.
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

struct Planes {
  std::vector<cv::Mat> bands;  // working scale, padded, CV_64F
  std::vector<BandScale> scales;
  ColourTransform colour;
};

Planes toPlanes(const Image& im, int colourSpace, int step) {
  Planes p;
  std::vector<cv::Mat> work;
  for (int b = 0; b < im.nbands(); ++b) {
    BandScale s;
    work.push_back(workingBand(im, b, s));
    p.scales.push_back(s);
  }
  p.colour = rounded(colourTransform(work, colourSpace));
  applyColour(work, p.colour.m, p.colour.offset, {0, 0, 0});
  for (cv::Mat& w : work) {
    cv::Mat d;
    padTo(w, step, step).convertTo(d, CV_64F);
    p.bands.push_back(d);
  }
  return p;
}

// The image from its working-scale planes (CV_32F, continuous, the image's
// size): the colour transform undone, clipped to the scale, mapped back.
Image fromWorkPlanes(const CodecHeader& h, std::vector<cv::Mat>& work, const ColourTransform& colour,
                     const std::vector<BandScale>& scales) {
  applyColour(work, colour.m.inv(), {0, 0, 0}, colour.offset);
  Image out = imageForHeader(h);
  for (int b = 0; b < h.bands; ++b) {
    cv::min(cv::max(work[b], 0.0), 255.0, work[b]);
    out.bands.set(b, fromWorking(work[b], scales[b], h.dataType));
  }
  return out;
}

Image fromPlanes(const CodecHeader& h, std::vector<cv::Mat>& bands, const ColourTransform& colour,
                 const std::vector<BandScale>& scales) {
  std::vector<cv::Mat> work;
  for (cv::Mat& b : bands) {
    cv::Mat f;
    b(cv::Rect(0, 0, h.cols, h.rows)).convertTo(f, CV_32F);
    work.push_back(f.isContinuous() ? f : f.clone());
  }
  return fromWorkPlanes(h, work, colour, scales);
}

// What a transform header asks for: its parameters, and the coefficients of
// the padded bands; nullopt for parameters the encoder does not write.
struct TransformLayout {
  int space = 0, kind = 1, wavelet = 1, B = 8, coding = 2;
  bool keepDC = false, jpeg = false;
  std::array<double, 30> steps{};
  uint64_t total = 0;
};

std::optional<TransformLayout> transformLayout(const CodecHeader& h) {
  auto space = intParam(h, 0, 0, 2), kind = intParam(h, 1, 1, 2), wav = intParam(h, 2, 0, 2),
       B = intParam(h, 3, 8, 512), coding = intParam(h, 4, 1, 2), keep = intParam(h, 5, 0, 1),
       jpeg = intParam(h, 6, 0, 1);
  if (!space || !kind || !wav || !B || !coding || !keep || !jpeg || !powerOfTwo(*B))
    return std::nullopt;
  if (*kind == 2 && *wav == 0) return std::nullopt;
  if (h.params.size() < 7 + 30) return std::nullopt;
  TransformLayout l{*space, *kind, *wav, *B, *coding, *keep != 0, *jpeg != 0};
  for (int i = 0; i < 30; ++i) {
    l.steps[i] = h.params[7 + i];
    if (!(l.steps[i] > 0 && l.steps[i] <= 65535)) return std::nullopt;
  }
  l.total = blockCount(h, *B) * uint64_t(*B) * *B;
  return l;
}

// The colour transform, then the count of unquantised coefficients.
constexpr size_t kColourBytes = 48;

// The columns of the tiles a transform decoder takes at a time (at least a
// tile, about 8 MB of coefficients).
int tileChunkCols(int n, int cols) {
  return std::min(cols, std::max(n, int((size_t(1) << 20) / (size_t(n) * n)) * n));
}

// The least memory the encoder works in for `coefficients` (those of the
// padded bands): the bands in double and a symbol byte at least of each.
uint64_t coefficientMemory(uint64_t coefficients) { return coefficients * 9; }

// The memory the encoder works in for an image of rows x cols x bands in
// tiles of B: the bands in the working scale (float), one padded band in
// float while it is made, and its coefficients.
uint64_t transformEncodingMemory(int rows, int cols, int bands, int B) {
  const uint64_t padded = uint64_t((rows + B - 1) / B) * B * (uint64_t((cols + B - 1) / B) * B);
  return uint64_t(rows) * cols * bands * 4 + padded * 4 + coefficientMemory(padded * bands);
}

}  // namespace

std::optional<std::array<double, 30>> parseSubbandTable(const std::string& text) {
  std::istringstream in(text);
  std::array<double, 30> t{};
  std::string word;
  size_t n = 0;
  while (in >> word) {
    if (n == t.size()) return std::nullopt;
    size_t used = 0;
    double v = 0;
    try {
      v = std::stod(word, &used);
    } catch (...) {
      return std::nullopt;
    }
    if (used != word.size() || !std::isfinite(v) || v <= 0 || v > 65535) return std::nullopt;
    t[n++] = v;
  }
  if (n != t.size()) return std::nullopt;
  return t;
}

// ---- transform coding ---------------------------------------------------------

Bytes transformCompress(const Image& im, const TransformCodingParams& p) {
  requireCodable(im);
  require(p.colorSpace >= 0 && p.colorSpace <= 2, "colour space");
  require(p.kind == 1 || p.kind == 2, "transform");
  require(p.kind == 1 || p.wavelet == 1 || p.wavelet == 2, "wavelet");
  require(powerOfTwo(p.blockSize) && p.blockSize >= 8 && p.blockSize <= 512, "block size");
  const int B = p.blockSize;
  if (std::optional<std::string> no = encodingMemoryRefusal(
          "transform", transformEncodingMemory(im.rows(), im.cols(), im.nbands(), B), im.cols(),
          im.rows(), im.nbands()))
    throw BadInput(*no);
  const bool jpeg = p.jpegTable && p.kind == 1 && B == 8;
  Planes planes = toPlanes(im, p.colorSpace, B);
  const bool perBandRows = planes.bands.size() == 3 && p.colorSpace != 0;
  // The step of every coefficient position, per band row.
  std::array<double, 30> steps{};
  for (int i = 0; i < 30; ++i) steps[i] = p.useTable ? p.table[i] : 1.0;
  Bytes symbols, dcs;
  uint32_t dcCount = 0;
  for (size_t b = 0; b < planes.bands.size(); ++b) {
    cv::Mat& band = planes.bands[b];
    transformTiles(band, p.kind, p.wavelet, B, false);
    const int row = perBandRows ? int(b) : 0;
    cv::Mat stepOf(B, B, CV_64F);
    for (int u = 0; u < B; ++u)
      for (int v = 0; v < B; ++v)
        stepOf.at<double>(u, v) = jpeg ? (row == 0 ? kJpegLum : kJpegChrom)[u * 8 + v]
                                       : steps[10 * row + subImage(u, v, B)];
    for (int y = 0; y < band.rows; y += B)
      for (int x = 0; x < band.cols; x += B)
        for (int u = 0; u < B; ++u) {
          const double* c = band.ptr<double>(y + u) + x;
          for (int v = 0; v < B; ++v) {
            if (p.keepDC && subImage(u, v, B) == 0) {
              putF32(dcs, float(c[v]));
              ++dcCount;
              continue;
            }
            putVarint(symbols, zigzag(std::llround(c[v] / stepOf.at<double>(u, v))));
          }
        }
  }
  Bytes payload;
  putColour(payload, planes.colour);
  putU32(payload, dcCount);
  payload.insert(payload.end(), dcs.begin(), dcs.end());
  if (p.coding == 2) {
    Bytes coded = huffmanEncode(symbols);
    payload.insert(payload.end(), coded.begin(), coded.end());
  } else {
    payload.insert(payload.end(), symbols.begin(), symbols.end());
  }
  std::vector<double> params = {double(p.colorSpace), double(p.kind), double(p.wavelet), double(B),
                                double(p.coding == 2 ? 2 : 1), p.keepDC ? 1.0 : 0.0,
                                jpeg ? 1.0 : 0.0};
  for (double s : steps) params.push_back(s);
  return packCodecFile(scaledHeader(im, IF_TRCM, params, planes.scales), payload);
}

namespace {

// The varints of the quantised coefficients, from the plain symbol bytes or
// from a Huffman stream decoded a piece at a time (its symbols are never
// all held).
class Symbols {
 public:
  bool open(std::span<const uint8_t> stream, bool huffman, uint64_t maxSymbols) {
    huffman_ = huffman;
    if (!huffman) {
      in_ = stream;
      return true;
    }
    if (!reader_.open(stream, maxSymbols)) return false;
    buffer_.resize(size_t(1) << 16);
    in_ = {};
    return true;
  }
  uint64_t count() const { return huffman_ ? reader_.count() : in_.size(); }
  bool varint(uint64_t& z) {
    if (in_.size() - at_ < 10 && huffman_ && reader_.left() > 0 && !refill()) return false;
    // Most quantised coefficients take one byte.
    if (at_ < in_.size() && in_[at_] < 0x80) {
      z = in_[at_++];
      return true;
    }
    return getVarint(in_, at_, z);
  }
  // Every symbol read, and the stream ended as the encoder ends it.
  bool finished() { return at_ == in_.size() && (!huffman_ || reader_.finish()); }

 private:
  bool refill() {
    const size_t rest = in_.size() - at_;
    if (rest) std::memmove(buffer_.data(), in_.data() + at_, rest);
    const int64_t got = reader_.read(buffer_.data() + rest, buffer_.size() - rest);
    if (got < 0) return false;
    in_ = std::span<const uint8_t>(buffer_.data(), rest + size_t(got));
    at_ = 0;
    return true;
  }
  bool huffman_ = false;
  HuffmanReader reader_;
  Bytes buffer_;
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

}  // namespace

std::optional<Image> transformDecompress(std::span<const uint8_t> file) {
  // unpackCodecFile has checked the payload's counts and its stream's head
  // against the layout (transformPayloadHeadFits).
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_TRCM, payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  const std::optional<TransformLayout> l = transformLayout(*h);
  auto scales = headerScales(*h, 7 + 30);
  if (!l || !scales) return std::nullopt;
  if (std::optional<std::string> no = transformDecodingRefusal(*h)) throw BadInput(*no);
  const int n = l->B;
  const int rows = (h->rows + n - 1) / n * n, cols = (h->cols + n - 1) / n * n;
  const std::span<const uint8_t> p(payload);
  size_t at = 0;
  ColourTransform colour;
  if (!getColour(p, at, colour)) return std::nullopt;
  uint32_t dcCount = 0;
  if (!getU32(p, at, dcCount) || size_t(dcCount) * 4 > p.size() - at) return std::nullopt;
  size_t dcAt = at;
  at += size_t(dcCount) * 4;
  const size_t total = l->total;
  const int chunkCols = tileChunkCols(n, cols);
  requireWorkingMemory(*h, transformDecodingMemory(*h, p.size()));
  Symbols symbols;
  if (!symbols.open(p.subspan(at), l->coding == 2, total * 10 + 16)) return std::nullopt;
  // Each coefficient not sent as a float takes at least a symbol byte: the
  // symbols must cover the image the header claims before it is made.
  if (dcCount > total || symbols.count() < total - dcCount) return std::nullopt;
  const bool perBandRows = h->bands == 3 && l->space != 0;
  // An image of one row (column) needs the first row (column) of each
  // tile's inverse alone.
  const bool oneRow = h->rows == 1, oneColumn = !oneRow && h->cols == 1;
  std::optional<FirstLine> line;
  if (l->kind == 1 && (oneRow || oneColumn)) line.emplace(n, BlockTransform::DCT);
  std::vector<cv::Mat> work;
  // The quantisation step of every position of a tile, per band row, and
  // the sub-image 0 (sent unquantised with keep-DC) in its top left corner.
  std::vector<double> stepOf(size_t(n) * n);
  const int lowest = l->keepDC ? n / 8 : 0;
  cv::Mat chunk(n, chunkCols, CV_64F);  // the tiles at hand
  for (int b = 0; b < h->bands; ++b) {
    cv::Mat w(h->rows, h->cols, CV_32F);
    const int row = perBandRows ? b : 0;
    for (int u = 0; u < n; ++u)
      for (int v = 0; v < n; ++v)
        stepOf[size_t(u) * n + v] = l->jpeg ? (row == 0 ? kJpegLum : kJpegChrom)[u * 8 + v]
                                            : l->steps[10 * row + subImage(u, v, n)];
    for (int y = 0; y < rows; y += n)
      for (int x0 = 0; x0 < cols; x0 += chunkCols) {
        const int width = std::min(chunkCols, cols - x0);
        cv::Mat tiles = chunk.colRange(0, width);
        for (int x = 0; x < width; x += n)
          for (int u = 0; u < n; ++u) {
            double* c = tiles.ptr<double>(u) + x;
            const double* step = stepOf.data() + size_t(u) * n;
            int v = 0;
            if (u < lowest)
              for (; v < lowest; ++v) {
                float f;
                if (!getF32(p, dcAt, f)) return std::nullopt;
                c[v] = f;
              }
            for (; v < n; ++v) {
              uint64_t z;
              if (!symbols.varint(z)) return std::nullopt;
              c[v] = double(unzigzag(z)) * step[v];
            }
          }
        const cv::Rect inside(x0, y, std::min(width, h->cols - x0), std::min(n, h->rows - y));
        if (inside.width <= 0 || inside.height <= 0) continue;
        cv::Mat target = w(inside);
        if (!oneRow && !oneColumn) {
          transformTiles(tiles, l->kind, l->wavelet, n, true);
          tiles(cv::Rect(0, 0, inside.width, inside.height)).convertTo(target, CV_32F);
          continue;
        }
        // Of one column, the first column: the first row of the transposed
        // tile (the transforms are the same down as across).
        for (int x = 0; x < inside.width; x += n) {
          cv::Mat tile = tiles(cv::Rect(x, 0, n, n)), first;
          if (line) {
            line->clear();
            for (int u = 0; u < n; ++u) {
              if (oneRow) line->addRow(u, tile.ptr<double>(u));
              else line->addAcross(u, tile.ptr<double>(u));
            }
            first = line->inverse();
          } else {
            if (oneColumn) tile = cv::Mat(tile.t());
            dwt2FirstRow(tile, 3, l->wavelet);
            first = tile.row(0);
          }
          const int along = oneRow ? std::min(n, inside.width - x) : inside.height;
          cv::Mat part = first(cv::Rect(0, 0, along, 1)), into = target;
          if (oneColumn) part = cv::Mat(part.t());
          else into = target.colRange(x, x + along);
          part.convertTo(into, CV_32F);
        }
      }
    work.push_back(w);
  }
  if (!symbols.finished() || dcAt != at) return std::nullopt;
  return fromWorkPlanes(*h, work, colour, *scales);
}

uint64_t transformDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The tiles are decoded a few at a time, and only their part inside the
  // image is kept: the payload, a float plane of each band, the tiles at
  // hand (and their transform's own) and the result. The symbols are
  // decoded a piece at a time.
  const std::optional<TransformLayout> l = transformLayout(h);
  if (!l) return 0;
  const int cols = (h.cols + l->B - 1) / l->B * l->B;
  return bytes + uint64_t(h.rows) * h.cols * 4 * h.bands +
         uint64_t(l->B) * tileChunkCols(l->B, cols) * 8 * 2 + resultBytes(h);
}

std::optional<std::string> transformDecodingRefusal(const CodecHeader& h) {
  // The encoder refuses an image whose coefficients pass the memory limit
  // for images: a file of more is none it writes within that limit, and
  // would cost its decoder the work of all of them whatever the image (a
  // one-row image of N pixels in tiles of 512 codes 512 N).
  const std::optional<TransformLayout> l = transformLayout(h);
  if (!l) return std::nullopt;
  const uint64_t bytes = coefficientMemory(l->total);
  if (bytes <= io::maxImageBytes()) return std::nullopt;
  return "its transform compressed data code " + std::to_string(l->total) +
         " coefficients: their encoder needs at least " + std::to_string(bytes) +
         " bytes of working memory for a " + std::to_string(h.cols) + " x " + std::to_string(h.rows) +
         " image of " + std::to_string(h.bands) + (h.bands == 1 ? " band" : " bands") +
         ", more than the memory limit for images allows (QELT_MAX_IMAGE_BYTES)";
}

bool transformPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes) {
  // The colour transform, the unquantised coefficients (at most all), then
  // a symbol of every other coefficient: Huffman coded, or plain bytes.
  const std::optional<TransformLayout> l = transformLayout(h);
  if (!l || bytes < kColourBytes + 4) return false;
  if (head.size() < kColourBytes + 4) return true;
  const uint64_t dcCount = loadU32(head.data() + kColourBytes);
  if (dcCount > l->total || dcCount * 4 > bytes - kColourBytes - 4) return false;
  const uint64_t streamAt = kColourBytes + 4 + dcCount * 4, streamBytes = bytes - streamAt;
  if (l->coding != 2) return streamBytes >= l->total - dcCount;
  if (head.size() < streamAt) return true;
  return huffmanHeadFits(head.subspan(streamAt), streamBytes, l->total - dcCount, l->total * 10 + 16);
}

// ---- XVQ ----------------------------------------------------------------------

namespace {

constexpr double kScalarStep = 8.0;

// The coefficient positions of every vector of one group, flattened.
struct Group {
  int dim = 0;
  std::vector<int> offsets;  // per vector, dim offsets into a band's plane
};

// DCT: four groups per 8 x 8 block, its quadrants (the low one without DC).
// Wavelet (three levels over the whole plane): the details of level 3 and
// level 2 in 2 x 2 vectors, of level 1 in 4 x 4 vectors.
std::vector<Group> xvqGroups(int rows, int cols, bool dct, std::vector<int>& scalars) {
  std::vector<Group> groups;
  scalars.clear();
  if (dct) {
    groups.resize(4);
    for (int g = 0; g < 4; ++g) groups[g].dim = g == 0 ? 15 : 16;
    for (int y = 0; y < rows; y += 8)
      for (int x = 0; x < cols; x += 8) {
        scalars.push_back(y * cols + x);
        for (int g = 0; g < 4; ++g) {
          const int u0 = (g / 2) * 4, v0 = (g % 2) * 4;
          for (int u = 0; u < 4; ++u)
            for (int v = 0; v < 4; ++v) {
              if (g == 0 && u == 0 && v == 0) continue;
              groups[g].offsets.push_back((y + u0 + u) * cols + x + v0 + v);
            }
        }
      }
    return groups;
  }
  const int lr = rows >> 3, lc = cols >> 3;
  for (int u = 0; u < lr; ++u)
    for (int v = 0; v < lc; ++v) scalars.push_back(u * cols + v);
  for (int L = 3; L >= 1; --L) {
    Group g;
    const int side = L == 1 ? 4 : 2;
    g.dim = side * side;
    const int br = rows >> L, bc = cols >> L;
    for (int o = 0; o < 3; ++o) {
      const int r0 = o == 0 ? 0 : br, c0 = o == 1 ? 0 : bc;
      for (int y = 0; y + side <= br; y += side)
        for (int x = 0; x + side <= bc; x += side)
          for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) g.offsets.push_back((r0 + y + i) * cols + c0 + x + j);
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

void xvqTransform(std::vector<cv::Mat>& bands, bool dct, bool inverse) {
  for (cv::Mat& b : bands) {
    if (dct) transformTiles(b, 1, 1, 8, inverse);
    else {
      // Three levels over the whole (square-padded) plane.
      dwt2(b, 3, 2, inverse);
    }
  }
}

}  // namespace

Bytes xvqCompress(const Image& im, int xform, int scheme, bool keepDC) {
  requireCodable(im);
  require(xform >= 1 && xform <= 4, "transform");
  require(scheme >= 1 && scheme <= 8, "scheme");
  const bool pct = xform == 2 || xform == 4, dct = xform <= 2;
  require(!pct || im.nbands() == 3, "PCT needs three bands");
  const int k = 256 >> ((scheme - 1) / 2);
  // Wavelet planes are square so every level halves both sides.
  int step = 8;
  if (!dct) {
    int side = 8;
    while (side < std::max(im.rows(), im.cols())) side *= 2;
    step = side;
  }
  Planes planes = toPlanes(im, pct ? 1 : 0, 8);
  if (!dct)
    for (cv::Mat& b : planes.bands) {
      cv::Mat sq;
      cv::copyMakeBorder(b, sq, 0, step - b.rows, 0, step - b.cols, cv::BORDER_REPLICATE);
      b = sq;
    }
  xvqTransform(planes.bands, dct, false);
  const int rows = planes.bands[0].rows, cols = planes.bands[0].cols;
  std::vector<int> scalarAt;
  std::vector<Group> groups = xvqGroups(rows, cols, dct, scalarAt);
  Bytes payload;
  putColour(payload, planes.colour);
  // Scalars.
  putU32(payload, uint32_t(scalarAt.size() * planes.bands.size()));
  Bytes scal;
  for (const cv::Mat& b : planes.bands)
    for (int off : scalarAt) {
      const double v = b.ptr<double>(0)[off];
      if (keepDC) putF32(payload, float(v));
      else putVarint(scal, zigzag(std::llround(v / kScalarStep)));
    }
  if (!keepDC) {
    Bytes coded = huffmanEncode(scal);
    putU32(payload, uint32_t(coded.size()));
    payload.insert(payload.end(), coded.begin(), coded.end());
  }
  for (const Group& g : groups) {
    const int per = int(g.offsets.size()) / g.dim;
    cv::Mat samples(per * int(planes.bands.size()), g.dim, CV_32F);
    for (size_t b = 0; b < planes.bands.size(); ++b) {
      const double* plane = planes.bands[b].ptr<double>(0);
      for (int i = 0; i < per; ++i) {
        float* s = samples.ptr<float>(int(b) * per + i);
        for (int j = 0; j < g.dim; ++j) s[j] = float(plane[g.offsets[size_t(i) * g.dim + j]]);
      }
    }
    cv::Mat cb = trainCodebook(samples, k, 0.005);
    // Stored in eighths as i16; code with what the decoder will see.
    cv::Mat q;
    cb.convertTo(q, CV_16S, 8.0);
    q.convertTo(cb, CV_32F, 1.0 / 8.0);
    const std::vector<int> idx = nearestCodes(samples, cb);
    putU32(payload, uint32_t(cb.rows));
    putU32(payload, uint32_t(g.dim));
    for (int i = 0; i < q.rows; ++i)
      for (int j = 0; j < q.cols; ++j) {
        putU16(payload, uint16_t(q.at<int16_t>(i, j)));
      }
    int bits = 1;
    while ((1 << bits) < cb.rows) ++bits;
    BitWriter w(payload);
    for (int i : idx) w.put(uint32_t(i), bits);
    w.flush();
  }
  return packCodecFile(
      scaledHeader(im, IF_XVQ, {double(xform), double(scheme), keepDC ? 1.0 : 0.0}, planes.scales),
      payload);
}

std::optional<Image> xvqDecompress(std::span<const uint8_t> file) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_XVQ, payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  auto xform = intParam(*h, 0, 1, 4), scheme = intParam(*h, 1, 1, 8), keep = intParam(*h, 2, 0, 1);
  auto scales = headerScales(*h, 3);
  if (!xform || !scheme || !keep || !scales) return std::nullopt;
  const bool pct = *xform == 2 || *xform == 4, dct = *xform <= 2;
  if (pct && h->bands != 3) return std::nullopt;
  int rows = (h->rows + 7) / 8 * 8, cols = (h->cols + 7) / 8 * 8;
  if (!dct) {
    int side = 8;
    while (side < std::max(h->rows, h->cols)) side *= 2;
    rows = cols = side;
  }
  // The payload must hold an index bit for every vector of the finest
  // details (3/64 of a plane's coefficients, 1/16 for the DCT), and the
  // working memory must fit the limit, before the padded planes (a square
  // for the wavelet) and their vector tables are made: the planes, the
  // vectors' offsets into a plane (an int per coefficient at most), the
  // cropped float planes and the result.
  const uint64_t planeElems = uint64_t(rows) * cols * h->bands;
  if (planeElems / 32 > uint64_t(payload.size()) * 8) return std::nullopt;
  requireWorkingMemory(*h, xvqDecodingMemory(*h, payload.size()));
  const std::span<const uint8_t> p(payload);
  size_t at = 0;
  ColourTransform colour;
  if (!getColour(p, at, colour)) return std::nullopt;
  std::vector<int> scalarAt;
  std::vector<Group> groups = xvqGroups(rows, cols, dct, scalarAt);
  std::vector<cv::Mat> bands;
  for (int b = 0; b < h->bands; ++b) bands.emplace_back(rows, cols, CV_64F, cv::Scalar(0));
  uint32_t count = 0;
  if (!getU32(p, at, count) || count != scalarAt.size() * bands.size()) return std::nullopt;
  if (*keep) {
    for (cv::Mat& b : bands)
      for (int off : scalarAt) {
        float f;
        if (!getF32(p, at, f)) return std::nullopt;
        b.ptr<double>(0)[off] = f;
      }
  } else {
    uint32_t len = 0;
    if (!getU32(p, at, len) || len > p.size() - at) return std::nullopt;
    auto scal = huffmanDecode(p.subspan(at, len), size_t(count) * 10 + 16);
    at += len;
    if (!scal) return std::nullopt;
    size_t s = 0;
    for (cv::Mat& b : bands)
      for (int off : scalarAt) {
        uint64_t z;
        if (!getVarint(*scal, s, z)) return std::nullopt;
        b.ptr<double>(0)[off] = double(unzigzag(z)) * kScalarStep;
      }
    if (s != scal->size()) return std::nullopt;
  }
  for (const Group& g : groups) {
    uint32_t k = 0, dim = 0;
    if (!getU32(p, at, k) || !getU32(p, at, dim) || int(dim) != g.dim || k < 1 || k > 256)
      return std::nullopt;
    if (size_t(k) * dim * 2 > p.size() - at) return std::nullopt;
    cv::Mat cb(int(k), int(dim), CV_32F);
    for (uint32_t i = 0; i < k; ++i)
      for (uint32_t j = 0; j < dim; ++j) {
        const int16_t v = int16_t(loadU16(p.data() + at));
        at += 2;
        cb.at<float>(int(i), int(j)) = v / 8.0f;
      }
    int bits = 1;
    while ((1u << bits) < k) ++bits;
    const int per = int(g.offsets.size()) / g.dim;
    const size_t need = (size_t(per) * bands.size() * bits + 7) / 8;
    if (need > p.size() - at) return std::nullopt;
    BitReader rd(p.data() + at, need);
    for (cv::Mat& b : bands) {
      double* plane = b.ptr<double>(0);
      for (int i = 0; i < per; ++i) {
        uint32_t v;
        if (!rd.get(bits, v) || v >= k) return std::nullopt;
        const float* c = cb.ptr<float>(int(v));
        for (int j = 0; j < g.dim; ++j) plane[g.offsets[size_t(i) * g.dim + j]] = c[j];
      }
    }
    at += need;
  }
  if (at != p.size()) return std::nullopt;
  xvqTransform(bands, dct, true);
  return fromPlanes(*h, bands, colour, *scales);
}

// ---- result types -------------------------------------------------------------

Image toFileType(Image im, int fileType, int remapType) {
  const int32_t target = fileType == 1 ? FLOAT : fileType == 2 ? BYTE : fileType == 3 ? SHORT : -1;
  if (target < 0 || im.dataFormat != REAL) return im;
  for (cv::Mat& b : im.bands) {
    cv::Mat d;
    b.convertTo(d, CV_64F);
    if (remapType == 2 && target != FLOAT) {
      double lo, hi;
      cv::minMaxLoc(d, &lo, &hi);
      const double top = target == BYTE ? 255.0 : 32767.0;
      cv::Mat shifted = d - lo + 1.0;
      cv::log(shifted, shifted);
      d = shifted * (top / std::max(std::log(hi - lo + 1.0), 1e-12));
    }
    b = convertBand(d, target);
  }
  im.dataType = target;
  return im;
}

// ---- payload limits -----------------------------------------------------------

std::optional<uint64_t> transformPayloadLimit(const CodecHeader& h) {
  // The colour transform, the unquantised coefficients (at most all), then a
  // varint of at most 10 bytes per coefficient, Huffman coded or not.
  const auto B = intParam(h, 3, 8, 512), coding = intParam(h, 4, 1, 2);
  if (!B || !coding) return std::nullopt;
  const uint64_t n = uint64_t(*B);
  const uint64_t total = blockCount(h, *B) * n * n;  // the padded bands' coefficients
  const uint64_t symbols = *coding == 2 ? huffmanMaxBytes(total * 10 + 16) : total * 10;
  return 48 + 4 + 4 * total + symbols;
}

uint64_t xvqDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The payload, the padded planes (a square for the wavelet), the
  // vectors' offsets into a plane (an int per coefficient at most) and the
  // scalars', the cropped float planes and the result.
  const auto xform = intParam(h, 0, 1, 4);
  if (!xform) return 0;
  uint64_t rows = (uint64_t(h.rows) + 7) / 8 * 8, cols = (uint64_t(h.cols) + 7) / 8 * 8;
  if (*xform > 2) {
    uint64_t side = 8;
    while (side < uint64_t(std::max(h.rows, h.cols))) side *= 2;
    rows = cols = side;
  }
  return bytes + rows * cols * h.bands * sizeof(double) + rows * cols * sizeof(int) * 2 +
         uint64_t(h.rows) * h.cols * h.bands * 4 + resultBytes(h);
}

std::optional<uint64_t> xvqPayloadLimit(const CodecHeader& h) {
  // The colour transform; the scalars (one per 64 coefficients), as floats
  // or as Huffman-coded varints; per vector group (at most 16) its codebook
  // of at most 256 vectors of at most 16 i16 values; the indices, at most 8
  // bits per vector of at least 4 coefficients.
  const auto xform = intParam(h, 0, 1, 4), keep = intParam(h, 2, 0, 1);
  if (!xform || !keep) return std::nullopt;
  uint64_t rows = (uint64_t(h.rows) + 7) / 8 * 8, cols = (uint64_t(h.cols) + 7) / 8 * 8;
  if (*xform > 2) {
    uint64_t side = 8;
    while (side < uint64_t(std::max(h.rows, h.cols))) side *= 2;
    rows = cols = side;
  }
  const uint64_t planeElems = rows * cols * h.bands, count = planeElems / 64;
  const uint64_t scalars = *keep ? 4 * count : 4 + huffmanMaxBytes(count * 10 + 16);
  return 48 + 4 + scalars + 16 * (8 + 256 * 16 * 2) + planeElems / 4 + 16;
}

}  // namespace qelt
