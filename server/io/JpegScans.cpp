#include "server/io/JpegScans.h"

#include <jerror.h>

namespace qelt::io {

int countJpegScans(std::span<const uint8_t> b, int cap) {
  const size_t n = b.size();
  size_t i = 2;  // after SOI
  int scans = 0;
  while (i + 1 < n) {
    if (b[i] != 0xff) {
      ++i;  // entropy-coded data (or garbage): look for the next marker
      continue;
    }
    const uint8_t m = b[i + 1];
    if (m == 0xff) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0x00 || (m >= 0xd0 && m <= 0xd7)) {  // stuffed byte, restart marker
      i += 2;
      continue;
    }
    if (m == 0xd9) break;  // EOI
    if (m == 0x01 || m == 0xd8) {  // markers without a length
      i += 2;
      continue;
    }
    if (i + 3 >= n) break;
    const size_t len = (size_t(b[i + 2]) << 8) | b[i + 3];
    if (len < 2) break;
    if (m == 0xda && ++scans > cap) break;
    i += 2 + len;  // entropy-coded data of a scan follows its header
  }
  return scans;
}

namespace {

void monitorScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
    ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

}  // namespace

void limitJpegScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor) {
  monitor = jpeg_progress_mgr{};
  monitor.progress_monitor = monitorScans;
  cinfo->progress = &monitor;
}

}  // namespace qelt::io
