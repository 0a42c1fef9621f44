// Block transforms and zonal coding.
//
// Zonal payload (header parameters: block size, transform, zone shape, ratio,
// keep-DC flag, then the band scales): u32 count of DC values, that many f32
// DC values (only with keep-DC), then the Huffman-coded zigzag varints of the
// quantised coefficients inside the zone, block by block in raster order,
// band after band. FFT blocks store each conjugate pair once (real part, and
// the imaginary part unless the coefficient is its own conjugate).
#include <map>
#include <mutex>

#include "server/ops/lossy/lossy.h"
#include "server/Walsh.h"
#include "server/ops/lossy/lossy_support.h"
#include "server/ops/transforms/transforms.h"

namespace qelt {

using namespace lossy;

namespace {

constexpr double kZonalStep = 4.0;

// Orthonormal Hadamard matrix (natural order) or Walsh matrix (rows in
// sequency order) of side n, CV_64F; cached. A block goes through the fast
// transform (walshHadamardBlocks); the matrix serves the first line of a
// block alone, a product of n x n where the fast 2-D transform would cost
// n x n x log2(n) twice.
const cv::Mat& walshMatrix(int n, bool sequency) {
  static std::mutex mu;
  static std::map<std::pair<int, bool>, cv::Mat> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find({n, sequency});
  if (it != cache.end()) return it->second;
  cv::Mat h(n, n, CV_64F);
  const double s = 1.0 / std::sqrt(double(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h.at<double>(i, j) = (__builtin_popcount(unsigned(i & j)) & 1) ? -s : s;
  if (sequency) {
    std::vector<std::pair<int, int>> order;  // sign changes, row
    for (int i = 0; i < n; ++i) {
      int changes = 0;
      for (int j = 1; j < n; ++j) changes += (h.at<double>(i, j) > 0) != (h.at<double>(i, j - 1) > 0);
      order.push_back({changes, i});
    }
    std::sort(order.begin(), order.end());
    cv::Mat w(n, n, CV_64F);
    for (int i = 0; i < n; ++i) h.row(order[i].second).copyTo(w.row(i));
    h = w;
  }
  return cache[{n, sequency}] = h;
}

}  // namespace

cv::Mat forwardBlock(const cv::Mat& block, BlockTransform t) {
  const int n = block.rows;
  cv::Mat out;
  switch (t) {
    case BlockTransform::DCT:
      cv::dct(block, out);
      return out;
    case BlockTransform::FFT:
      cv::dft(block, out, cv::DFT_COMPLEX_OUTPUT);
      return out * (1.0 / n);
    case BlockTransform::Walsh:
    case BlockTransform::Hadamard:
      return walshHadamardBlocks(block, n, t == BlockTransform::Hadamard);
  }
  throw BadInput("transform");
}

cv::Mat inverseBlock(const cv::Mat& coeffs, BlockTransform t) {
  const int n = coeffs.rows;
  cv::Mat out;
  switch (t) {
    case BlockTransform::DCT:
      cv::idct(coeffs, out);
      return out;
    case BlockTransform::FFT:
      cv::idft(coeffs, out, cv::DFT_REAL_OUTPUT);
      return out * (1.0 / n);
    case BlockTransform::Walsh:
    case BlockTransform::Hadamard:
      // Both matrices are symmetric (the sequency order reorders the rows
      // and the columns alike) and orthonormal: each is its own inverse.
      return walshHadamardBlocks(coeffs, n, t == BlockTransform::Hadamard);
  }
  throw BadInput("transform");
}

namespace {

}  // namespace

namespace lossy {

FirstLine::FirstLine(int n, BlockTransform t) : n_(n), t_(t), w_(n, 1.0) {
  // The FFT's basis functions all start at 1.
  const bool walsh = t == BlockTransform::Walsh || t == BlockTransform::Hadamard;
  if (walsh) h_ = walshMatrix(n, t == BlockTransform::Walsh);
  for (int u = 0; u < n; ++u) {
    if (t == BlockTransform::DCT)
      w_[u] = u == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n) * std::cos(M_PI * u / (2.0 * n));
    if (walsh) w_[u] = h_.at<double>(u, 0);
  }
}

cv::Mat lineForward(const cv::Mat& line, BlockTransform t) {
  const int n = line.cols;
  cv::Mat out;
  switch (t) {
    case BlockTransform::DCT:
      // The orthonormal DCT of a constant column is sqrt(n) at 0.
      cv::dct(line, out);
      return out * std::sqrt(double(n));
    case BlockTransform::FFT:
      // The DFT of a constant column is n at 0, and forwardBlock divides
      // by n: the line's own DFT, unscaled.
      cv::dft(line, out, cv::DFT_COMPLEX_OUTPUT);
      return out;
    case BlockTransform::Walsh:
    case BlockTransform::Hadamard: {
      // The orthonormal transform is the butterflies over sqrt(n), and a
      // constant column is sqrt(n) at 0: the butterflies unscaled, taken in
      // sequency order for Walsh.
      std::vector<double> p(line.ptr<double>(0), line.ptr<double>(0) + n);
      hadamardButterflies(p.data(), n);
      out.create(1, n, CV_64F);
      if (t == BlockTransform::Hadamard) {
        std::copy(p.begin(), p.end(), out.ptr<double>(0));
      } else {
        const std::vector<int> order = walshOrder(n);
        for (int s = 0; s < n; ++s) out.at<double>(0, s) = p[order[s]];
      }
      return out;
    }
  }
  throw BadInput("transform");
}

cv::Mat FirstLine::inverse() const {
  cv::Mat out;
  switch (t_) {
    case BlockTransform::DCT:
      cv::idct(z_, out);
      return out;
    case BlockTransform::FFT:
      cv::idft(z_, out, cv::DFT_REAL_OUTPUT);
      return out * (1.0 / n_);
    case BlockTransform::Walsh:
    case BlockTransform::Hadamard:
      return z_ * h_;
  }
  throw BadInput("transform");
}

}  // namespace lossy

cv::Mat zoneMask(int n, ZoneShape shape, double ratio, BlockTransform t) {
  require(ratio >= 1 && ratio <= double(n) * n, "compression ratio");
  std::vector<double> dist(size_t(n) * n);
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      const double a = t == BlockTransform::FFT ? std::min(u, n - u) : u;
      const double b = t == BlockTransform::FFT ? std::min(v, n - v) : v;
      double d = 0;
      switch (shape) {
        case ZoneShape::Triangle: d = a + b; break;
        case ZoneShape::Square: d = std::max(a, b); break;
        case ZoneShape::Circle: d = std::hypot(a, b); break;
      }
      dist[size_t(u) * n + v] = d;
    }
  std::vector<double> sorted = dist;
  const size_t keep = std::clamp<size_t>(size_t(std::lround(double(n) * n / ratio)), 1, sorted.size());
  std::nth_element(sorted.begin(), sorted.begin() + (keep - 1), sorted.end());
  const double limit = sorted[keep - 1];
  // The whole shape up to the limit, less its outermost ring when that ring
  // would overshoot the target by more than it undershoots without it.
  size_t with = 0, without = 0;
  for (double d : dist) with += d <= limit + 1e-9, without += d < limit - 1e-9;
  const bool dropRing = without > 0 && (with - keep) > (keep - without);
  cv::Mat mask(n, n, CV_8U);
  for (int i = 0; i < n * n; ++i)
    mask.data[i] = dropRing ? dist[i] < limit - 1e-9 : dist[i] <= limit + 1e-9;
  return mask;
}

namespace {

// Positions coded per block, in order, with the FFT's conjugate bookkeeping.
struct ZoneEntry {
  int u, v;
  int cu, cv;        // conjugate position (FFT)
  bool self = true;  // its own conjugate (only a real part)
};

std::vector<ZoneEntry> zoneEntries(const cv::Mat& mask, BlockTransform t) {
  const int n = mask.rows;
  std::vector<ZoneEntry> out;
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      if (!mask.at<uint8_t>(u, v)) continue;
      ZoneEntry e{u, v, u, v, true};
      if (t == BlockTransform::FFT) {
        e.cu = (n - u) % n;
        e.cv = (n - v) % n;
        const int self = u * n + v, conj = e.cu * n + e.cv;
        if (conj < self) continue;  // coded with its partner
        e.self = conj == self;
      }
      out.push_back(e);
    }
  return out;
}

// What a zonal header asks for: the block, transform and zone, the blocks
// of the padded bands, and the coded parts of a block (a symbol each, the
// DC none when it is kept as a float); nullopt for parameters the encoder
// does not write.
struct ZonalLayout {
  int n = 0;
  BlockTransform t = BlockTransform::DCT;
  bool keepDC = false;
  std::vector<ZoneEntry> zone;
  uint64_t blocks = 0, perBlock = 0;
};

std::optional<ZonalLayout> zonalLayout(const CodecHeader& h) {
  auto n = intParam(h, 0, 2, 256);
  auto tr = intParam(h, 1, 1, 4);
  auto sh = intParam(h, 2, 1, 3);
  auto keep = intParam(h, 4, 0, 1);
  if (!n || !tr || !sh || !keep) return std::nullopt;
  ZonalLayout l;
  l.n = *n;
  l.t = BlockTransform(*tr);
  l.keepDC = *keep != 0;
  if (l.t == BlockTransform::DCT ? *n % 2 != 0 : !powerOfTwo(*n)) return std::nullopt;
  const double ratio = h.params[3];
  if (!(ratio >= 1 && ratio <= double(*n) * *n)) return std::nullopt;
  l.zone = zoneEntries(zoneMask(*n, ZoneShape(*sh), ratio, l.t), l.t);
  l.blocks = blockCount(h, *n);
  for (const ZoneEntry& e : l.zone) l.perBlock += ((e.u == 0 && e.v == 0 && l.keepDC) ? 0 : 1) + (e.self ? 0 : 1);
  return l;
}

}  // namespace

Bytes zonalCompress(const Image& im, int n, BlockTransform t, ZoneShape shape, double ratio,
                    bool keepDC, int32_t method) {
  requireCodable(im);
  require(n >= 2 && n <= 256, "block size");
  require(int(t) >= 1 && int(t) <= 4 && int(shape) >= 1 && int(shape) <= 3, "transform or zone");
  require(t == BlockTransform::DCT ? n % 2 == 0 : powerOfTwo(n), "block size for the transform");
  require(std::isfinite(ratio), "compression ratio");
  const cv::Mat mask = zoneMask(n, shape, ratio, t);
  const std::vector<ZoneEntry> zone = zoneEntries(mask, t);
  // An image of one row (column) pads to blocks whose rows (columns) are
  // all that line: each block's coefficients are the transform of its line
  // in their first row (column), the others 0, so the band is worked as a
  // line padded to whole blocks and each block from its line alone.
  const bool oneRow = im.rows() == 1, oneColumn = !oneRow && im.cols() == 1;
  const bool line = oneRow || oneColumn;
  // A band in the working scale, padded to the blocks (or the line padded)
  // in float and in double, and a symbol byte at least of every
  // coefficient kept.
  const uint64_t padded =
      line ? uint64_t((std::max(im.rows(), im.cols()) + n - 1) / n) * n
           : uint64_t((im.rows() + n - 1) / n) * n * (uint64_t((im.cols() + n - 1) / n) * n);
  const uint64_t blocks = padded / (line ? uint64_t(n) : uint64_t(n) * n) * im.nbands();
  if (std::optional<std::string> no = encodingMemoryRefusal(
          "zonal", uint64_t(im.rows()) * im.cols() * 4 + padded * 12 + blocks * zone.size(), im.cols(),
          im.rows(), im.nbands()))
    throw BadInput(*no);
  std::vector<BandScale> scales;
  Bytes symbols, dcs;
  uint32_t dcCount = 0;
  // The symbol bytes weighed above, taken at once: most coefficients are
  // small, a byte each.
  symbols.reserve(blocks * zone.size());
  // A block's coefficient (u, v): real part, and imaginary part (FFT).
  auto code = [&](auto coefficient) {
    for (const ZoneEntry& e : zone) {
      const bool dc = e.u == 0 && e.v == 0;
      const cv::Vec2d z = coefficient(e.u, e.v);
      if (dc && keepDC) {
        putF32(dcs, static_cast<float>(z[0]));
        ++dcCount;
      } else {
        putVarint(symbols, zigzag(std::llround(z[0] / kZonalStep)));
      }
      if (!e.self) putVarint(symbols, zigzag(std::llround(z[1] / kZonalStep)));
    }
  };
  const bool fft = t == BlockTransform::FFT;
  for (int b = 0; b < im.nbands(); ++b) {
    BandScale s;
    const cv::Mat working = workingBand(im, b, s);
    scales.push_back(s);
    cv::Mat band;
    if (line) {
      padTo(oneColumn ? cv::Mat(working.t()) : working, 1, n).convertTo(band, CV_64F);
      for (int x = 0; x < band.cols; x += n) {
        const cv::Mat c = lineForward(band(cv::Rect(x, 0, n, 1)), t);
        code([&](int u, int v) {
          const int across = oneRow ? u : v, along = oneRow ? v : u;
          if (across != 0) return cv::Vec2d(0, 0);
          return fft ? c.at<cv::Vec2d>(0, along) : cv::Vec2d(c.at<double>(0, along), 0);
        });
      }
      continue;
    }
    padTo(working, n, n).convertTo(band, CV_64F);
    for (int y = 0; y < band.rows; y += n)
      for (int x = 0; x < band.cols; x += n) {
        const cv::Mat c = forwardBlock(band(cv::Rect(x, y, n, n)), t);
        code([&](int u, int v) { return fft ? c.at<cv::Vec2d>(u, v) : cv::Vec2d(c.at<double>(u, v), 0); });
      }
  }
  Bytes payload;
  putU32(payload, dcCount);
  payload.insert(payload.end(), dcs.begin(), dcs.end());
  Bytes coded = huffmanEncode(symbols);
  payload.insert(payload.end(), coded.begin(), coded.end());
  return packCodecFile(
      scaledHeader(im, method, {double(n), double(int(t)), double(int(shape)), ratio, keepDC ? 1.0 : 0.0},
                   scales),
      payload);
}

std::optional<Image> zonalDecompress(std::span<const uint8_t> file, int32_t method) {
  // unpackCodecFile has checked the payload's DC count and its stream's
  // head against the layout (zonalPayloadHeadFits) and weighed what the
  // decoder holds (zonalDecodingMemory).
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, method, payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  const std::optional<ZonalLayout> layout = zonalLayout(*h);
  auto scales = headerScales(*h, 5);
  if (!layout || !scales) return std::nullopt;
  const int N = layout->n;
  const bool keep = layout->keepDC;
  const BlockTransform t = layout->t;
  const std::vector<ZoneEntry>& zone = layout->zone;
  const int pcol = (h->cols + N - 1) / N * N;
  const size_t blocks = layout->blocks, perBlock = layout->perBlock;

  const std::span<const uint8_t> p(payload);
  const uint32_t dcCount = loadU32(p.data());
  size_t dcAt = 4;
  const std::span<const uint8_t> stream = p.subspan(4 + size_t(dcCount) * 4);
  // The symbols are read as the blocks are decoded, a row of blocks at a
  // time into a strip of the image's width; of an image of one row
  // (column) only the first row (column) of each block is worked out.
  SymbolReader symbols;
  if (!symbols.open(stream, true, blocks * zone.size() * 2 * 10 + 16) || symbols.count() < blocks * perBlock)
    return std::nullopt;
  Image out = imageForHeader(*h);
  const bool oneRow = h->rows == 1, oneColumn = !oneRow && h->cols == 1;
  FirstLine line(N, t);
  cv::Mat strip(std::min(N, h->rows), h->cols, CV_32F);
  for (int b = 0; b < h->bands; ++b) {
    for (int y = 0; y < h->rows; y += N) {
      const int visible = std::min(N, h->rows - y);
      for (int x = 0; x < pcol; x += N) {
        cv::Mat c;
        if (oneRow || oneColumn) line.clear();
        else c = cv::Mat::zeros(N, N, t == BlockTransform::FFT ? CV_64FC2 : CV_64F);
        auto set = [&](int u, int v, double re, double im2) {
          if (oneRow) line.add(u, v, re, im2);
          else if (oneColumn) line.add(v, u, re, im2);
          else if (t == BlockTransform::FFT) c.at<cv::Vec2d>(u, v) = {re, im2};
          else c.at<double>(u, v) = re;
        };
        for (const ZoneEntry& e : zone) {
          const bool dc = e.u == 0 && e.v == 0;
          double re = 0, im2 = 0;
          uint64_t z;
          if (dc && keep) {
            float f;
            if (!getF32(p, dcAt, f)) return std::nullopt;
            re = f;
          } else {
            if (!symbols.varint(z)) return std::nullopt;
            re = double(unzigzag(z)) * kZonalStep;
          }
          if (!e.self) {
            if (!symbols.varint(z)) return std::nullopt;
            im2 = double(unzigzag(z)) * kZonalStep;
          }
          // An FFT coefficient and its conjugate; one that is its own
          // conjugate is set once, to the conjugate.
          if (t == BlockTransform::FFT && !e.self) set(e.u, e.v, re, im2);
          set(e.cu, e.cv, re, t == BlockTransform::FFT ? -im2 : im2);
        }
        const cv::Rect inside(x, 0, std::min(N, h->cols - x), visible);
        cv::Mat target = strip(inside);
        if (oneRow) {
          line.inverse()(cv::Rect(0, 0, inside.width, 1)).convertTo(target, CV_32F);
        } else if (oneColumn) {
          const cv::Mat column = line.inverse()(cv::Rect(0, 0, inside.height, 1)).t();
          column.convertTo(target, CV_32F);
        } else {
          inverseBlock(c, t)(cv::Rect(0, 0, inside.width, inside.height)).convertTo(target, CV_32F);
        }
      }
      // Clipped to the scale in place, then mapped into the image's rows.
      cv::Mat rows = strip.rowRange(0, visible);
      cv::max(rows, 0.0, rows);
      cv::min(rows, 255.0, rows);
      fromWorkingInto(rows, (*scales)[b], h->dataType, out.bands[b].rowRange(y, y + visible));
    }
  }
  if (!symbols.finished()) return std::nullopt;
  return out;
}

uint64_t zonalDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The payload, the result and a strip of a row of blocks across the
  // image in float; a block's coefficients and its inverse in double
  // (complex for the FFT) and the symbols' reader.
  const uint64_t n = uint64_t(intParam(h, 0, 2, 256).value_or(256));
  return bytes + imageBytesForHeader(h) + std::min<uint64_t>(n, h.rows) * h.cols * 4 +
         fromWorkingBytes(h.cols) + n * n * 16 * 3 + kSymbolReaderBytes;
}

bool zonalPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes) {
  // The DC values of every block (keep-DC) or none, then a stream of at
  // least a symbol, at most ten bytes, of every coded part of every block.
  const std::optional<ZonalLayout> l = zonalLayout(h);
  if (!l || bytes < 4) return false;
  if (head.size() < 4) return true;
  const uint64_t dcCount = loadU32(head.data());
  if (dcCount != (l->keepDC ? l->blocks : 0) || dcCount * 4 > bytes - 4) return false;
  const uint64_t streamAt = 4 + dcCount * 4;
  if (head.size() < streamAt) return true;
  return huffmanHeadFits(head.subspan(streamAt), bytes - streamAt, l->blocks * l->perBlock,
                         l->blocks * l->zone.size() * 2 * 10 + 16);
}

std::optional<uint64_t> zonalPayloadLimit(const CodecHeader& h) {
  // The DC count and values, then the zone's coefficients (at most the
  // whole block, real and imaginary parts) as varints of at most 10 bytes.
  const auto n = intParam(h, 0, 2, 256);
  if (!n) return std::nullopt;
  const uint64_t N = uint64_t(*n);
  const uint64_t blocks = blockCount(h, *n);
  return 4 + 4 * blocks + huffmanMaxBytes(blocks * N * N * 2 * 10 + 16);
}

}  // namespace qelt
