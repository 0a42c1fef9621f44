// Lossless coders: Huffman, zero vector lengths, bit-plane run lengths and
// differential pulse code modulation.
#include "server/ops/lossless/lossless.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/support/codec_files.h"

namespace qelt {

namespace {

// The stream is decoded straight into the image's bands.
template <class Decode>
std::optional<Image> decodeWholeImage(std::span<const uint8_t> file, int32_t method, Decode decode) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, method, payload);
  if (!h) return std::nullopt;
  Image im = imageForHeader(*h);
  if (!decode(payload, imageByteSpans(im))) return std::nullopt;
  return im;
}

double typeMin(int32_t t) {
  switch (t) {
    case BYTE: return 0;
    case SHORT: return -32768;
    case INTEGER: return std::numeric_limits<int32_t>::min();
    default: return -std::numeric_limits<double>::infinity();
  }
}

double typeMax(int32_t t) {
  switch (t) {
    case BYTE: return 255;
    case SHORT: return 32767;
    case INTEGER: return std::numeric_limits<int32_t>::max();
    default: return std::numeric_limits<double>::infinity();
  }
}

// std::round of a sample of integer data (|v| < 2^31) without a call: v
// moved away from zero by the double just below 0.5, then truncated (the
// sum rounds up exactly where v's fraction is at least a half). A zero
// comes back without its sign, which no integer sample keeps.
double roundInteger(double v) {
  return static_cast<double>(static_cast<int64_t>(v + std::copysign(0.49999999999999994, v)));
}

double normalPdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI); }
double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Index of the quantiser level for an error value: the decision thresholds
// lie halfway between neighbouring levels.
int nearestLevel(const std::vector<double>& levels, double e) {
  auto it = std::lower_bound(levels.begin(), levels.end(), e);
  if (it == levels.begin()) return 0;
  if (it == levels.end()) return static_cast<int>(levels.size()) - 1;
  const int i = static_cast<int>(it - levels.begin());
  return (e - levels[i - 1] <= levels[i] - e) ? i - 1 : i;
}

// The bytes of the runs of the planes in `mask`: at most one run per pixel
// plus one per row and plane, each a varint of at most 3 bytes (a row has at
// most 2^20 pixels).
uint64_t brlcMaxRunBytes(const CodecHeader& h, int mask) {
  const uint64_t planes = static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(mask)));
  return uint64_t(h.bands) * planes * h.rows * (uint64_t(h.cols) + 1) * 3;
}

std::optional<int> brlcMask(const CodecHeader& h) {
  if (h.params.size() != 1) return std::nullopt;
  const double v = h.params[0];
  if (!(v >= 0 && v <= 255) || v != std::floor(v)) return std::nullopt;
  return static_cast<int>(v);
}

// What a DPC header asks for: lossless or not, the bytes of the lines'
// first samples, the symbols' most bytes; nullopt for parameters the
// encoder does not write.
struct DpcLayout {
  DpcParams p;
  bool lossless = false;
  size_t samples = 0, lines = 0, headBytes = 0, maxSymbols = 0;
};

std::optional<DpcLayout> dpcLayout(const CodecHeader& h) {
  if (h.params.size() != 6 || h.dataFormat != REAL) return std::nullopt;
  // Whole-number parameters are checked as doubles before they are cast.
  for (int i : {1, 2, 3, 4})
    if (!(h.params[i] >= -1 && h.params[i] <= 64) || h.params[i] != std::floor(h.params[i]))
      return std::nullopt;
  DpcLayout l;
  DpcParams& p = l.p;
  p.ratio = h.params[0];
  p.bitLength = static_cast<int>(h.params[1]);
  p.clipping = static_cast<int>(h.params[2]);
  p.direction = static_cast<int>(h.params[3]);
  p.origin = static_cast<int>(h.params[4]);
  p.deviation = h.params[5];
  if (!std::isfinite(p.ratio) || std::fabs(p.ratio) > 1 || (p.direction != 0 && p.direction != 1))
    return std::nullopt;
  l.lossless = p.clipping == 0;
  // The number of bits matters to lossy coding alone; lossless files carry
  // whatever number they were given.
  if (!l.lossless) {
    if (p.bitLength < 1 || p.bitLength > 8 || p.origin < 1 || p.origin > 3) return std::nullopt;
    if (p.origin == 3 && (!(p.deviation > 0) || !std::isfinite(p.deviation))) return std::nullopt;
  } else if (h.dataType != BYTE && h.dataType != SHORT && h.dataType != INTEGER) {
    return std::nullopt;
  }
  l.samples = size_t(h.bands) * h.rows * h.cols;
  l.lines = size_t(h.bands) * (p.direction == 1 ? h.cols : h.rows);
  l.headBytes = l.lossless ? 0 : l.lines * 8;
  // Lossless: a varint of the prediction error per sample, which needs 2
  // bytes for BYTE data (|error| <= 510), 3 for SHORT and 5 for INTEGER;
  // lossy: a byte per sample but the lines' first ones.
  const size_t errorBytes = h.dataType == BYTE ? 2 : h.dataType == SHORT ? 3 : 5;
  l.maxSymbols = l.lossless ? l.samples * errorBytes : l.samples - l.lines;
  return l;
}

// The runs of bit-plane coding are handed on in pieces of about this many
// bytes.
constexpr size_t kRunPiece = size_t(1) << 16;

// The lines of a DPC strip: as many as make about a million samples, at
// most 64.
int dpcStripLines(const CodecHeader& h, int direction) {
  const int length = direction == 1 ? h.rows : h.cols;
  const int count = direction == 1 ? h.cols : h.rows;
  return std::clamp((1 << 20) / std::max(1, length), 1, std::min(64, std::max(1, count)));
}

}  // namespace

std::optional<uint64_t> huffmanPayloadLimit(const CodecHeader& h) {
  return huffmanMaxBytes(imageBytesForHeader(h));
}

std::optional<uint64_t> zvlPayloadLimit(const CodecHeader& h) {
  return lzwMaxBytes(imageBytesForHeader(h));
}

std::optional<uint64_t> brlcPayloadLimit(const CodecHeader& h) {
  const std::optional<int> mask = brlcMask(h);
  if (!mask) return std::nullopt;
  return huffmanMaxBytes(brlcMaxRunBytes(h, *mask));
}

std::optional<uint64_t> dpcPayloadLimit(const CodecHeader& h) {
  const std::optional<DpcLayout> l = dpcLayout(h);
  if (!l) return std::nullopt;
  return l->headBytes + huffmanMaxBytes(l->maxSymbols);
}

bool huffmanPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes) {
  // The stream holds the image's bytes, no more and no fewer.
  const uint64_t need = imageBytesForHeader(h);
  return huffmanHeadFits(head, bytes, need, need);
}

bool zvlPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes) {
  const uint64_t need = imageBytesForHeader(h);
  return lzwHeadFits(head, bytes, need, need);
}

bool brlcPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes) {
  // At least a run of every row of every plane.
  const std::optional<int> mask = brlcMask(h);
  if (!mask) return false;
  const uint64_t planes = static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(*mask)));
  return huffmanHeadFits(head, bytes, uint64_t(h.bands) * planes * h.rows, brlcMaxRunBytes(h, *mask));
}

bool dpcPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes) {
  // The lines' first samples, then a symbol of every other sample.
  const std::optional<DpcLayout> l = dpcLayout(h);
  if (!l || bytes < l->headBytes) return false;
  if (head.size() < l->headBytes) return true;
  return huffmanHeadFits(head.subspan(l->headBytes), bytes - l->headBytes,
                         l->samples - (l->lossless ? 0 : l->lines), l->maxSymbols);
}

std::vector<double> lloydMaxGaussian(int levels, double sigma) {
  require(levels >= 2 && levels <= 256, "bad level count");
  require(sigma > 0, "bad deviation");
  // Start uniform over +-3 sigma; alternate between thresholds halfway
  // between levels and levels at the centroids of their cells.
  std::vector<double> y(levels);
  for (int i = 0; i < levels; ++i) y[i] = -3 + 6 * (i + 0.5) / levels;
  for (int iter = 0; iter < 500; ++iter) {
    double moved = 0;
    for (int i = 0; i < levels; ++i) {
      const double a = i == 0 ? -1e9 : (y[i - 1] + y[i]) / 2;
      const double b = i == levels - 1 ? 1e9 : (y[i] + y[i + 1]) / 2;
      const double mass = normalCdf(b) - normalCdf(a);
      if (mass < 1e-300) continue;
      const double c = (normalPdf(a) - normalPdf(b)) / mass;
      moved = std::max(moved, std::fabs(c - y[i]));
      y[i] = c;
    }
    if (moved < 1e-12) break;
  }
  for (double& v : y) v *= sigma;
  return y;
}

Bytes huffmanCompress(const Image& im) {
  require(!im.empty(), "empty image");
  // The image's bytes are the symbols: read twice, never copied.
  return huffmanSymbolFile(headerForImage(im, IF_HUF), {},
                           [&](const SymbolSink& emit) { forImageBytes(im, emit); }, 0, false);
}

std::optional<Image> huffmanDecompress(std::span<const uint8_t> file) {
  return decodeWholeImage(file, IF_HUF, [](std::span<const uint8_t> p, const auto& out) {
    return huffmanDecodeInto(p, out);
  });
}

Bytes zvlCompress(const Image& im) {
  require(!im.empty(), "empty image");
  const CodecHeader h = headerForImage(im, IF_ZVL);
  // The codes go into the file as they come, which is held whole: while it
  // fits beside the dictionary within the memory limit for images. Past
  // that they are only counted, to name the bytes the image needs.
  const uint64_t limit = io::maxImageBytes();
  const uint64_t room = limit > kLzwEncoderBytes ? limit - kLzwEncoderBytes : 0;
  const uint64_t symbols = imageBytesForHeader(h);
  Bytes file = codecFileHead(h, 0);
  const size_t head = file.size();
  // No piece's codes (two bytes a byte at most) pass what is reserved.
  file.reserve(head + std::min(lzwMaxBytes(symbols), room + 2 * kImagePiece + 64));
  uint64_t counted = 0;
  bool over = false;
  LzwEncoder code(file, symbols);
  auto countPast = [&] {
    over = over || file.size() > room;
    if (!over) return;
    counted += file.size() - head;
    file.resize(head);
  };
  forImageBytes(im, [&](std::span<const uint8_t> piece) {
    code.write(piece);
    countPast();
  });
  code.finish();
  countPast();
  if (over) {
    const char* method = codecMethodName(IF_ZVL);
    throw BadInput(*encodingMemoryRefusal(method, head + counted + kLzwEncoderBytes, h.cols, h.rows, h.bands));
  }
  settleCodecPayloadSize(file);
  return file;
}

std::optional<Image> zvlDecompress(std::span<const uint8_t> file) {
  return decodeWholeImage(file, IF_ZVL, [](std::span<const uint8_t> p, const auto& out) {
    return lzwDecodeInto(p, out);
  });
}

Bytes brlcCompress(const Image& im, int bitMask) {
  require(!im.empty(), "empty image");
  require(im.dataType == BYTE && !im.complex(), "bit-plane coding needs a BYTE image");
  require(bitMask >= 0 && bitMask <= 255, "bad bit mask");
  CodecHeader h = headerForImage(im, IF_BRC);
  h.params = {double(bitMask)};
  // Runs of each chosen plane along each row, alternating 0 and 1 and
  // starting with a (possibly empty) run of 0, handed on a piece at a time.
  const size_t rowRuns = 3 * (size_t(im.cols()) + 1);
  auto make = [&](const SymbolSink& emit) {
    Bytes runs;
    runs.reserve(kRunPiece + rowRuns);
    for (const cv::Mat& band : im.bands)
      for (int plane = 0; plane < 8; ++plane) {
        if (!(bitMask & (1 << plane))) continue;
        for (int r = 0; r < band.rows; ++r) {
          const uint8_t* p = band.ptr<uint8_t>(r);
          int bit = 0, run = 0;
          for (int c = 0; c < band.cols; ++c) {
            const int b = (p[c] >> plane) & 1;
            if (b == bit) {
              ++run;
            } else {
              putVarint(runs, run);
              bit = b;
              run = 1;
            }
          }
          putVarint(runs, run);
          if (runs.size() >= kRunPiece) {
            emit(runs);
            runs.clear();
          }
        }
      }
    emit(runs);
  };
  return huffmanSymbolFile(h, {}, make, kRunPiece + rowRuns, true);
}

std::optional<Image> brlcDecompress(std::span<const uint8_t> file) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_BRC, payload);
  if (!h || h->dataType != BYTE || h->dataFormat != REAL) return std::nullopt;
  const std::optional<int> maskParam = brlcMask(*h);
  if (!maskParam) return std::nullopt;
  const int mask = *maskParam;
  SymbolReader runs;
  if (!runs.open(payload, true, brlcMaxRunBytes(*h, mask))) return std::nullopt;
  // Every row of every plane holds at least one run byte.
  const int planes = __builtin_popcount(static_cast<unsigned>(mask));
  if (runs.count() < uint64_t(h->bands) * planes * h->rows) return std::nullopt;
  // The runs set the bits as they are read; they must cover every row of
  // every plane exactly.
  Image im = imageForHeader(*h);
  for (int b = 0; b < h->bands; ++b) {
    cv::Mat& band = im.bands[b];
    for (int plane = 0; plane < 8; ++plane) {
      if (!(mask & (1 << plane))) continue;
      const uint8_t set = static_cast<uint8_t>(1 << plane);
      for (int r = 0; r < h->rows; ++r) {
        uint8_t* p = band.ptr<uint8_t>(r);
        int c = 0, bit = 0;
        while (c < h->cols) {
          uint64_t run;
          if (!runs.varint(run) || run > uint64_t(h->cols - c)) return std::nullopt;
          if (run == 0 && c > 0) return std::nullopt;  // only the first run may be empty
          if (bit)
            for (uint8_t *q = p + c, *end = q + run; q < end; ++q) *q |= set;
          c += static_cast<int>(run);
          bit ^= 1;
        }
      }
    }
  }
  if (!runs.finished()) return std::nullopt;
  return im;
}

Bytes dpcCompress(const Image& im, const DpcParams& p) {
  require(!im.empty() && !im.complex(), "DPC needs a real image");
  require(p.direction == 0 || p.direction == 1, "bad scan direction");
  require(std::isfinite(p.ratio) && std::fabs(p.ratio) <= 1.0, "bad correlation");
  const bool lossless = p.clipping == 0;
  std::vector<double> levels;
  if (lossless) {
    require(im.dataType == BYTE || im.dataType == SHORT || im.dataType == INTEGER,
            "lossless DPC needs integer data");
  } else {
    require(p.bitLength >= 1 && p.bitLength <= 8, "bad number of bits");
    require(p.origin >= 1 && p.origin <= 3, "bad predictor");
    if (p.origin == 3) levels = lloydMaxGaussian(1 << p.bitLength, p.deviation);
  }
  const double lo = typeMin(im.dataType), hi = typeMax(im.dataType);
  const bool integral = im.dataType != FLOAT && im.dataType != DOUBLE;
  const int half = lossless ? 0 : 1 << (p.bitLength - 1);
  CodecHeader h = headerForImage(im, IF_DPC);
  h.params = {p.ratio, double(p.bitLength), double(p.clipping), double(p.direction),
              double(p.origin), p.deviation};
  // The lines are coded a strip of a few at a time, in scan order (rows for
  // direction 0, columns for 1) as doubles, their symbols handed on a strip
  // at a time.
  const int length = p.direction == 1 ? im.rows() : im.cols();
  const int count = p.direction == 1 ? im.cols() : im.rows();
  const int perStrip = dpcStripLines(h, p.direction);
  const uint64_t stripSamples = uint64_t(perStrip) * length;
  // Lossy coding sends the first sample of every line exactly, so the
  // predictor does not have to climb from 0 at each line start.
  Bytes heads;
  if (!lossless) heads.reserve(size_t(im.nbands()) * count * 8);
  auto make = [&](const SymbolSink& emit) {
    heads.clear();
    cv::Mat strip, across;
    Bytes symbols;
    for (const cv::Mat& band : im.bands)
      for (int r0 = 0; r0 < count; r0 += perStrip) {
        const int n = std::min(perStrip, count - r0);
        if (p.direction == 1) {
          band.colRange(r0, r0 + n).convertTo(across, CV_64F);
          cv::transpose(across, strip);
        } else {
          band.rowRange(r0, r0 + n).convertTo(strip, CV_64F);
        }
        symbols.clear();
        for (int r = 0; r < n; ++r) {
          const double* x = strip.ptr<double>(r);
          double prevOrig = 0, prevRecon = 0;
          for (int c = 0; c < length; ++c) {
            if (!lossless && c == 0) {
              uint64_t bits;
              std::memcpy(&bits, &x[0], 8);
              for (int k = 0; k < 8; ++k) heads.push_back(static_cast<uint8_t>(bits >> (8 * k)));
              prevOrig = prevRecon = x[0];
              continue;
            }
            if (lossless) {
              const int64_t pred = static_cast<int64_t>(std::llround(p.ratio * prevOrig));
              putVarint(symbols, zigzag(static_cast<int64_t>(x[c]) - pred));
              prevOrig = x[c];
              continue;
            }
            // The encoder runs the decoder alongside, so both predict alike.
            const double predRecon = p.ratio * prevRecon;
            const double pred = p.origin == 1 ? p.ratio * prevOrig : predRecon;
            const double e = x[c] - pred;
            int index;
            double dq;
            if (p.origin == 3) {
              index = nearestLevel(levels, e);
              dq = levels[index];
            } else {
              const int q = static_cast<int>(std::clamp<double>(std::round(e), -half, half - 1));
              index = q + half;
              dq = q;
            }
            symbols.push_back(static_cast<uint8_t>(index));
            double recon = std::clamp(predRecon + dq, lo, hi);
            if (integral) recon = std::round(recon);
            prevOrig = x[c];
            prevRecon = recon;
          }
        }
        emit(symbols);
      }
  };
  // The strip and its transpose in doubles, a strip's symbols (up to five
  // bytes a sample), and the lines' first samples.
  return huffmanSymbolFile(h, heads, make, stripSamples * (8 + 8 + 5) + heads.capacity(), true);
}

std::optional<Image> dpcDecompress(std::span<const uint8_t> file) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_DPC, payload);
  if (!h) return std::nullopt;
  const std::optional<DpcLayout> layout = dpcLayout(*h);
  if (!layout) return std::nullopt;
  const DpcParams& p = layout->p;
  const bool lossless = layout->lossless;
  std::vector<double> levels;
  if (!lossless && p.origin == 3) levels = lloydMaxGaussian(1 << p.bitLength, p.deviation);
  const size_t samples = layout->samples, lines = layout->lines, headBytes = layout->headBytes;
  if (payload.size() < headBytes) return std::nullopt;
  SymbolReader symbols;
  if (!symbols.open(payload.subspan(headBytes), true, layout->maxSymbols)) return std::nullopt;
  // One symbol (at least a byte) per sample but the lines' first ones.
  if (symbols.count() < samples - (lossless ? 0 : lines)) return std::nullopt;
  Image im = imageForHeader(*h);
  const double lo = typeMin(h->dataType), hi = typeMax(h->dataType);
  const bool integral = h->dataType != FLOAT && h->dataType != DOUBLE;
  // The quantiser's levels around 0; lossless coding has none (and its
  // header's number of bits may be anything).
  const int half = lossless ? 0 : 1 << (p.bitLength - 1);
  // Lines are decoded into a strip of a few, in scan order, and written
  // into the band from there.
  const int length = p.direction == 1 ? h->rows : h->cols;
  const int count = p.direction == 1 ? h->cols : h->rows;
  const int perStrip = dpcStripLines(*h, p.direction);
  cv::Mat strip(perStrip, length, CV_64F), across;
  // Lossy coding: the quantiser indices of a strip's lines are read at
  // once, checked against the levels, and each index's error looked up.
  // Each line goes on from its own first sample alone: four lines are
  // reconstructed side by side, so that their chains of predictions
  // overlap.
  const int nLevels = 2 * half;
  std::array<double, 256> errors{};
  for (int i = 0; i < nLevels; ++i) errors[i] = p.origin == 3 ? levels[i] : i - half;
  std::vector<uint8_t> indices(lossless ? 0 : size_t(perStrip) * length);
  auto reconstruct = [&, ratio = p.ratio](int lines, auto round) {
    const double* error = errors.data();
    int r = 0;
    for (; r + 4 <= lines; r += 4) {
      double* x[4];
      const uint8_t* index[4];
      double prev[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = strip.ptr<double>(r + k);
        index[k] = indices.data() + size_t(r + k) * length;
        prev[k] = x[k][0];
      }
      for (int c = 1; c < length; ++c)
        for (int k = 0; k < 4; ++k) x[k][c] = prev[k] = round(std::clamp(ratio * prev[k] + error[index[k][c]], lo, hi));
    }
    for (; r < lines; ++r) {
      double* x = strip.ptr<double>(r);
      const uint8_t* index = indices.data() + size_t(r) * length;
      double prev = x[0];
      for (int c = 1; c < length; ++c) x[c] = prev = round(std::clamp(ratio * prev + error[index[c]], lo, hi));
    }
  };
  size_t head = 0;
  for (size_t b = 0; b < im.bands.size(); ++b) {
    cv::Mat& band = im.bands[b];
    for (int r0 = 0; r0 < count; r0 += perStrip) {
      const int n = std::min(perStrip, count - r0);
      for (int r = 0; r < n; ++r) {
        double* x = strip.ptr<double>(r);
        if (!lossless) {
          uint64_t bits = 0;
          for (int k = 0; k < 8; ++k) bits |= uint64_t(payload[head * 8 + k]) << (8 * k);
          ++head;
          double v;
          std::memcpy(&v, &bits, 8);
          if (!std::isfinite(v)) return std::nullopt;
          x[0] = std::clamp(v, lo, hi);
          uint8_t* line = indices.data() + size_t(r) * length;
          if (!symbols.bytes(line + 1, size_t(length) - 1) ||
              std::any_of(line + 1, line + length, [&](uint8_t i) { return i >= nLevels; }))
            return std::nullopt;
          continue;
        }
        double prev = 0;
        for (int c = 0; c < length; ++c) {
          uint64_t z;
          if (!symbols.varint(z)) return std::nullopt;
          const int64_t v = unzigzag(z) + static_cast<int64_t>(std::llround(p.ratio * prev));
          if (v < lo || v > hi) return std::nullopt;
          x[c] = prev = static_cast<double>(v);
        }
      }
      if (!lossless) {
        if (integral)
          reconstruct(n, [](double v) { return roundInteger(v); });
        else
          reconstruct(n, [](double v) { return v; });
      }
      const cv::Mat done = strip.rowRange(0, n);
      if (p.direction == 1) {
        cv::Mat target = band.colRange(r0, r0 + n);
        cv::transpose(done, across);
        across.convertTo(target, band.depth());
      } else {
        cv::Mat target = band.rowRange(r0, r0 + n);
        done.convertTo(target, band.depth());
      }
    }
  }
  if (!symbols.finished()) return std::nullopt;
  return im;
}

uint64_t huffmanDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  return bytes + imageBytesForHeader(h) + kSymbolReaderBytes;
}

uint64_t zvlDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  return bytes + imageBytesForHeader(h) + kLzwDecoderBytes;
}

uint64_t brlcDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  return bytes + imageBytesForHeader(h) + kSymbolReaderBytes;
}

uint64_t dpcDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The strip of lines and, down columns, its transpose, in doubles, and
  // the quantiser indices of its lines.
  const int direction = h.params.size() == 6 && h.params[3] == 1 ? 1 : 0;
  const uint64_t samples = uint64_t(dpcStripLines(h, direction)) * (direction == 1 ? h.rows : h.cols);
  return bytes + imageBytesForHeader(h) + samples * (8 + 8 + 1) + kSymbolReaderBytes;
}

}  // namespace qelt
