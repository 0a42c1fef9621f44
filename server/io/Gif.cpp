// GIF through giflib: read from memory or from an open file in chunks (so a
// file is read no further than its first image's data and never held
// whole), written to a Sink a row at a time.
//
// Reading: the first image of the file, de-interlaced, through its local or
// the global colour table; it gives one grey band when every colour it uses
// is grey, else three RGB bands.
// Writing: a grey image gets a 256-level grey table and keeps its values;
// an RGB image with at most 256 colours keeps them exactly; one with more is
// reduced to 256 colours by giflib's median-cut quantiser.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

// giflib's read function over Chunks: it asks for a few bytes at a time,
// taken from the current chunk.
struct Source {
  Chunks* chunks;
  Bytes chunk{};
  size_t at = 0;
};

int readFn(GifFileType* g, GifByteType* buf, int n) {
  auto* s = static_cast<Source*>(g->UserData);
  int got = 0;
  while (got < n) {
    if (s->at == s->chunk.size()) {
      s->chunk = s->chunks->next();
      s->at = 0;
      if (s->chunk.empty()) break;
    }
    const size_t k = std::min<size_t>(static_cast<size_t>(n - got), s->chunk.size() - s->at);
    std::memcpy(buf + got, s->chunk.data() + s->at, k);
    s->at += k;
    got += static_cast<int>(k);
  }
  return got;
}

// Where the encoder's bytes go; a failure of the sink is kept for the writer
// to pass on (it must not cross giflib's C frames).
struct GifSink {
  Sink* out;
  std::exception_ptr error;
};

int writeFn(GifFileType* g, const GifByteType* buf, int n) {
  auto* s = static_cast<GifSink*>(g->UserData);
  try {
    s->out->write(buf, static_cast<size_t>(n));
  } catch (...) {
    s->error = std::current_exception();
    return 0;
  }
  return n;
}

// A failure of the encoder: the sink's own, or `why`.
[[noreturn]] void failed(const GifSink& s, const char* why) {
  if (s.error) std::rethrow_exception(s.error);
  throw WriteError(why);
}

struct Decoder {
  GifFileType* g = nullptr;
  ~Decoder() {
    int err;
    if (g) DGifCloseFile(g, &err);
  }
};

struct Encoder {
  GifFileType* g = nullptr;
  ~Encoder() {
    int err;
    if (g) EGifCloseFile(g, &err);
  }
};

struct ColorMap {
  ColorMapObject* m = nullptr;
  ~ColorMap() { if (m) GifFreeMapObject(m); }
};

// giflib's reason for the error that stopped it, or the source's when its
// data ended early (the memory limit, a read error).
[[noreturn]] void refuseGif(const GifFileType* g, const Chunks& in) {
  if (in.failed()) refuse(in.failure());
  const char* text = GifErrorString(g->Error);
  refuse(std::string("its GIF data are damaged or cut short (") + (text ? text : "unknown error") + ")");
}

// Data giflib cannot read: the source's reason when its data ended early,
// else no reason of our own (the general one).
std::nullopt_t damaged(const Chunks& in) {
  if (in.failed()) refuse(in.failure());
  return std::nullopt;
}

std::optional<Image> readFrom(Chunks& in) {
  Source src{&in};
  int err = 0;
  Decoder d;
  d.g = DGifOpen(&src, readFn, &err);
  GifFileType* g = d.g;
  if (!g) return damaged(in);
  for (;;) {
    GifRecordType rec;
    if (DGifGetRecordType(g, &rec) == GIF_ERROR) refuseGif(g, in);
    if (rec == TERMINATE_RECORD_TYPE) refuse("its GIF data hold no image");
    if (rec == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return damaged(in);
      while (ext) if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return damaged(in);
      continue;
    }
    if (rec != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return damaged(in);
    const int w = g->Image.Width, h = g->Image.Height;
    requireSize(h < 0 ? 0 : h, w < 0 ? 0 : w, 1, 4);
    // LZW codes of 12 bits give at most a few thousand pixels each
    if (!fileCanHold(uint64_t(w) * h, in.size(), 4096)) return std::nullopt;
    const ColorMapObject* cmap = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
    if (!cmap || cmap->ColorCount <= 0 || !cmap->Colors) return std::nullopt;
    cv::Mat index(h, w, CV_8U);
    if (g->Image.Interlace) {
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < h; y += step[pass])
          if (DGifGetLine(g, index.ptr<GifPixelType>(y), w) == GIF_ERROR) refuseGif(g, in);
    } else {
      for (int y = 0; y < h; ++y)
        if (DGifGetLine(g, index.ptr<GifPixelType>(y), w) == GIF_ERROR) refuseGif(g, in);
    }
    uint8_t r[256], gr[256], bl[256];
    const int n = std::min(cmap->ColorCount, 256);
    for (int i = 0; i < n; ++i) {
      r[i] = cmap->Colors[i].Red;
      gr[i] = cmap->Colors[i].Green;
      bl[i] = cmap->Colors[i].Blue;
    }
    return fromPalette(index, r, gr, bl, n, IF_GIF);
  }
}

}  // namespace

std::optional<Image> readGif(Bytes b) {
  Chunks in(b);
  return readFrom(in);
}

std::optional<Image> readGifFile(int fd, uint64_t size) {
  Chunks in(fd, size);
  return readFrom(in);
}

void writeGif(const Image& im, Sink& o) {
  // Rows are converted to 8 bits one at a time as they are written; only an
  // RGB image of more than 256 colours is converted whole, for giflib's
  // quantiser, which works on whole planes.
  StorableRows stored(im, 8);
  const int rows = im.rows(), cols = im.cols();
  if (cols > 65535 || rows > 65535) throw WriteError("GIF holds at most 65535 x 65535 pixels");
  ColorMap map;
  map.m = GifMakeMapObject(256, nullptr);
  if (!map.m) throw WriteError("out of memory");
  GifColorType* colors = map.m->Colors;
  auto rgbAt = [](const std::vector<cv::Mat>& row, int x) {
    return (uint32_t(row[0].ptr<uint8_t>(0)[x]) << 16) | (uint32_t(row[1].ptr<uint8_t>(0)[x]) << 8) |
           row[2].ptr<uint8_t>(0)[x];
  };
  std::vector<uint32_t> palette;  // the colours of an RGB image of at most 256
  cv::Mat quantised;              // the indices of one of more
  if (stored.bands() == 1) {
    for (int i = 0; i < 256; ++i)
      colors[i].Red = colors[i].Green = colors[i].Blue = static_cast<GifByteType>(i);
  } else {
    // Count the colours (a bit per 24-bit colour) up to 257.
    std::vector<uint64_t> seen(size_t(1) << 18, 0);
    for (int y = 0; y < rows && palette.size() <= 256; ++y) {
      const std::vector<cv::Mat>& row = stored.row(y);
      for (int x = 0; x < cols; ++x) {
        const uint32_t c = rgbAt(row, x);
        const uint64_t bit = uint64_t(1) << (c & 63);
        if (!(seen[c >> 6] & bit)) {
          seen[c >> 6] |= bit;
          palette.push_back(c);
          if (palette.size() > 256) break;
        }
      }
    }
    if (palette.size() <= 256) {
      std::sort(palette.begin(), palette.end());
      for (size_t i = 0; i < 256; ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        colors[i].Red = GifByteType(c >> 16);
        colors[i].Green = GifByteType(c >> 8);
        colors[i].Blue = GifByteType(c);
      }
    } else {
      std::vector<cv::Mat> bands = storableBands(im, 8);
      cv::Mat r = bands[0].isContinuous() ? bands[0] : bands[0].clone();
      cv::Mat g = bands[1].isContinuous() ? bands[1] : bands[1].clone();
      cv::Mat b = bands[2].isContinuous() ? bands[2] : bands[2].clone();
      quantised.create(rows, cols, CV_8U);
      int size = 256;
      if (GifQuantizeBuffer(cols, rows, &size, r.data, g.data, b.data, quantised.data, colors) ==
          GIF_ERROR)
        throw WriteError("GIF: colour reduction failed");
    }
  }
  // Row y's colour indices.
  std::vector<GifPixelType> index(static_cast<size_t>(cols));
  auto indices = [&](int y) -> GifPixelType* {
    if (!quantised.empty()) return quantised.ptr<GifPixelType>(y);
    const std::vector<cv::Mat>& row = stored.row(y);
    if (row.size() == 1) {
      std::memcpy(index.data(), row[0].ptr<uint8_t>(0), index.size());
    } else {
      for (int x = 0; x < cols; ++x)
        index[static_cast<size_t>(x)] = static_cast<GifPixelType>(
            std::lower_bound(palette.begin(), palette.end(), rgbAt(row, x)) - palette.begin());
    }
    return index.data();
  };
  int err = 0;
  GifSink sink{&o, nullptr};
  Encoder e;
  e.g = EGifOpen(&sink, writeFn, &err);
  if (!e.g) failed(sink, "GIF: cannot start the file");
  if (EGifPutScreenDesc(e.g, cols, rows, 8, 0, map.m) == GIF_ERROR ||
      EGifPutImageDesc(e.g, 0, 0, cols, rows, false, nullptr) == GIF_ERROR)
    failed(sink, "GIF: cannot write the header");
  for (int y = 0; y < rows; ++y)
    if (EGifPutLine(e.g, indices(y), cols) == GIF_ERROR) failed(sink, "GIF: cannot write the data");
  GifFileType* g = e.g;
  e.g = nullptr;
  if (EGifCloseFile(g, &err) == GIF_ERROR) failed(sink, "GIF: cannot finish the file");
}

}  // namespace qelt::io::detail
