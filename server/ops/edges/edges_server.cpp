// The ImagingServer methods of the edges family and their registration:
// thin wrappers around the pure functions of edges.h.
#include "server/ops/edges/edges.h"

#include "types/Handles.h"
#include "server/OpSupport.h"
#include "server/Registry.h"

namespace qelt {

// Copies the loosely named arguments into EdgeParams, where threshold1 becomes the Frei-Chen
// projection, thresh its angle flag and thr its angle in degrees. edgeDetect rejects a bad
// program, mask size or projection before any strip is worked.
int32_t ServerEdges::Edge_Detect_Filter(int32_t image, int32_t program, int32_t mask_choice,
                                        int32_t mask_size, int32_t keep_dc, int32_t threshold,
                                        int32_t threshold1, int32_t thresh, int32_t thr) {
  EdgeParams p;
  p.program = program;
  // Only values 1 to 4 select a pre-filter; 0, the registered -1 and any other value fall to
  // preFilter's default and leave the samples as they are.
  p.preFilter = mask_choice;
  p.maskSize = mask_size;
  p.keepDc = keep_dc != 0;
  // A negative threshold keeps the FLOAT response. A threshold of 0 or more turns every band into
  // a BYTE map of 255 where the response exceeds it and 0 elsewhere.
  p.postThreshold = threshold;
  p.projection = threshold1;
  p.angleFlag = thresh;
  p.angleDegrees = thr;
  return unaryOp(
      "Edge_Detect_Filter", image, [&](const Image& in) { return edgeDetect(in, p); }, program,
      mask_choice, mask_size, keep_dc, threshold, threshold1, thresh, thr);
}

// Of the nine arguments, name_in and longeractive reach only unaryOp alongside the others and are
// not put into HoughParams.
int32_t ServerEdges::Hough_Filter(int32_t image, const std::string& name_in,
                                  const std::string& degree_string_in, int32_t threshold,
                                  int32_t connection, int32_t longeractive, int32_t DeltaLength,
                                  int32_t SegmentLength, int32_t intermediate_result) {
  return unaryOp(
      "Hough_Filter", image,
      [&](const Image& in) {
        HoughParams p;
        // The degree string, for example "0-44 135-179", is parsed inside the lambda, so each call
        // of the lambda parses it again.
        p.angles = parseAngleList(degree_string_in);
        p.minLinePixels = threshold;
        p.connection = connection;
        // DeltaLength is the rho step of the accumulator in pixels, which the registration
        // requires to be above 0.
        p.deltaRho = DeltaLength;
        p.minSegment = SegmentLength;
        p.output = intermediate_result;
        return houghLines(in, p);
      },
      name_in, degree_string_in, threshold, connection, longeractive, DeltaLength, SegmentLength,
      intermediate_result);
}

int32_t ServerEdges::Edge_Link_Filter(int32_t image, int32_t connection) {
  return unaryOp(
      "Edge_Link_Filter", image, [&](const Image& in) { return edgeLink(in, connection); },
      connection);
}

// Canny_Filter returns the edge map's handle and may return two more through the reference
// arguments.
int32_t ServerEdges::Canny_Filter(int32_t image, double low_threshold, double high_threshold,
                                  double var, int32_t& nonmax_magImage,
                                  int32_t& nonmax_dirImage) {
  logOp("Canny_Filter", image, low_threshold, high_threshold, var);
  // The magnitude and the direction come back through the last two
  // arguments, each only when it does not hold kImageNotWanted on the call
  // (the direction costs a FLOAT plane of its own).
  const bool wantMagnitude = nonmax_magImage != kImageNotWanted;
  // The sentinels must be read before the next line overwrites both arguments. This way a caller
  // can ask for neither, either or both extra planes.
  const bool wantDirection = nonmax_dirImage != kImageNotWanted;
  // Both outputs start at 0, so a missing input image or a failed run leaves no stale handle in
  // them.
  nonmax_magImage = nonmax_dirImage = 0;
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Canny_Filter", 0, [&] {
    // The flags let canny skip building the planes nobody asked for. The direction costs a whole
    // FLOAT plane.
    EdgeSet s = canny(*in, low_threshold, high_threshold, var, wantDirection, wantMagnitude);
    if (wantMagnitude) nonmax_magImage = putImage(std::move(s.magnitude));
    if (wantDirection) nonmax_dirImage = putImage(std::move(s.direction));
    return putImage(std::move(s.edges));
  });
}

// Shen_Castan_Filter returns the hysteresis edge map. ZeroInterImage gets the BYTE gray map of the
// band-limited Laplacian's zero crossings, both taken from the first band only.
int32_t ServerEdges::Shen_Castan_Filter(int32_t image, double SmoothingFactor,
                                        int32_t window_size, double low_threshold,
                                        double high_threshold, int32_t thin_factor,
                                        int32_t& ZeroInterImage) {
  logOp("Shen_Castan_Filter", image, SmoothingFactor, window_size, low_threshold, high_threshold,
        thin_factor);
  // Cleared first so that every early return leaves 0 in it.
  ZeroInterImage = 0;
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Shen_Castan_Filter", 0, [&] {
    EdgeSet s = shenCastan(*in, SmoothingFactor, window_size, low_threshold, high_threshold,
                           thin_factor);
    ZeroInterImage = putImage(std::move(s.extra));
    return putImage(std::move(s.edges));
  });
}

// Boiecox_Filter always fills threshold_image on success, because boieCox makes the ordinary
// threshold map whatever do_threshold says. hyst_image is filled only with do_hyst. The returned
// edges are the hysteresis map with do_hyst and the threshold map without it.
int32_t ServerEdges::Boiecox_Filter(int32_t image, double var, int32_t do_threshold,
                                    int32_t do_hyst, int32_t thinning_edge, double high_threshold,
                                    double low_threshold, int32_t& threshold_image,
                                    int32_t& hyst_image) {
  logOp("Boiecox_Filter", image, var, do_threshold, do_hyst, thinning_edge, high_threshold,
        low_threshold);
  // Both outputs are reset first, so a missing image or a failure leaves them at 0.
  threshold_image = hyst_image = 0;
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Boiecox_Filter", 0, [&] {
    EdgeSet s = boieCox(*in, var, do_threshold != 0, do_hyst != 0, thinning_edge != 0,
                        high_threshold, low_threshold);
    Image edges = s.edges;
    threshold_image = putImage(std::move(s.extra));
    // Without do_hyst, s.hysteresis is never set, so it is neither stored nor handed out.
    if (do_hyst) hyst_image = putImage(std::move(s.hysteresis));
    return putImage(std::move(edges));
  });
}

// Returns 0.0 when either image is missing. prattMerit also gives 0.0 when either map has no edge
// pixels, so 0.0 alone does not say which case happened.
double ServerEdges::Pratt_Merit(int32_t Image1, int32_t image2, double scale_factor) {
  logOp("Pratt_Merit", Image1, image2, scale_factor);
  ImagePtr a = getImage(Image1), b = getImage(image2);
  if (!a || !b) return 0.0;
  // Each detected pixel adds 1/(1+scale*d*d), where d is its distance to the nearest ideal edge
  // pixel, and the sum is divided by the larger pixel count. Identical maps therefore give 1. A
  // detected pixel 2 away with scale 0.25 adds 0.5.
  return guarded<double>("Pratt_Merit", 0.0, [&] { return prattMerit(*a, *b, scale_factor); });
}

// Lists each edges operation with its argument descriptions in the order of the method's
// parameters. The out entries stand for the reference parameters that carry the extra image
// handles.
void registerEdgesOps(OpTable& t) {
  using S = ImagingServer;
  // The detector choices are numbered 5 to 12. "threshold1" is shown only when program is 12, the
  // one detector that reads it.
  t.image("Edge_Detect_Filter", &S::Edge_Detect_Filter,
          {img("image", "image", kRealTypes),
           arg("program", "detector").choose({{5, "Laplacian"}, {6, "Roberts"}, {7, "Sobel"}, {8, "Prewitt"}, {9, "Kirsch"}, {10, "Robinson"}, {11, "pyramid"}, {12, "Frei-Chen"}}),
           arg("mask_choice", "pre-filter").choose({{0, "none"}, {1, "3x3 mean"}, {2, "centre-weighted mean"}, {3, "Gaussian 3x3"}, {4, "Gaussian 5x5"}, {-1, "none (a pre-filter typed in)"}}).byDefault("0"),
           arg("mask_size", "Sobel, Prewitt: kernel 3, 5 or 7; Roberts: type 1 or 2; Laplacian: mask 0..2; others: not used"),
           arg("keep_dc", "1 adds the (pre-filtered) image back to the response"),
           arg("threshold", "-1 none, else a BYTE map of response > threshold").byDefault("-1"),
           arg("threshold1", "Frei-Chen projection").choose({{1, "edge"}, {2, "line"}, {3, "larger of the two"}}).when("program", {12}),
           arg("thresh", "Frei-Chen: 1 or 2 keeps pixels within thr degrees of that subspace, 0 off"),
           arg("thr", "Frei-Chen angle in degrees").byDefault("45")});
  t.image("Hough_Filter", &S::Hough_Filter,
          {img("image", "binary edge map (non-zero pixels are edges)", kRealTypes),
           arg("name_in", "name (not used)"),
           arg("degree_string_in", "angles of the lines' normals, 0..179: \"0-90\", \"10,45,90\", \"0-44 135-179\"").byDefault("0"),
           arg("threshold", "fewest votes of a line").from(0).byDefault("20"),
           arg("connection", "gaps up to this many pixels are filled").from(0).byDefault("2"),
           arg("longeractive", "not used"),
           arg("DeltaLength", "rho step in pixels").above(0).byDefault("1"),
           arg("SegmentLength", "shortest segment kept").from(0).byDefault("10"),
           arg("intermediate_result", "intermediate result").choose({{1, "accumulator"}, {2, "inverse transform"}, {3, "after AND"}, {4, "after connecting"}, {5, "final lines"}})});
  t.image("Edge_Link_Filter", &S::Edge_Link_Filter,
          {img("image", "binary edge map", kRealTypes),
           arg("connection", "distance up to which segment ends are joined").from(0).byDefault("2")});
  // Both thresholds are multiples of the mean gradient, not absolute levels, so 1 means the mean
  // itself.
  t.image("Canny_Filter", &S::Canny_Filter,
          {img("image", "image (several bands: the strongest gradient per pixel)", kRealTypes),
           arg("low_threshold", "low hysteresis threshold times the mean gradient").above(0).byDefault("1"),
           arg("high_threshold", "high threshold times the mean gradient").above(0).byDefault("1"),
           arg("var", "variance of the Gaussian smoothing, its square root at most max(16, rows, cols)").above(0).byDefault("0.5"),
           out("nonmax_magImage", "suppressed magnitude (FLOAT)"),
           out("nonmax_dirImage", "gradient direction in degrees (FLOAT)")});
  t.image("Shen_Castan_Filter", &S::Shen_Castan_Filter,
          {img("image", "image", kRealTypes),
           arg("SmoothingFactor", "smoothing factor b of the exponential filter").above(0).below(1).byDefault("0.9"),
           arg("window_size", "window of the adaptive gradient").range(1, 255).byDefault("5"),
           arg("low_threshold", "low threshold relative to the mean gradient").above(0).byDefault("1"),
           arg("high_threshold", "high threshold").above(0).byDefault("1"),
           arg("thin_factor", "thinning factor").range(1, 32).byDefault("1"),
           out("ZeroInterImage", "zero crossings of the filtered Laplacian")});
  // The low threshold has to be at least 0 and below high_threshold only when do_hyst is set, as
  // boieCox checks.
  t.image("Boiecox_Filter", &S::Boiecox_Filter,
          {img("image", "image", kRealTypes),
           arg("var", "variance of the Gaussian derivative, its square root at most max(16, rows, cols)").above(0),
           arg("do_threshold", "1 makes the ordinary threshold map"),
           arg("do_hyst", "1 makes the hysteresis map"),
           arg("thinning_edge", "1 thins edges by non-maximum suppression"),
           arg("high_threshold", "threshold times the mean magnitude").above(0),
           arg("low_threshold", "low hysteresis threshold, below high_threshold").from(0),
           out("threshold_image", "ordinary threshold map"),
           out("hyst_image", "hysteresis map (only with do_hyst)")});
  t.value("Pratt_Merit", &S::Pratt_Merit,
          {img("Image1", "ideal edge map", kRealTypes),
           img("image2", "detected edge map, same size", kRealTypes),
           arg("scale_factor", "scale factor of the distance penalty").above(0)});
}

}  // namespace qelt
