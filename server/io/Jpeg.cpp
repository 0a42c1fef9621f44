// JPEG through libjpeg: read from memory or from an open file in chunks (a
// source manager over Chunks, so a file is read no further than its EOI
// and never held whole), written to a Sink.
//
// libjpeg reports errors through error_exit, which must not return: it
// longjmps back to the decoder's setjmp, so a bad file costs nothing but
// nullopt. Every C++ object that lives across setjmp is made before it.
// Messages are never printed. A stream that ends early (libjpeg would pad
// it with grey and warn) is treated as an error.
// Read: grey gives 1 band; YCbCr and RGB give 3 RGB bands; CMYK (Adobe's
// inverted convention) is converted to RGB.
// Written: 1 band grey or 3 bands RGB (YCbCr 4:2:0), quality 1..100.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"
#include "server/io/JpegPlanes.h"
#include "server/io/JpegScans.h"

namespace qelt::io::detail {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];  // libjpeg's text of the error that stopped it
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  cinfo->err->format_message(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void silentOutput(j_common_ptr) {}

void setErrors(ErrorManager& em) {
  jpeg_std_error(&em.pub);
  em.message[0] = '\0';
  em.pub.error_exit = errorExit;
  em.pub.output_message = silentOutput;
  em.pub.emit_message = failWhereDataEndEarly;
}

// Why a decode failed: libjpeg's message, or the size the header gave.
struct DecodeFailure {
  char message[JMSG_LENGTH_MAX] = {};
  uint64_t w = 0, h = 0;
  int comps = 0;
  bool tooManyScans = false;
};

// libjpeg's source manager over Chunks: each fill hands libjpeg the next
// chunk; skipped segments are passed over without being read. At the end of
// the data libjpeg gets a fake EOI after its warning (fatal here, see
// failWhereDataEndEarly); a failure of the chunks ends the decode at once.
struct ChunkSource {
  jpeg_source_mgr pub;
  Chunks* chunks;
};

const JOCTET kFakeEoi[2] = {0xff, JPEG_EOI};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr c) {
  auto* s = reinterpret_cast<ChunkSource*>(c->src);
  const Bytes p = s->chunks->next();
  if (p.empty()) {
    if (s->chunks->failed()) ERREXIT(c, JERR_FILE_READ);
    WARNMS(c, JWRN_JPEG_EOF);
    s->pub.next_input_byte = kFakeEoi;
    s->pub.bytes_in_buffer = sizeof kFakeEoi;
    return TRUE;
  }
  s->pub.next_input_byte = p.data();
  s->pub.bytes_in_buffer = p.size();
  return TRUE;
}

void skipInput(j_decompress_ptr c, long n) {
  if (n <= 0) return;
  auto* s = reinterpret_cast<ChunkSource*>(c->src);
  if (static_cast<unsigned long>(n) <= s->pub.bytes_in_buffer) {
    s->pub.next_input_byte += n;
    s->pub.bytes_in_buffer -= static_cast<size_t>(n);
    return;
  }
  s->chunks->skip(static_cast<uint64_t>(n) - s->pub.bytes_in_buffer);
  s->pub.bytes_in_buffer = 0;  // the next read fills from there
}

// The scans of the stream `p` holds (from its start), counted up to just
// past the limit.
int countScans(Chunks& p) {
  JpegScanCounter counter;
  p.skip(2);  // SOI
  while (!counter.done()) {
    const Bytes b = p.next();
    if (b.empty()) break;
    counter.feed(b.data(), b.size());
  }
  return counter.scans();
}

// Decodes the stream `in` holds into `planes`, one per component (the
// vector is the caller's, so nothing with a destructor lives in this frame
// across setjmp); returns the component count or 0 on failure. A stream of
// several scans has them counted first through `recount`, a second source
// of the same bytes, against the scan limit.
int decode(Chunks& in, Chunks& recount, std::vector<cv::Mat>& planes, DecodeFailure& why) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr monitor;
  ErrorManager em;
  ChunkSource src{};
  setErrors(em);
  cinfo.err = &em.pub;
  if (setjmp(em.jump)) {
    std::memcpy(why.message, em.message, sizeof why.message);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  limitJpegScans(&cinfo, monitor);
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(maxImageBytes(), LONG_MAX));
  src.pub.init_source = initSource;
  src.pub.fill_input_buffer = fillInput;
  src.pub.skip_input_data = skipInput;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = termSource;
  src.chunks = &in;
  cinfo.src = &src.pub;
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  // A stream of one scan cannot hold another (libjpeg fails on a second);
  // one of several is refused before its first pass when it has too many.
  const int scans = jpeg_has_multiple_scans(&cinfo) ? countScans(recount) : 1;
  if (scans > kMaxJpegScans) {
    why.tooManyScans = true;
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  int comps;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; comps = 1; break;
    case JCS_CMYK: case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; comps = 4; break;
    default: cinfo.out_color_space = JCS_RGB; comps = 3; break;
  }
  const uint64_t w = cinfo.image_width, h = cinfo.image_height;
  // With Huffman coding a block costs at least two bits; arithmetic coding
  // can do with less, and a progressive scan too: for them the passes over
  // the blocks are held to what the file's bytes may ask for.
  bool ok = sizeOk(h, w, comps, 3);
  if (ok && !cinfo.arith_code) ok = fileCanHold(w * h * comps, in.size(), 2048);
  if (ok) ok = jpegWorkFits(&cinfo, scans, in.size());
  if (!ok) {
    why.w = w;
    why.h = h;
    why.comps = comps;
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  for (int k = 0; k < comps; ++k) planes.push_back(bigMat(static_cast<int>(h), static_cast<int>(w), CV_8U));
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != comps || cinfo.output_width != w || cinfo.output_height != h)
    errorExit(reinterpret_cast<j_common_ptr>(&cinfo));
  readJpegPlanes(&cinfo, planes.data());
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return comps;
}

// The compressed data go straight into the sink, in chunks of kChunk bytes.
// A failure of the sink is kept in `error` and ends the encoding through
// error_exit (outside the catch block, which a longjmp must not leave).
struct Destination {
  jpeg_destination_mgr pub;
  Sink* sink;
  std::exception_ptr* error;
  static constexpr size_t kChunk = 64 * 1024;
};

void nextChunk(j_compress_ptr c) {
  auto* d = reinterpret_cast<Destination*>(c->dest);
  bool ok = true;
  try {
    d->pub.next_output_byte = d->sink->grow(Destination::kChunk);
    d->pub.free_in_buffer = Destination::kChunk;
  } catch (...) {
    *d->error = std::current_exception();
    ok = false;
  }
  if (!ok) errorExit(reinterpret_cast<j_common_ptr>(c));
}
void initDestination(j_compress_ptr c) { nextChunk(c); }
boolean emptyOutput(j_compress_ptr c) {
  nextChunk(c);
  return TRUE;
}
void termDestination(j_compress_ptr c) {
  auto* d = reinterpret_cast<Destination*>(c->dest);
  d->sink->unwrite(d->pub.free_in_buffer);
  d->pub.free_in_buffer = 0;
}

// Encodes the stored rows (1 or 3 bands, interleaved a row at a time into
// `row`, cols x bands bytes) into the destination's sink; returns false on
// failure. Kept free of objects with destructors: they are all made by the
// caller.
bool encode(StorableRows& stored, int rows, int cols, int quality, uint8_t* row, Destination& dest) {
  jpeg_compress_struct cinfo;
  ErrorManager em;
  setErrors(em);
  cinfo.err = &em.pub;
  if (setjmp(em.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = initDestination;
  dest.pub.empty_output_buffer = emptyOutput;
  dest.pub.term_destination = termDestination;
  cinfo.dest = &dest.pub;
  const int comps = static_cast<int>(stored.bands());
  cinfo.image_width = static_cast<JDIMENSION>(cols);
  cinfo.image_height = static_cast<JDIMENSION>(rows);
  cinfo.input_components = comps;
  cinfo.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    interleaveRow(stored.row(static_cast<int>(cinfo.next_scanline)), 0, row);
    JSAMPROW r = row;
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

std::string failureReason(const DecodeFailure& why, const Chunks& in) {
  if (in.failed()) return in.failure();
  if (why.tooManyScans)
    return "its JPEG data have more than " + std::to_string(kMaxJpegScans) + " scans";
  if (why.comps > 0) {
    const std::string tooLarge = sizeRefusal(why.h, why.w, why.comps, 3);
    if (!tooLarge.empty()) return tooLarge;
    return "its JPEG header announces " + std::to_string(why.w) + " x " + std::to_string(why.h) +
           " pixels, more than its " + std::to_string(in.size()) + " bytes can hold";
  }
  return std::string("its JPEG data are damaged or cut short (") +
         (why.message[0] ? why.message : "no image found") + ")";
}

// The image the stream in `in` holds (see decode for `recount`).
Image readFrom(Chunks& in, Chunks& recount) {
  std::vector<cv::Mat> ch;
  DecodeFailure why;
  const int comps = decode(in, recount, ch, why);
  if (comps == 0) refuse(failureReason(why, in));
  Image im;
  im.dataType = BYTE;
  im.imageFormat = IF_JPG;
  if (comps == 1) {
    im.colorFormat = CF_GRAY;
    im.bands = std::move(ch);
    return im;
  }
  im.colorFormat = CF_RGB;
  if (comps == 4) {
    // Adobe CMYK is stored inverted: R = C' K' / 255 with C' = 255 - C.
    for (int k = 0; k < 3; ++k) cv::multiply(ch[k], ch[3], ch[k], 1.0 / 255);
    ch.pop_back();
  }
  im.bands = std::move(ch);
  return im;
}

}  // namespace

std::optional<Image> readJpeg(Bytes b) {
  Chunks in(b), recount(b);
  return readFrom(in, recount);
}

std::optional<Image> readJpegFile(int fd, uint64_t size) {
  Chunks in(fd, size), recount(fd, size);
  return readFrom(in, recount);
}

void writeJpeg(const Image& im, int quality, Sink& o) {
  StorableRows stored(im, 8);
  if (im.rows() > 65500 || im.cols() > 65500) throw WriteError("JPEG holds at most 65500 x 65500 pixels");
  std::vector<uint8_t> row(size_t(im.cols()) * stored.bands());
  std::exception_ptr error;
  Destination dest{};
  dest.sink = &o;
  dest.error = &error;
  const bool ok = encode(stored, im.rows(), im.cols(), quality, row.data(), dest);
  if (error) std::rethrow_exception(error);
  if (!ok) throw WriteError("JPEG: encoding failed");
}

}  // namespace qelt::io::detail
