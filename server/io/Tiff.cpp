// TIFF through libtiff, read from and written to memory.
//
// Reading: the first image of the file. Grey (min-is-black or min-is-white),
// RGB and palette images of 1, 2, 4, 8, 16 or 32 bits of unsigned or signed
// integers, or 32/64-bit floats, in strips or tiles, contiguous or planar,
// with any compression libtiff decodes, are read sample for sample; grey and
// palette samples of fewer than 8 bits are scaled to 0..255. Other kinds
// (YCbCr, CMYK, Lab, ...) go through libtiff's RGBA reader and give RGB.
// Writing: 1 band grey or 3 bands RGB, contiguous strips, the image's data
// type kept (8-bit unsigned, 16-bit signed, 32-bit signed, 32- or 64-bit
// float; COMPLEX data give their real part), uncompressed or LZW.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

// What libtiff reads from or writes to: bytes in memory, an open file (read
// where libtiff asks, so only the directory and the strips or tiles are
// read), or the encoded file being built.
struct MemFile {
  const uint8_t* data = nullptr;  // reading from memory
  uint64_t size = 0;
  Sink* out = nullptr;            // writing
  uint64_t pos = 0;
  std::exception_ptr error = nullptr;  // a failure of `out`, passed on by the writer
  int fd = -1;                    // reading from a file of `size` bytes
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->out) {
    if (n <= 0) return 0;
    try {
      const size_t k = f->out->readAt(f->pos, buf, static_cast<size_t>(n));
      f->pos += k;
      return static_cast<tmsize_t>(k);
    } catch (...) {
      f->error = std::current_exception();
      return -1;
    }
  }
  const uint64_t size = f->size;
  if (n <= 0 || f->pos >= size) return 0;
  uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), size - f->pos);
  if (f->fd >= 0) {
    uint64_t got = 0;
    while (got < k) {
      const ssize_t r = ::pread(f->fd, static_cast<uint8_t*>(buf) + got, static_cast<size_t>(k - got),
                                static_cast<off_t>(f->pos + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<uint64_t>(r);
    }
    f->pos += got;
    return static_cast<tmsize_t>(got);
  }
  std::memcpy(buf, f->data + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}

tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (!f->out || n < 0) return -1;
  try {
    // A seek past the end leaves a gap of zeros.
    while (f->out->size() < f->pos) f->out->push_back(0);
    f->out->writeAt(f->pos, buf, static_cast<size_t>(n));
  } catch (...) {
    f->error = std::current_exception();
    return -1;
  }
  f->pos += static_cast<uint64_t>(n);
  return n;
}

toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  uint64_t size = f->out ? f->out->size() : f->size;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                                             : static_cast<int64_t>(size);
  int64_t to = base + static_cast<int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  f->pos = static_cast<uint64_t>(to);
  return f->pos;
}

int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) {
  auto* f = static_cast<MemFile*>(h);
  return f->out ? f->out->size() : f->size;
}
int memMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  if (f->out || f->fd >= 0) return 0;
  *base = const_cast<uint8_t*>(f->data);
  *size = f->size;
  return 1;
}
void memUnmap(thandle_t, void*, toff_t) {}

int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's last error text on this thread, for the reader's reason.
std::string& lastTiffError() {
  static thread_local std::string text;
  return text;
}

int errorHandler(TIFF*, void*, const char*, const char* fmt, va_list ap) {
  char buf[256];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  lastTiffError() = buf;
  return 1;
}

// The reader's refusal for a failure libtiff reported.
[[noreturn]] void refuseTiff() {
  const std::string& text = lastTiffError();
  refuse("its TIFF data are damaged or cut short" + (text.empty() ? std::string() : " (" + text + ")"));
}

struct Tiff {
  TIFF* t = nullptr;
  ~Tiff() { if (t) TIFFClose(t); }
};

TIFF* openMem(MemFile& f, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, errorHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
  uint64_t limit = maxImageBytes();
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      opts, static_cast<tmsize_t>(std::min<uint64_t>(limit, INT64_MAX / 2)));
  TIFF* t = TIFFClientOpenExt("memory", mode, &f, memRead, memWrite, memSeek, memClose, memSize,
                              memMap, memUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return t;
}

// Expands one row of `n` samples of `bits` (1, 2 or 4) bits to bytes.
void unpackBits(const uint8_t* s, uint8_t* d, size_t n, int bits) {
  const int perByte = 8 / bits;
  const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
  for (size_t i = 0; i < n; ++i) {
    int shift = 8 - bits * (static_cast<int>(i % perByte) + 1);
    d[i] = (s[i / perByte] >> shift) & mask;
  }
}

std::optional<Image> readViaRgba(TIFF* t, uint32_t w, uint32_t h) {
  char emsg[1024];
  if (!TIFFRGBAImageOK(t, emsg)) refuse(std::string("its TIFF image is of a kind Qeltbench does not read (") + emsg + ")");
  requireSize(h, w, 1, 4 + 3);
  cv::Mat raster(static_cast<int>(h), static_cast<int>(w), CV_8UC4);
  if (!TIFFReadRGBAImageOriented(t, w, h, reinterpret_cast<uint32_t*>(raster.data),
                                 ORIENTATION_TOPLEFT, 1))
    refuseTiff();
  // ABGR packed in a uint32 is R, G, B, A in memory on little-endian hosts.
  Image im = newImage(3, static_cast<int>(h), static_cast<int>(w), CV_8U, IF_TIF);
  const bool little = std::endian::native == std::endian::little;
  int from_to[] = {little ? 0 : 3, 0, little ? 1 : 2, 1, little ? 2 : 1, 2};
  cv::mixChannels(&raster, 1, im.bands.data(), 3, from_to, 3);
  return im;
}

// What the reader needs of a file's first directory.
struct Layout {
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, bps = 1, sfmt = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
           compression = COMPRESSION_NONE, photo = 0, orient = ORIENTATION_TOPLEFT;
};

// The layout tags; false without a sensible size.
bool readLayout(TIFF* t, Layout& l) {
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.h))
    return false;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.sfmt);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &l.orient);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photo))
    l.photo = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  return l.w != 0 && l.h != 0 && l.spp != 0 && l.w <= kMaxSide && l.h <= kMaxSide;
}

// A file cannot code more pixel data than its size allows: exactly for
// uncompressed data; within a ratio for every coding, the ratio of the
// usual codings at their best (ZSTD, LZMA and the others could go further
// on data of one value, but a file that does is not worth a gigabyte).
bool fileCanCode(const Layout& l, uint64_t needed, uint64_t fileBytes) {
  if (l.compression == COMPRESSION_NONE) return needed <= fileBytes;
  return fileCanHold(needed, fileBytes, 4096);
}

// A tile decoded beyond the image it belongs to is work for nothing: a tile
// may reach past the image's edge to the next multiple of 16 (tiles are
// made of multiples of 16), or be larger only while it is small (some
// writers use 256 x 256 tiles for any image).
bool tileFitsImage(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, uint64_t tileBytes) {
  constexpr uint64_t kSmallTile = uint64_t(4) << 20;
  const uint64_t edgeW = (uint64_t(w) + 15) / 16 * 16, edgeH = (uint64_t(h) + 15) / 16 * 16;
  return (cw <= edgeW && ch <= edgeH) || tileBytes <= kSmallTile;
}

// The coded bytes the strips or tiles hold: each one's byte count, as far
// as the file has bytes at its offset, and bytes that several of them share
// counted once (the union of their ranges: strips that all point at the same
// bytes decode as many times as there are strips, from those bytes alone).
// Bytes the file holds beyond them (padding, other data) are never decoded,
// so they pay for no work.
uint64_t codedBytes(TIFF* t, uint64_t fileBytes) {
  // (TIFFNumberOfStrips counts strips of the rows per strip even in a tiled file.)
  const uint32_t chunks = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [from, to)
  for (uint32_t i = 0; i < chunks; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &err);
    const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(t, i, &err);
    if (err || offset >= fileBytes || count == 0) continue;
    ranges.emplace_back(offset, offset + std::min(count, fileBytes - offset));
  }
  std::sort(ranges.begin(), ranges.end());
  uint64_t total = 0, covered = 0;  // bytes below `covered` are counted
  for (const auto& [from, to] : ranges) {
    if (to <= covered) continue;
    total += to - std::max(from, covered);
    covered = to;
  }
  return total;
}

// The OpenCV depth the samples are read in; -1 for samples read otherwise.
int sampleDepth(const Layout& l) {
  int depth = -1;
  if (l.sfmt == SAMPLEFORMAT_UINT || l.sfmt == SAMPLEFORMAT_VOID) {
    depth = l.bps <= 8 ? CV_8U : l.bps == 16 ? CV_16U : l.bps == 32 ? CV_32S : -1;
    if (l.bps != 1 && l.bps != 2 && l.bps != 4 && l.bps != 8 && l.bps != 16 && l.bps != 32)
      depth = -1;
  } else if (l.sfmt == SAMPLEFORMAT_INT) {
    depth = l.bps == 8 ? CV_8S : l.bps == 16 ? CV_16S : l.bps == 32 ? CV_32S : -1;
  } else if (l.sfmt == SAMPLEFORMAT_IEEEFP) {
    depth = l.bps == 32 ? CV_32F : l.bps == 64 ? CV_64F : -1;
  }
  if (l.photo == PHOTOMETRIC_PALETTE && (l.bps > 8 || l.sfmt == SAMPLEFORMAT_INT)) depth = -1;
  return depth;
}

// Reads every strip or tile into `bands` (one per output band, `srcDepth`
// or the wider depth sampleImage gives those samples, into which each chunk
// is widened as it is read; samples of fewer than 8 bits one to a byte);
// false for a damaged file.
// `codedBytes` are the bytes the strips or tiles hold (see codedBytes), the
// work is weighed against; `bandBytes` what the bands take, which with the
// reader's buffers is held to the memory limit.
bool readChunks(TIFF* t, const Layout& l, int srcDepth, uint64_t codedBytes, uint64_t bandBytes,
                std::vector<cv::Mat>& bands) {
  const uint32_t w = l.w, h = l.h;
  const int nbOut = static_cast<int>(bands.size());
  const bool tiled = TIFFIsTiled(t);
  const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
  uint32_t cw = w, ch = h;  // chunk size
  if (tiled) {
    if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &cw) || !TIFFGetField(t, TIFFTAG_TILELENGTH, &ch) ||
        cw == 0 || ch == 0 || cw > kMaxSide || ch > kMaxSide)
      return false;
  } else {
    uint32_t rps = h;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    ch = std::min(std::max<uint32_t>(rps, 1), h);
  }
  const int chunkSpp = separate ? 1 : l.spp;
  const uint64_t chunkRowBytes = (uint64_t(cw) * chunkSpp * l.bps + 7) / 8;
  const tmsize_t chunkBytes = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  if (chunkBytes <= 0 || static_cast<uint64_t>(chunkBytes) < chunkRowBytes * ch) return false;
  // Every tile is decoded whole, so a tile claimed larger than the image
  // must fit the memory limit and, for the codings whose best ratio is
  // known, be codable in the bytes of the tiles; only its part inside the
  // image is kept.
  if (tiled && !tileFitsImage(w, h, cw, ch, static_cast<uint64_t>(chunkBytes))) return false;
  if (!fileCanCode(l, static_cast<uint64_t>(chunkBytes), codedBytes)) return false;
  // And all the chunks together: what they decode to, against their bytes.
  const uint64_t chunks = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  if (l.compression != COMPRESSION_NONE &&
      !fileCanCode(l, chunks * static_cast<uint64_t>(chunkBytes), codedBytes))
    return false;
  // The bands and the buffer a chunk is decoded into stay within the memory
  // limit (a buffer of up to 1 MiB aside, as the image alone may take just
  // the limit): strips too large for that are decoded a row at a time
  // (libtiff then reads their coded bytes a piece at a time too).
  constexpr uint64_t kSmallBuffer = uint64_t(1) << 20;
  const uint64_t limit = maxImageBytes() + kSmallBuffer;
  // Samples of fewer than 8 bits are unpacked, a byte each, from the part of
  // a chunk of `rows` rows inside the image.
  auto unpackBytesFor = [&](uint32_t rows) -> uint64_t {
    return l.bps < 8 ? uint64_t(std::min(cw, w)) * chunkSpp * std::min(rows, h) : 0;
  };
  // Whether a chunk buffer and an unpack buffer fit beside the bands (which
  // requireSize has held to the image limit; the first test keeps the
  // subtraction from wrapping all the same).
  auto fits = [&](uint64_t buffer, uint64_t unpack) {
    return bandBytes <= limit && buffer + unpack <= limit - bandBytes;
  };
  // Samples that the bands hold wider are widened a chunk at a time, in a
  // buffer of the chunk's part inside the image.
  const int bandDepth = bands[0].depth();
  const bool widen = bandDepth != srcDepth;
  auto widenBytesFor = [&](uint32_t rows) -> uint64_t {
    return widen ? uint64_t(std::min(cw, w)) * chunkSpp * std::min(rows, h) * CV_ELEM_SIZE1(bandDepth) : 0;
  };
  const bool byRows =
      !tiled && ch > 1 && !fits(uint64_t(chunkBytes), unpackBytesFor(ch) + widenBytesFor(ch));
  if (byRows) ch = 1;
  const uint64_t bufBytes = byRows ? chunkRowBytes : static_cast<uint64_t>(chunkBytes);
  const uint64_t unpackBytes = unpackBytesFor(ch) + widenBytesFor(ch);
  if (!fits(bufBytes, unpackBytes))
    refuse("its TIFF " + std::string(tiled ? "tiles" : "strips") + " and the image need " +
           amount(bandBytes + bufBytes + unpackBytes, true) + ", more than the " + amount(maxImageBytes(), false) +
           " the reader takes (QELT_MAX_IMAGE_BYTES)");
  std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(bufBytes)]);  // uninitialised
  std::vector<uint8_t> unpacked(static_cast<size_t>(unpackBytesFor(ch)));
  cv::Mat widened;

  const int planes = separate ? l.spp : 1;
  for (int plane = 0; plane < planes; ++plane) {
    if (separate && plane >= nbOut) break;
    for (uint32_t y0 = 0; y0 < h; y0 += ch) {
      for (uint32_t x0 = 0; x0 < w; x0 += cw) {
        tmsize_t got;
        if (tiled) {
          got = TIFFReadEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, static_cast<uint16_t>(plane)),
                                    buf.get(), chunkBytes);
        } else if (byRows) {
          got = TIFFReadScanline(t, buf.get(), y0, static_cast<uint16_t>(plane)) == 1
                    ? static_cast<tmsize_t>(chunkRowBytes)
                    : -1;
        } else {
          got = TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y0, static_cast<uint16_t>(plane)),
                                     buf.get(), chunkBytes);
        }
        const uint32_t rowsHere = std::min(ch, h - y0);
        const uint32_t colsHere = std::min(cw, w - x0);
        if (got < 0 || static_cast<uint64_t>(got) < chunkRowBytes * (tiled ? ch : rowsHere))
          return false;
        const uint8_t* src = buf.get();
        size_t stride = chunkRowBytes;
        if (l.bps < 8) {
          stride = size_t(colsHere) * chunkSpp;
          for (uint32_t r = 0; r < rowsHere; ++r)
            unpackBits(buf.get() + r * chunkRowBytes, unpacked.data() + r * stride, stride, l.bps);
          src = unpacked.data();
        }
        cv::Mat block(static_cast<int>(rowsHere), static_cast<int>(colsHere),
                      CV_MAKETYPE(srcDepth, chunkSpp), const_cast<uint8_t*>(src), stride);
        if (widen) {
          block.convertTo(widened, bandDepth);  // the buffer is kept from chunk to chunk
          block = widened;
        }
        cv::Rect roi(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(colsHere),
                     static_cast<int>(rowsHere));
        if (separate) {
          cv::Mat dst = bands[plane](roi);
          block.copyTo(dst);
        } else if (chunkSpp == 1) {
          cv::Mat dst = bands[0](roi);
          block.copyTo(dst);
        } else {
          cv::Mat dst[4];
          for (int k = 0; k < nbOut; ++k) dst[k] = bands[k](roi);
          if (chunkSpp == nbOut) {
            cv::split(block, dst);  // writes into the band regions
          } else {
            int fromTo[] = {0, 0, 1, 1, 2, 2};
            cv::mixChannels(&block, 1, dst, nbOut, fromTo, nbOut);
          }
        }
      }
    }
  }
  return true;
}

// The RGB image of palette indices through the file's colour map.
std::optional<Image> paletteImage(TIFF* t, const Layout& l, const cv::Mat& indices) {
  uint16_t *cr = nullptr, *cg = nullptr, *cb = nullptr;
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &cr, &cg, &cb) || !cr || !cg || !cb) return std::nullopt;
  const int entries = 1 << l.bps;
  bool eightBit = true;
  for (int i = 0; i < entries; ++i)
    if (cr[i] > 255 || cg[i] > 255 || cb[i] > 255) eightBit = false;
  uint8_t r[256], g[256], bl[256];
  // 16-bit entries scale to 8 bits as libtiff's own RGBA reader and
  // ImageMagick do it: v * 255 / 65535, truncated
  auto to8 = [&](uint16_t v) {
    return static_cast<uint8_t>(eightBit ? v : (uint32_t(v) * 255) / 65535);
  };
  for (int i = 0; i < entries; ++i) {
    r[i] = to8(cr[i]);
    g[i] = to8(cg[i]);
    bl[i] = to8(cb[i]);
  }
  return fromPalette(indices, r, g, bl, entries, IF_TIF);
}

// The grey or RGB image of the samples as read: min-is-white turned round,
// fewer than 8 bits scaled to 0..255, depths the server has not widened.
Image sampleImage(const Layout& l, int srcDepth, std::vector<cv::Mat>&& bands) {
  const int rows = static_cast<int>(l.h), cols = static_cast<int>(l.w);
  if (l.photo == PHOTOMETRIC_MINISWHITE) {
    cv::Mat& m = bands[0];
    if (srcDepth == CV_8U) cv::subtract(cv::Scalar((1 << std::min<int>(l.bps, 8)) - 1), m, m);
    else if (srcDepth == CV_16U) cv::subtract(cv::Scalar(65535), m, m);
    else if (srcDepth == CV_32F || srcDepth == CV_64F) { double mx; cv::minMaxLoc(m, nullptr, &mx); cv::subtract(cv::Scalar(mx), m, m); }
  }
  if (l.bps < 8) {
    const double scale = 255.0 / ((1 << l.bps) - 1);
    for (cv::Mat& m : bands) m.convertTo(m, CV_8U, scale);
  }
  int outDepth = srcDepth;
  if (srcDepth == CV_8S) outDepth = CV_16S;
  if (srcDepth == CV_16U) outDepth = CV_32S;
  const bool unsigned32 = srcDepth == CV_32S && l.sfmt != SAMPLEFORMAT_INT;
  for (cv::Mat& m : bands) {
    if (unsigned32) {
      bool fits = true;
      for (int y = 0; y < rows && fits; ++y) {
        const int32_t* p = m.ptr<int32_t>(y);
        for (int x = 0; x < cols; ++x) if (p[x] < 0) { fits = false; break; }
      }
      if (!fits) outDepth = CV_64F;
    }
  }
  for (cv::Mat& m : bands) {
    if (unsigned32 && outDepth == CV_64F) {
      cv::Mat d(rows, cols, CV_64F);
      for (int y = 0; y < rows; ++y) {
        const uint32_t* s = m.ptr<uint32_t>(y);
        double* o = d.ptr<double>(y);
        for (int x = 0; x < cols; ++x) o[x] = s[x];
      }
      m = d;
    } else if (m.depth() != outDepth) {
      m.convertTo(m, outDepth);
    }
  }
  Image im;
  im.imageFormat = IF_TIF;
  im.dataFormat = REAL;
  im.colorFormat = bands.size() == 3 ? CF_RGB : CF_GRAY;
  im.bands = std::move(bands);
  im.dataType = dataTypeOfDepth(outDepth);
  return im;
}

// Turns the bands upright for the orientations that keep rows as rows.
void applyOrientation(Image& im, uint16_t orient) {
  for (cv::Mat& m : im.bands) {
    if (orient == ORIENTATION_TOPRIGHT) cv::flip(m, m, 1);
    else if (orient == ORIENTATION_BOTRIGHT) cv::flip(m, m, -1);
    else if (orient == ORIENTATION_BOTLEFT) cv::flip(m, m, 0);
  }
}

// The first image of the file `f` of `fileBytes` bytes.
std::optional<Image> readFrom(MemFile& f, uint64_t fileBytes) {
  Tiff tf;
  lastTiffError().clear();
  tf.t = openMem(f, "rM");
  TIFF* t = tf.t;
  if (!t) refuseTiff();
  Layout l;
  if (!readLayout(t, l)) {
    if (l.w > kMaxSide || l.h > kMaxSide) requireSize(l.h, l.w, 1, 1);
    refuse("its TIFF header gives no image size");
  }
  const uint64_t pixelBytes = (uint64_t(l.w) * l.spp * l.bps + 7) / 8 * l.h;
  // The pixel data the header announces, more than `room` can hold.
  auto refuseAnnounced = [&](const std::string& room) {
    refuse("its TIFF header announces " + std::to_string(l.w) + " x " + std::to_string(l.h) +
           " pixels (" + std::to_string(pixelBytes) + " bytes of pixel data), more than " + room +
           " can hold");
  };
  if (!fileCanCode(l, pixelBytes, fileBytes))
    refuseAnnounced("the file's " + std::to_string(fileBytes) + " bytes");
  // Coded data are weighed against what the strips or tiles hold, not
  // against the file: bytes beyond them are never decoded (an uncompressed
  // file's are the file's, weighed above).
  const uint64_t coded = l.compression == COMPRESSION_NONE ? fileBytes : codedBytes(t, fileBytes);
  if (l.compression != COMPRESSION_NONE && !fileCanCode(l, pixelBytes, coded))
    refuseAnnounced("the " + std::to_string(coded) + " bytes of its strips or tiles");

  if (l.photo == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG && l.bps == 8) {
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.photo = PHOTOMETRIC_RGB;
  }
  const bool grey = l.photo == PHOTOMETRIC_MINISBLACK || l.photo == PHOTOMETRIC_MINISWHITE;
  const bool palette = l.photo == PHOTOMETRIC_PALETTE;
  const bool rgb = l.photo == PHOTOMETRIC_RGB && l.spp >= 3;
  const int srcDepth = sampleDepth(l);
  const bool native =
      (grey || palette || rgb) && srcDepth >= 0 && l.compression != COMPRESSION_OJPEG;
  if (!native) {
    if (l.bps > 16) return std::nullopt;
    return readViaRgba(t, l.w, l.h);
  }

  const int nbOut = rgb ? 3 : 1;
  // What the reader holds for each sample at most: signed 8-bit and
  // unsigned 16-bit samples are read into the wider bands they give (16-bit
  // signed, 32-bit signed) a chunk at a time; a 32-bit unsigned sample as
  // read and, where sampleImage widens it, its double beside it; palette
  // indices and their three colours.
  const uint64_t srcSize = CV_ELEM_SIZE1(srcDepth);
  const bool unsigned32 = srcDepth == CV_32S && l.sfmt != SAMPLEFORMAT_INT;
  const int bandDepth = palette ? srcDepth : srcDepth == CV_8S ? CV_16S : srcDepth == CV_16U ? CV_32S : srcDepth;
  const uint64_t perSample = palette ? srcSize + 3 : unsigned32 ? srcSize + 8 : CV_ELEM_SIZE1(bandDepth);
  requireSize(l.h, l.w, nbOut, perSample);
  std::vector<cv::Mat> bands;
  for (int k = 0; k < nbOut; ++k)
    bands.push_back(bigMat(static_cast<int>(l.h), static_cast<int>(l.w), CV_MAKETYPE(bandDepth, 1)));
  if (!readChunks(t, l, srcDepth, coded, uint64_t(l.h) * l.w * nbOut * perSample, bands)) refuseTiff();

  std::optional<Image> im;
  if (palette) im = paletteImage(t, l, bands[0]);
  else im = sampleImage(l, srcDepth, std::move(bands));
  if (im) applyOrientation(*im, l.orient);
  return im;
}

}  // namespace

std::optional<Image> readTiff(Bytes b) {
  MemFile f{b.data(), b.size(), nullptr, 0, nullptr, -1};
  return readFrom(f, b.size());
}

std::optional<Image> readTiffFile(int fd, uint64_t size) {
  MemFile f{nullptr, size, nullptr, 0, nullptr, fd};
  return readFrom(f, size);
}

void writeTiff(const Image& im, const WriteOptions& opt, Sink& o) {
  if (im.nbands() != 1 && im.nbands() != 3)
    throw WriteError("TIFF holds 1 or 3 bands, the image has " + std::to_string(im.nbands()));
  std::vector<cv::Mat> bands;
  for (const cv::Mat& m : im.bands) {
    if (m.channels() == 1) bands.push_back(m);
    else { cv::Mat r; cv::extractChannel(m, r, 0); bands.push_back(r); }
  }
  const int depth = bands[0].depth();
  uint16_t bps, sfmt;
  switch (depth) {
    case CV_8U: bps = 8; sfmt = SAMPLEFORMAT_UINT; break;
    case CV_16S: bps = 16; sfmt = SAMPLEFORMAT_INT; break;
    case CV_32S: bps = 32; sfmt = SAMPLEFORMAT_INT; break;
    case CV_32F: bps = 32; sfmt = SAMPLEFORMAT_IEEEFP; break;
    case CV_64F: bps = 64; sfmt = SAMPLEFORMAT_IEEEFP; break;
    default: throw WriteError("TIFF: unsupported data type");
  }
  const int nb = static_cast<int>(bands.size());
  const int rows = im.rows(), cols = im.cols();
  MemFile f{nullptr, 0, &o, 0, nullptr};
  auto failed = [&](const char* why) {
    if (f.error) std::rethrow_exception(f.error);
    return WriteError(why);
  };
  Tiff tf;
  tf.t = openMem(f, "w");
  TIFF* t = tf.t;
  if (!t) throw failed("TIFF: cannot start the file");
  const size_t rowBytes = size_t(cols) * nb * (bps / 8);
  uint32_t rps = static_cast<uint32_t>(std::max<size_t>(1, (256 * 1024) / rowBytes));
  rps = std::min<uint32_t>(rps, static_cast<uint32_t>(rows));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(cols));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(nb));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sfmt);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, nb == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, opt.tiffLzw ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  TIFFSetField(t, TIFFTAG_SOFTWARE, "Qeltbench");
  std::vector<uint8_t> buf(rowBytes * rps);
  for (uint32_t y0 = 0, s = 0; y0 < static_cast<uint32_t>(rows); y0 += rps, ++s) {
    const int n = static_cast<int>(std::min<uint32_t>(rps, rows - y0));
    cv::Mat block(n, cols, CV_MAKETYPE(depth, nb), buf.data());
    if (nb == 1) {
      bands[0].rowRange(static_cast<int>(y0), static_cast<int>(y0) + n).copyTo(block);
    } else {
      cv::Mat src[3];
      for (int k = 0; k < 3; ++k) src[k] = bands[k].rowRange(static_cast<int>(y0), static_cast<int>(y0) + n);
      cv::merge(src, 3, block);  // into the strip buffer
    }
    if (TIFFWriteEncodedStrip(t, s, buf.data(), static_cast<tmsize_t>(rowBytes * n)) < 0)
      throw failed("TIFF: cannot write a strip");
  }
  if (!TIFFWriteDirectory(t)) throw failed("TIFF: cannot write the directory");
  TIFFClose(t);
  tf.t = nullptr;
}

}  // namespace qelt::io::detail
