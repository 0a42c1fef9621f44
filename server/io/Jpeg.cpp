// JPEG through libjpeg: read from memory, or from an open file read once
// into memory as its markers are walked, no further than its EOI (the
// bytes are weighed with the image and kept with it, as the coded data
// Save_Compressed_Data writes out again); written to a Sink.
//
// libjpeg reports errors through error_exit, which must not return: it
// longjmps back to the decoder's setjmp, so a bad file costs nothing but
// nullopt. Every C++ object that lives across setjmp is made before it.
// Messages are never printed. A stream that ends early (libjpeg would pad
// it with grey and warn) is treated as an error.
// Read: grey gives 1 band; YCbCr and RGB give 3 RGB bands; CMYK (Adobe's
// inverted convention) is converted to RGB.
// Written: 1 band grey or 3 bands RGB (YCbCr 4:2:0), quality 1..100. RGB
// is transformed and quantised here, on worker threads ahead of the encoder,
// and handed to libjpeg as coefficients to code (see BlockWindow).
#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"
#include "server/io/JpegBlocks.h"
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
// Its monitor is the decode's: what it finds outlives the decode's frame.
struct DecodeFailure {
  char message[JMSG_LENGTH_MAX] = {};
  uint64_t w = 0, h = 0;
  int comps = 0;
  bool tooManyScans = false;
  bool noEoi = false;
  JpegStream stream;
  std::string memory;  // why the memory the decode needs is refused
  JpegWorkMonitor monitor{};
};

// Decodes the stream `in` into `planes`, one per component (the vector is
// the caller's, so nothing with a destructor lives in this frame across
// setjmp); returns the component count or 0 on failure. `stream` is what a
// walk over its markers showed, to its end-of-image marker: a stream of
// several scans is held to the scan limit by it. The bytes of `in` are
// weighed with the image.
int decode(Bytes in, const JpegStream& stream, std::vector<cv::Mat>& planes, DecodeFailure& why) {
  jpeg_decompress_struct cinfo;
  ErrorManager em;
  setErrors(em);
  cinfo.err = &em.pub;
  if (setjmp(em.jump)) {
    std::memcpy(why.message, em.message, sizeof why.message);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  // At the end of the data libjpeg gets a fake EOI after its warning (fatal
  // here, see failWhereDataEndEarly).
  jpeg_mem_src(&cinfo, in.data(), static_cast<unsigned long>(in.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  // The stream was walked to its end-of-image marker first: one of several
  // scans is refused before its first pass when it has too many, and the
  // work is weighed against the stream's bytes, not the file's (zeros after
  // EOI are never read). A stream of one scan cannot hold another (libjpeg
  // fails on a second). A stream without EOI would fail where its data end,
  // after all the work: it is refused before.
  const int scans = jpeg_has_multiple_scans(&cinfo) ? stream.scans : 1;
  why.stream = stream;
  if (scans > kMaxJpegScans || !stream.endsAtEoi) {
    why.tooManyScans = scans > kMaxJpegScans;
    why.noEoi = !why.tooManyScans;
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
  // The memory: the file's bytes, the planes and libjpeg's pool. With
  // Huffman coding a block costs at least two bits; arithmetic coding can
  // do with less, and a progressive scan too: the work of decoding is held
  // to what the coded data pay for, before decoding and, by the monitor,
  // scan by scan as libjpeg meets them.
  // (A frame of no pixels never gets here: libjpeg refuses its header.)
  jpeg_calc_output_dimensions(&cinfo);
  why.memory = jpegMemoryRefusal(&cinfo, in.size() + w * h * comps);
  bool ok = why.memory.empty();
  if (ok && !cinfo.arith_code) ok = fileCanHold(w * h * comps, stream.bytes, 2048);
  if (ok) ok = jpegWorkFits(stream);
  if (!ok) {
    why.w = w;
    why.h = h;
    why.comps = comps;
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  for (int k = 0; k < comps; ++k) planes.push_back(bigMat(static_cast<int>(h), static_cast<int>(w), CV_8U));
  limitJpegWork(&cinfo, why.monitor, stream);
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


// The quantised blocks of the image's iMCU rows (16 image rows each), made
// by worker threads a window of rows ahead of the encoder that takes them
// in order: only the window's rows are held, in slots reused round the ring.
// The encoder makes a row itself when no worker has begun it. With no
// workers the encoder makes every row.
class BlockWindow {
 public:
  // `source` gives 3 bands of rows x cols; `luma` and `chroma` are the
  // quantisation tables of Y and of Cb and Cr.
  BlockWindow(const RowSource& source, const JQUANT_TBL& luma, const JQUANT_TBL& chroma,
              int workers)
      : rows_(source.rows),
        cols_(source.cols),
        yBlocks_((source.cols + 7) / 8),
        cBlocks_((source.cols + 15) / 16),
        count_((source.rows + 15) / 16),
        luma_(luma),
        chroma_(chroma) {
    const int slots = std::min(count_, 2 * (workers + 1));
    slots_.resize(static_cast<size_t>(slots));
    for (Slot& s : slots_) {
      s.coefs.resize(size_t(2 * yBlocks_ + 2 * cBlocks_) * DCTSIZE2);
      auto* b = reinterpret_cast<JBLOCKROW>(s.coefs.data());
      s.yRows[0] = b;
      s.yRows[1] = b + yBlocks_;
      s.cbRow[0] = b + 2 * yBlocks_;
      s.crRow[0] = b + 2 * yBlocks_ + cBlocks_;
      s.arrays[0] = s.yRows;
      s.arrays[1] = s.cbRow;
      s.arrays[2] = s.crRow;
    }
    // Each thread reads the rows through a reader of its own, made before
    // any row is (its row buffers are then its own).
    makers_.resize(static_cast<size_t>(workers) + 1);
    for (Maker& m : makers_) m.rows = source.reader();
    helpers_.emplace(workers, [this](int w) { work(makers_[w]); });
  }
  BlockWindow(const BlockWindow&) = delete;
  BlockWindow& operator=(const BlockWindow&) = delete;
  ~BlockWindow() { stop(); }

  // Stops the workers and waits for them.
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    room_.notify_all();
    if (helpers_) helpers_->join();
  }

  // The blocks of iMCU row i (in order from 0), one array per component,
  // waiting for a worker that makes them, or made here; nullptr when a row
  // failed (error() says why). Valid until release(i).
  JBLOCKARRAY* take(int i) {
    Slot& s = slots_[static_cast<size_t>(i) % slots_.size()];
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      if (error_) return nullptr;
      if (s.made == i) return s.arrays;
      if (next_ == i) break;
      awaited_ = i;
      ready_.wait(lock);
      awaited_ = -1;
    }
    ++next_;
    lock.unlock();
    try {
      make(i, s, makers_[0]);
    } catch (...) {
      fail(lock);
      return nullptr;
    }
    return s.arrays;
  }

  // The encoder is done with iMCU row i: its slot takes another row. Idle
  // workers are woken once half the window is free, not row by row (a
  // wake-up costs more than making a row's blocks).
  void release(int i) {
    bool wake;
    {
      const std::lock_guard<std::mutex> lock(m_);
      done_ = i + 1;
      wake = idle_ > 0 && 2 * (next_ - done_) <= static_cast<int>(slots_.size());
    }
    if (wake) room_.notify_all();
  }

  // Why a row failed (null when none did); asked once stop() has returned.
  std::exception_ptr error() const { return error_; }

 private:
  struct Slot {
    std::vector<JCOEF> coefs;  // Y's two rows of blocks, then Cb's row, Cr's row
    JBLOCKROW yRows[2], cbRow[1], crRow[1];
    JBLOCKARRAY arrays[3];
    int made = -1;  // the iMCU row the slot holds
  };
  struct Maker {
    BandRows rows;
    std::vector<uint8_t> planes;  // the row's 16 Y rows, 8 Cb rows, 8 Cr rows
    std::vector<uint8_t> full;    // two full-size rows of Cb, then of Cr
  };

  // Keeps the error of a failed row (lock unlocked) and wakes everyone.
  void fail(std::unique_lock<std::mutex>& lock) {
    lock.lock();
    if (!error_) error_ = std::current_exception();
    lock.unlock();
    ready_.notify_all();
    room_.notify_all();
  }

  void work(Maker& maker) {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      while (!stop_ && !error_ && next_ < count_ && next_ >= done_ + static_cast<int>(slots_.size())) {
        ++idle_;
        room_.wait(lock);
        --idle_;
      }
      if (stop_ || error_ || next_ >= count_) return;
      const int i = next_++;
      Slot& s = slots_[static_cast<size_t>(i) % slots_.size()];
      lock.unlock();
      try {
        make(i, s, maker);
      } catch (...) {
        fail(lock);
        return;
      }
      lock.lock();
      s.made = i;
      if (awaited_ == i) ready_.notify_one();
    }
  }

  // Makes the blocks of iMCU row i into slot s (see blocks for the
  // arithmetic and the edges).
  void make(int i, Slot& s, Maker& maker) const {
    const int yCols = 8 * yBlocks_, cCols = 8 * cBlocks_;
    const int wide = 2 * cCols;  // full-size chroma samples halved into a row
    maker.planes.resize(size_t(16) * yCols + size_t(16) * cCols);
    maker.full.resize(size_t(4) * wide);
    uint8_t* yRows[16];
    uint8_t* cbRows[8];
    uint8_t* crRows[8];
    for (int k = 0; k < 16; ++k) yRows[k] = maker.planes.data() + size_t(k) * yCols;
    for (int k = 0; k < 8; ++k) {
      cbRows[k] = maker.planes.data() + size_t(16) * yCols + size_t(k) * cCols;
      crRows[k] = cbRows[k] + size_t(8) * cCols;
    }
    uint8_t* cb[2] = {maker.full.data(), maker.full.data() + wide};
    uint8_t* cr[2] = {maker.full.data() + 2 * wide, maker.full.data() + 3 * wide};
    for (int k = 0; k < 16; ++k) {
      const int y = 16 * i + k, pair = k & 1;
      uint8_t* yRow = yRows[k];
      if (y < rows_) {
        const uint8_t* rgb[3] = {};
        maker.rows(y, rgb);
        blocks::convertRow(rgb[0], rgb[1], rgb[2], cols_, yRow, cb[pair], cr[pair]);
        blocks::fillRight(yRow, cols_, yCols);
        blocks::fillRight(cb[pair], cols_, wide);
        blocks::fillRight(cr[pair], cols_, wide);
      } else {
        std::memcpy(yRow, yRows[k - 1], static_cast<size_t>(yCols));
        if (pair == 1 && y == rows_) {  // an odd last row makes a pair with itself
          std::memcpy(cb[1], cb[0], static_cast<size_t>(wide));
          std::memcpy(cr[1], cr[0], static_cast<size_t>(wide));
        }
      }
      if (pair == 0) continue;
      const int c = k / 2;
      if (y - 1 < rows_) {
        blocks::halveRows(cb[0], cb[1], cCols, cbRows[c]);
        blocks::halveRows(cr[0], cr[1], cCols, crRows[c]);
      } else {
        std::memcpy(cbRows[c], cbRows[c - 1], static_cast<size_t>(cCols));
        std::memcpy(crRows[c], crRows[c - 1], static_cast<size_t>(cCols));
      }
    }
    blocks::codeRow(yRows, yBlocks_, luma_, s.yRows[0]);
    blocks::codeRow(yRows + 8, yBlocks_, luma_, s.yRows[1]);
    blocks::codeRow(cbRows, cBlocks_, chroma_, s.cbRow[0]);
    blocks::codeRow(crRows, cBlocks_, chroma_, s.crRow[0]);
  }

  const int rows_, cols_, yBlocks_, cBlocks_, count_;
  const blocks::Divisors luma_, chroma_;
  std::vector<Slot> slots_;
  std::vector<Maker> makers_;
  std::mutex m_;
  std::condition_variable ready_;  // the encoder waits for the row it takes
  std::condition_variable room_;   // workers wait for a free slot
  int next_ = 0;      // the next iMCU row to begin
  int done_ = 0;      // iMCU rows the encoder is done with
  int awaited_ = -1;  // the row the encoder waits for
  int idle_ = 0;      // workers waiting for a free slot
  bool stop_ = false;
  std::exception_ptr error_;
  std::optional<Helpers> helpers_;  // last: its threads use the members above
};

// What an encoding needs made before it: the window of blocks is set up
// once libjpeg has said the quantisation tables (see encode).
struct EncodeRows {
  const RowSource* source;
  int workers;
  std::optional<BlockWindow> window;
  // libjpeg reads the coefficient arrays given to jpeg_write_coefficients
  // through its memory manager, an iMCU row at a time and in order:
  // readBlocks answers from the window. The arrays are the addresses of ids.
  char ids[3];
  jvirt_barray_ptr arrays[3];
  int held = -1;  // the iMCU row taken from the window
  JBLOCKARRAY* blocks = nullptr;
};

JBLOCKARRAY readBlocks(j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION, boolean writable) {
  auto* in = static_cast<EncodeRows*>(c->client_data);
  int ci = 0;
  while (ci < 3 && in->arrays[ci] != array) ++ci;
  if (ci == 3 || writable) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
  const int i = static_cast<int>(start) / (ci == 0 ? 2 : 1);
  if (i != in->held) {
    if (in->held >= 0) in->window->release(in->held);
    in->held = i;
    in->blocks = in->window->take(i);
  }
  if (!in->blocks) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
  return in->blocks[ci];
}

// Encodes the rows of the source (1 or 3 bands) into the destination's
// sink; returns false on failure. Grey rows go to libjpeg as they are (read
// through `grey`), RGB as the quantised blocks made by `in.window`. Kept
// free of objects with destructors: they are all made by the caller.
bool encode(EncodeRows& in, BandRows& grey, int quality, Destination& dest) {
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
  const int comps = in.source->bands;
  cinfo.image_width = static_cast<JDIMENSION>(in.source->cols);
  cinfo.image_height = static_cast<JDIMENSION>(in.source->rows);
  cinfo.input_components = comps;
  cinfo.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  if (comps == 1) {
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      const uint8_t* b[3] = {};
      bool read = true;
      try {
        grey(static_cast<int>(cinfo.next_scanline), b);
      } catch (...) {
        *dest.error = std::current_exception();
        read = false;
      }
      if (!read) {
        jpeg_destroy_compress(&cinfo);
        return false;
      }
      JSAMPROW r = const_cast<uint8_t*>(b[0]);  // libjpeg only reads it
      jpeg_write_scanlines(&cinfo, &r, 1);
    }
  } else {
    const jpeg_component_info* c = cinfo.comp_info;
    if (cinfo.num_components != 3 || c[0].h_samp_factor != 2 || c[0].v_samp_factor != 2 ||
        c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 ||
        c[2].v_samp_factor != 1 || cinfo.dct_method != JDCT_ISLOW || c[1].quant_tbl_no != c[2].quant_tbl_no)
      errorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    bool ready = true;
    try {
      in.window.emplace(*in.source, *cinfo.quant_tbl_ptrs[c[0].quant_tbl_no],
                        *cinfo.quant_tbl_ptrs[c[1].quant_tbl_no], in.workers);
    } catch (...) {
      *dest.error = std::current_exception();
      ready = false;
    }
    if (!ready) {
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    for (int k = 0; k < 3; ++k) in.arrays[k] = reinterpret_cast<jvirt_barray_ptr>(in.ids + k);
    cinfo.client_data = &in;
    cinfo.mem->access_virt_barray = readBlocks;
    jpeg_write_coefficients(&cinfo, in.arrays);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

std::string failureReason(const DecodeFailure& why) {
  if (why.tooManyScans)
    return "its JPEG data have more than " + std::to_string(kMaxJpegScans) + " scans";
  if (why.monitor.overBudget) return jpegWorkRefusal(why.monitor.stream);
  // The words libjpeg has for data that end before EOI.
  if (why.noEoi) return "its JPEG data are damaged or cut short (Premature end of JPEG file)";
  if (why.comps > 0) {
    if (!why.memory.empty()) return why.memory;
    const std::string work = jpegWorkRefusal(why.stream);
    if (!work.empty()) return work;
    return "its JPEG header announces " + std::to_string(why.w) + " x " + std::to_string(why.h) +
           " pixels, more than its " + std::to_string(why.stream.bytes) + " bytes of JPEG data can hold";
  }
  return std::string("its JPEG data are damaged or cut short (") +
         (why.message[0] ? why.message : "no image found") + ")";
}

// The image the stream `in` holds (see decode for `stream`).
Image readFrom(Bytes in, const JpegStream& stream) {
  std::vector<cv::Mat> ch;
  DecodeFailure why;
  const int comps = decode(in, stream, ch, why);
  if (comps == 0) refuse(failureReason(why));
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

namespace {

// Walks the stream `p` holds with `counter` (which has seen it up to p's
// position) until the counter is done or the data end, holes fed to it as
// zeros, unread.
void walkOn(Chunks& p, JpegScanCounter& counter, bool stopAtStray) {
  while (!counter.done() && !(stopAtStray && counter.strayBeforeFirstScan() > 0)) {
    if (const uint64_t zeros = p.hole()) {
      counter.feedZeros(zeros);
      p.skip(zeros);
      continue;
    }
    const Bytes b = p.next();
    if (b.empty()) break;
    counter.feed(b.data(), b.size());
  }
}

}  // namespace

KeptJpeg keepJpegStream(int fd, uint64_t size, std::vector<uint8_t>& bytes, bool stopAtStray) {
  KeptJpeg kept;
  JpegScanCounter counter;
  if (bytes.size() > 2) counter.feed(bytes.data() + 2, bytes.size() - 2);  // after SOI
  const uint64_t limit = maxImageBytes();
  Chunks p(fd, size, bytes);
  // Room for the whole file, or as much as the limit lets it take, taken as
  // it is read (a reservation touches no page); past 64 MiB (a sparse file,
  // or one with data after its stream) the bytes grow as they are kept, so
  // that a hole's length reserves nothing.
  bytes.reserve(static_cast<size_t>(std::min({size, limit, uint64_t(64) << 20})));
  uint64_t image = 0;   // the image's samples, once the frame header tells
  size_t atFrame = 0;   // the bytes kept then
  bool seen = false;    // the stream was walked to its end, unkept
  while (!counter.done() && !(stopAtStray && counter.strayBeforeFirstScan() > 0)) {
    if (image == 0) {
      const JpegStream s = counter.stream(size);
      image = uint64_t(s.width) * s.height * uint64_t(std::max(s.components, 0));
      atFrame = bytes.size();
      p.holdTo(image < limit ? limit - image : 0);
    }
    const uint64_t zeros = p.hole();
    if (zeros && !seen) {
      // A hole is kept as zeros only for a stream that is read: at the
      // first, the rest is walked, unkept (a stream refused for where it
      // ends, its scans or its work takes no memory for the zeros). What
      // follows the hole is then read again, as it is kept.
      seen = true;
      JpegScanCounter ahead = counter;
      Chunks rest(fd, size);
      rest.skip(p.position());
      walkOn(rest, ahead, stopAtStray);
      const JpegStream s = ahead.stream(size);
      if (rest.failed() || !ahead.done() || s.scans > kMaxJpegScans || !jpegWorkFits(s) ||
          (stopAtStray && ahead.strayBeforeFirstScan() > 0)) {
        counter = ahead;
        if (rest.failed()) kept.failure = rest.failure();
        break;
      }
    }
    if (zeros) {
      p.skip(zeros);
      if (p.failed()) break;
      counter.feedZeros(zeros);
      continue;
    }
    const Bytes b = p.next();
    if (b.empty()) break;
    counter.feed(b.data(), b.size());
  }
  kept.stream = counter.stream(size);
  kept.done = counter.done();
  kept.stray = stopAtStray && counter.strayBeforeFirstScan() > 0;
  if (kept.failure.empty()) kept.failure = p.failure();
  if (p.overLimit() && image > 0) {
    const std::string dims = std::to_string(kept.stream.width) + " x " + std::to_string(kept.stream.height);
    if (bytes.size() <= atFrame)  // the image and the header alone
      kept.failure = "the header asks for an image of " + dims + " pixels, which needs at least " +
                     amount(image + bytes.size(), true) + " of memory to decode, more than the " +
                     amount(limit, false) + " an image may take (QELT_MAX_IMAGE_BYTES)";
    else
      kept.failure += " beside its " + dims + " image of " + amount(image, true);
  }
  return kept;
}

std::optional<Image> readJpeg(Bytes b) { return readFrom(b, walkJpegStream(b)); }

std::optional<Image> readJpegFile(int fd, uint64_t size, Bytes head) {
  std::vector<uint8_t> bytes(head.begin(), head.end());
  const KeptJpeg kept = keepJpegStream(fd, size, bytes);
  if (!kept.failure.empty()) refuse(kept.failure);
  Image im = readFrom(bytes, kept.stream);
  im.compressedData = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return im;
}

void writeJpegRows(const RowSource& rows, int quality, Sink& o) {
  if (rows.rows > 65500 || rows.cols > 65500) throw WriteError("JPEG holds at most 65500 x 65500 pixels");
  std::exception_ptr error;
  Destination dest{};
  dest.sink = &o;
  dest.error = &error;
  // The encoder's own thread and the workers share the threads asked for;
  // a window of rows is worth no worker for less than a few of its rows.
  EncodeRows in{&rows, std::clamp(cv::getNumThreads() - 1, 0, (rows.rows - 1) / 32), {}, {}, {}};
  BandRows grey = rows.bands == 1 ? rows.reader() : BandRows();
  const bool ok = encode(in, grey, quality, dest);
  if (in.window) {
    in.window->stop();
    if (!error) error = in.window->error();
  }
  if (error) std::rethrow_exception(error);
  if (!ok) throw WriteError("JPEG: encoding failed");
}

void writeJpeg(const Image& im, int quality, Sink& o) {
  StorableRows stored(im, 8);
  RowSource rows;
  rows.rows = im.rows();
  rows.cols = im.cols();
  rows.bands = static_cast<int>(stored.bands());
  // Each reader reads the stored rows through a copy of its own (its row
  // buffers are then its own).
  rows.reader = [&stored] {
    return BandRows([mine = stored](int y, const uint8_t* (&b)[3]) mutable {
      const std::vector<cv::Mat>& r = mine.row(y);
      for (size_t k = 0; k < r.size(); ++k) b[k] = r[k].ptr<uint8_t>(0);
    });
  };
  writeJpegRows(rows, quality, o);
}

}  // namespace qelt::io::detail
