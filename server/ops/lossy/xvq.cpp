// Vector quantisation of transform coefficients (XVQ): a DCT of 8 x 8
// blocks, or three levels of the Daubechies wavelet over the whole plane
// padded to powers of two (or, for an image under 8 pixels across, along
// each of its lines alone), of every band on its working scale (0..255),
// after the principal components of three bands (PCT) if chosen.
//
// XVQ payload (header parameters: xform, scheme, keep-DC, for wavelet planes
// whose sides are their own a 1, for wavelet lines a 2, then the band
// scales): 12 f32 of the colour
// transform, the scalar part (u32 count, then
// f32 values with keep-DC, else the Huffman-coded zigzag varints of the values
// quantised with step 8), then per vector group: u32 codebook size, u32
// dimension, the code vectors as i16 in eighths, the indices bit-packed.
#include <algorithm>
#include <bit>
#include <limits>

#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"

namespace qelt {

using namespace lossy;

namespace {

constexpr double kScalarStep = 8.0;

// How a band's coefficients are made: 8 x 8 DCT blocks, three levels of
// the wavelet over the whole plane, or three levels along each line of a
// plane whose rows are the image's lines (its rows, or its columns when it
// is taller than wide), each padded to a power of two of at least 32.
enum class Coding { dct, wavelet, lines };

// The vectors are patches of a band's coefficients, in groups that share a
// codebook. DCT: four groups, an 8 x 8 block's quadrants (the low one
// without DC). Wavelet (three levels over the whole plane): the details of
// level 3 and of level 2 in 2 x 2 vectors, of level 1 in 4 x 4 vectors.
// Lines: the same levels' details in runs of 4, 4 and 16 along a line.
struct VectorShape {
  int height = 0, width = 0;
  bool withoutFirst = false;  // the DC of a DCT block
  int dim() const { return height * width - (withoutFirst ? 1 : 0); }
};

int groupCount(Coding coding) { return coding == Coding::dct ? 4 : 3; }

VectorShape groupShape(Coding coding, int g) {
  if (coding == Coding::dct) return {4, 4, g == 0};
  if (coding == Coding::lines) return {1, g == 2 ? 16 : 4, false};
  const int side = g == 2 ? 4 : 2;
  return {side, side, false};
}

// f(top, left) for every vector of group g of a rows x cols plane, in the
// order they are coded; stops when f answers false.
template <class F>
bool forEachVector(int rows, int cols, Coding coding, int g, F&& f) {
  if (coding == Coding::dct) {
    const int u0 = (g / 2) * 4, v0 = (g % 2) * 4;
    for (int y = 0; y < rows; y += 8)
      for (int x = 0; x < cols; x += 8)
        if (!f(y + u0, x + v0)) return false;
    return true;
  }
  const int L = 3 - g, bc = cols >> L;
  if (coding == Coding::lines) {
    // The details of level L follow the approximation of that level.
    const int run = groupShape(coding, g).width;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x + run <= bc; x += run)
        if (!f(y, bc + x)) return false;
    return true;
  }
  const int side = groupShape(coding, g).height, br = rows >> L;
  for (int o = 0; o < 3; ++o) {
    const int r0 = o == 0 ? 0 : br, c0 = o == 1 ? 0 : bc;
    for (int y = 0; y + side <= br; y += side)
      for (int x = 0; x + side <= bc; x += side)
        if (!f(r0 + y, c0 + x)) return false;
  }
  return true;
}

uint64_t vectorCount(int rows, int cols, Coding coding, int g) {
  if (coding == Coding::dct) return uint64_t(rows / 8) * uint64_t(cols / 8);
  const int L = 3 - g;
  const VectorShape shape = groupShape(coding, g);
  if (coding == Coding::lines) return uint64_t(rows) * uint64_t((cols >> L) / shape.width);
  return 3 * uint64_t((rows >> L) / shape.height) * uint64_t((cols >> L) / shape.width);
}

// f(row, col) for every coefficient sent as a scalar, in order: each DCT
// block's DC, the wavelet's lowest band, or each line's lowest band.
template <class F>
void forEachScalar(int rows, int cols, Coding coding, F&& f) {
  const bool dct = coding == Coding::dct;
  const int step = dct ? 8 : 1, lc = dct ? cols : cols >> 3;
  const int lr = dct || coding == Coding::lines ? rows : rows >> 3;
  for (int u = 0; u < lr; u += step)
    for (int v = 0; v < lc; v += step) f(u, v);
}

uint64_t scalarCount(int rows, int cols, Coding coding) {
  if (coding == Coding::dct) return uint64_t(rows / 8) * uint64_t(cols / 8);
  if (coding == Coding::lines) return uint64_t(rows) * uint64_t(cols >> 3);
  return uint64_t(rows >> 3) * uint64_t(cols >> 3);
}

void xvqTransform(std::span<cv::Mat> bands, Coding coding, bool inverse) {
  for (cv::Mat& b : bands) {
    if (coding == Coding::dct) transformTiles(b, 1, 1, 8, inverse);
    else if (coding == Coding::lines) dwt1Rows(b, 3, 2, inverse);  // each line apart
    else dwt2(b, 3, 2, inverse);  // three levels over the whole padded plane
  }
}

// How the wavelet planes of an image are laid, as the header's fourth
// parameter says: absent, the square of the larger side; 1, each side its
// own; 2, the image's lines.
enum class Layout { square = 0, ownSides = 1, lines = 2 };

// The sides of the planes of a rows x cols image: multiples of 8 for the
// DCT. For the wavelet powers of two: a square of the larger side (at least
// 8), or, when the sides are their own, each side's own (at least 16, so
// that the coarsest details hold 2 x 2 vectors across both sides); of
// lines, a row for each line (the shorter side's count, the rows of a
// square image) of the longer side's power of two (at least 32, so that
// the coarsest details hold a run of 4).
struct PlaneSides {
  uint64_t rows = 0, cols = 0;
  bool operator==(const PlaneSides&) const = default;
};

PlaneSides planeSides(bool dct, uint64_t rows, uint64_t cols, Layout layout) {
  if (dct) return {(rows + 7) / 8 * 8, (cols + 7) / 8 * 8};
  if (layout == Layout::lines)
    return {std::min(rows, cols), std::bit_ceil(std::max<uint64_t>({rows, cols, 32}))};
  if (layout == Layout::ownSides)
    return {std::bit_ceil(std::max<uint64_t>(rows, 16)), std::bit_ceil(std::max<uint64_t>(cols, 16))};
  const uint64_t side = std::bit_ceil(std::max<uint64_t>({rows, cols, 8}));
  return {side, side};
}

// The lines of an image are its columns when it is taller than wide.
bool linesAreColumns(uint64_t rows, uint64_t cols) { return rows > cols; }

// An image under 8 pixels across (rows or columns) is coded as lines: on a
// plane of its own sides it would take 16 rows for each of its few, and
// the vectors the codebook is trained on with them. Else in the square of
// its larger side where that is what the sides of its own make; else on
// the sides of its own.
Layout codedLayout(bool dct, uint64_t rows, uint64_t cols) {
  if (dct) return Layout::square;
  if (std::min(rows, cols) < 8) return Layout::lines;
  return planeSides(false, rows, cols, Layout::ownSides) != planeSides(false, rows, cols, Layout::square)
             ? Layout::ownSides
             : Layout::square;
}

Coding codingOf(bool dct, Layout layout) {
  return dct ? Coding::dct : layout == Layout::lines ? Coding::lines : Coding::wavelet;
}

// What the encoder works at most in for an image on planes of `sides`, in
// double (`all` the bands' coefficients): while the planes are made, the
// bands on the working scale (float; a band in double on its way for other
// types than BYTE, and padded in float); while the wavelet's are padded
// further, one plane more; while a group of vectors is coded, the largest
// (the wavelet's finest details, 3/4 of the coefficients; a DCT quadrant,
// 1/4) in float with what the codebook's training keeps for each vector of
// 16 (12 bytes), and the payload (at most a byte for every 4 coefficients)
// twice while the file is packed.
//
// Of lines: the bands on the working scale and the double of other types,
// a band's lines (in float, turned for columns, and in double) while its
// plane is made; a line's two copies while it is transformed; while a
// group is coded, the largest (a line's finest details, half of it, at
// most one vector in 16 coefficients) in float with the training's 12
// bytes a vector, and the payload twice.
uint64_t xvqEncodingMemory(const Image& im, bool dct, Layout layout, const PlaneSides& sides) {
  const uint64_t band = uint64_t(im.rows()) * uint64_t(im.cols()), samples = band * uint64_t(im.nbands());
  const uint64_t plane = sides.rows * sides.cols, all = plane * uint64_t(im.nbands());
  if (!dct && layout == Layout::lines) {
    const uint64_t made = samples * 4 + (im.dataType == BYTE ? 0 : band * 8) + band * 12;
    return all * 8 + std::max({made, sides.cols * 16, all / 2 * 4 + all / 16 * 12 + all / 2});
  }
  const uint64_t eights = (uint64_t(im.rows()) + 7) / 8 * 8 * ((uint64_t(im.cols()) + 7) / 8 * 8);
  const uint64_t made = samples * 4 + (im.dataType == BYTE ? 0 : band * 8) + eights * 4;
  const uint64_t padded = plane > eights ? plane * 8 : 0;
  const uint64_t vectors = dct ? all / 64 : all * 3 / 64;
  return all * 8 + std::max({made, padded, vectors * (16 * 4 + 12) + all / 2});
}

// The parameters of a header before its band scales: 3, or 4 when the
// fourth says how the wavelet planes are laid (sides of their own, or
// lines, which only an image under 8 pixels across takes); nullopt for a
// count or a fourth the encoder does not write.
std::optional<size_t> ownParams(const CodecHeader& h) {
  const size_t scales = 2 * size_t(std::max(0, h.bands));
  if (h.params.size() == 3 + scales) return 3;
  if (h.params.size() != 4 + scales || !intParam(h, 0, 3, 4)) return std::nullopt;
  const std::optional<int> layout = intParam(h, 3, 1, 2);
  if (!layout || (*layout == 2 && std::min(h.rows, h.cols) >= 8)) return std::nullopt;
  return 4;
}

// How a header with `own` parameters lays its planes.
Layout layoutOf(const CodecHeader& h, size_t own) {
  return own == 4 ? Layout(int(h.params[3])) : Layout::square;
}

// How the decoder keeps the planes of a file: rows x cols of coefficients,
// whole, or for a wavelet image far narrower than its square the lines an
// inverse of its first rows (columns, when `across`) reads. An image coded
// as lines keeps its lines whole, its columns when `turned`.
struct XvqLayout {
  Coding coding = Coding::dct;
  int rows = 0, cols = 0;
  bool lines = false, across = false, turned = false;
  WaveletLines plan;
  // The coefficients a band keeps, and those the inverse works in besides
  // (of an image's lines, a line's two copies).
  uint64_t kept() const { return lines ? uint64_t(plan.kept.size()) * cols : uint64_t(rows) * cols; }
  uint64_t scratch() const {
    if (coding == Coding::lines) return uint64_t(cols) * 2;
    return lines ? uint64_t(plan.kept.size()) * cols * 2 : uint64_t(std::max(rows, cols)) * 16 * 2;
  }
};

std::optional<XvqLayout> xvqLayout(const CodecHeader& h) {
  const auto xform = intParam(h, 0, 1, 4);
  const std::optional<size_t> own = ownParams(h);
  if (!xform || !own || h.rows < 1 || h.cols < 1) return std::nullopt;
  XvqLayout l;
  const bool dct = *xform <= 2;
  const Layout layout = layoutOf(h, *own);
  l.coding = codingOf(dct, layout);
  if (std::max(h.rows, h.cols) > (1 << 30)) return std::nullopt;
  const PlaneSides sides = planeSides(dct, uint64_t(h.rows), uint64_t(h.cols), layout);
  l.rows = int(sides.rows);
  l.cols = int(sides.cols);
  l.turned = l.coding == Coding::lines && linesAreColumns(uint64_t(h.rows), uint64_t(h.cols));
  if (dct || *own == 4) return l;
  const int side = l.rows, count = std::min(h.rows, h.cols);
  if (uint64_t(count) * 4 < uint64_t(side)) {
    l.plan = waveletLines(side, 3, 2, count);
    l.lines = l.plan.kept.size() * 2 < size_t(side);
    l.across = l.lines && h.cols < h.rows;
  }
  return l;
}

// A band's coefficients as the decoder keeps them: line j is row j of the
// plane (its column j when across), null where it is not kept.
struct KeptPlane {
  cv::Mat store;
  std::vector<double*> line;
  bool across = false;

  explicit KeptPlane(const XvqLayout& l) : across(l.across) {
    const int n = l.lines ? int(l.plan.kept.size()) : l.rows;
    store = cv::Mat(n, l.cols, CV_64F, cv::Scalar(0));
    line.assign(size_t(l.across ? l.cols : l.rows), nullptr);
    for (int i = 0; i < n; ++i) line[size_t(l.lines ? l.plan.kept[size_t(i)] : i)] = store.ptr<double>(i);
  }
  void set(int r, int c, double v) {
    if (double* p = line[size_t(across ? c : r)]) p[across ? r : c] = v;
  }
};

}  // namespace

Bytes xvqCompress(const Image& im, int xform, int scheme, bool keepDC) {
  requireCodable(im);
  require(xform >= 1 && xform <= 4, "transform");
  require(scheme >= 1 && scheme <= 8, "scheme");
  const bool pct = xform == 2 || xform == 4, dct = xform <= 2;
  require(!pct || im.nbands() == 3, "PCT needs three bands");
  const int k = 256 >> ((scheme - 1) / 2);
  // Wavelet planes have sides of powers of two, so every level halves both
  // (or lines of powers of two, every level halving each).
  const Layout layout = codedLayout(dct, uint64_t(im.rows()), uint64_t(im.cols()));
  const Coding coding = codingOf(dct, layout);
  const PlaneSides sides = planeSides(dct, uint64_t(im.rows()), uint64_t(im.cols()), layout);
  if (std::optional<std::string> no = encodingMemoryRefusal(
          "XVQ", xvqEncodingMemory(im, dct, layout, sides), im.cols(), im.rows(), im.nbands()))
    throw BadInput(*no);
  Planes planes = coding == Coding::lines ? workPlanes(im, pct ? 1 : 0) : toPlanes(im, pct ? 1 : 0, 8);
  if (coding == Coding::lines) {
    // A row for each line, padded along it by its last sample.
    const bool turned = linesAreColumns(uint64_t(im.rows()), uint64_t(im.cols()));
    for (cv::Mat& b : planes.bands) {
      cv::Mat lines = turned ? cv::Mat(b.t()) : b, d;
      b.release();
      lines.convertTo(d, CV_64F);
      lines.release();
      cv::copyMakeBorder(d, b, 0, 0, 0, int(sides.cols) - d.cols, cv::BORDER_REPLICATE);
    }
  } else if (!dct) {
    for (cv::Mat& b : planes.bands) {
      if (b.rows == int(sides.rows) && b.cols == int(sides.cols)) continue;
      cv::Mat padded;
      cv::copyMakeBorder(b, padded, 0, int(sides.rows) - b.rows, 0, int(sides.cols) - b.cols,
                         cv::BORDER_REPLICATE);
      b = padded;
    }
  }
  xvqTransform(planes.bands, coding, false);
  const int rows = planes.bands[0].rows, cols = planes.bands[0].cols;
  Bytes payload;
  putColour(payload, planes.colour);
  // Scalars.
  putU32(payload, uint32_t(scalarCount(rows, cols, coding) * planes.bands.size()));
  Bytes scal;
  for (const cv::Mat& b : planes.bands)
    forEachScalar(rows, cols, coding, [&](int r, int c) {
      const double v = b.at<double>(r, c);
      if (keepDC) putF32(payload, float(v));
      else putVarint(scal, zigzag(std::llround(v / kScalarStep)));
    });
  if (!keepDC) {
    Bytes coded = huffmanEncode(scal);
    putU32(payload, uint32_t(coded.size()));
    payload.insert(payload.end(), coded.begin(), coded.end());
  }
  for (int g = 0; g < groupCount(coding); ++g) {
    const VectorShape shape = groupShape(coding, g);
    const int per = int(vectorCount(rows, cols, coding, g)), dim = shape.dim();
    cv::Mat samples(per * int(planes.bands.size()), dim, CV_32F);
    for (size_t b = 0; b < planes.bands.size(); ++b) {
      const cv::Mat& plane = planes.bands[b];
      int i = int(b) * per;
      forEachVector(rows, cols, coding, g, [&](int top, int left) {
        float* s = samples.ptr<float>(i++);
        for (int u = 0; u < shape.height; ++u)
          for (int v = 0; v < shape.width; ++v)
            if (u || v || !shape.withoutFirst) *s++ = float(plane.at<double>(top + u, left + v));
        return true;
      });
    }
    cv::Mat cb = trainCodebook(samples, k, 0.005);
    // Stored in eighths as i16; code with what the decoder will see.
    cv::Mat q;
    cb.convertTo(q, CV_16S, 8.0);
    q.convertTo(cb, CV_32F, 1.0 / 8.0);
    const std::vector<int> idx = nearestCodes(samples, cb);
    putU32(payload, uint32_t(cb.rows));
    putU32(payload, uint32_t(dim));
    for (int i = 0; i < q.rows; ++i)
      for (int j = 0; j < q.cols; ++j) {
        putU16(payload, uint16_t(q.at<int16_t>(i, j)));
      }
    int bits = 1;
    while ((1 << bits) < cb.rows) ++bits;
    BitWriter w(payload);
    for (int i : idx) w.put(uint32_t(i), bits);
    w.flush();
  }
  std::vector<double> params = {double(xform), double(scheme), keepDC ? 1.0 : 0.0};
  if (layout != Layout::square) params.push_back(double(int(layout)));
  return packCodecFile(scaledHeader(im, IF_XVQ, params, planes.scales), payload);
}

std::optional<Image> xvqDecompress(std::span<const uint8_t> file) {
  std::span<const uint8_t> payload;
  auto h = unpackCodecFile(file, IF_XVQ, payload);
  if (!h || h->dataFormat != REAL) return std::nullopt;
  auto xform = intParam(*h, 0, 1, 4), scheme = intParam(*h, 1, 1, 8), keep = intParam(*h, 2, 0, 1);
  const std::optional<size_t> own = ownParams(*h);
  if (!own) return std::nullopt;
  auto scales = headerScales(*h, *own);
  if (!xform || !scheme || !keep || !scales) return std::nullopt;
  const bool pct = *xform == 2 || *xform == 4;
  if (pct && h->bands != 3) return std::nullopt;
  const std::optional<XvqLayout> lay = xvqLayout(*h);
  if (!lay) return std::nullopt;
  const Coding coding = lay->coding;
  const int rows = lay->rows, cols = lay->cols;
  // The payload must hold an index bit for every vector of the finest
  // details (3/64 of a plane's coefficients, 1/16 for the DCT, 1/32 for
  // lines), and the
  // working memory must fit the limit, before the planes are made.
  const uint64_t planeElems = uint64_t(rows) * cols * h->bands;
  if (planeElems / 32 > uint64_t(payload.size()) * 8) return std::nullopt;
  requireWorkingMemory(*h, xvqDecodingMemory(*h, payload.size()));
  const std::span<const uint8_t> p(payload);
  size_t at = 0;
  ColourTransform colour;
  if (!getColour(p, at, colour)) return std::nullopt;
  std::vector<KeptPlane> bands;
  for (int b = 0; b < h->bands; ++b) bands.emplace_back(*lay);
  uint32_t count = 0;
  if (!getU32(p, at, count) || count != scalarCount(rows, cols, coding) * bands.size()) return std::nullopt;
  bool ok = true;
  if (*keep) {
    for (KeptPlane& b : bands)
      forEachScalar(rows, cols, coding, [&](int r, int c) {
        float f = 0;
        ok = ok && getF32(p, at, f);
        b.set(r, c, f);
      });
  } else {
    uint32_t len = 0;
    if (!getU32(p, at, len) || len > p.size() - at) return std::nullopt;
    auto scal = huffmanDecode(p.subspan(at, len), size_t(count) * 10 + 16);
    at += len;
    if (!scal) return std::nullopt;
    size_t s = 0;
    for (KeptPlane& b : bands)
      forEachScalar(rows, cols, coding, [&](int r, int c) {
        uint64_t z = 0;
        ok = ok && getVarint(*scal, s, z);
        b.set(r, c, double(unzigzag(z)) * kScalarStep);
      });
    if (s != scal->size()) return std::nullopt;
  }
  if (!ok) return std::nullopt;
  for (int g = 0; g < groupCount(coding); ++g) {
    const VectorShape shape = groupShape(coding, g);
    uint32_t k = 0, dim = 0;
    if (!getU32(p, at, k) || !getU32(p, at, dim) || int(dim) != shape.dim() || k < 1 || k > 256)
      return std::nullopt;
    if (size_t(k) * dim * 2 > p.size() - at) return std::nullopt;
    cv::Mat cb(int(k), int(dim), CV_32F);
    for (uint32_t i = 0; i < k; ++i)
      for (uint32_t j = 0; j < dim; ++j) {
        const int16_t v = int16_t(loadU16(p.data() + at));
        at += 2;
        cb.at<float>(int(i), int(j)) = v / 8.0f;
      }
    int bits = 1;
    while ((1u << bits) < k) ++bits;
    const uint64_t per = vectorCount(rows, cols, coding, g);
    const uint64_t need = (per * bands.size() * bits + 7) / 8;
    if (need > p.size() - at) return std::nullopt;
    BitReader rd(p.data() + at, size_t(need));
    for (KeptPlane& b : bands) {
      const bool read = forEachVector(rows, cols, coding, g, [&](int top, int left) {
        uint32_t v;
        if (!rd.get(bits, v) || v >= k) return false;
        const float* c = cb.ptr<float>(int(v));
        for (int u = 0; u < shape.height; ++u)
          for (int w = 0; w < shape.width; ++w)
            if (u || w || !shape.withoutFirst) b.set(top + u, left + w, *c++);
        return true;
      });
      if (!read) return std::nullopt;
    }
    at += size_t(need);
  }
  if (at != p.size()) return std::nullopt;
  // Each band's inverse, then the image's part of it in float: over the
  // plane's first rows, a row at a time (a row's floats never reach the
  // doubles of the rows after it), or of columns (kept as lines, or an
  // image's lines that are its columns), apart.
  std::vector<cv::Mat> work;
  std::vector<float> row(size_t(h->cols));
  const bool columns = lay->across || lay->turned;
  for (KeptPlane& b : bands) {
    if (lay->lines) dwt2InverseLines(b.line, rows, 3, 2, lay->plan, lay->across);
    else xvqTransform(std::span(&b.store, 1), coding, true);
    if (!columns) {
      for (int r = 0; r < h->rows; ++r) {
        const double* from = b.line[size_t(r)];
        for (int c = 0; c < h->cols; ++c) row[size_t(c)] = float(from[c]);
        std::memcpy(b.store.data + size_t(r) * h->cols * sizeof(float), row.data(), row.size() * sizeof(float));
      }
      work.emplace_back(h->rows, h->cols, CV_32F, b.store.data);
    } else {
      cv::Mat w(h->rows, h->cols, CV_32F);
      for (int c = 0; c < h->cols; ++c) {
        const double* from = b.line[size_t(c)];
        for (int r = 0; r < h->rows; ++r) w.at<float>(r, c) = float(from[r]);
      }
      work.push_back(w);
      b.store.release();
    }
  }
  return fromWorkPlanes(*h, work, colour, *scales);
}

// ---- payload limits -----------------------------------------------------------

uint64_t xvqDecodingMemory(const CodecHeader& h, uint64_t bytes) {
  // The payload, every band's coefficients as the decoder keeps them (in
  // double; the image's part in float takes their place, or lies apart when
  // columns are kept), what an inverse works in besides, and the result.
  if (!intParam(h, 0, 1, 4) || !ownParams(h)) return 0;
  const std::optional<XvqLayout> l = xvqLayout(h);
  if (!l) return std::numeric_limits<uint64_t>::max();
  const uint64_t apart = l->across || l->turned ? uint64_t(h.rows) * h.cols * h.bands * 4 : 0;
  return bytes + (l->kept() * h.bands + l->scratch()) * sizeof(double) + apart + resultBytes(h);
}

std::optional<uint64_t> xvqPayloadLimit(const CodecHeader& h) {
  // The colour transform; the scalars (one per 64 coefficients, of lines
  // one per 8), as floats
  // or as Huffman-coded varints; per vector group (at most 16) its codebook
  // of at most 256 vectors of at most 16 i16 values; the indices, at most 8
  // bits per vector of at least 4 coefficients.
  const auto xform = intParam(h, 0, 1, 4), keep = intParam(h, 2, 0, 1);
  const std::optional<size_t> own = ownParams(h);
  if (!xform || !keep || !own) return std::nullopt;
  const PlaneSides sides = planeSides(*xform <= 2, uint64_t(h.rows), uint64_t(h.cols), layoutOf(h, *own));
  const uint64_t planeElems = sides.rows * sides.cols * h.bands;
  const uint64_t count = layoutOf(h, *own) == Layout::lines && *xform > 2 ? planeElems / 8 : planeElems / 64;
  const uint64_t scalars = *keep ? 4 * count : 4 + huffmanMaxBytes(count * 10 + 16);
  return 48 + 4 + scalars + 16 * (8 + 256 * 16 * 2) + planeElems / 4 + 16;
}

}  // namespace qelt
