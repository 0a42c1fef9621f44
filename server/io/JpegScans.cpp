#include "server/io/JpegScans.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <jerror.h>

#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"

namespace qelt::io {

namespace {

bool isFrameHeader(uint8_t m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }

uint64_t roundUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

uint64_t jpegCoefficientsPerBlock(bool progressive, int ss, int se, int ah) {
  if (!progressive) return DCTSIZE2;
  se = std::clamp(se, 0, DCTSIZE2 - 1);
  if (ss <= 0) return 1;           // DC, first or refinement
  if (ah != 0) return uint64_t(se) + 1;  // AC refinement
  return se >= ss ? uint64_t(se - ss) + 1 : 0;
}

// The frame header: precision, height (2), width (2), components; then per
// component its id, sampling factors (horizontal << 4 | vertical) and table.
uint64_t JpegScanCounter::componentBlocks(int c) const {
  const uint8_t f = frame_[7 + 3 * c];
  return roundUp(frameWidth() * (f >> 4), 8 * uint64_t(hMax_)) *
         roundUp(frameHeight() * (f & 15), 8 * uint64_t(vMax_));
}

uint64_t JpegScanCounter::scanMcus(const uint8_t* ids, int n) const {
  if (n == 1) return scanBlocks(ids, 1);  // a block an MCU
  return roundUp(frameWidth(), 8 * uint64_t(hMax_)) * roundUp(frameHeight(), 8 * uint64_t(vMax_));
}

uint64_t JpegScanCounter::scanBlocks(const uint8_t* ids, int n) const {
  auto find = [&](uint8_t id) {
    for (int k = 0; k < frame_[5]; ++k)
      if (frame_[6 + 3 * k] == id) return k;
    return -1;
  };
  if (n == 1) {
    const int c = find(ids[0]);
    return c < 0 ? 0 : componentBlocks(c);
  }
  // Interleaved: whole MCUs over the image, each with every component's
  // horizontal x vertical blocks.
  uint64_t perMcu = 0;
  for (int k = 0; k < n; ++k) {
    const int c = find(ids[k]);
    if (c >= 0) perMcu += uint64_t(frame_[7 + 3 * c] >> 4) * (frame_[7 + 3 * c] & 15);
  }
  return roundUp(frameWidth(), 8 * uint64_t(hMax_)) * roundUp(frameHeight(), 8 * uint64_t(vMax_)) * perMcu;
}

void JpegScanCounter::endSegment() {
  const size_t got = headAt_;
  headAt_ = headWant_ = 0;
  if (marker_ == 0xda) {
    // A scan header: components, each id and tables, band and approximation.
    if (!sawFrame_ || got < 1) return;
    const int n = head_[0];
    if (n < 1 || n > 4 || got < size_t(4 + 2 * n)) return;
    uint8_t ids[4];
    for (int k = 0; k < n; ++k) ids[k] = head_[1 + 2 * k];
    const uint8_t* band = head_ + 1 + 2 * n;
    const uint64_t work =
        scanBlocks(ids, n) * jpegCoefficientsPerBlock(progressive_, band[0], band[1], band[2] >> 4);
    const uint64_t mcus = scanMcus(ids, n);
    const uint64_t restarts = interval_ > 0 && mcus > 0 ? roundUp(mcus, interval_) - 1 : 0;
    if (scans_ == 1) {
      firstWork_ = work;
      firstRestarts_ = restarts;
      multiScan_ = progressive_ || n < frame_[5];
    }
    work_ += work;
    restarts_ += restarts;
  } else if (marker_ == 0xdd) {
    // A restart interval: the MCUs between restarts of the scans after it.
    if (got >= 2) interval_ = uint64_t(head_[0]) << 8 | head_[1];
  } else if (isFrameHeader(marker_) && !sawFrame_) {
    sawFrame_ = true;
    std::memcpy(frame_, head_, got);
    frameAt_ = got;
    progressive_ = (marker_ & 3) == 2;
    // A frame whose components are not all there prices nothing.
    if (got < 6 || frame_[5] > kMaxComponents || got < size_t(6 + 3 * frame_[5])) frame_[5] = 0;
    for (int k = 0; k < frame_[5]; ++k) {
      hMax_ = std::max(hMax_, frame_[7 + 3 * k] >> 4);
      vMax_ = std::max(vMax_, frame_[7 + 3 * k] & 15);
    }
  }
}

void JpegScanCounter::code(const uint8_t* p, size_t n) {
  // The data go a block at a time: a block that is not all one value holds
  // no run longer than itself but those it begins and ends, and is counted
  // whole (one compare finds the first change: at once, in real data). The
  // bytes that go on the run before them are counted one by one, and a run
  // past the bound is passed over eight bytes at a time.
  constexpr size_t kBlock = kMaxJpegRun / 2;
  const uint8_t* const end = p + n;
  while (p < end) {
    for (; p < end && *p == last_ && run_ < kMaxJpegRun; ++p) {
      ++run_;
      ++coded_;
    }
    if (p < end && *p == last_) {
      uint64_t same;
      std::memset(&same, last_, sizeof same);
      for (uint64_t w; end - p >= 8; p += 8) {
        std::memcpy(&w, p, sizeof w);
        if (w != same) break;
      }
      while (p < end && *p == last_) ++p;
    }
    if (p == end) break;
    const size_t block = std::min<size_t>(kBlock, static_cast<size_t>(end - p));
    coded_ += block;
    const uint8_t last = p[block - 1];
    if (std::memcmp(p, p + 1, block - 1) == 0) {
      run_ = block;  // a new run (p[0] differs from the last byte)
    } else {
      size_t r = 1;
      while (p[block - 1 - r] == last) ++r;
      run_ = r;
    }
    last_ = last;
    p += block;
  }
}

bool JpegScanCounter::feed(const uint8_t* p, size_t n) {
  const uint8_t* const start = p;
  const uint8_t* const end = p + n;
  if (state_ == State::Done) return false;
  while (p < end && state_ != State::Done) {
    switch (state_) {
      case State::Data: {
        // entropy-coded data (or garbage): look for the next marker
        const void* ff = std::memchr(p, 0xff, static_cast<size_t>(end - p));
        const uint8_t* at = ff ? static_cast<const uint8_t*>(ff) : end;
        if (scans_ == 0) stray_ += static_cast<uint64_t>(at - p);
        if (inScan_) code(p, static_cast<size_t>(at - p));
        if (!ff) {
          walked_ += n;
          return true;
        }
        p = at + 1;
        state_ = State::Marker;
        break;
      }
      case State::Marker: {
        const uint8_t m = *p++;
        if (m == 0xff) break;  // fill byte
        // a stuffed byte, a restart marker, or a marker without a length
        if (m == 0x00 || (m >= 0xd0 && m <= 0xd7) || m == 0x01 || m == 0xd8) {
          if (scans_ == 0 && m == 0x00) ++stray_;
          // In a scan, a stuffed 0xff or a restart marker is a byte of its data.
          const uint8_t b = m == 0x00 ? 0xff : m;
          if (inScan_ && m != 0x01 && m != 0xd8) code(&b, 1);
          state_ = State::Data;
        } else if (m == 0xd9) {  // EOI
          state_ = State::Done;
          eoi_ = true;
        } else {
          marker_ = m;
          inScan_ = false;
          state_ = State::Length1;
        }
        break;
      }
      case State::Length1:
        length_ = size_t(*p++) << 8;
        state_ = State::Length2;
        break;
      case State::Length2:
        length_ |= *p++;
        if (length_ < 2 || (marker_ == 0xda && ++scans_ > cap_)) {
          state_ = State::Done;
        } else {
          skip_ = length_ - 2;  // the scan's entropy-coded data follow its header
          inScan_ = marker_ == 0xda;
          const bool header = marker_ == 0xda || marker_ == 0xdd || (isFrameHeader(marker_) && !sawFrame_);
          headWant_ = header ? std::min<size_t>(skip_, sizeof head_) : 0;
          state_ = skip_ ? State::Segment : State::Data;
          if (!skip_) endSegment();
        }
        break;
      case State::Segment: {
        const uint64_t k = std::min<uint64_t>(skip_, static_cast<uint64_t>(end - p));
        const size_t take = static_cast<size_t>(std::min<uint64_t>(k, headWant_ - headAt_));
        std::memcpy(head_ + headAt_, p, take);
        headAt_ += take;
        p += k;
        skip_ -= k;
        if (skip_ == 0) {
          state_ = State::Data;
          endSegment();
        }
        break;
      }
      case State::Done:
        break;
    }
  }
  walked_ += static_cast<uint64_t>(p - start);
  return state_ != State::Done;
}

bool JpegScanCounter::feedZeros(uint64_t n) {
  static constexpr uint8_t kZeros[64] = {};
  while (n > 0 && state_ != State::Done) {
    if (state_ == State::Data) {  // data or garbage to the end: no marker among zeros
      if (scans_ == 0) stray_ += n;
      if (inScan_) {
        if (last_ != 0) {
          last_ = 0;
          run_ = 0;
        }
        const uint64_t counted = std::min(n, kMaxJpegRun - std::min(run_, kMaxJpegRun));
        coded_ += counted;
        run_ += counted;
      }
      walked_ += n;
      break;
    }
    if (state_ == State::Segment && headAt_ == headWant_) {
      const uint64_t k = std::min(skip_, n);
      skip_ -= k;
      walked_ += k;
      n -= k;
      if (skip_ == 0) {
        state_ = State::Data;
        endSegment();
      }
      continue;
    }
    // A marker, a length or a header: zeros byte by byte.
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof kZeros));
    feed(kZeros, k);
    n -= k;
  }
  return state_ != State::Done;
}

JpegStream JpegScanCounter::stream(uint64_t total) const {
  JpegStream s{scans_, std::min<uint64_t>(total, 2 + walked_), eoi_, coded_, 0, 0, 0, 0, 0, 0};
  if (frameAt_ >= 5) {
    s.height = static_cast<uint32_t>(frameHeight());
    s.width = static_cast<uint32_t>(frameWidth());
    s.components = frame_[5];
  }
  s.work = multiScan_ ? work_ : firstWork_;
  s.restarts = multiScan_ ? restarts_ : firstRestarts_;
  // The output pass comes once a scan has been decoded.
  if (scans_ > 0)
    for (int c = 0; c < frame_[5]; ++c) s.outputBlocks += componentBlocks(c);
  return s;
}

JpegStream walkJpegStream(std::span<const uint8_t> b, int cap) {
  JpegScanCounter c(cap);
  if (b.size() > 2) c.feed(b.data() + 2, b.size() - 2);  // after SOI
  return c.stream(b.size());
}

uint64_t jpegPrice(const JpegStream& stream) {
  // Each count is below 2^50 (65535^2 / 64 blocks a component, 10
  // components, at most 64 visits a block, kMaxJpegScans scans).
  return stream.work + kJpegRestartPrice * stream.restarts + kJpegOutputBlockPrice * stream.outputBlocks;
}

bool jpegWorkFits(const JpegStream& stream) {
  return jpegPrice(stream) / kMaxJpegWorkPerByte <= stream.codedBytes;
}

std::string jpegWorkRefusal(const JpegStream& stream) {
  if (jpegWorkFits(stream)) return {};
  const int scans = std::max(stream.scans, 1);
  const std::string restarts =
      stream.restarts == 0 ? "" : ", restarts " + std::to_string(stream.restarts) + " times";
  return "its JPEG header announces " + std::to_string(stream.width) + " x " + std::to_string(stream.height) +
         " pixels, more than its " + std::to_string(stream.bytes) + " bytes of JPEG data can hold: decoding its " +
         std::to_string(scans) + (scans == 1 ? " scan" : " scans") + " visits " + std::to_string(stream.work) +
         " coefficients" + restarts + " and makes pixels of " + std::to_string(stream.outputBlocks) +
         " blocks, which need " + std::to_string(jpegPrice(stream) / kMaxJpegWorkPerByte) +
         " bytes of coded data, its scans hold " + std::to_string(stream.codedBytes);
}

uint64_t jpegDecodeMemory(j_decompress_ptr cinfo, uint64_t held) {
  uint64_t pool = 0;
  if (jpeg_has_multiple_scans(cinfo) || cinfo->buffered_image) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& k = cinfo->comp_info[c];
      pool += roundUp(k.width_in_blocks, k.h_samp_factor) * k.h_samp_factor *
              roundUp(k.height_in_blocks, k.v_samp_factor) * k.v_samp_factor * sizeof(JBLOCK);
    }
  }
  if (cinfo->quantize_colors && cinfo->two_pass_quantize && cinfo->out_color_components == 3 && !cinfo->colormap) {
    // The output in strips of the tallest sampling, and the histogram of
    // 32 x 64 x 32 cells of two bytes.
    pool += uint64_t(cinfo->output_width) * cinfo->out_color_components *
                (roundUp(cinfo->output_height, cinfo->max_v_samp_factor) * cinfo->max_v_samp_factor) +
            32 * 64 * 32 * 2;
  }
  return held + pool;
}

std::string jpegMemoryRefusal(j_decompress_ptr cinfo, uint64_t held) {
  // The rows libjpeg works in, its tables and the strip it hands out: a
  // few megabytes at the widest (65500 samples).
  constexpr uint64_t kRows = uint64_t(32) << 20;
  const uint64_t limit = maxImageBytes();
  const uint64_t need = jpegDecodeMemory(cinfo, held);
  cinfo->mem->max_memory_to_use =
      static_cast<long>(std::min<uint64_t>(held < limit ? limit - held + kRows : kRows, LONG_MAX));
  if (need <= limit) return {};
  return "the header asks for an image of " + std::to_string(cinfo->image_width) + " x " +
         std::to_string(cinfo->image_height) + " pixels, which needs " + detail::amount(need, true) +
         " of memory to decode, more than the " + detail::amount(limit, false) +
         " an image may take (QELT_MAX_IMAGE_BYTES)";
}

void failWhereDataEndEarly(j_common_ptr cinfo, int level) {
  // level -1 is a warning about corrupt data
  if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
    (*cinfo->err->error_exit)(cinfo);
  if (level < 0) cinfo->err->num_warnings++;
}

namespace {

// Called before each row of blocks libjpeg reads or each strip it writes:
// each scan is priced when its first row is about to be read.
void monitorWork(j_common_ptr common) {
  if (!common->is_decompressor) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* m = reinterpret_cast<JpegWorkMonitor*>(cinfo->progress);
  if (cinfo->input_scan_number > kMaxJpegScans) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
  if (cinfo->input_scan_number == m->scan) return;
  if (m->scan == 0) {
    // The output pass, over every block of every component, comes once.
    m->stream.work = m->stream.restarts = m->stream.outputBlocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
      m->stream.outputBlocks += uint64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
  }
  m->scan = cinfo->input_scan_number;
  const uint64_t mcus = uint64_t(cinfo->MCUs_per_row) * cinfo->MCU_rows_in_scan;
  m->stream.work += mcus * uint64_t(cinfo->blocks_in_MCU) *
                    jpegCoefficientsPerBlock(cinfo->progressive_mode, cinfo->Ss, cinfo->Se, cinfo->Ah);
  if (cinfo->restart_interval > 0 && mcus > 0) m->stream.restarts += roundUp(mcus, cinfo->restart_interval) - 1;
  if (!jpegWorkFits(m->stream)) {
    m->stream.scans = m->scan;
    m->overBudget = true;
    ERREXIT(cinfo, JERR_BAD_PROGRESSION);
  }
}

}  // namespace

void limitJpegWork(j_decompress_ptr cinfo, JpegWorkMonitor& monitor, const JpegStream& stream) {
  monitor = JpegWorkMonitor{};
  monitor.pub.progress_monitor = monitorWork;
  monitor.stream = stream;
  monitor.stream.width = cinfo->image_width;
  monitor.stream.height = cinfo->image_height;
  cinfo->progress = &monitor.pub;
}

}  // namespace qelt::io
