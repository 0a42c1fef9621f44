#include "server/io/JpegScans.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace qelt::io {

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
          state_ = State::Data;
        } else if (m == 0xd9) {  // EOI
          state_ = State::Done;
          eoi_ = true;
        } else {
          marker_ = m;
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
          state_ = skip_ ? State::Segment : State::Data;
        }
        break;
      case State::Segment: {
        const uint64_t k = std::min<uint64_t>(skip_, static_cast<uint64_t>(end - p));
        p += k;
        skip_ -= k;
        if (skip_ == 0) state_ = State::Data;
        break;
      }
      case State::Done:
        break;
    }
  }
  walked_ += static_cast<uint64_t>(p - start);
  return state_ != State::Done;
}

JpegStream JpegScanCounter::stream(uint64_t total) const {
  return {scans_, std::min<uint64_t>(total, 2 + walked_), eoi_};
}

JpegStream walkJpegStream(std::span<const uint8_t> b, int cap) {
  JpegScanCounter c(cap);
  if (b.size() > 2) c.feed(b.data() + 2, b.size() - 2);  // after SOI
  return c.stream(b.size());
}

namespace {

void monitorScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
    ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

}  // namespace

bool jpegWorkFits(j_decompress_ptr cinfo, int scans, uint64_t streamBytes) {
  const uint64_t blocks = (uint64_t(cinfo->image_width) + 7) / 8 * ((uint64_t(cinfo->image_height) + 7) / 8);
  return uint64_t(std::max(scans, 1)) * blocks / kMaxJpegBlocksPerByte <= streamBytes;
}

void failWhereDataEndEarly(j_common_ptr cinfo, int level) {
  // level -1 is a warning about corrupt data
  if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
    (*cinfo->err->error_exit)(cinfo);
  if (level < 0) cinfo->err->num_warnings++;
}

void limitJpegScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor) {
  monitor = jpeg_progress_mgr{};
  monitor.progress_monitor = monitorScans;
  cinfo->progress = &monitor;
}

}  // namespace qelt::io
