// Fractal coding with quadtree partitioned iterated function systems.
//
// Every range block (from 2^sizeMax down to 2^sizeMin pixels square) is
// approximated by a domain block of twice its size, averaged down 2:1, turned
// by one of the eight square isometries, scaled by s and shifted so that its
// mean becomes the range's mean. Blocks whose rms error exceeds the tolerance
// are split in four. The search compares only blocks of the same class
// (Fisher's classification by the brightness order of the four quadrants,
// refined by the order of their variances; the slower search drops the
// refinement), both turned to the class's canonical orientation.
//
// Payload per band, per top-level range block in raster order, depth first
// (children top-left, top-right, bottom-left, bottom-right): one split bit
// for blocks above the minimum size; for a leaf the scale index (scaleBits),
// the mean index (offsetBits) and, unless the scale is 0, the domain's index
// in its level's lattice and the isometry (3 bits). Header parameters:
// sizeMin, sizeMax, domain type, domain step, scale bits, offset bits, then
// the band scales.
#include <array>
#include <limits>
#include <mutex>

#include <opencv2/core/utility.hpp>

#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

using namespace lossy;

namespace {

constexpr int kDecodeIterations = 16;

// ---- isometries ---------------------------------------------------------------

// Source position of destination (i, j) under isometry k of an n x n block.
inline void isoSource(int k, int n, int i, int j, int& si, int& sj) {
  const int m = n - 1;
  switch (k) {
    case 0: si = i; sj = j; break;
    case 1: si = j; sj = m - i; break;
    case 2: si = m - i; sj = m - j; break;
    case 3: si = m - j; sj = i; break;
    case 4: si = i; sj = m - j; break;
    case 5: si = m - i; sj = j; break;
    case 6: si = j; sj = i; break;
    default: si = m - j; sj = m - i; break;
  }
}

void applyIso(const float* src, float* dst, int n, int k) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      int si, sj;
      isoSource(k, n, i, j, si, sj);
      dst[i * n + j] = src[si * n + sj];
    }
}

struct IsoTables {
  int compose[8][8];  // apply b, then a  ==  apply compose[a][b]
  int inverse[8];
  IsoTables() {
    float base[9], t1[9], t2[9], t3[9];
    for (int i = 0; i < 9; ++i) base[i] = float(i);
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 8; ++b) {
        applyIso(base, t1, 3, b);
        applyIso(t1, t2, 3, a);
        for (int c = 0; c < 8; ++c) {
          applyIso(base, t3, 3, c);
          if (std::equal(t2, t2 + 9, t3)) compose[a][b] = c;
        }
      }
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 8; ++b)
        if (compose[a][b] == 0) inverse[a] = b;
  }
};
const IsoTables& isoTables() {
  static const IsoTables t;
  return t;
}

// The canonical isometry and class of a block: turned so that the brightest
// quadrant is top-left and top-right is at least bottom-left; the major
// class (0..2) is the order of the three other quadrants, the minor class
// (0..23) the order of the four variances.
struct BlockClass {
  int iso = 0, major = 0, minor = 0;
};

BlockClass classify(const float* blk, int n) {
  const int h = n / 2;
  float mean[4] = {0, 0, 0, 0}, var[4] = {0, 0, 0, 0};  // TL TR BL BR as a 2x2 block
  for (int q = 0; q < 4; ++q) {
    const int r0 = (q / 2) * h, c0 = (q % 2) * h;
    double s = 0, ss = 0;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < h; ++j) {
        const double v = blk[(r0 + i) * n + c0 + j];
        s += v;
        ss += v * v;
      }
    const double cnt = double(h) * h;
    mean[q] = float(s / cnt);
    var[q] = float(ss / cnt - (s / cnt) * (s / cnt));
  }
  BlockClass best;
  float bm[4], bv[4];
  bool found = false;
  for (int k = 0; k < 8 && !found; ++k) {
    applyIso(mean, bm, 2, k);
    // 2x2 layout: [0] TL, [1] TR, [2] BL, [3] BR
    if (bm[0] >= bm[1] && bm[0] >= bm[2] && bm[0] >= bm[3] && bm[1] >= bm[2]) {
      best.iso = k;
      found = true;
    }
  }
  applyIso(mean, bm, 2, best.iso);
  applyIso(var, bv, 2, best.iso);
  // Major class: where BR falls among TR >= BL.
  best.major = bm[3] >= bm[1] ? 0 : bm[3] >= bm[2] ? 1 : 2;
  // Minor class: the rank permutation of the variances.
  int order[4] = {0, 1, 2, 3};
  std::sort(order, order + 4, [&](int a, int b) { return bv[a] > bv[b] || (bv[a] == bv[b] && a < b); });
  int code = 0;
  bool used[4] = {false, false, false, false};
  const int fact[4] = {6, 2, 1, 1};
  for (int i = 0; i < 4; ++i) {
    int smaller = 0;
    for (int v = 0; v < order[i]; ++v) smaller += !used[v];
    used[order[i]] = true;
    code += smaller * fact[i];
  }
  best.minor = code;
  return best;
}

// ---- domain pools -------------------------------------------------------------

// Lattice of domain positions (top-left corners, even) for range size r.
struct Lattice {
  int step = 2, nx = 0, ny = 0;
  int count() const { return nx * ny; }
};

Lattice latticeFor(int rows, int cols, int r, int domainType, int domainStep) {
  const int d = 2 * r;
  const int div = domainType == 1 ? 1 : domainType == 2 ? 4 : 2;
  Lattice l;
  l.step = std::max(2, d / div * std::max(1, domainStep));
  if (l.step % 2) ++l.step;
  if (rows >= d && cols >= d) {
    l.nx = (cols - d) / l.step + 1;
    l.ny = (rows - d) / l.step + 1;
  }
  return l;
}

int bitsFor(int count) {
  int b = 0;
  while ((1 << b) < count) ++b;
  return b;
}

// The 2:1 averaged picture.
cv::Mat halfSize(const cv::Mat& img) {
  cv::Mat h(img.rows / 2, img.cols / 2, CV_32F);
  for (int y = 0; y < h.rows; ++y) {
    const float* a = img.ptr<float>(2 * y);
    const float* b = img.ptr<float>(2 * y + 1);
    float* o = h.ptr<float>(y);
    for (int x = 0; x < h.cols; ++x) o[x] = 0.25f * (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
  }
  return h;
}

struct Pool {
  Lattice lattice;
  int r = 0;
  std::vector<float> pixels;   // canonical, centred, r*r per domain
  std::vector<float> energy;   // sum of squares of the centred pixels
  std::vector<uint8_t> iso;    // canonical isometry
  std::vector<std::vector<int>> byMinor;  // 72 lists (major * 24 + minor)
  std::vector<std::vector<int>> byMajor;  // 3 lists
};

Pool buildPool(const cv::Mat& half, int rows, int cols, int r, const FractalParams& p) {
  Pool pool;
  pool.r = r;
  pool.lattice = latticeFor(rows, cols, r, p.domainType, p.domainStep);
  const int n = pool.lattice.count(), rr = r * r;
  pool.pixels.resize(size_t(n) * rr);
  pool.energy.resize(n);
  pool.iso.resize(n);
  pool.byMinor.assign(72, {});
  pool.byMajor.assign(3, {});
  std::vector<float> blk(rr);
  for (int d = 0; d < n; ++d) {
    const int x = (d % pool.lattice.nx) * pool.lattice.step / 2;
    const int y = (d / pool.lattice.nx) * pool.lattice.step / 2;
    double s = 0;
    for (int i = 0; i < r; ++i) {
      const float* row = half.ptr<float>(y + i) + x;
      for (int j = 0; j < r; ++j) s += blk[i * r + j] = row[j];
    }
    const float mean = float(s / rr);
    const BlockClass c = classify(blk.data(), r);
    float* out = &pool.pixels[size_t(d) * rr];
    applyIso(blk.data(), out, r, c.iso);
    double e = 0;
    for (int i = 0; i < rr; ++i) {
      out[i] -= mean;
      e += double(out[i]) * out[i];
    }
    pool.energy[d] = float(e);
    pool.iso[d] = uint8_t(c.iso);
    pool.byMinor[c.major * 24 + c.minor].push_back(d);
    pool.byMajor[c.major].push_back(d);
  }
  return pool;
}

// One coded leaf or split decision.
struct Code {
  bool split = false;
  int scaleIdx = 0, meanIdx = 0, domain = 0, iso = 0;
};

struct Encoder {
  const cv::Mat& img;
  const FractalParams& p;
  const std::vector<Pool>& pools;  // index: level - sizeMin
  int levels() const { return p.sizeMax - p.sizeMin + 1; }
  int zeroScale() const { return 1 << (p.scaleBits - 1); }
  double scaleOf(int idx) const { return double(idx - zeroScale()) / zeroScale(); }

  void encode(int x, int y, int level, std::vector<Code>& out) const {
    const int r = 1 << level;
    const int rr = r * r;
    std::vector<float> blk(rr), canon(rr);
    double s = 0;
    for (int i = 0; i < r; ++i) {
      const float* row = img.ptr<float>(y + i) + x;
      for (int j = 0; j < r; ++j) s += blk[i * r + j] = row[j];
    }
    const double mean = s / rr;
    const int meanLevels = (1 << p.offsetBits) - 1;
    const int meanIdx = int(std::lround(std::clamp(mean, 0.0, 255.0) * meanLevels / 255.0));
    const double meanQ = meanIdx * 255.0 / meanLevels;
    const BlockClass c = classify(blk.data(), r);
    applyIso(blk.data(), canon.data(), r, c.iso);
    double rEnergy = 0;
    for (float& v : canon) {
      v = float(v - mean);
      rEnergy += double(v) * v;
    }
    // Mean only.
    Code best;
    best.scaleIdx = zeroScale();
    best.meanIdx = meanIdx;
    double bestErr = rEnergy;
    const Pool& pool = pools[level - p.sizeMin];
    const std::vector<int>* cand = &pool.byMinor[c.major * 24 + c.minor];
    if (p.slow || cand->empty()) cand = &pool.byMajor[c.major];
    const int maxIdx = (1 << p.scaleBits) - 1;
    for (int d : *cand) {
      const float e = pool.energy[d];
      if (e <= 1e-6f) continue;
      const float* dp = &pool.pixels[size_t(d) * rr];
      double dot = 0;
      for (int i = 0; i < rr; ++i) dot += double(canon[i]) * dp[i];
      const double sc = dot / e;
      const int idx = std::clamp(int(std::lround(sc * zeroScale())) + zeroScale(), 0, maxIdx);
      const double sq = scaleOf(idx);
      const double err = rEnergy - 2 * sq * dot + sq * sq * e;
      if (err < bestErr - 1e-9) {
        bestErr = err;
        best.scaleIdx = idx;
        best.domain = d;
        // canonical range = s * canonical domain; undo the range's turn.
        best.iso = isoTables().compose[isoTables().inverse[c.iso]][pool.iso[d]];
      }
    }
    const double rms = std::sqrt(std::max(0.0, bestErr / rr + (mean - meanQ) * (mean - meanQ)));
    const bool noDomains = pool.lattice.count() == 0;
    if (level > p.sizeMin && (rms > p.tolerance || noDomains)) {
      Code split;
      split.split = true;
      out.push_back(split);
      const int h = r / 2;
      encode(x, y, level - 1, out);
      encode(x + h, y, level - 1, out);
      encode(x, y + h, level - 1, out);
      encode(x + h, y + h, level - 1, out);
      return;
    }
    if (best.scaleIdx == zeroScale()) best.domain = best.iso = 0;
    out.push_back(best);
  }
};

// A decoded leaf block: where it lies, its scale and mean, its domain.
struct Leaf {
  int x, y, r;
  float scale, mean;
  int dx, dy, iso;  // domain corner in the half picture
};

// The parameters of a fractal header that the decoder uses; nullopt for
// ones the encoder does not write.
std::optional<FractalParams> fractalHeaderParams(const CodecHeader& h) {
  auto sMin = intParam(h, 0, 1, 9), sMax = intParam(h, 1, 1, 9), type = intParam(h, 2, 0, 2),
       step = intParam(h, 3, 1, 64), sb = intParam(h, 4, 2, 16), ob = intParam(h, 5, 2, 16);
  if (!sMin || !sMax || !type || !step || !sb || !ob || *sMax < *sMin) return std::nullopt;
  FractalParams p;
  p.sizeMin = *sMin;
  p.sizeMax = *sMax;
  p.domainType = *type;
  p.domainStep = *step;
  p.scaleBits = *sb;
  p.offsetBits = *ob;
  return p;
}

// The sizes an image is coded with: the largest blocks no larger than the
// least power of two that covers its shorter side, and not below the
// smallest (an image of one row is coded in tiles of 2^sizeMin pixels, not
// of 2^sizeMax). The header says the sizes used.
FractalParams codedSizes(FractalParams p, int rows, int cols) {
  const int shorter = std::min(rows, cols);
  while (p.sizeMax > p.sizeMin && (1 << (p.sizeMax - 1)) >= shorter) --p.sizeMax;
  return p;
}

// What the encoder works in for a rows x cols x bands image: a band on the
// working scale and padded to whole tiles (float), the half-size picture,
// every level's domain pool (a domain's pixels, energy, isometry and its
// place in two class lists), two codes for every block of the smallest
// size at most, and the payload of every band's codes (9 bytes at most a
// code) twice while the file is packed.
uint64_t fractalEncodingMemory(int rows, int cols, int bands, const FractalParams& p) {
  const uint64_t top = uint64_t(1) << p.sizeMax;
  const uint64_t padRows = (uint64_t(rows) + top - 1) / top * top;
  const uint64_t padCols = (uint64_t(cols) + top - 1) / top * top;
  const uint64_t plane = padRows * padCols;
  uint64_t pools = 0;
  for (int level = p.sizeMin; level <= p.sizeMax; ++level) {
    const uint64_t r = uint64_t(1) << level;
    constexpr uint64_t kMost = std::numeric_limits<int>::max();
    const Lattice l = latticeFor(int(std::min(padRows, kMost)), int(std::min(padCols, kMost)), int(r),
                                 p.domainType, p.domainStep);
    pools += uint64_t(l.nx) * uint64_t(l.ny) * (r * r * 4 + 4 + 1 + 2 * sizeof(int));
  }
  const uint64_t leaves = plane >> (2 * p.sizeMin);
  return uint64_t(rows) * cols * 4 + plane * 4 + plane + pools + 2 * leaves * sizeof(Code) +
         2 * uint64_t(bands) * 2 * leaves * 9;
}

void checkParams(const FractalParams& p) {
  require(std::isfinite(p.tolerance) && p.tolerance >= 0, "tolerance");
  require(p.sizeMin >= 1 && p.sizeMax >= p.sizeMin && p.sizeMax <= 9, "recursion sizes");
  require(p.domainType >= 0 && p.domainType <= 2, "domain type");
  require(p.domainStep >= 1 && p.domainStep <= 64, "domain step");
  require(p.scaleBits >= 2 && p.scaleBits <= 16, "scale bits");
  require(p.offsetBits >= 2 && p.offsetBits <= 16, "offset bits");
}

}  // namespace

Bytes fractalCompress(const Image& im, const FractalParams& asked) {
  requireCodable(im);
  checkParams(asked);
  const FractalParams p = codedSizes(asked, im.rows(), im.cols());
  if (std::optional<std::string> no = encodingMemoryRefusal(
          "fractal", fractalEncodingMemory(im.rows(), im.cols(), im.nbands(), p), im.cols(), im.rows(),
          im.nbands()))
    throw BadInput(*no);
  const int top = 1 << p.sizeMax;
  std::vector<BandScale> scales;
  Bytes payload;
  BitWriter w(payload);
  for (int b = 0; b < im.nbands(); ++b) {
    BandScale s;
    const cv::Mat img = padTo(workingBand(im, b, s), top, top);
    scales.push_back(s);
    const cv::Mat half = halfSize(img);
    std::vector<Pool> pools;
    for (int level = p.sizeMin; level <= p.sizeMax; ++level)
      pools.push_back(buildPool(half, img.rows, img.cols, 1 << level, p));
    Encoder enc{img, p, pools};
    const int tx = img.cols / top, ty = img.rows / top;
    std::vector<std::vector<Code>> codes(size_t(tx) * ty);
    cv::parallel_for_(cv::Range(0, tx * ty), [&](const cv::Range& range) {
      for (int t = range.start; t < range.end; ++t)
        enc.encode((t % tx) * top, (t / tx) * top, p.sizeMax, codes[t]);
    });
    // Serialise depth first; the level of each code follows from the splits.
    for (const std::vector<Code>& list : codes) {
      std::vector<int> stack{p.sizeMax};
      for (const Code& c : list) {
        const int level = stack.back();
        stack.pop_back();
        if (level > p.sizeMin) w.put(c.split ? 1 : 0, 1);
        if (c.split) {
          for (int k = 0; k < 4; ++k) stack.push_back(level - 1);
          continue;
        }
        w.put(uint32_t(c.scaleIdx), p.scaleBits);
        w.put(uint32_t(c.meanIdx), p.offsetBits);
        if (c.scaleIdx != enc.zeroScale()) {
          w.put(uint32_t(c.domain), bitsFor(pools[level - p.sizeMin].lattice.count()));
          w.put(uint32_t(c.iso), 3);
        }
      }
    }
  }
  w.flush();
  std::vector<double> params = {double(p.sizeMin), double(p.sizeMax), double(p.domainType),
                                double(p.domainStep), double(p.scaleBits), double(p.offsetBits)};
  return packCodecFile(scaledHeader(im, IF_FRA, params, scales), payload);
}

std::optional<Image> fractalDecompress(std::span<const uint8_t> file) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_FRA, payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  const std::optional<FractalParams> coded = fractalHeaderParams(*h);
  auto scales = headerScales(*h, 6);
  if (!coded || !scales) return std::nullopt;
  const FractalParams& p = *coded;
  const int top = 1 << p.sizeMax;
  const int rows = (h->rows + top - 1) / top * top, cols = (h->cols + top - 1) / top * top;
  std::vector<Lattice> lattices;
  for (int level = p.sizeMin; level <= p.sizeMax; ++level)
    lattices.push_back(latticeFor(rows, cols, 1 << level, p.domainType, p.domainStep));

  const int zero = 1 << (p.scaleBits - 1);
  const int meanLevels = (1 << p.offsetBits) - 1;
  requireWorkingMemory(*h, fractalDecodingMemory(*h, payload.size()));
  BitReader rd(payload.data(), payload.size());
  Image out = imageForHeader(*h);
  for (int b = 0; b < h->bands; ++b) {
    std::vector<Leaf> leaves;
    for (int ty = 0; ty < rows; ty += top)
      for (int tx = 0; tx < cols; tx += top) {
        struct Pending { int x, y, level; };
        std::vector<Pending> stack{{tx, ty, p.sizeMax}};
        while (!stack.empty()) {
          const Pending q = stack.back();
          stack.pop_back();
          uint32_t v = 0;
          if (q.level > p.sizeMin) {
            if (!rd.get(1, v)) return std::nullopt;
            if (v) {
              const int hh = 1 << (q.level - 1);
              // pushed in reverse so they pop top-left first
              stack.push_back({q.x + hh, q.y + hh, q.level - 1});
              stack.push_back({q.x, q.y + hh, q.level - 1});
              stack.push_back({q.x + hh, q.y, q.level - 1});
              stack.push_back({q.x, q.y, q.level - 1});
              continue;
            }
          }
          uint32_t si, mi;
          if (!rd.get(p.scaleBits, si) || !rd.get(p.offsetBits, mi)) return std::nullopt;
          Leaf leaf{q.x, q.y, 1 << q.level, float(double(int(si) - zero) / zero),
                    float(mi * 255.0 / meanLevels), 0, 0, 0};
          if (int(si) != zero) {
            const Lattice& l = lattices[q.level - p.sizeMin];
            uint32_t d, iso;
            if (l.count() == 0 || !rd.get(bitsFor(l.count()), d) || !rd.get(3, iso)) return std::nullopt;
            if (int(d) >= l.count()) return std::nullopt;
            leaf.dx = int(d % l.nx) * l.step / 2;
            leaf.dy = int(d / l.nx) * l.step / 2;
            leaf.iso = int(iso);
          }
          leaves.push_back(leaf);
        }
      }
    cv::Mat img(rows, cols, CV_32F, cv::Scalar(128));
    std::vector<float> blk, turned;
    for (int it = 0; it < kDecodeIterations; ++it) {
      const cv::Mat half = halfSize(img);
      cv::Mat next(rows, cols, CV_32F);
      for (const Leaf& l : leaves) {
        const int rr = l.r * l.r;
        if (l.scale == 0) {
          next(cv::Rect(l.x, l.y, l.r, l.r)).setTo(l.mean);
          continue;
        }
        blk.resize(rr);
        turned.resize(rr);
        double s = 0;
        for (int i = 0; i < l.r; ++i) {
          const float* row = half.ptr<float>(l.dy + i) + l.dx;
          for (int j = 0; j < l.r; ++j) s += blk[i * l.r + j] = row[j];
        }
        const float dm = float(s / rr);
        applyIso(blk.data(), turned.data(), l.r, l.iso);
        for (int i = 0; i < l.r; ++i) {
          float* o = next.ptr<float>(l.y + i) + l.x;
          for (int j = 0; j < l.r; ++j)
            o[j] = std::clamp(l.scale * (turned[i * l.r + j] - dm) + l.mean, 0.0f, 255.0f);
        }
      }
      img = next;
    }
    out.bands.set(b, fromWorking(img(cv::Rect(0, 0, h->cols, h->rows)), (*scales)[b], h->dataType));
  }
  if (rd.bytesUsed() != payload.size()) return std::nullopt;
  return out;
}

uint64_t fractalDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The iteration works on whole tiles, so a band's planes are padded to
  // them (the coded blocks and their domains lie anywhere in the tiles):
  // the picture, the next one and the half-size one; and a band's leaves,
  // no more than the payload's bits can code (twice, as their list grows).
  const std::optional<FractalParams> p = fractalHeaderParams(h);
  if (!p) return 0;
  const uint64_t top = uint64_t(1) << p->sizeMax;
  const uint64_t plane = (uint64_t(h.rows) + top - 1) / top * top * ((uint64_t(h.cols) + top - 1) / top * top);
  const uint64_t leaves =
      std::min<uint64_t>(bytes * 8 / (uint64_t(p->scaleBits) + p->offsetBits), plane >> (2 * p->sizeMin));
  return bytes + plane * 4 * 2 + plane + 2 * leaves * sizeof(Leaf) + resultBytes(h);
}

bool fractalPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t>, uint64_t bytes) {
  // Every top tile codes at least one block: its split bit (when it can
  // split), scale and offset.
  const std::optional<FractalParams> p = fractalHeaderParams(h);
  if (!p) return false;
  const uint64_t top = uint64_t(1) << p->sizeMax;
  const uint64_t tiles = (uint64_t(h.rows) + top - 1) / top * ((uint64_t(h.cols) + top - 1) / top) * h.bands;
  const uint64_t minBits = (p->sizeMax > p->sizeMin ? 1 : 0) + uint64_t(p->scaleBits) + p->offsetBits;
  return tiles * minBits <= bytes * 8;
}

std::optional<uint64_t> fractalPayloadLimit(const CodecHeader& h) {
  // At most a leaf per block of the smallest size, and fewer inner blocks
  // than leaves; a block takes at most its split bit, the scale and mean
  // indices, a domain index of at most 32 bits and the isometry.
  const auto sMin = intParam(h, 0, 1, 9), sMax = intParam(h, 1, 1, 9);
  if (!sMin || !sMax || *sMax < *sMin) return std::nullopt;
  const uint64_t top = uint64_t(1) << *sMax;
  const uint64_t rows = (uint64_t(h.rows) + top - 1) / top * top, cols = (uint64_t(h.cols) + top - 1) / top * top;
  const uint64_t leaves = rows * cols * h.bands >> (2 * *sMin);
  return (2 * leaves * (1 + 16 + 16 + 32 + 3) + 7) / 8;
}

}  // namespace qelt
