#include "server/io/ImageIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "server/io/IoSupport.h"

namespace qelt::io {

namespace {

std::atomic<uint64_t> g_maxBytes{0};
std::once_flag g_limitInit;

constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;

void initLimit() {
  std::call_once(g_limitInit, [] {
    uint64_t v = kDefaultMaxBytes;
    if (const char* env = std::getenv("QELT_MAX_IMAGE_BYTES")) {
      const std::optional<uint64_t> n = parseMaxImageBytes(env);
      if (n) {
        v = *n;
      } else {
        // Not a size (strtoull would read "-1" as 2^64 - 1, which turns
        // every limit off): the default stays, and the user is told.
        std::fprintf(stderr, "%s\n", maxImageBytesRefusal(env).c_str());
      }
    }
    uint64_t expected = 0;
    g_maxBytes.compare_exchange_strong(expected, v);
  });
}

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

std::optional<uint64_t> parseMaxImageBytes(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;  // no sign, no spaces
    n = 10 * n + uint64_t(c - '0');  // n was at most 2^47: no wrap
    if (n > kMaxMaxImageBytes) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return n;
}

std::string maxImageBytesRefusal(const std::string& text) {
  return "QELT_MAX_IMAGE_BYTES=\"" + text + "\" is not a memory size (a whole number of bytes from 1 to " +
         std::to_string(kMaxMaxImageBytes) + "): the memory limit for images stays at " +
         std::to_string(kDefaultMaxBytes) + " bytes (1 GB)";
}

uint64_t maxImageBytes() {
  initLimit();
  return g_maxBytes.load();
}

void setMaxImageBytes(uint64_t bytes) {
  initLimit();
  g_maxBytes.store(bytes > 0 ? bytes : 1);
}

namespace {

// A format's reader, with what tells how much of a file it reads: its
// extent from the head, or a reader of the open file itself that reads as
// the decoder asks (TIFF where its directory points; binary PNM its rows a
// chunk at a time; compressed data their header, then the payload's first
// bytes, before the rest; GIF and PostScript, whose headers cannot say how
// much they hold, in chunks up to the end of their image data; JPEG, from
// the head on, into memory up to the end of its stream); with neither, the
// file is read whole, up to the memory limit, or, for a format whose reader
// takes its pixel data where they lie (text PNM, Sun raster, SGI, BMP, ITX,
// ELT), up to its extent from the open file, into the image (see
// detail::FileBytes).
struct Format {
  const char* name;
  std::optional<Image> (*read)(detail::Bytes);
  std::optional<detail::Extent> (*extent)(detail::Bytes head) = nullptr;
  std::optional<Image> (*readFile)(int fd, uint64_t size) = nullptr;
  // A reader of the open file that goes on from the head already read.
  std::optional<Image> (*readRest)(int fd, uint64_t size, detail::Bytes head) = nullptr;
  // A reader of the head and the open file, held to the extent.
  std::optional<Image> (*readFrom)(detail::FileBytes&) = nullptr;
};

// The format the first bytes name; null when none does.
const Format* formatFor(std::span<const uint8_t> b) {
  using namespace detail;
  // Binary PNM is read row by row from the file; the text forms through a
  // window that moves on.
  static const Format pnm{"PNM", readPnm, nullptr, readPnmFile}, pnmText{"PNM", readPnm, nullptr, nullptr, nullptr, readPnmTextFrom},
      tiff{"TIFF", readTiff, nullptr, readTiffFile}, gif{"GIF", readGif, nullptr, readGifFile},
      ras{"Sun raster", readSunRaster, sunRasterExtent, nullptr, nullptr, readSunRasterFrom},
      sgi{"SGI", readSgi, sgiExtent, nullptr, nullptr, readSgiFrom},
      bmp{"BMP", readBmp, bmpExtent, nullptr, nullptr, readBmpFrom}, jpeg{"JPEG", readJpeg, nullptr, nullptr, readJpegFile},
      itx{"ITX", readItx, itxExtent, nullptr, nullptr, readItxFrom},
      elt{"ELT", readElt, eltExtent, nullptr, nullptr, readEltFrom},
      ps{"PostScript", readPostScript, nullptr, readPostScriptFile},
      compressed{"compressed", readCompressedData, nullptr, readCompressedDataFile};
  if (b.size() < 4) return nullptr;
  if (b[0] == 'P' && b[1] >= '4' && b[1] <= '6') return &pnm;
  if (b[0] == 'P' && b[1] >= '1' && b[1] <= '3') return &pnmText;
  // TIFF and BigTIFF, little- or big-endian
  if ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))
    return &tiff;
  if (startsWith(b, "GIF8")) return &gif;
  if (b[0] == 0x59 && b[1] == 0xa6 && b[2] == 0x6a && b[3] == 0x95) return &ras;
  if (b[0] == 0x01 && b[1] == 0xda) return &sgi;
  if (startsWith(b, "BM")) return &bmp;
  if (b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return &jpeg;
  if (startsWith(b, "ITX ")) return &itx;
  if (startsWith(b, "ELT ")) return &elt;
  if (startsWith(b, "%!PS")) return &ps;
  if (startsWith(b, "QCMP")) return &compressed;
  return nullptr;
}

constexpr const char* kNoKnownFormat = "its contents are not in any image format that Qeltbench reads";

void setReason(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Runs `read`, the format's reader; on a refusal, `why` gets the reader's
// reason, or a general one naming the format.
template <class Read>
std::optional<Image> readAs(const Format& f, Read&& read, std::string* why) {
  try {
    std::optional<Image> im = read();
    if (!im) setReason(why, std::string("its ") + f.name + " data are damaged or not as the format describes them");
    return im;
  } catch (const detail::ReadError& e) {
    setReason(why, e.what());
  } catch (const std::bad_alloc&) {
    setReason(why, "there is not enough memory to read it");
  } catch (const cv::Exception& e) {
    setReason(why, std::string("its ") + f.name + " data cannot be read: " + e.err);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Image> readImageMemory(std::span<const uint8_t> b, std::string* why) {
  if (b.empty()) {
    setReason(why, "the file is empty");
    return std::nullopt;
  }
  const Format* format = formatFor(b);
  if (!format) {
    setReason(why, kNoKnownFormat);
    return std::nullopt;
  }
  return readAs(*format, [&] { return format->read(b); }, why);
}

std::optional<Image> readImageFile(const std::string& path, std::string* why) {
  uint64_t fileSize = 0;
  fileio::FdCloser f{openRegularFile(path, fileSize, why)};
  if (f.fd < 0) return std::nullopt;
  if (fileSize == 0) {
    setReason(why, "the file is empty");
    return std::nullopt;
  }
  const uint64_t limit = maxImageBytes();
  // The head: enough for the format's magic and any header we write.
  constexpr uint64_t kHead = 64 * 1024;
  const size_t headLen = static_cast<size_t>(std::min(fileSize, kHead));
  auto readFailed = [&] {
    setReason(why, errno ? errnoText(errno) : "the file became shorter while it was read");
    return std::nullopt;
  };
  detail::Out data;
  try {
    data.resize(headLen);  // uninitialised
    if (!readFully(f.fd, data.data(), headLen)) return readFailed();
    const std::span<const uint8_t> head(data.data(), headLen);
    const Format* format = formatFor(head);
    if (!format) {
      setReason(why, kNoKnownFormat);
      return std::nullopt;
    }
    if (format->readRest)
      return readAs(*format, [&] { return format->readRest(f.fd, fileSize, head); }, why);
    if (format->readFile) {
      data = detail::Out();
      return readAs(*format, [&] { return format->readFile(f.fd, fileSize); }, why);
    }
    uint64_t want = fileSize;
    std::optional<detail::Extent> extent;
    try {
      if (format->extent) extent = format->extent(head);
    } catch (const detail::ReadError& e) {
      // The header alone shows the file is not to be read.
      setReason(why, e.what());
      return std::nullopt;
    }
    if (extent) {
      if (extent->exact && fileSize > extent->bytes) {
        setReason(why, "the file holds " + std::to_string(fileSize - extent->bytes) + " bytes after the " +
                           std::to_string(extent->bytes) + " bytes its " + format->name +
                           " header announces");
        return std::nullopt;
      }
      // The head is read already, whatever the header says.
      want = std::min(want, std::max<uint64_t>(extent->bytes, headLen));
    }
    if (want > limit) {
      setReason(why, "the file holds " + detail::amount(want, true) + ", more than the " +
                         detail::amount(limit, false) + " the reader takes (QELT_MAX_IMAGE_BYTES)");
      return std::nullopt;
    }
    if (format->readFrom) {
      detail::FileBytes bytes(head, f.fd, want);
      return readAs(*format, [&] { return format->readFrom(bytes); }, why);
    }
    data.resize(static_cast<size_t>(want));
    if (want > headLen && !readFully(f.fd, data.data() + headLen, static_cast<size_t>(want) - headLen))
      return readFailed();
    return readAs(*format, [&] { return format->read(std::span<const uint8_t>(data.data(), data.size())); }, why);
  } catch (const std::bad_alloc&) {
    setReason(why, "there is not enough memory to read it");
    return std::nullopt;
  }
}

bool canWrite(int32_t f) {
  switch (f) {
    case IF_PBM: case IF_PGM: case IF_PPM: case IF_EPS: case IF_TIF: case IF_GIF:
    case IF_RAS: case IF_ITX: case IF_IRIS: case IF_ELT: case IF_JPG: case IF_PS:
    case IF_BMP:
      return true;
    default:
      return false;
  }
}

void detail::encodeTo(const Image& im, int32_t format, const WriteOptions& opt, detail::Sink& out) {
  using namespace detail;
  if (im.empty()) throw WriteError("cannot write an empty image");
  switch (format) {
    case IF_PBM: case IF_PGM: case IF_PPM: writePnm(im, format, opt.asciiPnm, out); break;
    case IF_EPS: writePostScript(im, true, out); break;
    case IF_PS: writePostScript(im, false, out); break;
    case IF_TIF: writeTiff(im, opt, out); break;
    case IF_GIF: writeGif(im, out); break;
    case IF_RAS: writeSunRaster(im, out); break;
    case IF_ITX: writeItx(im, out); break;
    case IF_IRIS: writeSgi(im, out); break;
    case IF_ELT: writeElt(im, out); break;
    case IF_JPG: writeJpeg(im, opt.jpegQuality, out); break;
    case IF_BMP: writeBmp(im, out); break;
    default: throw WriteError("no writer for image format " + std::to_string(format));
  }
}

std::vector<uint8_t> encodeImage(const Image& im, int32_t format, const WriteOptions& opt) {
  detail::Sink out;
  detail::encodeTo(im, format, opt, out);
  return {out.data(), out.data() + out.size()};
}

namespace {

// Writes the file `encode` makes into its sink as `path`, by the rules of
// writeFileAtomically: the writer streams into the temporary file; a failure
// of its own (an image the format cannot hold) removes it like a failed
// write does.
void writeEncoded(const std::string& path, const std::function<void(detail::Sink&)>& encode) {
  writeFileAtomically(path, [&](int fd) {
    detail::Sink out(fd);
    try {
      encode(out);
    } catch (const WriteError& e) {
      throw WriteError("cannot write " + path + ": " + e.what());
    } catch (const std::bad_alloc&) {
      throw WriteError("cannot write " + path + ": out of memory");
    } catch (const cv::Exception& e) {
      throw WriteError("cannot write " + path + ": " + e.what());
    }
    out.flush();
  });
}

}  // namespace

void writeImageFile(const Image& im, const std::string& path, int32_t format,
                    const WriteOptions& options) {
  if (im.empty()) throw WriteError("cannot write " + path + ": cannot write an empty image");
  if (!canWrite(format))
    throw WriteError("cannot write " + path + ": no writer for image format " + std::to_string(format));
  writeEncoded(path, [&](detail::Sink& out) { detail::encodeTo(im, format, options, out); });
}

bool writePnmAsJpeg(const std::string& from, const std::string& to, const WriteOptions& options) {
  uint64_t size = 0;
  fileio::FdCloser f{openRegularFile(from, size)};
  if (f.fd < 0 || size == 0) return false;
  std::optional<detail::RowSource> rows;
  try {
    rows = detail::bytePnmRows(f.fd, size);
  } catch (const detail::ReadError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!rows) return false;
  try {
    writeEncoded(to, [&](detail::Sink& out) { detail::writeJpegRows(*rows, options.jpegQuality, out); });
  } catch (const detail::ReadError&) {
    return false;  // the file changed while it was read: nothing is written
  }
  return true;
}

void writeImageFile(const Image& im, const std::string& path, int32_t format) {
  writeImageFile(im, path, format, WriteOptions{});
}

}  // namespace qelt::io
