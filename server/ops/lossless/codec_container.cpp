// The compressed-data file container: its header written and read, its
// refusals, and the reading and writing of compressed-data files.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"
#include "server/io/JpegScans.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/support/le_bytes.h"

namespace qelt {

Bytes codecFileHead(const CodecHeader& h, uint64_t payloadBytes) {
  Bytes out;
  for (uint8_t b : {uint8_t('Q'), uint8_t('C'), uint8_t('M'), uint8_t('P'), uint8_t(1), uint8_t(h.method)})
    out.push_back(b);
  putU16(out, static_cast<uint16_t>(h.bands));
  putU32(out, static_cast<uint32_t>(h.rows));
  putU32(out, static_cast<uint32_t>(h.cols));
  out.push_back(static_cast<uint8_t>(h.dataType));
  out.push_back(static_cast<uint8_t>(h.dataFormat));
  out.push_back(static_cast<uint8_t>(h.colorFormat));
  out.push_back(static_cast<uint8_t>(h.params.size()));
  for (double d : h.params) putF64(out, d);
  putU64(out, payloadBytes);
  return out;
}

void settleCodecPayloadSize(Bytes& file) {
  const uint64_t head = *codecHeaderLength(file);
  storeU64(file.data() + head - 8, file.size() - head);
}

Bytes packCodecFile(const CodecHeader& h, std::span<const uint8_t> payload) {
  Bytes out = codecFileHead(h, payload.size());
  out.reserve(out.size() + payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

namespace {
// What a file that is neither a container nor a JPEG stream is told.
constexpr const char* kNotOurs = "its contents are not compressed data that Qeltbench writes";
}  // namespace

std::optional<uint64_t> codecHeaderLength(std::span<const uint8_t> head) {
  if (head.size() < kCodecFixedHeader) return std::nullopt;
  return kCodecFixedHeader + uint64_t(head[kCodecFixedHeader - 1]) * 8 + 8;
}

std::optional<CodecHeader> readCodecHeader(std::span<const uint8_t> f, size_t& payloadAt,
                                           uint64_t& payloadBytes, std::string* why) {
  auto refused = [&](std::string text) -> std::optional<CodecHeader> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  static_assert(kCodecFixedHeader == 4 + 1 + 1 + 2 + 4 + 4 + 4);
  const std::optional<uint64_t> length = codecHeaderLength(f);
  if (!length || std::memcmp(f.data(), "QCMP", 4) != 0) return refused(kNotOurs);
  if (f[4] != 1) return refused("its compressed data are of a version (" + std::to_string(f[4]) +
                                ") that Qeltbench does not read");
  CodecHeader h;
  h.method = f[kCodecMethodAt];
  const char* name = codecMethodName(h.method);
  if (!name)
    return refused("its compressed data name a method (" + std::to_string(h.method) +
                   ") that Qeltbench does not decode");
  const std::string damaged = std::string("its ") + name + " compressed data header is damaged";
  h.bands = loadU16(f.data() + 6);
  const uint32_t rows = loadU32(f.data() + 8), cols = loadU32(f.data() + 12);
  if (rows == 0 || cols == 0 || rows > kMaxCodecSide || cols > kMaxCodecSide) return refused(damaged);
  h.rows = static_cast<int>(rows);
  h.cols = static_cast<int>(cols);
  h.dataType = f[16];
  h.dataFormat = f[17];
  h.colorFormat = f[18];
  if (f.size() < *length) return refused("its compressed data are cut short");
  const size_t np = f[kCodecFixedHeader - 1];
  size_t at = kCodecFixedHeader;
  for (size_t i = 0; i < np; ++i, at += 8) {
    uint64_t v = loadU64(f.data() + at);
    double d;
    std::memcpy(&d, &v, 8);
    h.params.push_back(d);
  }
  payloadBytes = loadU64(f.data() + at);
  payloadAt = at + 8;
  if (h.bands <= 0 || !validDataType(h.dataType) || (h.dataFormat != REAL && h.dataFormat != COMPLEX) ||
      h.colorFormat > CF_XYZ)
    return refused(damaged);
  // Decoders work on the image (often in float) before they can tell a lying
  // header: refuse sizes beyond the readers' memory limit here, for all.
  const uint64_t elems = uint64_t(h.bands) * h.rows * h.cols;
  if (elems > (uint64_t(1) << 30) ||
      std::max<uint64_t>(imageBytesForHeader(h), elems * 4) > io::maxImageBytes())
    return refused("its compressed data describe a " + std::to_string(h.cols) + " x " +
                   std::to_string(h.rows) + " image of " + std::to_string(h.bands) +
                   " bands, more than the memory limit for images allows (QELT_MAX_IMAGE_BYTES)");
  // The payload a method writes follows from the image and its parameters:
  // a larger claim is refused before any of it is read.
  const std::optional<uint64_t> limit = payloadLimit(h);
  if (!limit) return refused(damaged);
  if (payloadBytes > *limit)
    return refused("its header announces " + std::to_string(payloadBytes) + " bytes of " + name +
                   " compressed data, more than the " + std::to_string(*limit) +
                   " bytes that method writes for a " + std::to_string(h.cols) + " x " +
                   std::to_string(h.rows) + " image of " + std::to_string(h.bands) +
                   (h.bands == 1 ? " band" : " bands"));
  return h;
}

std::optional<std::string> decodingMemoryRefusal(const CodecHeader& h, uint64_t bytes) {
  if (bytes <= io::maxImageBytes()) return std::nullopt;
  const char* name = codecMethodName(h.method);
  return std::string("its ") + (name ? name : "compressed") + " compressed data need " +
         std::to_string(bytes) + " bytes of working memory to decode a " + std::to_string(h.cols) +
         " x " + std::to_string(h.rows) + " image of " + std::to_string(h.bands) +
         (h.bands == 1 ? " band" : " bands") +
         ", more than the memory limit for images allows (QELT_MAX_IMAGE_BYTES)";
}

std::optional<std::string> encodingMemoryRefusal(const char* method, uint64_t bytes, int cols, int rows,
                                                 int bands) {
  if (bytes <= io::maxImageBytes()) return std::nullopt;
  return std::string(method) + " coding needs " + std::to_string(bytes) +
         " bytes of working memory for a " + std::to_string(cols) + " x " + std::to_string(rows) +
         " image of " + std::to_string(bands) + (bands == 1 ? " band" : " bands") +
         ", more than the memory limit for images allows (QELT_MAX_IMAGE_BYTES)";
}

Bytes huffmanSymbolFile(const CodecHeader& h, const Bytes& before, const std::function<void(const SymbolSink&)>& make,
                        uint64_t work, bool keep) {
  const char* method = codecMethodName(h.method);
  auto weigh = [&](uint64_t bytes) {
    if (std::optional<std::string> no = encodingMemoryRefusal(method, bytes, h.cols, h.rows, h.bands))
      throw BadInput(*no);
  };
  weigh(work);
  const uint64_t limit = io::maxImageBytes();
  // The symbols kept, in pieces of a fixed size that never move as more
  // come (no piece is copied into a larger one).
  constexpr size_t kPiece = size_t(1) << 20;
  std::vector<Bytes> kept;
  uint64_t keptBytes = 0;
  auto drop = [&] {
    keep = false;
    std::vector<Bytes>().swap(kept);
    keptBytes = 0;
  };
  HuffmanEncoder code;
  make([&](std::span<const uint8_t> s) {
    code.count(s);
    if (!keep) return;
    if (work + keptBytes + s.size() + kPiece > limit) return drop();
    keptBytes += s.size();
    while (!s.empty()) {
      if (kept.empty() || kept.back().size() == kPiece) kept.emplace_back().reserve(kPiece);
      Bytes& last = kept.back();
      const size_t n = std::min(s.size(), kPiece - last.size());
      last.insert(last.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
      s = s.subspan(n);
    }
  });
  const uint64_t payload = before.size() + code.bytes();
  Bytes file = codecFileHead(h, payload);
  const uint64_t fileBytes = file.size() + payload;
  weigh(fileBytes + work);
  if (keep && fileBytes + work + keptBytes + kPiece > limit) drop();
  file.reserve(fileBytes);
  file.insert(file.end(), before.begin(), before.end());
  code.start(file);
  if (keep) {
    // Each piece is let go once it is coded.
    for (Bytes& piece : kept) {
      code.write(piece);
      Bytes().swap(piece);
    }
  } else {
    make([&](std::span<const uint8_t> s) { code.write(s); });
  }
  code.finish();
  return file;
}

std::optional<CodecHeader> unpackCodecFile(std::span<const uint8_t> f, int32_t method,
                                           std::span<const uint8_t>& payload) {
  if (f.size() <= kCodecMethodAt || f[kCodecMethodAt] != method) return std::nullopt;
  size_t at = 0;
  uint64_t size = 0;
  std::optional<CodecHeader> h = readCodecHeader(f, at, size);
  if (!h || size != f.size() - at || !payloadHeadFits(*h, f.subspan(at), size)) return std::nullopt;
  // What the decoder holds at once, the file and the image with it, is
  // weighed before it takes any of it.
  if (std::optional<std::string> no = decodingMemoryRefusal(*h, decodingMemory(*h, size)))
    throw BadInput(*no);
  payload = f.subspan(at);
  return h;
}

uint64_t imageBytesForHeader(const CodecHeader& h) {
  const int depth = cvDepth(h.dataType);
  if (depth < 0) return UINT64_MAX;
  const uint64_t elem = CV_ELEM_SIZE1(depth) * (h.dataFormat == COMPLEX ? 2 : 1);
  return uint64_t(h.bands) * h.rows * h.cols * elem;
}

Image imageForHeader(const CodecHeader& h) {
  const uint64_t elems = uint64_t(h.bands) * h.rows * h.cols;
  require(elems <= (uint64_t(1) << 30), "image too large");
  require(imageBytesForHeader(h) <= io::maxImageBytes(), "image larger than the memory limit");
  Image im;
  require(Image::make(im, h.bands, h.rows, h.cols, h.dataType, h.dataFormat, h.colorFormat),
          "bad image shape");
  return im;
}

void requireCodecSides(const Image& im) {
  if (uint64_t(im.rows()) <= kMaxCodecSide && uint64_t(im.cols()) <= kMaxCodecSide) return;
  const std::string most = std::to_string(kMaxCodecSide);
  throw BadInput("a compressed-data file holds at most " + most + " rows and " + most +
                 " columns, and the image is " + std::to_string(im.cols()) + " x " + std::to_string(im.rows()));
}

CodecHeader headerForImage(const Image& im, int32_t method) {
  requireCodecSides(im);
  CodecHeader h;
  h.method = method;
  h.bands = im.nbands();
  h.rows = im.rows();
  h.cols = im.cols();
  h.dataType = im.dataType;
  h.dataFormat = im.dataFormat;
  h.colorFormat = im.colorFormat;
  return h;
}

std::optional<Bytes> readWholeFile(const std::string& path, size_t limit) {
  // Only regular files, opened without blocking, and never more than the
  // memory limit for images allows.
  return io::readRegularFile(path, std::min<uint64_t>(limit, io::maxImageBytes()));
}

namespace {

// How much of a payload is read, and checked, before the rest of it.
constexpr uint64_t kPayloadHead = 64 * 1024;

}  // namespace

std::optional<Bytes> readCodecContainer(int fd, uint64_t size, std::string* why) {
  auto refused = [&](std::string text) -> std::optional<Bytes> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (::lseek(fd, 0, SEEK_SET) != 0) return refused(std::strerror(errno));
  Bytes data;
  auto readMore = [&](uint64_t upTo) {
    const size_t had = data.size();
    data.resize(static_cast<size_t>(upTo));
    return io::readFully(fd, data.data() + had, data.size() - had);
  };
  auto readFailed = [&] {
    return refused(errno ? std::string(std::strerror(errno)) : "the file became shorter while it was read");
  };
  // The header says how long the file is: its parameters, then the
  // payload's size, which must not pass what the method writes for the
  // image. A file of another length is not one of ours.
  if (!readMore(std::min<uint64_t>(size, kCodecFixedHeader))) return readFailed();
  const std::optional<uint64_t> length = codecHeaderLength(data);
  if (!length || size < *length) return refused("its compressed data are cut short");
  const uint64_t head = *length;
  if (!readMore(head)) return readFailed();
  size_t at = 0;
  uint64_t payload = 0;
  const std::optional<CodecHeader> h = readCodecHeader(data, at, payload, why);
  if (!h) return std::nullopt;
  // A claim the file's bytes cannot back is refused before any of it is read.
  if (payload != size - head)
    return refused(payload > size - head
                       ? "the file ends " + std::to_string(payload - (size - head)) +
                             " bytes before the end of the compressed data its header announces"
                       : "the file holds " + std::to_string(size - head - payload) +
                             " bytes after the compressed data its header announces");
  const uint64_t limit = io::maxImageBytes();
  if (size > limit)
    return refused("the file holds " + io::detail::amount(size, true) + ", more than the " +
                   io::detail::amount(limit, false) + " the reader takes (QELT_MAX_IMAGE_BYTES)");
  // What the method's decoder holds at once (the file, the image and what
  // it works in) is weighed before the payload is read, as the decoder
  // weighs it.
  if (std::optional<std::string> no = decodingMemoryRefusal(*h, decodingMemory(*h, payload)))
    return refused(*no);
  if (std::optional<std::string> no = decodingWorkRefusal(*h)) return refused(*no);
  // What the payload's first bytes promise (counts of symbols, code
  // lengths) is checked before the rest is read; the bytes are read once,
  // into the buffer the decoder works on.
  data.reserve(static_cast<size_t>(size));
  if (!readMore(head + std::min(payload, kPayloadHead))) return readFailed();
  if (!payloadHeadFits(*h, std::span<const uint8_t>(data).subspan(head), payload)) {
    const char* name = codecMethodName(h->method);
    return refused(std::string("its ") + name + " compressed data do not begin as that method writes them for a " +
                   std::to_string(h->cols) + " x " + std::to_string(h->rows) + " image of " +
                   std::to_string(h->bands) + (h->bands == 1 ? " band" : " bands"));
  }
  if (!readMore(size)) return readFailed();
  return data;
}

std::optional<Bytes> readCodedFile(const std::string& path, std::string* why) {
  auto refused = [&](std::string text) -> std::optional<Bytes> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  uint64_t size = 0;
  fileio::FdCloser f{io::openRegularFile(path, size, why)};
  if (f.fd < 0) return std::nullopt;
  if (size == 0) return refused("the file is empty");
  // The fixed part of the container's header; as much of a JPEG file.
  Bytes data(static_cast<size_t>(std::min<uint64_t>(size, kCodecFixedHeader)));
  auto readFailed = [&] {
    return refused(errno ? std::string(std::strerror(errno)) : "the file became shorter while it was read");
  };
  if (!io::readFully(f.fd, data.data(), data.size())) return readFailed();
  if (data.size() >= 4 && std::memcmp(data.data(), "QCMP", 4) == 0)
    return readCodecContainer(f.fd, size, why);
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
    // A JPEG stream says where it ends only by its markers: they are walked
    // as the file is read, once, into memory (a hole of the file unread), up
    // to the end-of-image marker (or past the scans any decoder takes), the
    // bytes held to what the memory limit leaves beside the image. A stream
    // that ends without that marker, or whose scans cannot pay for the work
    // its header asks for, is refused. What is kept is what was walked, to
    // the end of the chunk the walk ended in.
    const io::detail::KeptJpeg kept = io::detail::keepJpegStream(f.fd, size, data, true);
    // Bytes outside any segment before the first scan: not a stream of ours.
    if (kept.stray) return refused("its JPEG data have bytes outside any marker segment");
    if (!kept.failure.empty()) return refused(kept.failure);
    const io::JpegStream& stream = kept.stream;
    if (!kept.done)
      return refused("its JPEG data are damaged or cut short (Premature end of JPEG file)");
    if (stream.scans > io::kMaxJpegScans)
      return refused("its JPEG data have more than " + std::to_string(io::kMaxJpegScans) + " scans");
    const std::string work = io::jpegWorkRefusal(stream);
    if (!work.empty()) return refused(work);
    return data;
  }
  return refused(kNotOurs);
}

void writeWholeFile(const std::string& path, std::span<const uint8_t> data) {
  // The image writer's rules: regular files only, links followed, the mode
  // kept, a temporary name renamed over the old file.
  try {
    io::writeFileAtomically(path, data);
  } catch (const io::WriteError& e) {
    throw ServerError(e.what());
  }
}

}  // namespace qelt
