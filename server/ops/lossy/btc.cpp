// Block truncation coders and the dynamic window-based run-length coder.
//
// Payloads (header parameters: the block or window size, then the band
// scales):
//   BTC    per band, per block in raster order of the padded band: u8 mean,
//          u8 twice the standard deviation, one bit per pixel; bit-packed.
//   MBTC   per band, per block: four u8 levels, two bits per pixel; packed.
//   PMBTC  u32 length of the Huffman-coded level differences (zigzag varints,
//          each level predicted by the same level of the previous block),
//          that stream, then the Huffman-coded packed 2-bit maps.
//   DynRLC Huffman-coded varints: per run the value (0..255) and the length.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

using namespace lossy;

namespace {

constexpr int kMaxBlock = 256;

struct WorkingBands {
  std::vector<cv::Mat> work;  // padded working bands, CV_32F
  std::vector<BandScale> scales;
};

WorkingBands workingBands(const Image& im, int step) {
  WorkingBands out;
  for (int b = 0; b < im.nbands(); ++b) {
    BandScale s;
    out.work.push_back(padTo(workingBand(im, b, s), step, step));
    out.scales.push_back(s);
  }
  return out;
}

// What a block coder works in for an image in blocks of n: a band on the
// working scale (in float, and in double on its way for other types than
// BYTE), every band padded to whole blocks (float), and a payload of `bits`
// a pixel and up to 12 bytes a block three times over (the stream, its
// code, the file). An image that needs more than the memory limit for
// images allows is refused with the bytes.
void requireBlockCodingMemory(const char* method, const Image& im, int n, int bits) {
  const uint64_t side = uint64_t(n);
  const uint64_t padded =
      (uint64_t(im.rows()) + side - 1) / side * side * ((uint64_t(im.cols()) + side - 1) / side * side);
  const uint64_t all = padded * uint64_t(im.nbands());
  const uint64_t payload = all * uint64_t(bits) / 8 + all / (side * side) * 12;
  const uint64_t band = uint64_t(im.rows()) * uint64_t(im.cols()) * (im.dataType == BYTE ? 4 : 12);
  const uint64_t bytes = band + all * 4 + 3 * payload;
  if (std::optional<std::string> no = encodingMemoryRefusal(method, bytes, im.cols(), im.rows(), im.nbands()))
    throw BadInput(*no);
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The decoded image, a row of blocks of a band at a time: `block` fills each
// block of the row in turn (the part of a block inside the image's rows
// alone; CV_32F, on the working scale, n columns) and the row's part
// inside the image is mapped back into it. false when a block fails.
template <class Block>
std::optional<Image> decodeBlockRows(const CodecHeader& h, const std::vector<BandScale>& scales, int n,
                                     Block&& block) {
  Image im = imageForHeader(h);
  const int pcol = (h.cols + n - 1) / n * n;
  cv::Mat strip(std::min(n, h.rows), pcol, CV_32F);
  for (int b = 0; b < h.bands; ++b)
    for (int y = 0; y < h.rows; y += n) {
      const int visible = std::min(n, h.rows - y);
      for (int x = 0; x < pcol; x += n)
        if (!block(strip(cv::Rect(x, 0, n, visible)))) return std::nullopt;
      fromWorkingInto(strip(cv::Rect(0, 0, h.cols, visible)), scales[b], h.dataType,
                      im.bands[b].rowRange(y, y + visible));
    }
  return im;
}

// What decodeBlockRows holds beside the payload: the result and its strip.
uint64_t blockRowsMemory(const CodecHeader& h, int n) {
  const uint64_t pcol = (uint64_t(h.cols) + n - 1) / n * n;
  return imageBytesForHeader(h) + std::min<uint64_t>(n, h.rows) * pcol * 4 + fromWorkingBytes(h.cols);
}

struct Decoded {
  CodecHeader h;
  std::vector<BandScale> scales;
  int size = 0;
  std::span<const uint8_t> payload;  // inside the file
};

std::optional<Decoded> openFile(std::span<const uint8_t> file, int32_t method, int minSize,
                                int maxSize) {
  Decoded d;
  auto h = unpackCodecFile(file, method, d.payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  auto size = intParam(*h, 0, minSize, maxSize);
  auto scales = headerScales(*h, 1);
  if (!size || !scales) return std::nullopt;
  d.h = *h;
  d.size = *size;
  d.scales = *scales;
  return d;
}

// The streams' most bytes: PMBTC's level differences (four varints of at
// most 3 bytes a block) and its 2-bit maps; DynRLC's runs (a value and a
// length, 12 bytes at most, per pixel).
size_t pmbtcMaxDiffBytes(size_t blocks) { return blocks * 4 * 3; }
size_t pmbtcMaxMapBytes(size_t blocks, int n) { return blocks * ((size_t(n) * n * 2 + 7) / 8) + 8; }
size_t dynRlcMaxRunBytes(const CodecHeader& h) { return size_t(h.rows) * h.cols * h.bands * 12; }
// The samples the DynRLC encoder works on at once.
constexpr int kDynRlcPiece = 1 << 18;
// The rows of a DynRLC strip: as many as make about 256 K samples.
int dynRlcStripRows(const CodecHeader& h) {
  return std::clamp((1 << 18) / std::max(1, h.cols), 1, std::max(1, h.rows));
}

// The four levels and the 2-bit group of every pixel of one block.
void multilevel(const cv::Mat& blk, std::array<uint8_t, 4>& levels, std::vector<uint8_t>& groups) {
  const int n = blk.rows * blk.cols;
  double m = cv::mean(blk)[0];
  double sumL = 0, sumU = 0;
  int nL = 0, nU = 0;
  for (int r = 0; r < blk.rows; ++r) {
    const float* p = blk.ptr<float>(r);
    for (int c = 0; c < blk.cols; ++c)
      if (p[c] < m) sumL += p[c], ++nL;
      else sumU += p[c], ++nU;
  }
  const double t1 = nL ? sumL / nL : m, t3 = nU ? sumU / nU : m;
  std::array<double, 4> sum{};
  std::array<int, 4> cnt{};
  groups.resize(n);
  int i = 0;
  for (int r = 0; r < blk.rows; ++r) {
    const float* p = blk.ptr<float>(r);
    for (int c = 0; c < blk.cols; ++c, ++i) {
      const int g = p[c] < t1 ? 0 : p[c] < m ? 1 : p[c] < t3 ? 2 : 3;
      groups[i] = static_cast<uint8_t>(g);
      sum[g] += p[c];
      ++cnt[g];
    }
  }
  for (int g = 0; g < 4; ++g) levels[g] = toByte(cnt[g] ? sum[g] / cnt[g] : m);
}

void fillMultilevel(cv::Mat blk, const std::array<uint8_t, 4>& levels, const uint8_t* groups) {
  int i = 0;
  for (int r = 0; r < blk.rows; ++r) {
    float* p = blk.ptr<float>(r);
    for (int c = 0; c < blk.cols; ++c) p[c] = levels[groups[i++]];
  }
}

template <class F>
void forBlocks(const cv::Mat& band, int n, F&& f) {
  for (int y = 0; y < band.rows; y += n)
    for (int x = 0; x < band.cols; x += n) f(band(cv::Rect(x, y, n, n)));
}

}  // namespace

// ---- BTC --------------------------------------------------------------------

Bytes btcCompress(const Image& im, int n) {
  requireCodable(im);
  require(n >= 2 && n <= kMaxBlock, "block size");
  requireBlockCodingMemory("BTC", im, n, 1);
  WorkingBands bands = workingBands(im, n);
  Bytes payload;
  BitWriter w(payload);
  for (const cv::Mat& band : bands.work)
    forBlocks(band, n, [&](const cv::Mat& blk) {
      cv::Scalar mean, sd;
      cv::meanStdDev(blk, mean, sd);
      const uint8_t m = toByte(mean[0]);
      w.put(m, 8);
      w.put(toByte(2 * sd[0]), 8);
      for (int r = 0; r < n; ++r) {
        const float* p = blk.ptr<float>(r);
        for (int c = 0; c < n; ++c) w.put(p[c] >= mean[0] ? 1 : 0, 1);
      }
    });
  w.flush();
  return packCodecFile(scaledHeader(im, IF_BTC, {double(n)}, bands.scales), payload);
}

std::optional<Image> btcDecompress(std::span<const uint8_t> file) {
  auto d = openFile(file, IF_BTC, 2, kMaxBlock);
  if (!d) return std::nullopt;
  const int n = d->size, nn = n * n;
  if (d->payload.size() != (blockCount(d->h, n) * (16 + size_t(nn)) + 7) / 8) return std::nullopt;
  BitReader rd(d->payload.data(), d->payload.size());
  std::vector<uint8_t> bits(nn);
  std::optional<Image> im = decodeBlockRows(d->h, d->scales, n, [&](cv::Mat blk) {
    uint32_t m = 0, s2 = 0, bit = 0;
    if (!rd.get(8, m) || !rd.get(8, s2)) return false;
    int q = 0;
    for (int i = 0; i < nn; ++i) {
      if (!rd.get(1, bit)) return false;
      bits[i] = static_cast<uint8_t>(bit);
      q += bit;
    }
    const double s = s2 / 2.0;
    double lo = m, hi = m;
    if (q > 0 && q < nn) {
      lo = m - s * std::sqrt(double(q) / (nn - q));
      hi = m + s * std::sqrt(double(nn - q) / q);
    }
    const float a = static_cast<float>(std::clamp(lo, 0.0, 255.0));
    const float b = static_cast<float>(std::clamp(hi, 0.0, 255.0));
    for (int r = 0; r < blk.rows; ++r) {
      float* p = blk.ptr<float>(r);
      const uint8_t* row = bits.data() + size_t(r) * n;
      for (int c = 0; c < n; ++c) p[c] = row[c] ? b : a;
    }
    return true;
  });
  if (!im || rd.bytesUsed() != d->payload.size()) return std::nullopt;
  return im;
}

// ---- multilevel BTC -----------------------------------------------------------

Bytes mbtcCompress(const Image& im, int n) {
  requireCodable(im);
  require(n >= 2 && n <= kMaxBlock, "block size");
  requireBlockCodingMemory("multi-level BTC", im, n, 2);
  WorkingBands bands = workingBands(im, n);
  Bytes payload;
  BitWriter w(payload);
  std::array<uint8_t, 4> levels;
  std::vector<uint8_t> groups;
  for (const cv::Mat& band : bands.work)
    forBlocks(band, n, [&](const cv::Mat& blk) {
      multilevel(blk, levels, groups);
      for (uint8_t l : levels) w.put(l, 8);
      for (uint8_t g : groups) w.put(g, 2);
    });
  w.flush();
  return packCodecFile(scaledHeader(im, IF_BTC2, {double(n)}, bands.scales), payload);
}

std::optional<Image> mbtcDecompress(std::span<const uint8_t> file) {
  auto d = openFile(file, IF_BTC2, 2, kMaxBlock);
  if (!d) return std::nullopt;
  const int n = d->size;
  if (d->payload.size() != (blockCount(d->h, n) * (32 + 2 * size_t(n) * n) + 7) / 8) return std::nullopt;
  BitReader rd(d->payload.data(), d->payload.size());
  std::vector<uint8_t> groups(n * n);
  std::array<uint8_t, 4> levels;
  std::optional<Image> im = decodeBlockRows(d->h, d->scales, n, [&](cv::Mat blk) {
    uint32_t v;
    for (auto& l : levels) {
      if (!rd.get(8, v)) return false;
      l = static_cast<uint8_t>(v);
    }
    for (auto& g : groups) {
      if (!rd.get(2, v)) return false;
      g = static_cast<uint8_t>(v);
    }
    fillMultilevel(blk, levels, groups.data());
    return true;
  });
  if (!im || rd.bytesUsed() != d->payload.size()) return std::nullopt;
  return im;
}

// ---- predictive multilevel BTC -----------------------------------------------

Bytes pmbtcCompress(const Image& im, int n) {
  requireCodable(im);
  require(n >= 2 && n <= kMaxBlock, "block size");
  requireBlockCodingMemory("predictive multi-level BTC", im, n, 2);
  WorkingBands bands = workingBands(im, n);
  Bytes diffs, maps;
  BitWriter w(maps);
  std::array<uint8_t, 4> levels, prev{128, 128, 128, 128};
  std::vector<uint8_t> groups;
  for (const cv::Mat& band : bands.work)
    forBlocks(band, n, [&](const cv::Mat& blk) {
      multilevel(blk, levels, groups);
      for (int k = 0; k < 4; ++k) putVarint(diffs, zigzag(int(levels[k]) - int(prev[k])));
      prev = levels;
      for (uint8_t g : groups) w.put(g, 2);
    });
  w.flush();
  Bytes hd = huffmanEncode(diffs), hm = huffmanEncode(maps);
  Bytes payload(4 + hd.size() + hm.size());
  storeU32(payload.data(), static_cast<uint32_t>(hd.size()));
  std::copy(hd.begin(), hd.end(), payload.begin() + 4);
  std::copy(hm.begin(), hm.end(), payload.begin() + 4 + std::ptrdiff_t(hd.size()));
  return packCodecFile(scaledHeader(im, IF_BTC3, {double(n)}, bands.scales), payload);
}

std::optional<Image> pmbtcDecompress(std::span<const uint8_t> file) {
  auto d = openFile(file, IF_BTC3, 2, kMaxBlock);
  if (!d || d->payload.size() < 4) return std::nullopt;
  const int n = d->size;
  const size_t blocks = blockCount(d->h, n);
  const std::span<const uint8_t> p(d->payload);
  const uint32_t hdLen = loadU32(p.data());
  if (hdLen > p.size() - 4) return std::nullopt;
  // Both streams are read as the blocks are decoded; they must hold every
  // block (four level varints of at least a byte, two bits a pixel).
  SymbolReader diffs, maps;
  if (!diffs.open(p.subspan(4, hdLen), true, pmbtcMaxDiffBytes(blocks)) ||
      !maps.open(p.subspan(4 + hdLen), true, pmbtcMaxMapBytes(blocks, n)) || diffs.count() < blocks * 4 ||
      maps.count() != (blocks * size_t(n) * n * 2 + 7) / 8)
    return std::nullopt;
  std::array<uint8_t, 4> levels, prev{128, 128, 128, 128};
  std::vector<uint8_t> groups(n * n);
  // The 2-bit groups, four to a byte, most significant first.
  uint8_t byte = 0;
  int inByte = 0;
  std::optional<Image> im = decodeBlockRows(d->h, d->scales, n, [&](cv::Mat blk) {
    for (int k = 0; k < 4; ++k) {
      uint64_t z;
      if (!diffs.varint(z)) return false;
      const int64_t v = int64_t(prev[k]) + unzigzag(z);
      if (v < 0 || v > 255) return false;
      levels[k] = static_cast<uint8_t>(v);
    }
    prev = levels;
    for (auto& x : groups) {
      if (inByte == 0) {
        if (!maps.byte(byte)) return false;
        inByte = 4;
      }
      --inByte;
      x = static_cast<uint8_t>((byte >> (2 * inByte)) & 3);
    }
    fillMultilevel(blk, levels, groups.data());
    return true;
  });
  if (!im || !diffs.finished() || !maps.finished()) return std::nullopt;
  return im;
}

// ---- dynamic window-based run lengths ----------------------------------------

Bytes dynRlcCompress(const Image& im, int window) {
  requireCodable(im);
  require(window >= 0 && window <= 255, "window size");
  std::vector<BandScale> scales;
  for (int b = 0; b < im.nbands(); ++b) scales.push_back(bandScale(im, b));
  // Each band's samples one after another, on the working scale and
  // rounded, a piece at a time; a run goes on from one piece to the next
  // but not from one band to the next.
  auto make = [&](const SymbolSink& emit) {
    cv::Mat work, d, rounded;
    Bytes runs;
    for (int b = 0; b < im.nbands(); ++b) {
      const cv::Mat& band = im.bands[b];
      int lo = 0, hi = 0;
      uint64_t length = 0;  // of the run at hand, lo to hi
      auto end = [&] {
        putVarint(runs, static_cast<uint64_t>((lo + hi + 1) / 2));
        putVarint(runs, length);
      };
      // A continuous band is one line of samples, another a line a row.
      const cv::Mat whole = band.isContinuous() ? band.reshape(1, 1) : band;
      for (int y = 0; y < whole.rows; ++y)
        for (int x = 0; x < whole.cols; x += kDynRlcPiece) {
          toWorking(whole.row(y).colRange(x, std::min(whole.cols, x + kDynRlcPiece)), scales[b], im.dataType, work, d);
          work.convertTo(rounded, CV_32S);  // rounds to nearest
          const int* p = rounded.ptr<int>(0);
          for (int i = 0; i < rounded.cols; ++i) {
            const int v = p[i];
            const int nlo = std::min(lo, v), nhi = std::max(hi, v);
            if (length > 0 && nhi - nlo <= window) {
              lo = nlo;
              hi = nhi;
              ++length;
              continue;
            }
            if (length > 0) end();
            lo = hi = v;
            length = 1;
          }
          emit(runs);
          runs.clear();
        }
      end();
    }
    emit(runs);
  };
  // A piece on the working scale (in double on its way for other types than
  // BYTE) and rounded, and its runs (a value and a length, 8 bytes at most
  // each).
  const uint64_t piece = std::min<uint64_t>(kDynRlcPiece, uint64_t(im.rows()) * im.cols());
  return huffmanSymbolFile(scaledHeader(im, IF_SAFVR, {double(window)}, scales), {}, make, piece * (4 + 8 + 4 + 8),
                           true);
}

std::optional<Image> dynRlcDecompress(std::span<const uint8_t> file) {
  auto d = openFile(file, IF_SAFVR, 0, 255);
  if (!d) return std::nullopt;
  const CodecHeader& h = d->h;
  const uint64_t total = uint64_t(h.rows) * h.cols;
  SymbolReader runs;
  if (!runs.open(d->payload, true, dynRlcMaxRunBytes(h))) return std::nullopt;
  // Every band's runs cover it exactly. A BYTE band is on its own working
  // scale, and the runs fill it in place; the others are read into a strip
  // of rows as they are decoded, and mapped back from there.
  Image im = imageForHeader(h);
  const int per = dynRlcStripRows(h);
  cv::Mat strip(h.dataType == BYTE ? 0 : per, h.cols, CV_32F);
  for (int b = 0; b < h.bands; ++b) {
    uint64_t placed = 0, left = 0;
    uint8_t value = 0;
    // The value of the run at hand and how many of the next n samples it
    // covers (at least one); false for a run the band cannot hold.
    auto take = [&](uint64_t n, uint64_t& k) {
      if (left == 0) {
        uint64_t v, len;
        if (!runs.varint(v) || !runs.varint(len)) return false;
        if (v > 255 || len == 0 || len > total - placed) return false;
        value = static_cast<uint8_t>(v);
        left = len;
        placed += len;
      }
      k = std::min(left, n);
      left -= k;
      return true;
    };
    uint64_t k = 0;
    if (h.dataType == BYTE) {
      uint8_t* p = im.bands[b].ptr<uint8_t>(0);
      for (uint64_t i = 0; i < total; i += k) {
        if (!take(total - i, k)) return std::nullopt;
        std::memset(p + i, value, k);
      }
      continue;
    }
    for (int y = 0; y < h.rows; y += per) {
      const int rows = std::min(per, h.rows - y);
      float* p = strip.ptr<float>(0);
      const uint64_t count = uint64_t(rows) * h.cols;
      for (uint64_t i = 0; i < count; i += k) {
        if (!take(count - i, k)) return std::nullopt;
        std::fill(p + i, p + i + k, float(value));
      }
      fromWorkingInto(strip.rowRange(0, rows), d->scales[b], h.dataType, im.bands[b].rowRange(y, y + rows));
    }
  }
  if (!runs.finished()) return std::nullopt;
  return im;
}

// ---- payload limits -----------------------------------------------------------

size_t blockCount(const CodecHeader& h, int step) {
  return size_t((h.rows + step - 1) / step) * ((h.cols + step - 1) / step) * h.bands;
}

std::optional<uint64_t> btcPayloadLimit(const CodecHeader& h) {
  const auto n = intParam(h, 0, 2, kMaxBlock);
  if (!n) return std::nullopt;
  return (blockCount(h, *n) * (16 + uint64_t(*n) * *n) + 7) / 8;
}

std::optional<uint64_t> mbtcPayloadLimit(const CodecHeader& h) {
  const auto n = intParam(h, 0, 2, kMaxBlock);
  if (!n) return std::nullopt;
  return (blockCount(h, *n) * (32 + 2 * uint64_t(*n) * *n) + 7) / 8;
}

std::optional<uint64_t> pmbtcPayloadLimit(const CodecHeader& h) {
  const auto n = intParam(h, 0, 2, kMaxBlock);
  if (!n) return std::nullopt;
  const size_t blocks = blockCount(h, *n);
  return 4 + huffmanMaxBytes(pmbtcMaxDiffBytes(blocks)) + huffmanMaxBytes(pmbtcMaxMapBytes(blocks, *n));
}

std::optional<uint64_t> dynRlcPayloadLimit(const CodecHeader& h) {
  return huffmanMaxBytes(dynRlcMaxRunBytes(h));
}

uint64_t btcDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  return bytes + blockRowsMemory(h, intParam(h, 0, 2, kMaxBlock).value_or(kMaxBlock)) + kMaxBlock * kMaxBlock;
}

uint64_t pmbtcDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  return btcDecodingMemory(h, bytes) + 2 * kSymbolReaderBytes;
}

uint64_t dynRlcDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  return bytes + imageBytesForHeader(h) + uint64_t(dynRlcStripRows(h)) * h.cols * 4 + fromWorkingBytes(h.cols) +
         kSymbolReaderBytes;
}

}  // namespace qelt
