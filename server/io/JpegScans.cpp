#include "server/io/JpegScans.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace qelt::io {

namespace {

bool isFrameHeader(uint8_t m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }

}  // namespace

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
          inFrame_ = isFrameHeader(m) && frameAt_ == 0;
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
          state_ = skip_ ? State::Segment : State::Data;
        }
        break;
      case State::Segment: {
        const uint64_t k = std::min<uint64_t>(skip_, static_cast<uint64_t>(end - p));
        for (uint64_t i = 0; inFrame_ && i < k && frameAt_ < sizeof frame_; ++i)
          frame_[frameAt_++] = p[i];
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
    if (state_ == State::Segment && (!inFrame_ || frameAt_ == sizeof frame_)) {
      const uint64_t k = std::min(skip_, n);
      skip_ -= k;
      walked_ += k;
      n -= k;
      if (skip_ == 0) state_ = State::Data;
      continue;
    }
    // A marker, a length or a frame header: zeros byte by byte.
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof kZeros));
    feed(kZeros, k);
    n -= k;
  }
  return state_ != State::Done;
}

JpegStream JpegScanCounter::stream(uint64_t total) const {
  JpegStream s{scans_, std::min<uint64_t>(total, 2 + walked_), eoi_, coded_, 0, 0};
  if (frameAt_ == sizeof frame_) {
    s.height = uint32_t(frame_[1]) << 8 | frame_[2];
    s.width = uint32_t(frame_[3]) << 8 | frame_[4];
  }
  return s;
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

bool jpegWorkFits(uint64_t width, uint64_t height, int scans, const JpegStream& stream) {
  const uint64_t blocks = (width + 7) / 8 * ((height + 7) / 8);
  return uint64_t(std::max(scans, 1)) * blocks / kMaxJpegBlocksPerByte <= stream.codedBytes;
}

std::string jpegWorkRefusal(uint64_t width, uint64_t height, int scans, const JpegStream& stream) {
  if (jpegWorkFits(width, height, scans, stream)) return {};
  const uint64_t blocks = (width + 7) / 8 * ((height + 7) / 8);
  scans = std::max(scans, 1);
  return "its JPEG header announces " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than its " + std::to_string(stream.bytes) + " bytes of JPEG data can hold: " +
         std::to_string(scans) + (scans == 1 ? " scan" : " scans") + " of " + std::to_string(blocks) +
         " blocks need " + std::to_string(uint64_t(scans) * blocks / kMaxJpegBlocksPerByte) +
         " bytes of coded data, its scans hold " + std::to_string(stream.codedBytes);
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
