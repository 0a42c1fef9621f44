// Warping meshes: making, reading, writing and applying them.
#include "server/ops/geometry/mesh.h"


#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <locale>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "fileio/SafeFile.h"
#include "server/ops/support/codec_files.h"
#include "server/ops/geometry/geometry_support.h"

namespace qelt {

namespace {

// The frame that sineMesh records. scaledPoints later stretches it to the size of whatever image
// is warped.
constexpr int kSineFrame = 512;

// Takes int64 so that sizes parsed from a file are checked before they are narrowed to int. The
// minimum of 2 matters because gridPositions divides by n - 1.
void requireMeshSize(int64_t columns, int64_t rows) {
  require(columns >= 2 && rows >= 2, "a mesh needs at least 2 x 2 points");
  require(columns <= kMaxMeshSide && rows <= kMaxMeshSide, "mesh too large");
}

// With rows growing downwards, a positive value means b turns clockwise from a as displayed.
double cross(cv::Point2d a, cv::Point2d b) { return a.x * b.y - a.y * b.x; }

// Regular grid positions of `n` points over `size` pixels.
std::vector<double> gridPositions(int n, int size) {
  std::vector<double> g(n);
  // The first point sits at 0 and the last at size - 1. For example, n = 3 and size = 5 give 0, 2,
  // 4.
  for (int i = 0; i < n; ++i) g[i] = static_cast<double>(i) * (size - 1) / (n - 1);
  return g;
}

// For each pixel 0..size-1: the cell it lies in and its place in the cell.
void cellOf(const std::vector<double>& g, int size, std::vector<int>& cell,
            std::vector<double>& t) {
  cell.resize(size);
  t.resize(size);
  int k = 0;
  // The index of the last cell, which keeps g[k + 1] in range. Because g ends at size - 1, no
  // pixel lies past that cell.
  const int last = static_cast<int>(g.size()) - 2;
  for (int p = 0; p < size; ++p) {
    while (k < last && p > g[k + 1]) ++k;
    cell[p] = k;
    // The cell index only moves forward, so the whole pass is linear. A pixel on a boundary stays
    // in the lower cell with t = 1: with g = {0, 2, 4}, pixel 2 gets cell 0 and t 1, and pixel 3
    // gets cell 1 and t 0.5.
    t[p] = (p - g[k]) / (g[k + 1] - g[k]);
  }
}

// The cell's (u, v) of point p in the quad a (u=0,v=0), b (1,0), c (1,1),
// d (0,1); false when p lies outside it.
bool inverseBilinear(cv::Point2d p, cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d d,
                     double& u, double& v) {
  const cv::Point2d e = b - a, f = d - a, g = a - b + c - d, h = p - a;
  // Writing p = a + u·e + v·f + u·v·g and crossing both sides with e + v·g removes u. What remains
  // is k2·v² + k1·v + k0 = 0.
  const double k2 = cross(g, f), k1 = cross(e, f) + cross(h, g), k0 = cross(h, e);
  constexpr double eps = 1e-9;
  auto uOf = [&](double vv) {
    const double dx = e.x + g.x * vv, dy = e.y + g.y * vv;
    // Solves u = (h - v·f) / (e + v·g) on whichever axis has the larger denominator, so as not to
    // divide by a near-zero component.
    return std::abs(dx) > std::abs(dy) ? (h.x - f.x * vv) / dx : (h.y - f.y * vv) / dy;
  };
  auto inside = [&](double uu, double vv) {
    // The small tolerance accepts points lying exactly on shared edges despite rounding. meshWarp
    // clamps u and v back to [0, 1] afterwards.
    return uu >= -1e-6 && uu <= 1 + 1e-6 && vv >= -1e-6 && vv <= 1 + 1e-6;
  };
  // k2 is close to zero for parallelogram cells, where the equation is linear in v. In that case
  // the quadratic formula would divide by almost nothing.
  if (std::abs(k2) < eps * (std::abs(k1) + 1)) {
    if (std::abs(k1) < eps) return false;
    v = -k0 / k1;
    u = uOf(v);
    return inside(u, v);
  }
  double w = k1 * k1 - 4 * k0 * k2;
  if (w < 0) return false;
  w = std::sqrt(w);
  const double ik2 = 0.5 / k2;
  // Both roots are tried, and the first one whose u and v lie in the cell is kept.
  v = (-k1 - w) * ik2;
  u = uOf(v);
  if (inside(u, v)) return true;
  v = (-k1 + w) * ik2;
  u = uOf(v);
  return inside(u, v);
}

// The mesh's points in the pixels of a W x H image.
std::vector<cv::Point2d> scaledPoints(const Mesh& m, int W, int H) {
  double sx = 1, sy = 1;
  // A frame of at least 2 x 2 means the points are in frame coordinates, mapped so that 0 and
  // frame - 1 land on 0 and W - 1. For example, a 512 frame on a 1024-wide image gives sx =
  // 1023/511. Otherwise the points are taken as image pixels.
  if (m.frameWidth >= 2 && m.frameHeight >= 2) {
    sx = double(W - 1) / (m.frameWidth - 1);
    sy = double(H - 1) / (m.frameHeight - 1);
  }
  std::vector<cv::Point2d> p;
  p.reserve(m.points.size());
  for (const cv::Point2f& q : m.points) {
    require(std::isfinite(q.x) && std::isfinite(q.y), "mesh point is not a number");
    p.emplace_back(q.x * sx, q.y * sy);
  }
  return p;
}

void requireConvexCells(const std::vector<cv::Point2d>& p, int C, int R) {
  // Every turn around each cell must be strictly clockwise as displayed. A folded, reversed or
  // degenerate cell, with three corners in line, is refused here, before any pixel is sampled.
  for (int i = 0; i + 1 < R; ++i)
    for (int j = 0; j + 1 < C; ++j) {
      // Corners in screen-clockwise order (rows grow downwards).
      const cv::Point2d q[4] = {p[i * C + j], p[i * C + j + 1], p[(i + 1) * C + j + 1],
                                p[(i + 1) * C + j]};
      for (int k = 0; k < 4; ++k)
        require(cross(q[(k + 1) % 4] - q[k], q[(k + 2) % 4] - q[(k + 1) % 4]) > 0,
                "mesh cell folded or not convex");
    }
}

}  // namespace

Mesh meshFromArray(std::span<const int32_t> a) {
  require(a.size() >= 2, "mesh array too short");
  requireMeshSize(a[0], a[1]);
  const size_t n = static_cast<size_t>(a[0]) * a[1];
  // This check is safe because a.size() is at least 2. The sizes were bounded by requireMeshSize
  // first, so the product n is computed without overflow. For example, {2, 2, 0, 0, 10, 0, 0, 10,
  // 10, 10} is a 2 x 2 mesh.
  require(a.size() - 2 >= 2 * n, "mesh point count runs past the end of the array");
  Mesh m;
  m.columns = a[0];
  m.rows = a[1];
  m.points.reserve(n);
  for (size_t k = 0; k < n; ++k)
    m.points.emplace_back(static_cast<float>(a[2 + 2 * k]), static_cast<float>(a[3 + 2 * k]));
  return m;
}

Mesh sineMesh(int rows, int cols) {
  // The arguments arrive as rows, cols but requireMeshSize takes columns first.
  requireMeshSize(cols, rows);
  Mesh m;
  m.columns = cols;
  m.rows = rows;
  m.frameWidth = m.frameHeight = kSineFrame;
  const std::vector<double> gx = gridPositions(cols, kSineFrame), gy = gridPositions(rows, kSineFrame);
  // The shift amplitude is 0.2 of one grid step. For cols = 3 that is 0.2·511/2 = 51.1.
  const double ax = 0.2 * (kSineFrame - 1) / (cols - 1), ay = 0.2 * (kSineFrame - 1) / (rows - 1);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      double x = gx[j], y = gy[i];
      // Only interior points move, so the mesh border stays on the frame border. The x shift
      // follows the point's row and the y shift its column. For a 3 x 3 mesh, point (1, 1) gets x
      // = 255.5 + 51.1·sin(5π/4) ≈ 219.37, which is stored as 219.
      if (j > 0 && j < cols - 1) x += ax * std::sin(2 * CV_PI * i / (rows - 1) + CV_PI / 4);
      if (i > 0 && i < rows - 1) y += ay * std::sin(2 * CV_PI * j / (cols - 1) + CV_PI / 4);
      m.points.emplace_back(static_cast<float>(std::round(x)), static_cast<float>(std::round(y)));
    }
  return m;
}

std::vector<double> meshPointArray(const Mesh& m) {
  // The layout is columns, rows, then x,y per point, as meshFromArray reads it. The frame is not
  // included.
  std::vector<double> a{double(m.columns), double(m.rows)};
  for (const cv::Point2f& p : m.points) {
    a.push_back(p.x);
    a.push_back(p.y);
  }
  return a;
}

std::string meshToText(const Mesh& m) {
  std::ostringstream os;
  // The classic locale keeps '.' as the decimal point. Nine significant digits are enough for a
  // float to read back exactly.
  os.imbue(std::locale::classic());
  os.precision(9);
  os << "QELT-MESH 1\n"
     << "columns " << m.columns << " rows " << m.rows << "\n"
     << "frame " << m.frameWidth << " " << m.frameHeight << "\n";
  for (const cv::Point2f& p : m.points) os << p.x << " " << p.y << "\n";
  return os.str();
}

namespace {

// The next blank-separated word of a mesh text, at most 63 characters (no
// number written in a mesh file is longer); empty at the end of the text.
std::string meshWord(std::istream& is) {
  std::streambuf& sb = *is.rdbuf();
  using T = std::char_traits<char>;
  int c;
  while ((c = sb.sgetc()) != T::eof() && std::isspace(c)) sb.sbumpc();
  std::string w;
  while ((c = sb.sgetc()) != T::eof() && !std::isspace(c)) {
    // The 64th character of a word throws instead of growing the string, so a file without blanks
    // cannot make one huge word.
    require(w.size() < 63, "a word of the mesh file is too long");
    w.push_back(static_cast<char>(c));
    sb.sbumpc();
  }
  return w;
}

// A whole word as a number (a leading '+' allowed); false for anything else.
template <class T>
bool meshNumber(const std::string& w, T& v) {
  const char* b = w.data();
  const char* e = b + w.size();
  if (b != e && *b == '+') ++b;
  // from_chars does not take a leading '+', so it is skipped. A '-' right after it, as in "+-3",
  // is refused.
  if (b == e || (*b == '-' && b != w.data())) return false;
  const auto r = std::from_chars(b, e, v);
  // The whole word must be consumed, so "12x" fails. For float, from_chars also accepts inf and
  // nan, which meshFromText rejects separately.
  return r.ec == std::errc() && r.ptr == e;
}

}  // namespace

Mesh meshFromText(std::istream& is) {
  // Words are read one at a time and no further than the points the size
  // line announces: a file is never held whole, and what follows the last
  // point is looked at only to see that nothing does.
  Mesh m;
  int64_t version = 0, C = 0, R = 0, fw = -1, fh = -1;
  require(meshWord(is) == "QELT-MESH", "not a mesh file");
  require(meshNumber(meshWord(is), version) && version == 1, "unknown mesh file version");
  require(meshWord(is) == "columns" && meshNumber(meshWord(is), C) && meshWord(is) == "rows" &&
              meshNumber(meshWord(is), R),
          "bad mesh size line");
  // Checked before C * R is used to size anything.
  requireMeshSize(C, R);
  require(meshWord(is) == "frame" && meshNumber(meshWord(is), fw) && meshNumber(meshWord(is), fh),
          "bad frame line");
  // A frame of 0 or 1 is allowed. scaledPoints then treats the points as image pixels.
  require(fw >= 0 && fh >= 0 && fw <= 65536 && fh <= 65536, "bad frame");
  m.frameWidth = static_cast<int>(fw);
  m.frameHeight = static_cast<int>(fh);
  m.columns = static_cast<int>(C);
  m.rows = static_cast<int>(R);
  const size_t n = static_cast<size_t>(C * R);
  m.points.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    float x, y;
    std::string wx = meshWord(is), wy = meshWord(is);
    // wy is read after wx, so an empty wy also covers a file that ends before wx.
    require(!wy.empty(), "fewer mesh points than columns x rows");
    require(meshNumber(wx, x) && meshNumber(wy, y), "a mesh point is not a number");
    require(std::isfinite(x) && std::isfinite(y), "mesh point is not a number");
    m.points.emplace_back(x, y);
  }
  // Anything after the announced points, even a single word, makes the file invalid.
  require(meshWord(is).empty(), "more mesh points than columns x rows");
  return m;
}

Mesh meshFromText(const std::string& text) {
  std::istringstream is(text);
  return meshFromText(is);
}

bool writeMeshFile(const Mesh& m, const std::string& path) {
  // An invalid mesh is refused before the file is touched.
  if (!m.valid()) return false;
  const std::string text = meshToText(m);
  return writeFileIfPossible(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<Mesh> readMeshFile(const std::string& path, std::string* why) {
  // A regular file only (opened without blocking on a pipe), read as it is
  // parsed.
  uint64_t size = 0;
  fileio::FdCloser f{fileio::openRegularFile(path, size, why)};
  if (f.fd < 0) return std::nullopt;
  fileio::FileStreamBuf buf(f.fd);
  std::istream is(&buf);
  try {
    Mesh m = meshFromText(is);
    // The parse only sees what the buffer delivered. A parse that succeeded is therefore kept only
    // if the buffer reports no failure.
    if (buf.failed()) {
      if (why) *why = "the file could not be read to its end";
      return std::nullopt;
    }
    return m;
  } catch (const BadInput& e) {
    if (why) *why = std::string("it is not a mesh file: ") + e.what();
    return std::nullopt;
  }
}

// Two directions share the sampling stage. IrregularToRegular gives each output pixel the (u, v)
// it has in its regular cell and samples the input at the same (u, v) in the mesh cell.
// RegularToIrregular finds, for each pixel inside a mesh cell, its (u, v) by inverse bilinear and
// samples the matching place in the regular cell.
Image meshWarp(const Image& in, const Mesh& mesh, int method, WarpDirection dir, bool zeroOut) {
  require(!in.empty(), "empty image");
  require(method >= kNearest && method <= kNeighbourhoodAverage, "unknown resampling method");
  require(mesh.valid(), "bad mesh");
  requireMeshSize(mesh.columns, mesh.rows);
  const int W = in.cols(), H = in.rows(), C = mesh.columns, R = mesh.rows;
  require(W >= 2 && H >= 2, "image too small to warp");
  const std::vector<cv::Point2d> P = scaledPoints(mesh, W, H);
  requireConvexCells(P, C, R);
  const std::vector<double> gx = gridPositions(C, W), gy = gridPositions(R, H);

  // The bands to sample: 32-bit integers go through double (OpenCV does not
  // resample them); the neighbourhood average samples the 3 x 3 means.
  std::vector<cv::Mat> srcs, outs;
  for (const cv::Mat& band : in.bands) {
    cv::Mat s = band;
    if (s.depth() == CV_32S) s.convertTo(s, CV_64F);
    if (method == kNeighbourhoodAverage) {
      cv::Mat b;
      // After this blur, method 3 samples with nearest neighbour, since interp is INTER_LINEAR
      // only for kBilinear.
      cv::blur(s, b, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      s = b;
    }
    srcs.push_back(s);
    // Each output band has full size and the same type as its sampled band, which lets remap write
    // into its stripes in place.
    outs.emplace_back(H, W, s.type());
  }
  const int interp = method == kBilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST;

  // Per cell of the irregular mesh: its corners and the rows it spans.
  struct Cell {
    cv::Point2d a, b, c, d;
    int i, j, px0, px1, py0, py1;
  };
  std::vector<Cell> cells;
  std::vector<int> cx, cy;
  std::vector<double> tx, ty;
  if (dir == WarpDirection::IrregularToRegular) {
    cellOf(gx, W, cx, tx);
    cellOf(gy, H, cy, ty);
  } else {
    for (int i = 0; i + 1 < R; ++i)
      for (int j = 0; j + 1 < C; ++j) {
        // The corners are in the same order as in requireConvexCells and inverseBilinear's a, b,
        // c, d.
        Cell k{P[i * C + j], P[i * C + j + 1], P[(i + 1) * C + j + 1], P[(i + 1) * C + j], i, j,
               0, 0, 0, 0};
        // Clipped to the image before leaving floating point.
        auto clip = [](double v, int hi) { return static_cast<int>(std::clamp(v, -1.0, double(hi))); };
        k.px0 = std::max(0, clip(std::floor(std::min({k.a.x, k.b.x, k.c.x, k.d.x})), W));
        k.px1 = std::min(W - 1, clip(std::ceil(std::max({k.a.x, k.b.x, k.c.x, k.d.x})), W));
        k.py0 = std::max(0, clip(std::floor(std::min({k.a.y, k.b.y, k.c.y, k.d.y})), H));
        k.py1 = std::min(H - 1, clip(std::ceil(std::max({k.a.y, k.b.y, k.c.y, k.d.y})), H));
        if (k.px0 <= k.px1 && k.py0 <= k.py1) cells.push_back(k);
      }
  }

  // Stripes of output rows: where each output pixel takes its value from (in
  // input pixel coordinates), then the bands are sampled there.
  constexpr int kStripe = 64;
  // These buffers hold one stripe of 64 rows and are reused, so the maps never take full image
  // size.
  cv::Mat mapx(kStripe, W, CV_32F), mapy(kStripe, W, CV_32F), covered(kStripe, W, CV_8U);
  for (int y0 = 0; y0 < H; y0 += kStripe) {
    const int n = std::min(kStripe, H - y0);
    if (dir == WarpDirection::IrregularToRegular) {
      for (int y = y0; y < y0 + n; ++y) {
        float* mx = mapx.ptr<float>(y - y0);
        float* my = mapy.ptr<float>(y - y0);
        const int i = cy[y];
        const double v = ty[y];
        for (int x = 0; x < W; ++x) {
          const int j = cx[x];
          const double u = tx[x];
          // For example, with a single-cell mesh on a 5 x 5 image, pixel (2, 2) has u = v = 0.5
          // and samples the mean of the four mesh corners.
          const cv::Point2d s = (1 - v) * ((1 - u) * P[i * C + j] + u * P[i * C + j + 1]) +
                                v * ((1 - u) * P[(i + 1) * C + j] + u * P[(i + 1) * C + j + 1]);
          mx[x] = static_cast<float>(s.x);
          my[x] = static_cast<float>(s.y);
        }
      }
    } else {
      // Cleared for each stripe. The first cell that contains a pixel claims it, so a pixel on a
      // shared edge takes its value from the earlier cell.
      covered.setTo(0);
      for (const Cell& k : cells) {
        const int ya = std::max(k.py0, y0), yb = std::min(k.py1, y0 + n - 1);
        if (ya > yb) continue;
        const double cw = gx[k.j + 1] - gx[k.j], ch = gy[k.i + 1] - gy[k.i];
        for (int y = ya; y <= yb; ++y) {
          uint8_t* cov = covered.ptr<uint8_t>(y - y0);
          float* mx = mapx.ptr<float>(y - y0);
          float* my = mapy.ptr<float>(y - y0);
          for (int x = k.px0; x <= k.px1; ++x) {
            if (cov[x]) continue;
            double u, v;
            if (!inverseBilinear({double(x), double(y)}, k.a, k.b, k.c, k.d, u, v)) continue;
            // The clamp undoes inside()'s tolerance, keeping the sample within the regular cell.
            mx[x] = static_cast<float>(gx[k.j] + std::clamp(u, 0.0, 1.0) * cw);
            my[x] = static_cast<float>(gy[k.i] + std::clamp(v, 0.0, 1.0) * ch);
            cov[x] = 1;
          }
        }
      }
      // Uncovered pixels: outside the input (0), or the input's own pixel.
      for (int y = y0; y < y0 + n; ++y) {
        const uint8_t* cov = covered.ptr<uint8_t>(y - y0);
        float* mx = mapx.ptr<float>(y - y0);
        float* my = mapy.ptr<float>(y - y0);
        for (int x = 0; x < W; ++x)
          if (!cov[x]) {
            // -8 lies far enough outside the input that remap with the constant-0 border answers
            // 0, even when bilinear reaches one pixel beyond. Without zeroOut, the pixel keeps its
            // own input value.
            mx[x] = zeroOut ? -8.0f : static_cast<float>(x);
            my[x] = zeroOut ? -8.0f : static_cast<float>(y);
          }
      }
    }
    // For the last stripe, n can be below 64, so only its first n rows are used.
    const cv::Mat mx = mapx.rowRange(0, n), my = mapy.rowRange(0, n);
    for (size_t b = 0; b < srcs.size(); ++b) {
      cv::Mat stripe = outs[b].rowRange(y0, y0 + n);
      // stripe is a view into outs[b] with the size and type remap produces, so the result lands
      // in the output band.
      cv::remap(srcs[b], stripe, mx, my, interp, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
  }

  Image out = imageLike(in);
  out.bands.resize(outs.size());
  for (size_t b = 0; b < outs.size(); ++b)
    out.bands.set(b, in.bands[b].depth() == CV_32S ? convertBand(outs[b], INTEGER) : outs[b]);
  return out;
}

}  // namespace qelt
