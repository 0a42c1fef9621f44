// Entropy coders (Huffman, LZW) and the bytes of an image they code.
#include "server/ops/lossless/entropy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <queue>

#include "server/OpSupport.h"
#include "server/ops/support/bits.h"
#include "server/ops/support/le_bytes.h"

namespace qelt {

namespace {

// ---- Huffman -----------------------------------------------------------------

constexpr int kMaxLen = 15;

// Code lengths of a Huffman code for `freq`, none longer than kMaxLen: when
// the tree is too deep, the frequencies are flattened and the tree rebuilt.
std::array<uint8_t, 256> codeLengths(std::array<uint64_t, 256> freq) {
  std::array<uint8_t, 256> len{};
  int used = 0;
  for (uint64_t f : freq) used += f > 0;
  if (used == 0) return len;
  if (used == 1) {
    for (int s = 0; s < 256; ++s)
      if (freq[s]) len[s] = 1;
    return len;
  }
  while (true) {
    // Nodes 0..255 are leaves; parents follow.
    std::vector<int> parent(512, -1);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (int s = 0; s < 256; ++s)
      if (freq[s]) heap.emplace(freq[s], s);
    int next = 256;
    while (heap.size() > 1) {
      auto [fa, a] = heap.top();
      heap.pop();
      auto [fb, b] = heap.top();
      heap.pop();
      parent[a] = parent[b] = next;
      heap.emplace(fa + fb, next++);
    }
    int maxLen = 0;
    for (int s = 0; s < 256; ++s) {
      if (!freq[s]) continue;
      int d = 0;
      for (int n = s; parent[n] >= 0; n = parent[n]) ++d;
      len[s] = static_cast<uint8_t>(d);
      maxLen = std::max(maxLen, d);
    }
    if (maxLen <= kMaxLen) return len;
    for (uint64_t& f : freq)
      if (f) f = std::max<uint64_t>(1, f >> 1);
  }
}

// Canonical codes from lengths: shorter codes first, then by symbol.
std::array<uint32_t, 256> canonicalCodes(const std::array<uint8_t, 256>& len) {
  std::array<uint32_t, 256> code{};
  int count[kMaxLen + 2] = {};
  for (uint8_t l : len) ++count[l];
  count[0] = 0;
  uint32_t next[kMaxLen + 2] = {};
  uint32_t c = 0;
  for (int l = 1; l <= kMaxLen; ++l) {
    c = (c + count[l - 1]) << 1;
    next[l] = c;
  }
  for (int s = 0; s < 256; ++s)
    if (len[s]) code[s] = next[len[s]]++;
  return code;
}

bool validLengths(const std::array<uint8_t, 256>& len) {
  // Kraft: the code must not be over-full.
  uint64_t sum = 0;
  int used = 0;
  for (uint8_t l : len) {
    if (l > kMaxLen) return false;
    if (l) sum += uint64_t(1) << (kMaxLen - l), ++used;
  }
  return used > 0 && sum <= (uint64_t(1) << kMaxLen);
}

}  // namespace

void HuffmanEncoder::count(std::span<const uint8_t> in) {
  for (uint8_t b : in) ++freq_[b];
  symbols_ += in.size();
}

uint64_t HuffmanEncoder::bytes() {
  if (!made_) {
    len_ = codeLengths(freq_);
    code_ = canonicalCodes(len_);
    made_ = true;
  }
  uint64_t bits = 0;
  for (int s = 0; s < 256; ++s) bits += freq_[s] * len_[s];
  return 8 + 256 + (bits + 7) / 8;
}

void HuffmanEncoder::start(Bytes& out) {
  bytes();
  putU64(out, symbols_);
  out.insert(out.end(), len_.begin(), len_.end());
  writer_.emplace(out);
}

void HuffmanEncoder::write(std::span<const uint8_t> in) {
  BitWriter& w = *writer_;
  for (uint8_t b : in) w.put(code_[b], len_[b]);
}

void HuffmanEncoder::finish() { writer_->flush(); }

Bytes huffmanEncode(std::span<const uint8_t> in) {
  HuffmanEncoder e;
  e.count(in);
  Bytes out;
  out.reserve(e.bytes());
  e.start(out);
  e.write(in);
  e.finish();
  return out;
}

bool huffmanHeadFits(std::span<const uint8_t> head, uint64_t streamBytes, uint64_t minSymbols,
                     uint64_t maxSymbols) {
  constexpr size_t kHead = 8 + 256;
  if (streamBytes < kHead) return false;
  if (head.size() < 8) return true;
  const uint64_t n = loadU64(head.data());
  if (n < minSymbols || n > maxSymbols) return false;
  // A symbol takes at least one bit: a count beyond the bits is a lie.
  const uint64_t codeBytes = streamBytes - kHead;
  if (n > codeBytes * 8) return false;
  if (head.size() < kHead) return true;
  std::array<uint8_t, 256> len;
  std::copy(head.begin() + 8, head.begin() + kHead, len.begin());
  if (n == 0) {
    // The encoder writes no code and no bits for no symbols.
    return codeBytes == 0 && std::all_of(len.begin(), len.end(), [](uint8_t l) { return l == 0; });
  }
  if (!validLengths(len)) return false;
  // The code ends in the last byte: its bits lie between the count at the
  // shortest length and the count at the longest.
  uint8_t shortest = kMaxLen, longest = 0;
  for (uint8_t l : len)
    if (l) shortest = std::min(shortest, l), longest = std::max(longest, l);
  return codeBytes >= (n * shortest + 7) / 8 && codeBytes <= (n * longest + 7) / 8;
}

bool HuffmanReader::open(std::span<const uint8_t> in, uint64_t maxSymbols) {
  if (!huffmanHeadFits(in, in.size(), 0, maxSymbols)) return false;
  count_ = loadU64(in.data());
  done_ = 0;
  std::array<uint8_t, 256> len;
  std::copy(in.begin() + 8, in.begin() + 8 + 256, len.begin());
  bits_ = BitReader(in.data() + 8 + 256, in.size() - 8 - 256);
  totalBits_ = 8 * uint64_t(in.size() - 8 - 256);
  table_.assign(size_t(1) << kMaxLen, 0);
  if (count_ == 0) return true;
  shortest_ = kMaxLen;
  longest_ = 0;
  for (uint8_t l : len)
    if (l) shortest_ = std::min<int>(shortest_, l), longest_ = std::max<int>(longest_, l);
  const auto code = canonicalCodes(len);
  // Every kMaxLen-bit prefix maps to (symbol, length); 0 length: no code.
  for (int s = 0; s < 256; ++s) {
    if (!len[s]) continue;
    const uint32_t first = code[s] << (kMaxLen - len[s]);
    const uint32_t count = 1u << (kMaxLen - len[s]);
    for (uint32_t i = 0; i < count; ++i) table_[first + i] = static_cast<uint16_t>((s << 4) | len[s]);
  }
  return true;
}

int64_t HuffmanReader::read(uint8_t* out, size_t n) {
  const uint64_t take = std::min<uint64_t>(n, count_ - done_);
  const uint16_t* table = table_.data();
  // A piece at a time, each followed by the check of the bits left.
  constexpr uint64_t kPiece = 1 << 16;
  for (uint64_t at = 0; at < take; at += kPiece) {
    const uint64_t end = std::min(take, at + kPiece);
    for (uint64_t i = at; i < end; ++i) {
      const uint16_t e = table[bits_.peek(kMaxLen)];
      const int l = e & 15;
      if (l == 0) return -1;
      bits_.skip(l);
      out[i] = static_cast<uint8_t>(e >> 4);
    }
    done_ += end - at;
    const uint64_t used = bits_.bitsUsed(), symbols = count_ - done_;
    if (used > totalBits_) return -1;
    const uint64_t left = totalBits_ - used;
    if (left < symbols * shortest_ || left >= symbols * longest_ + 8) return -1;
  }
  return int64_t(take);
}

bool SymbolReader::open(std::span<const uint8_t> stream, bool huffman, uint64_t maxSymbols) {
  huffman_ = huffman;
  at_ = 0;
  if (!huffman) {
    in_ = stream;
    return true;
  }
  if (!reader_.open(stream, maxSymbols)) return false;
  buffer_.resize(size_t(1) << 16);
  in_ = {};
  return true;
}

bool SymbolReader::refill() {
  const size_t rest = in_.size() - at_;
  if (rest) std::memmove(buffer_.data(), in_.data() + at_, rest);
  const int64_t got = reader_.read(buffer_.data() + rest, buffer_.size() - rest);
  if (got < 0) return false;
  in_ = std::span<const uint8_t>(buffer_.data(), rest + size_t(got));
  at_ = 0;
  return true;
}

bool SymbolReader::bytes(uint8_t* out, size_t n) {
  // What the buffer holds, then the rest straight from the code.
  const size_t have = std::min(n, in_.size() - at_);
  if (have) std::memcpy(out, in_.data() + at_, have);
  at_ += have;
  if (have == n) return true;
  return huffman_ && reader_.read(out + have, n - have) == int64_t(n - have);
}

bool HuffmanReader::finish() {
  // The code ends in the last byte, the rest of it zeros: bytes after the
  // code, or a code that changed length on the way, are damage.
  return done_ == count_ && (count_ == 0 || bits_.endsInZeroPadding());
}

uint64_t huffmanMaxBytes(uint64_t symbols) {
  if (symbols == 0) return 8 + 256;
  return 8 + 256 + (symbols / 8) * kMaxLen + ((symbols % 8) * kMaxLen + 7) / 8;
}

// ---- LZW ---------------------------------------------------------------------

namespace {
constexpr uint32_t kClear = 256, kFirst = 257, kMaxCodes = 65536;
}  // namespace

// The dictionary of the encoder: (prefix code, byte) -> code. Strings of
// two bytes (a literal prefix: every string the encoder starts after writing
// a code) sit in a direct table by key. Longer ones sit in open addressing
// over 2^17 slots (at most 65279 entries) of four bytes, the prefix and the
// code; the last byte of each code's string is kept by code. Together about
// 700 KiB, which stay in a core's cache, where every byte of the input looks
// one string up. The tables are kept per thread from one call to the next
// (they are cleared, not made anew, so their pages are not faulted in again).
class LzwTable {
 public:
  static constexpr int kBits = 17;
  LzwTable() : slots_(size_t(1) << kBits, 0), pairs_(size_t(1) << 16, 0), last_(kMaxCodes, 0) {}
  void clear() {
    std::fill(slots_.begin(), slots_.end(), 0);
    std::fill(pairs_.begin(), pairs_.end(), 0);
  }
  // The slot of (prefix, c): its code when found (true), else where it goes.
  bool find(uint32_t prefix, uint8_t c, uint32_t& slot, uint32_t& code) const {
    if (prefix < 256) {
      const uint32_t key = prefix << 8 | c;
      slot = kPair | key;
      code = pairs_[key];
      return code != 0;
    }
    uint32_t h = ((prefix << 8 | c) * 2654435761u) >> (32 - kBits);
    for (;; h = (h + 1) & kMask) {
      const uint32_t e = slots_[h];
      if (e == 0) {
        slot = h;
        return false;
      }
      if ((e >> 16) == prefix && last_[e & 0xFFFF] == c) {
        code = e & 0xFFFF;
        return true;
      }
    }
  }
  void put(uint32_t slot, uint32_t prefix, uint8_t c, uint32_t code) {
    if (slot & kPair) {
      pairs_[slot & 0xFFFF] = static_cast<uint16_t>(code);
    } else {
      slots_[slot] = prefix << 16 | code;  // prefix >= 256: never 0
      last_[code] = c;
    }
  }

 private:
  static constexpr uint32_t kMask = (1u << kBits) - 1, kPair = 1u << 31;
  std::vector<uint32_t> slots_;  // prefix << 16 | code; 0: empty
  std::vector<uint16_t> pairs_;  // by key; 0: none (codes start at 257)
  std::vector<uint8_t> last_;    // the last byte of each code's string
};

LzwEncoder::LzwEncoder(Bytes& out, uint64_t symbols) : writer_(out), table_(table()), empty_(symbols == 0) {
  putU64(out, symbols);
  table_.clear();
}

LzwTable& LzwEncoder::table() {
  thread_local LzwTable t;
  return t;
}

void LzwEncoder::write(std::span<const uint8_t> in) {
  if (in.empty()) return;
  size_t i = 0;
  if (!started_) {
    prefix_ = in[0];
    started_ = true;
    i = 1;
  }
  LzwTable& table = table_;
  BitWriter& w = writer_;
  uint32_t prefix = prefix_, next = next_;
  int width = width_;
  for (; i < in.size(); ++i) {
    const uint8_t c = in[i];
    uint32_t slot, code;
    if (table.find(prefix, c, slot, code)) {
      prefix = code;
      continue;
    }
    w.put(prefix, width);
    if (next < kMaxCodes) {
      table.put(slot, prefix, c, next);
      ++next;
      // The decoder learns a code one step later, so widen when the code
      // just added no longer fits in the current width at its next use.
      if (next > (1u << width) && width < 16) ++width;
    } else {
      w.put(kClear, width);
      table.clear();
      next = kFirst;
      width = 9;
    }
    prefix = c;
  }
  prefix_ = prefix;
  next_ = next;
  width_ = width;
}

void LzwEncoder::finish() {
  // No codes at all for no bytes.
  if (empty_) return;
  writer_.put(prefix_, width_);
  writer_.flush();
}

Bytes lzwEncode(std::span<const uint8_t> in) {
  Bytes out;
  // At most one code of 16 bits per input byte, and a clear code for every
  // 65279 codes: the bytes are only reserved, and only those written are
  // touched.
  out.reserve(lzwMaxBytes(in.size()) + 8);
  LzwEncoder e(out, in.size());
  e.write(in);
  e.finish();
  return out;
}

bool lzwHeadFits(std::span<const uint8_t> head, uint64_t streamBytes, uint64_t minSymbols,
                 uint64_t maxSymbols) {
  if (streamBytes < 8) return false;
  if (head.size() < 8) return true;
  const uint64_t n = loadU64(head.data());
  if (n < minSymbols || n > maxSymbols) return false;
  // The encoder writes no codes for no bytes.
  if (n == 0) return streamBytes == 8;
  // Each code takes at least 9 bits and yields at most 65536 bytes, but a
  // count far beyond what the codes could make is refused at once.
  // The k-th code adds at most k bytes (each new string is one longer than
  // the longest before it), so m codes make at most m (m + 1) / 2 bytes.
  const uint64_t codesAvailable = (streamBytes - 8) * 8 / 9;
  if (codesAvailable >= (uint64_t(1) << 32)) return true;  // beyond any count
  return codesAvailable > 0 && n <= codesAvailable * (codesAvailable + 1) / 2;
}

namespace {

// Where a decoder's output goes: pieces of memory one after another (an
// image's bands), addressed by position in the whole.
class Pieces {
 public:
  explicit Pieces(std::span<const std::span<uint8_t>> p) : p_(p) {
    uint64_t at = 0;
    for (const std::span<uint8_t>& s : p) {
      first_.push_back(at);
      at += s.size();
    }
    first_.push_back(at);
  }
  uint64_t size() const { return first_.back(); }
  // The piece that holds `pos` (< size()).
  size_t find(uint64_t pos) const {
    return static_cast<size_t>(std::upper_bound(first_.begin(), first_.end(), pos) - first_.begin()) - 1;
  }
  // The same, looked for from the last one found: positions written mostly
  // move forward.
  size_t pieceOf(uint64_t pos) {
    if (pos < first_[cur_] || pos >= first_[cur_ + 1]) cur_ = find(pos);
    return cur_;
  }
  uint8_t& at(uint64_t pos) {
    const size_t k = pieceOf(pos);
    return p_[k][pos - first_[k]];
  }
  // Copies `len` bytes from `from` to `pos` (from < pos), front to back, so
  // that a string copied over itself repeats. Within one piece 16 bytes at a
  // time where the string lies at least 16 bytes back and the piece has
  // room for the last 16; from an earlier piece at once; a string that
  // straddles two pieces a byte at a time.
  void copy(uint64_t from, uint64_t pos, uint32_t len) {
    const size_t k = pieceOf(pos);
    const uint64_t lo = first_[k], hi = first_[k + 1];
    if (pos + len <= hi) {
      uint8_t* d = p_[k].data() + (pos - lo);
      if (from >= lo) {
        const uint8_t* s = p_[k].data() + (from - lo);
        if (pos - from >= 16 && pos + len + 15 <= hi) {
          for (uint32_t i = 0; i < len; i += 16) std::memcpy(d + i, s + i, 16);
        } else if (pos - from >= len) {
          std::memcpy(d, s, len);
        } else {
          for (uint32_t i = 0; i < len; ++i) d[i] = s[i];
        }
        return;
      }
      const size_t ks = find(from);
      if (from + len <= first_[ks + 1]) {
        std::memcpy(d, p_[ks].data() + (from - first_[ks]), len);
        return;
      }
    }
    for (uint32_t i = 0; i < len; ++i) at(pos + i) = at(from + i);
  }

 private:
  std::span<const std::span<uint8_t>> p_;
  std::vector<uint64_t> first_;  // where each piece starts, then the end
  size_t cur_ = 0;
};

// A stream (its count first) decoded whole by `into`; its head checked by
// `fits` against maxOutput before the output is made.
template <class Fits, class Into>
std::optional<Bytes> decodeWhole(std::span<const uint8_t> in, size_t maxOutput, Fits fits, Into into) {
  if (!fits(in, in.size(), 0, maxOutput)) return std::nullopt;
  Bytes out(loadU64(in.data()));
  const std::span<uint8_t> whole(out);
  if (!into(in, std::span(&whole, 1))) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Bytes> huffmanDecode(std::span<const uint8_t> in, size_t maxOutput) {
  return decodeWhole(in, maxOutput, huffmanHeadFits, huffmanDecodeInto);
}

bool huffmanDecodeInto(std::span<const uint8_t> in, std::span<const std::span<uint8_t>> out) {
  uint64_t total = 0;
  for (const std::span<uint8_t>& s : out) total += s.size();
  HuffmanReader r;
  if (!r.open(in, total) || r.count() != total) return false;
  for (const std::span<uint8_t>& s : out)
    if (r.read(s.data(), s.size()) != int64_t(s.size())) return false;
  return r.finish();
}

std::optional<Bytes> lzwDecode(std::span<const uint8_t> in, size_t maxOutput) {
  return decodeWhole(in, maxOutput, lzwHeadFits, lzwDecodeInto);
}

// Every code's string is a piece of the output already written: where it
// starts and how long it is. A new code is the previous string and the first
// byte of the current one, which follows it in the output, so it too is one
// piece. Strings are copied from there.
bool lzwDecodeInto(std::span<const uint8_t> in, std::span<const std::span<uint8_t>> out) {
  Pieces o(out);
  const uint64_t n = o.size();
  if (!lzwHeadFits(in, in.size(), n, n)) return false;
  if (n == 0) return true;
  std::vector<uint64_t> start(kMaxCodes);
  std::vector<uint32_t> length(kMaxCodes, 1);
  BitReader r(in.data() + 8, in.size() - 8);
  const size_t totalBits = (in.size() - 8) * 8;
  size_t usedBits = 0;
  uint32_t next = kFirst;
  int width = 9;
  int64_t prev = -1;
  uint64_t prevPos = 0;
  uint64_t pos = 0;
  while (pos < n) {
    if (usedBits + width > totalBits) return false;
    const uint32_t code = r.get(width);
    usedBits += width;
    if (code == kClear) {
      next = kFirst;
      width = 9;
      prev = -1;
      continue;
    }
    uint32_t len;
    if (code < 256) {
      len = 1;
      o.at(pos) = static_cast<uint8_t>(code);
    } else {
      uint64_t from;
      if (code < next) {
        len = length[code];
        from = start[code];
      } else if (code == next && prev >= 0) {
        len = length[prev] + 1;
        from = prevPos;
      } else {
        return false;
      }
      if (pos + len > n) return false;
      o.copy(from, pos, len);
    }
    if (prev >= 0 && next < kMaxCodes) {
      start[next] = prevPos;
      length[next] = length[prev] + 1;
      ++next;
      if (next + 1 > (1u << width) && width < 16) ++width;
    }
    prevPos = pos;
    pos += len;
    prev = code;
  }
  // The last code ends in the last byte, the rest of it zeros.
  return r.endsInZeroPadding();
}

uint64_t lzwMaxBytes(uint64_t symbols) {
  // A code of at most 16 bits per byte, and a clear code per 65279 codes.
  if (symbols == 0) return 8;
  return 8 + 2 * (symbols + symbols / (kMaxCodes - kFirst) + 1);
}

double byteEntropy(std::span<const uint8_t> in) {
  if (in.empty()) return 0;
  std::array<uint64_t, 256> freq{};
  for (uint8_t b : in) ++freq[b];
  double h = 0;
  for (uint64_t f : freq)
    if (f) {
      const double p = double(f) / in.size();
      h -= p * std::log2(p);
    }
  return h;
}

// ---- image bytes ---------------------------------------------------------------

Bytes imageBytes(const Image& im) {
  Bytes out;
  for (const cv::Mat& b : im.bands) {
    const size_t rowBytes = static_cast<size_t>(b.cols) * b.elemSize();
    for (int r = 0; r < b.rows; ++r) {
      const uint8_t* p = b.ptr<uint8_t>(r);
      out.insert(out.end(), p, p + rowBytes);
    }
  }
  return out;
}

void forImageBytes(const Image& im, const std::function<void(std::span<const uint8_t>)>& f) {
  for (const cv::Mat& b : im.bands) {
    const size_t rowBytes = static_cast<size_t>(b.cols) * b.elemSize();
    const int rows = b.isContinuous() ? 1 : b.rows;
    const size_t lineBytes = b.isContinuous() ? rowBytes * b.rows : rowBytes;
    for (int r = 0; r < rows; ++r) {
      const uint8_t* p = b.ptr<uint8_t>(r);
      for (size_t at = 0; at < lineBytes; at += kImagePiece)
        f(std::span<const uint8_t>(p + at, std::min(kImagePiece, lineBytes - at)));
    }
  }
}

std::vector<std::span<uint8_t>> imageByteSpans(Image& im) {
  std::vector<std::span<uint8_t>> out;
  for (size_t b = 0; b < im.bands.size(); ++b) {
    cv::Mat& m = im.bands[b];
    require(m.isContinuous(), "bands not continuous");
    out.emplace_back(m.data, m.total() * m.elemSize());
  }
  return out;
}

}  // namespace qelt
