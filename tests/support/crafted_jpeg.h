// JPEG streams written byte by byte, for the tests of the decoders' limits:
// arithmetic-coded frames (sequential or progressive) of any size, sampling
// and scans, with a restart interval, components no scan visits, and coded
// data of any length, which no encoder writes. Arithmetic coding needs no
// tables (a decoder takes the default conditioning), and decodes on from
// any bytes, or from none: at a marker the decoder reads zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelt::test {

struct CraftedComponent {
  int h = 1, v = 1;  // sampling factors, 1 to 4
};

struct CraftedScan {
  std::vector<int> components;  // indices into the frame's components
  int ss = 0, se = 63, ah = 0, al = 0;
  size_t dataBytes = 0;  // coded bytes after its header (see craftedData)
};

struct CraftedJpeg {
  int width = 8, height = 8;
  std::vector<CraftedComponent> components = std::vector<CraftedComponent>(1);  // one, grey
  bool progressive = false;
  int restartInterval = 0;  // MCUs between restarts; 0: none (no DRI segment)
  std::vector<CraftedScan> scans;
  size_t holeBytes = 0;  // zeros after the last scan's data, before EOI
};

// n coded bytes that hold no marker and no run of one value longer than a
// byte (so every one counts as coded data): 1 to 254 in a scrambled order.
inline std::vector<uint8_t> craftedData(size_t n, size_t seed = 0) {
  std::vector<uint8_t> d(n);
  for (size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>(1 + ((k + seed) * 97 + 31) % 254);
  return d;
}

namespace detail {

inline void putSegment(std::vector<uint8_t>& o, uint8_t marker, const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 2;
  o.insert(o.end(), {0xff, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  o.insert(o.end(), body.begin(), body.end());
}

}  // namespace detail

// The stream: SOI, the frame header (SOF9 sequential or SOF10 progressive,
// arithmetic), DRI when asked, each scan's header and data, the hole's
// zeros and EOI.
inline std::vector<uint8_t> craftJpeg(const CraftedJpeg& j) {
  std::vector<uint8_t> o = {0xff, 0xd8};
  std::vector<uint8_t> frame = {8, static_cast<uint8_t>(j.height >> 8), static_cast<uint8_t>(j.height),
                                static_cast<uint8_t>(j.width >> 8), static_cast<uint8_t>(j.width),
                                static_cast<uint8_t>(j.components.size())};
  for (size_t c = 0; c < j.components.size(); ++c)
    frame.insert(frame.end(), {static_cast<uint8_t>(c + 1),
                               static_cast<uint8_t>(j.components[c].h << 4 | j.components[c].v), 0});
  // Quantisation table 0: every step 1.
  std::vector<uint8_t> dqt(65, 1);
  dqt[0] = 0;
  detail::putSegment(o, 0xdb, dqt);
  detail::putSegment(o, j.progressive ? 0xca : 0xc9, frame);
  if (j.restartInterval > 0)
    detail::putSegment(o, 0xdd, {static_cast<uint8_t>(j.restartInterval >> 8), static_cast<uint8_t>(j.restartInterval)});
  size_t seed = 0;
  for (const CraftedScan& s : j.scans) {
    std::vector<uint8_t> head = {static_cast<uint8_t>(s.components.size())};
    for (int c : s.components) head.insert(head.end(), {static_cast<uint8_t>(c + 1), 0});
    head.insert(head.end(), {static_cast<uint8_t>(s.ss), static_cast<uint8_t>(s.se),
                             static_cast<uint8_t>(s.ah << 4 | s.al)});
    detail::putSegment(o, 0xda, head);
    const std::vector<uint8_t> data = craftedData(s.dataBytes, seed);
    seed += s.dataBytes;
    o.insert(o.end(), data.begin(), data.end());
  }
  o.resize(o.size() + j.holeBytes, 0);
  o.insert(o.end(), {0xff, 0xd9});
  return o;
}

}  // namespace qelt::test
