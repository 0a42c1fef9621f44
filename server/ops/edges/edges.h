// Edge and line detection on Image values.
//
// Detectors work band by band on REAL images of any data type. Borders are
// handled by replicating the edge pixels. Magnitude images are FLOAT; binary
// edge maps are BYTE with edges 255 and background 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/Image.h"

namespace qelt {

enum EdgeProgram : int32_t {
  EDGE_LAPLACIAN = 5,
  EDGE_ROBERTS = 6,
  EDGE_SOBEL = 7,
  EDGE_PREWITT = 8,
  EDGE_KIRSCH = 9,
  EDGE_ROBINSON = 10,
  EDGE_PYRAMID = 11,
  EDGE_FREI_CHEN = 12,
};

struct EdgeParams {
  int32_t program = EDGE_SOBEL;
  int32_t preFilter = 0;     // 0 none, 1 average, 2 centre-weighted, 3 gaussian 3x3, 4 gaussian 5x5
  int32_t maskSize = 3;      // Sobel, Prewitt: 3, 5 or 7; Roberts: type 1 or 2; Laplacian: mask 0..2
  bool keepDc = false;       // add the (pre-filtered) input back to the response
  int32_t postThreshold = -1;  // -1: none; otherwise a binary map of response > threshold
  int32_t projection = 2;    // Frei-Chen: 1 edge subspace, 2 line subspace, 3 max(edge, line)
  int32_t angleFlag = 0;     // Frei-Chen: 1 or 2 keeps pixels whose angle to that subspace <= angle
  int32_t angleDegrees = 45;
};

Image edgeDetect(const Image& in, const EdgeParams& p);

// Angles of a Hough angle list: "0", "0-90", "10,45,90", "0-44 135-179".
// Throws BadInput for text outside that form or angles outside 0..179.
std::vector<int> parseAngleList(const std::string& text);

struct HoughParams {
  std::vector<int> angles;   // degrees of the lines' normals, 0..179
  int minLinePixels = 20;    // accumulator cells with fewer votes are no line
  int connection = 2;        // gaps up to this many pixels along a line are filled
  int deltaRho = 1;          // rho resolution in pixels
  int minSegment = 10;       // shorter segments are removed at the end
  int output = 5;            // 1 accumulator, 2 inverse Hough, 3 after AND, 4 after connection, 5 final
};
// Line Hough transform of a binary edge map (non-zero pixels are edges).
// Lines are x cos(t) + y sin(t) = rho, with t the angle of the line's normal.
Image houghLines(const Image& in, const HoughParams& p);

// Links edge segments: each end point of a segment is joined by a straight
// line to the nearest edge pixel of another segment within `connection`.
Image edgeLink(const Image& in, int connection);

struct EdgeSet {
  Image edges;       // binary result
  Image magnitude;   // FLOAT
  Image direction;   // FLOAT, degrees
  Image extra;       // detector-specific (zero crossings, threshold map)
  Image hysteresis;  // Boie-Cox hysteresis map when asked for
};

// Canny: Gaussian of variance `var`, gradient, non-maximum suppression and
// hysteresis with thresholds `low` and `high` times the mean gradient
// magnitude. Suppression compares the magnitude with its values interpolated
// one step either way along the gradient. `magnitude` is the suppressed
// magnitude, `direction` the gradient direction in degrees (0..180), built
// only `withDirection` (else left empty). On an image of several bands the
// gradient at each pixel is that of the band where it is largest, so an edge
// any band holds is found; the results have one band. `var` must be finite
// and positive, its square root no more than the image's larger side (or 16
// on smaller images): a wider Gaussian flattens the whole image. Without
// `withMagnitude` the magnitude is left empty and never held whole: the
// gradient is made twice instead (once for the mean, once for the edges),
// and the edges are the same.
EdgeSet canny(const Image& in, double low, double high, double var, bool withDirection = true,
              bool withMagnitude = true);

// Shen-Castan: infinite symmetric exponential filter (smoothing factor b in
// (0, 1)), zero crossings of the band-limited Laplacian, adaptive gradient
// over a window, hysteresis with thresholds relative to the mean gradient at
// the crossings; `extra` holds the zero crossings. The window may have any
// size from 1 to 255; an even one is centred like the filters' windows (its
// centre the pixel at window/2 from its top left).
EdgeSet shenCastan(const Image& in, double b, int window, double low, double high, int thin);

// Boie-Cox: matched filter (first derivative of a Gaussian of variance
// `var`), optional thinning by non-maximum suppression, then an ordinary
// threshold (`high` times the mean magnitude) or hysteresis (`low`, `high`).
// `var` as for Canny.
// `extra` holds the ordinary threshold map; `hysteresis` the hysteresis map.
EdgeSet boieCox(const Image& in, double var, bool doThreshold, bool doHyst, bool thin,
                double high, double low);

// Pratt's figure of merit of a detected edge map against the ideal one.
double prattMerit(const Image& ideal, const Image& detected, double scale);

}  // namespace qelt
