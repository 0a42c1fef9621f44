// Line Hough transform of an edge map, and the linking of edge segments.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/edges/edges_support.h"

namespace qelt {

using namespace edges_support;

namespace {

// The line through (rho, theta) as its pixels in order across the image.
std::vector<cv::Point> linePixels(double rho, double theta, int rows, int cols) {
  // Each returned point is the rounded solution of x·cos(theta) + y·sin(theta) = rho in the other
  // coordinate, and points that fall outside the image are dropped.
  std::vector<cv::Point> pts;
  const double c = std::cos(theta), s = std::sin(theta);
  // When |sin| ≥ |cos|, y changes no faster than x along the line, so one pixel per column leaves
  // no gaps; otherwise it takes one pixel per row. Example: theta = 90° gives c = 0 and s = 1, so
  // every x gets y = rho.
  if (std::fabs(s) >= std::fabs(c)) {
    for (int x = 0; x < cols; ++x) {
      int y = static_cast<int>(std::lround((rho - x * c) / s));
      if (y >= 0 && y < rows) pts.emplace_back(x, y);
    }
  } else {
    for (int y = 0; y < rows; ++y) {
      int x = static_cast<int>(std::lround((rho - y * s) / c));
      if (x >= 0 && x < cols) pts.emplace_back(x, y);
    }
  }
  return pts;
}

}  // namespace

// Accepts numbers and inclusive ranges "a-b" separated by spaces, commas or tabs. The result is
// sorted with duplicates removed, so "10-12, 5 10" gives 5, 10, 11, 12.
std::vector<int> parseAngleList(const std::string& text) {
  std::vector<int> angles;
  size_t i = 0;
  auto skipSeparators = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
  };
  auto number = [&]() -> int {
    size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 4) ++i;
    if (i == start || (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))))
      throw BadInput("bad angle list");
    int v = std::stoi(text.substr(start, i - start));
    if (v > 179) throw BadInput("angle outside 0..179");
    return v;
  };
  skipSeparators();
  while (i < text.size()) {
    int a = number();
    int b = a;
    const size_t afterNumber = i;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '-') i = afterNumber;
    if (i < text.size() && text[i] == '-') {
      ++i;
      while (i < text.size() && text[i] == ' ') ++i;
      b = number();
      if (b < a) throw BadInput("descending angle range");
    }
    for (int v = a; v <= b; ++v) angles.push_back(v);
    // After a number or range only a separator may follow, so text such as "5x" or "3-4-5" throws.
    if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '\t')
      throw BadInput("bad angle list");
    skipSeparators();
  }
  if (angles.empty()) throw BadInput("no angles");
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  return angles;
}

// Output 1 returns the vote array; 2 draws whole lines; 3 draws only the edge pixels along them; 4
// also fills short gaps; 5 also drops short runs.
Image houghLines(const Image& in, const HoughParams& p) {
  require(!p.angles.empty(), "no angles");
  require(p.deltaRho > 0, "rho step must be positive");
  require(p.output >= 1 && p.output <= 5, "no such output");
  require(p.connection >= 0 && p.minSegment >= 0 && p.minLinePixels >= 0, "bad settings");
  cv::Mat edges = edgeMask(in);
  const int rows = edges.rows, cols = edges.cols;
  const double diag = std::hypot(rows, cols);
  // |x·cos + y·sin| never exceeds the image diagonal, so indices run from 0 to 2·diag/deltaRho.
  // Example: rows 3, cols 4 and step 1 give diag 5 and nrho 11.
  const int nrho = static_cast<int>(std::ceil(2 * diag / p.deltaRho)) + 1;
  std::vector<cv::Point> pts;
  cv::findNonZero(edges, pts);

  // Votes: one accumulator column per degree 0..179, rows for rho.
  cv::Mat acc = cv::Mat::zeros(nrho, 180, CV_32S);
  std::vector<double> cs(180), sn(180);
  for (int t = 0; t < 180; ++t) cs[t] = std::cos(t * kPi / 180), sn[t] = std::sin(t * kPi / 180);
  for (int t : p.angles) {
    for (const cv::Point& q : pts) {
      const double rho = q.x * cs[t] + q.y * sn[t];
      // Adding diag keeps the index non-negative for negative rho.
      const int ri = static_cast<int>(std::lround((rho + diag) / p.deltaRho));
      ++acc.at<int32_t>(ri, t);
    }
  }
  if (p.output == 1) {
    Image out = floatImageLike(in, {});
    out.dataType = INTEGER;
    out.colorFormat = CF_GRAY;
    out.bands = {acc};
    return out;
  }
  // Lines: local maxima of the accumulator with enough votes.
  struct Line {
    double rho, theta;
  };
  std::vector<Line> lines;
  for (int ri = 0; ri < nrho; ++ri)
    for (int t : p.angles) {
      const int v = acc.at<int32_t>(ri, t);
      // A minimum of 0 is treated as 1, so empty cells never become lines.
      if (v < std::max(p.minLinePixels, 1)) continue;
      // A line votes into neighbouring cells too (its digitised pixels spread
      // over a pixel across it): keep only the largest cell nearby.
      bool peak = true;
      // The 7×7 window also reads columns of angles that were not chosen, which hold zero. An
      // equal neighbour earlier in rho-then-angle order wins the tie, so two equal adjacent cells
      // yield one line, not two.
      for (int dr = -3; dr <= 3 && peak; ++dr)
        for (int dt = -3; dt <= 3 && peak; ++dt) {
          if (!dr && !dt) continue;
          const int r2 = ri + dr, t2 = t + dt;
          if (r2 < 0 || r2 >= nrho || t2 < 0 || t2 >= 180) continue;
          const int w = acc.at<int32_t>(r2, t2);
          if (w > v || (w == v && (dr < 0 || (dr == 0 && dt < 0)))) peak = false;
        }
      // Converts the cell back to rho and radians. Example: ri 7, step 1, diag 5 gives rho 2.
      if (peak) lines.push_back({ri * p.deltaRho - diag, t * kPi / 180});
    }

  cv::Mat out = cv::Mat::zeros(rows, cols, CV_8U);
  for (const Line& l : lines) {
    std::vector<cv::Point> along = linePixels(l.rho, l.theta, rows, cols);
    if (p.output == 2) {
      for (const cv::Point& q : along) out.at<uint8_t>(q) = 255;
      continue;
    }
    // Edge pixels on the line (a pixel beside the line counts too, so a
    // digitised line is not broken up by rounding).
    std::vector<uint8_t> on(along.size(), 0);
    const double c = std::cos(l.theta), s = std::sin(l.theta);
    const bool acrossY = std::fabs(s) >= std::fabs(c);
    for (size_t i = 0; i < along.size(); ++i) {
      const cv::Point& q = along[i];
      for (int d = -1; d <= 1 && !on[i]; ++d) {
        // The neighbour is taken across the line's direction: above and below when the line
        // advances one column per pixel.
        cv::Point n = acrossY ? cv::Point(q.x, q.y + d) : cv::Point(q.x + d, q.y);
        if (n.x >= 0 && n.y >= 0 && n.x < cols && n.y < rows && edges.at<uint8_t>(n)) on[i] = 1;
      }
    }
    if (p.output >= 4) {
      // Fill gaps of at most `connection` pixels between edge runs.
      int last = -1;
      for (size_t i = 0; i < on.size(); ++i) {
        if (!on[i]) continue;
        // A gap of k non-edge pixels between two edge pixels is filled when k ≤ connection. Filled
        // pixels get 2, which is drawn like an edge. Example: 1,0,0,1 with connection 2 becomes
        // 1,2,2,1.
        if (last >= 0 && static_cast<int>(i) - last - 1 <= p.connection)
          for (size_t j = last + 1; j < i; ++j) on[j] = 2;
        last = static_cast<int>(i);
      }
    }
    if (p.output == 5) {
      // Remove runs shorter than the minimum segment length.
      size_t i = 0;
      while (i < on.size()) {
        if (!on[i]) {
          ++i;
          continue;
        }
        // Runs count filled pixels as well, so a run joined by gap filling can reach the minimum
        // length. Example: with a minimum of 3, a run of 2 is erased.
        size_t j = i;
        while (j < on.size() && on[j]) ++j;
        if (static_cast<int>(j - i) < p.minSegment) std::fill(on.begin() + i, on.begin() + j, 0);
        i = j;
      }
    }
    for (size_t i = 0; i < along.size(); ++i)
      if (on[i]) out.at<uint8_t>(along[i]) = 255;
  }
  Image result = binaryImageLike(in, {out});
  result.colorFormat = CF_GRAY;
  return result;
}

// Each edge pixel with at most one 8-neighbour (an end point, or an isolated pixel) is joined by a
// straight line to the nearest pixel of another component within `connection`.
Image edgeLink(const Image& in, int connection) {
  require(connection >= 0, "bad connection distance");
  cv::Mat edges = edgeMask(in);
  cv::Mat labels;
  cv::connectedComponents(edges, labels, 8, CV_32S);
  // Lines are drawn on a copy, so neighbour counts and component labels come from the unchanged
  // mask and lines drawn earlier create no new end points.
  cv::Mat out = edges.clone();
  const int rows = edges.rows, cols = edges.cols;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* e = edges.ptr<uint8_t>(r);
    for (int c = 0; c < cols; ++c) {
      if (!e[c]) continue;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          int y = r + dy, x = c + dx;
          if (x >= 0 && y >= 0 && x < cols && y < rows && edges.at<uint8_t>(y, x)) ++neighbours;
        }
      if (neighbours > 1) continue;  // not an end point
      const int own = labels.at<int32_t>(r, c);
      // Starting at connection² + 1 limits the search to a disc inside the square. Example: with
      // connection 2, offset (2, 2) has d2 = 8 > 4 and is skipped. The strict comparison keeps the
      // first of equally near pixels in scan order.
      int bestD2 = connection * connection + 1;
      cv::Point best(-1, -1);
      for (int dy = -connection; dy <= connection; ++dy)
        for (int dx = -connection; dx <= connection; ++dx) {
          int y = r + dy, x = c + dx;
          if (x < 0 || y < 0 || x >= cols || y >= rows) continue;
          const int l = labels.at<int32_t>(y, x);
          if (l == 0 || l == own) continue;
          const int d2 = dx * dx + dy * dy;
          if (d2 < bestD2) bestD2 = d2, best = {x, y};
        }
      if (best.x >= 0) cv::line(out, {c, r}, best, cv::Scalar(255), 1, cv::LINE_8);
    }
  }
  Image result = binaryImageLike(in, {out});
  result.colorFormat = CF_GRAY;
  return result;
}

}  // namespace qelt
