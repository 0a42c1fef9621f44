// Transform coding (DCT or wavelet with a sub-band quantisation table and
// entropy coding).
//
// It works on the working scale of every band (0..255), optionally turned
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
#include <sstream>

#include <opencv2/core/utility.hpp>

#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

using namespace lossy;

namespace {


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

// The step of every position of a B x B tile for band row `row` (0, or
// 0 to 2 for the components of PCT and YCbCr), position u * B + v.
//
// With the JPEG tables, luminance for row 0 and chrominance for the others,
// a position takes the entry of the same spatial frequency: an orthonormal
// transform keeps a pixel's error in step with its coefficients' whatever
// the tile's side, so the table is stretched over the tile, not rescaled.
// A DCT coefficient (u, v) takes entry (8u / B, 8v / B): the table itself
// on 8 x 8 blocks. A wavelet coefficient takes the mean of the entries that
// the positions of its sub-image reach that way, one step per sub-image
// (the lowest the DC's 16 or 17, level 3's the entries next to it, level 1's
// the mean of a quarter of the table).
// Otherwise a position takes its sub-image's step of the grid.
std::vector<double> tileSteps(int kind, int B, int row, bool jpeg, const std::array<double, 30>& grid) {
  std::vector<double> step(size_t(B) * B);
  const int* table = row == 0 ? kJpegLum : kJpegChrom;
  const auto entry = [&](int u, int v) { return double(table[(u * 8 / B) * 8 + v * 8 / B]); };
  if (!jpeg) {
    for (int u = 0; u < B; ++u)
      for (int v = 0; v < B; ++v) step[size_t(u) * B + v] = grid[10 * row + subImage(u, v, B)];
  } else if (kind == 1) {
    for (int u = 0; u < B; ++u)
      for (int v = 0; v < B; ++v) step[size_t(u) * B + v] = entry(u, v);
  } else {
    std::array<double, 10> sum{}, count{};
    for (int u = 0; u < B; ++u)
      for (int v = 0; v < B; ++v) {
        sum[subImage(u, v, B)] += entry(u, v);
        ++count[subImage(u, v, B)];
      }
    for (int u = 0; u < B; ++u)
      for (int v = 0; v < B; ++v) {
        const int s = subImage(u, v, B);
        step[size_t(u) * B + v] = sum[s] / count[s];
      }
  }
  return step;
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

// The room the symbols keep beyond a byte a coefficient: the most a tile's
// symbols take beyond that (a varint is at most 10 bytes).
uint64_t tileSlack(int B) { return uint64_t(B) * B * 9; }

// The least memory the encoder works in for an image of rows x cols x
// bands in tiles of B: the bands on the working scale (float), the band at
// hand in double (unpadded on its way, and padded), and a symbol byte at
// least of each coefficient of the padded bands and the room of a tile
// beyond, and the floats of the coefficients kept unquantised, twice (the symbols, and the copy of them the file is packed into,
// or their Huffman code).
uint64_t transformEncodingMemory(int rows, int cols, int bands, int B, bool keepDC) {
  const uint64_t pixels = uint64_t(rows) * cols;
  const uint64_t padded = uint64_t((rows + B - 1) / B) * B * (uint64_t((cols + B - 1) / B) * B);
  const uint64_t floats = keepDC ? padded * bands / 64 * 4 : 0;
  return pixels * bands * 4 + pixels * 8 + padded * 8 + 2 * (padded * bands + tileSlack(B) + floats);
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
  const auto refuse = [](const std::string& what, int v, const char* allowed) {
    throw BadInput(what + " " + std::to_string(v) + " is not " + allowed);
  };
  if (p.colorSpace < 0 || p.colorSpace > 2) refuse("colour space", p.colorSpace, "0 (RGB), 1 (PCT) or 2 (YCbCr)");
  if (p.kind != 1 && p.kind != 2) refuse("transform kind", p.kind, "1 (DCT) or 2 (wavelet)");
  if (p.kind == 2 && p.wavelet != 1 && p.wavelet != 2) refuse("wavelet", p.wavelet, "1 (Haar) or 2 (Daubechies 4)");
  if (!powerOfTwo(p.blockSize) || p.blockSize < 8 || p.blockSize > 512)
    refuse("block size", p.blockSize, "a power of two from 8 to 512");
  // The JPEG tables quantise whenever they are asked for, with or without
  // quant (which otherwise chooses between the grid and step 1).
  const bool jpeg = p.jpegTable;
  if (p.useTable && !jpeg)
    for (double s : p.table)
      if (!(s > 0 && s <= 65535))
        throw BadInput("a quantisation step of " + reg::numberText(s) + " is outside 0 < step <= 65535");
  const int B = p.blockSize;
  const uint64_t least = transformEncodingMemory(im.rows(), im.cols(), im.nbands(), B, p.keepDC);
  if (std::optional<std::string> no =
          encodingMemoryRefusal("transform", least, im.cols(), im.rows(), im.nbands()))
    throw BadInput(*no);
  Planes planes = workPlanes(im, p.colorSpace);
  const bool perBandRows = planes.bands.size() == 3 && p.colorSpace != 0;
  // The steps the header names: the grid's, or 1 (no table, or the JPEG
  // tables, which the header names by its flag).
  std::array<double, 30> steps{};
  for (int i = 0; i < 30; ++i) steps[i] = p.useTable && !jpeg ? p.table[i] : 1.0;
  // The payload is made in place: the colour transform, the count and the
  // room of the unquantised coefficients (keep-DC: the B/8 x B/8 corner of
  // every tile), then the symbols, straight after them when they are sent
  // plain, else Huffman coded from a buffer of their own.
  const int rows = (im.rows() + B - 1) / B * B, cols = (im.cols() + B - 1) / B * B;
  const uint64_t corner = p.keepDC ? uint64_t(B / 8) * (B / 8) : 0;
  const uint64_t tiles = uint64_t(rows / B) * (cols / B);
  const uint64_t dcCount = corner * tiles * planes.bands.size();
  require(dcCount <= UINT32_MAX, "too many coefficients kept unquantised");
  Bytes payload;
  putColour(payload, planes.colour);
  putU32(payload, uint32_t(dcCount));
  size_t dcAt = payload.size();
  payload.resize(payload.size() + dcCount * 4);
  Bytes huffmanSymbols;
  Bytes& symbols = p.coding == 2 ? huffmanSymbols : payload;
  // The working memory is metered as the symbols grow: the bands on the
  // working scale, the padded band at hand in double, and the buffers. The
  // symbols have room for a byte of every coefficient still to come and the
  // most a tile takes beyond that; when they need more they grow by a
  // quarter, or where a quarter would pass the limit to the most it allows.
  const uint64_t fixed = uint64_t(im.rows()) * im.cols() * (im.nbands() * 4 + 8) + uint64_t(rows) * cols * 8;
  const uint64_t perTile = uint64_t(B) * B - corner;
  uint64_t toCome = tiles * planes.bands.size() * perTile;
  const auto room = [&] {
    const uint64_t need = symbols.size() + toCome + tileSlack(B);
    if (symbols.capacity() >= need) return;
    // While the buffer moves, the old one and the new; at the end the
    // payload and the file packed from it.
    const uint64_t besides = fixed + (p.coding == 2 ? 2 * payload.capacity() : 0);
    const auto held = [&](uint64_t want) { return besides + 2 * want; };
    uint64_t want = std::max<uint64_t>(need, symbols.capacity() + symbols.capacity() / 4);
    const uint64_t limit = io::maxImageBytes();
    if (held(want) > limit) want = std::max(need, limit > besides ? (limit - besides) / 2 : 0);
    if (std::optional<std::string> no =
            encodingMemoryRefusal("transform", std::max(held(want), least), im.cols(), im.rows(), im.nbands()))
      throw BadInput(*no);
    symbols.reserve(size_t(want));
  };
  room();
  for (size_t b = 0; b < planes.bands.size(); ++b) {
    cv::Mat band = paddedPlane(planes.bands[b], B);
    planes.bands[b].release();
    transformTiles(band, p.kind, p.wavelet, B, false);
    const int row = perBandRows ? int(b) : 0;
    const std::vector<double> stepOf = tileSteps(p.kind, B, row, jpeg, steps);
    for (int y = 0; y < band.rows; y += B)
      for (int x = 0; x < band.cols; x += B) {
        room();
        toCome -= perTile;
        for (int u = 0; u < B; ++u) {
          const double* c = band.ptr<double>(y + u) + x;
          const double* step = stepOf.data() + size_t(u) * B;
          int v = 0;
          if (uint64_t(u) * 8 < uint64_t(B) && p.keepDC)
            for (; v < B / 8; ++v, dcAt += 4) storeF32(payload.data() + dcAt, float(c[v]));
          for (; v < B; ++v) putVarint(symbols, zigzag(std::llround(c[v] / step[v])));
        }
      }
  }
  if (p.coding == 2) {
    {
      const Bytes coded = huffmanEncode(huffmanSymbols);
      Bytes().swap(huffmanSymbols);
      payload.reserve(payload.size() + coded.size());
      payload.insert(payload.end(), coded.begin(), coded.end());
    }
  }
  std::vector<double> params = {double(p.colorSpace), double(p.kind), double(p.wavelet), double(B),
                                double(p.coding == 2 ? 2 : 1), p.keepDC ? 1.0 : 0.0,
                                jpeg ? 1.0 : 0.0};
  for (double s : steps) params.push_back(s);
  return packCodecFile(scaledHeader(im, IF_TRCM, params, planes.scales), payload);
}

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
  SymbolReader symbols;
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
  std::vector<double> stepOf;
  const int lowest = l->keepDC ? n / 8 : 0;
  cv::Mat chunk(n, chunkCols, CV_64F);  // the tiles at hand
  for (int b = 0; b < h->bands; ++b) {
    cv::Mat w(h->rows, h->cols, CV_32F);
    const int row = perBandRows ? b : 0;
    stepOf = tileSteps(l->kind, n, row, l->jpeg, l->steps);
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
  const uint64_t bytes = transformEncodingMemory(h.rows, h.cols, h.bands, l->B, l->keepDC);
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

}  // namespace qelt
