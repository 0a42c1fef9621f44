// The ImagingServer methods of the edges family and their registration:
// thin wrappers around the pure functions of edges.h.
#include "server/ops/edges/edges.h"

#include "server/OpSupport.h"
#include "server/Registry.h"

namespace qelt {

int32_t ServerEdges::Edge_Detect_Filter(int32_t image, int32_t program, int32_t mask_choice,
                                        int32_t mask_size, int32_t keep_dc, int32_t threshold,
                                        int32_t threshold1, int32_t thresh, int32_t thr) {
  EdgeParams p;
  p.program = program;
  p.preFilter = mask_choice;
  p.maskSize = mask_size;
  p.keepDc = keep_dc != 0;
  p.postThreshold = threshold;
  p.projection = threshold1;
  p.angleFlag = thresh;
  p.angleDegrees = thr;
  return unaryOp(
      "Edge_Detect_Filter", image, [&](const Image& in) { return edgeDetect(in, p); }, program,
      mask_choice, mask_size, keep_dc, threshold, threshold1, thresh, thr);
}

int32_t ServerEdges::Hough_Filter(int32_t image, const std::string& name_in,
                                  const std::string& degree_string_in, int32_t threshold,
                                  int32_t connection, int32_t longeractive, int32_t DeltaLength,
                                  int32_t SegmentLength, int32_t intermediate_result) {
  return unaryOp(
      "Hough_Filter", image,
      [&](const Image& in) {
        HoughParams p;
        p.angles = parseAngleList(degree_string_in);
        p.minLinePixels = threshold;
        p.connection = connection;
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

int32_t ServerEdges::Canny_Filter(int32_t image, double low_threshold, double high_threshold,
                                  double var, int32_t& nonmax_magImage,
                                  int32_t& nonmax_dirImage) {
  logOp("Canny_Filter", image, low_threshold, high_threshold, var);
  nonmax_magImage = nonmax_dirImage = 0;
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Canny_Filter", 0, [&] {
    EdgeSet s = canny(*in, low_threshold, high_threshold, var);
    nonmax_magImage = putImage(std::move(s.magnitude));
    nonmax_dirImage = putImage(std::move(s.direction));
    return putImage(std::move(s.edges));
  });
}

int32_t ServerEdges::Shen_Castan_Filter(int32_t image, double SmoothingFactor,
                                        int32_t window_size, double low_threshold,
                                        double high_threshold, int32_t thin_factor,
                                        int32_t& ZeroInterImage) {
  logOp("Shen_Castan_Filter", image, SmoothingFactor, window_size, low_threshold, high_threshold,
        thin_factor);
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

int32_t ServerEdges::Boiecox_Filter(int32_t image, double var, int32_t do_threshold,
                                    int32_t do_hyst, int32_t thinning_edge, double high_threshold,
                                    double low_threshold, int32_t& threshold_image,
                                    int32_t& hyst_image) {
  logOp("Boiecox_Filter", image, var, do_threshold, do_hyst, thinning_edge, high_threshold,
        low_threshold);
  threshold_image = hyst_image = 0;
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Boiecox_Filter", 0, [&] {
    EdgeSet s = boieCox(*in, var, do_threshold != 0, do_hyst != 0, thinning_edge != 0,
                        high_threshold, low_threshold);
    Image edges = s.edges;
    threshold_image = putImage(std::move(s.extra));
    if (do_hyst) hyst_image = putImage(std::move(s.hysteresis));
    return putImage(std::move(edges));
  });
}

double ServerEdges::Pratt_Merit(int32_t Image1, int32_t image2, double scale_factor) {
  logOp("Pratt_Merit", Image1, image2, scale_factor);
  ImagePtr a = getImage(Image1), b = getImage(image2);
  if (!a || !b) return 0.0;
  return guarded<double>("Pratt_Merit", 0.0, [&] { return prattMerit(*a, *b, scale_factor); });
}

void registerEdgesOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Edge_Detect_Filter", &S::Edge_Detect_Filter,
          "@image program mask_choice mask_size keep_dc threshold threshold1 thresh thr");
  t.image("Hough_Filter", &S::Hough_Filter,
          "@image name_in degree_string_in threshold connection longeractive DeltaLength "
          "SegmentLength intermediate_result");
  t.image("Edge_Link_Filter", &S::Edge_Link_Filter, "@image connection");
  t.image("Canny_Filter", &S::Canny_Filter,
          "@image low_threshold high_threshold var nonmax_magImage nonmax_dirImage");
  t.image("Shen_Castan_Filter", &S::Shen_Castan_Filter,
          "@image SmoothingFactor window_size low_threshold high_threshold thin_factor "
          "ZeroInterImage");
  t.image("Boiecox_Filter", &S::Boiecox_Filter,
          "@image var do_threshold do_hyst thinning_edge high_threshold low_threshold "
          "threshold_image hyst_image");
  t.value("Pratt_Merit", &S::Pratt_Merit, "@Image1 @image2 scale_factor");
}

}  // namespace qelt
