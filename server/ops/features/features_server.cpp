// The ImagingServer methods of the features family (the classifiers
// included) and their registration: thin wrappers around the pure functions
// of features.h and classify.h.
#include <array>

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/features/classify.h"
#include "server/ops/features/features.h"

namespace qelt {

namespace {

// Runs fn(const Object&) for the object at (r, c) of `image`; `fail` when the
// image is unknown or the point is not on an object.
template <class R, class F>
R onObject(const char* name, int32_t image, int32_t r, int32_t c, R fail, F&& fn) {
  // The image handle is checked before guarded runs. objectAt and fn then run inside guarded with
  // `fail` as its fallback. The object is found afresh on every call, so each measure repeats the
  // flood fill.
  logOp(name, image, r, c);
  ImagePtr im = getImage(image);
  if (!im) return fail;
  return guarded<R>(name, fail, [&] { return fn(features::objectAt(*im, r, c)); });
}

// Variant is built from a vector, so the fixed-size result is copied into one: 2 values for
// CentroID and TextureFeature, and 7 for Rst_invariant.
template <size_t N>
Variant arrayOf(const std::array<double, N>& a) {
  return Variant(std::vector<double>(a.begin(), a.end()));
}

}  // namespace

int32_t ServerFeatures::Label(int32_t image) {
  return unaryOp("Label", image, [](const Image& in) { return features::label(in); });
}

int32_t ServerFeatures::Area(int32_t image, int32_t r, int32_t c) {
  // An object from objectAt has at least one pixel, so the fallback 0 is never a real area. The
  // 64-bit area is narrowed to int32 here.
  return onObject<int32_t>("Area", image, r, c, 0, [](const features::Object& o) {
    return static_cast<int32_t>(o.area);
  });
}

Variant ServerFeatures::CentroID(int32_t image, int32_t r, int32_t c) {
  return onObject<Variant>("CentroID", image, r, c, Variant(), [](const features::Object& o) {
    return arrayOf(features::centroid(o));
  });
}

// 0 is both the fallback and a valid angle, an axis along the columns.
int32_t ServerFeatures::Orientation(int32_t image, int32_t r, int32_t c) {
  return onObject<int32_t>("Orientation", image, r, c, 0,
                           [](const features::Object& o) { return features::orientation(o); });
}

int32_t ServerFeatures::Perimeter(int32_t image, int32_t r, int32_t c) {
  // A real object has a perimeter of at least 1, so 0 can only come from the fallback.
  return onObject<int32_t>("Perimeter", image, r, c, 0, [](const features::Object& o) {
    return static_cast<int32_t>(features::perimeter(o));
  });
}

// 0 is both the fallback and the Euler number of one object with one hole.
int32_t ServerFeatures::euler(int32_t image, int32_t r, int32_t c) {
  return onObject<int32_t>("euler", image, r, c, 0,
                           [](const features::Object& o) { return features::euler(o); });
}

// Thinness and aspect of a real object are positive, so 0.0 can only come from the fallback.
double ServerFeatures::Thinness(int32_t image, int32_t r, int32_t c) {
  return onObject<double>("Thinness", image, r, c, 0.0,
                          [](const features::Object& o) { return features::thinness(o); });
}

double ServerFeatures::Aspect(int32_t image, int32_t r, int32_t c) {
  return onObject<double>("Aspect", image, r, c, 0.0,
                          [](const features::Object& o) { return features::aspect(o); });
}

Variant ServerFeatures::Rst_invariant(int32_t input_im1, int32_t r, int32_t c) {
  return onObject<Variant>("Rst_invariant", input_im1, r, c, Variant(),
                           [](const features::Object& o) {
                             return arrayOf(features::rstInvariants(o));
                           });
}

// This is written out instead of going through onObject so the log also records height and width.
// The size checks in projection run inside guarded.
Variant ServerFeatures::Projection(int32_t input_im1, int32_t r, int32_t c, int32_t height,
                                   int32_t width) {
  logOp("Projection", input_im1, r, c, height, width);
  ImagePtr im = getImage(input_im1);
  if (!im) return Variant();
  return guarded<Variant>("Projection", Variant(), [&] {
    return Variant(features::projection(features::objectAt(*im, r, c), height, width));
  });
}

Variant ServerFeatures::Hist_Feature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c) {
  logOp("Hist_Feature", orig_im, labeled_im, r, c);
  ImagePtr orig = getImage(orig_im), lab = getImage(labeled_im);
  if (!orig || !lab) return Variant();
  return guarded<Variant>("Hist_Feature", Variant(), [&] {
    // The two images must match in size exactly, which is stricter than the box-fits check in
    // features. This check runs before objectAt.
    require(orig->rows() == lab->rows() && orig->cols() == lab->cols(), "sizes differ");
    return Variant(features::histFeatures(*orig, features::objectAt(*lab, r, c)));
  });
}

Variant ServerFeatures::TextureFeature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c,
                                       int32_t distance, int32_t hex_equiv) {
  // hex_equiv goes straight through as the texture selector, which must be 1, 2, 4, 16 or 256.
  logOp("TextureFeature", orig_im, labeled_im, r, c, distance, hex_equiv);
  ImagePtr orig = getImage(orig_im), lab = getImage(labeled_im);
  if (!orig || !lab) return Variant();
  return guarded<Variant>("TextureFeature", Variant(), [&] {
    require(orig->rows() == lab->rows() && orig->cols() == lab->cols(), "sizes differ");
    return arrayOf(
        features::textureFeature(*orig, features::objectAt(*lab, r, c), distance, hex_equiv));
  });
}

// Here r and c come last. no_of_bands is passed on as the ring count and no_of_sectors as the
// sector count.
Variant ServerFeatures::Spectral_feature(int32_t input_im1, int32_t input_im2,
                                         int32_t no_of_bands, int32_t no_of_sectors, int32_t r,
                                         int32_t c) {
  logOp("Spectral_feature", input_im1, input_im2, no_of_bands, no_of_sectors, r, c);
  ImagePtr orig = getImage(input_im1), lab = getImage(input_im2);
  if (!orig || !lab) return Variant();
  return guarded<Variant>("Spectral_feature", Variant(), [&] {
    require(orig->rows() == lab->rows() && orig->cols() == lab->cols(), "sizes differ");
    return Variant(features::spectralFeatures(*orig, features::objectAt(*lab, r, c),
                                              no_of_bands, no_of_sectors));
  });
}

namespace {

// Why a classifier answered `status`, for tools that tell it.
const char* statusReason(int32_t status) {
  // OK has no entry because runClassifier asks only after a failure. Any code not listed gets the
  // generic text at the end.
  switch (status) {
    case classify::HEADER_MISMATCH: return "the training and test headers differ";
    case classify::BAD_K: return "K must be at least 1 and at most the training records";
    case classify::BAD_MINMAX: return "s_min must be below s_max";
    case classify::ZERO_RANGE: return "a feature cannot be normalised (no spread)";
    case classify::TANIMOTO_ZERO: return "the Tanimoto measure divides by 0";
    case classify::BAD_CODE: return "unknown normalisation or measure, or softmax r not above 0";
    case classify::FILE_ERROR: return "a file cannot be opened, read or written";
    case classify::NO_MEMORY: return "out of memory";
    case classify::NO_CLASS: return "a training record has no class";
    case classify::BAD_MINKOWSKI: return "Minkowski r must be a positive whole number";
    case classify::TWO_HEADERS: return "a feature file holds a second header";
  }
  return "classification failed";
}

int32_t runClassifier(const char* name, classify::Method method, const std::string& test_file,
                      const std::string& training_file, const std::string& output_file,
                      int32_t normalization, int32_t measure, int32_t K, float s_min,
                      float s_max, float softmax_r, float minkowski_r) {
  // The console shows the call as made: K only for the classifier that takes it.
  if (method == classify::K_NEAREST_NEIGHBOR)
    logOp(name, test_file, training_file, output_file, normalization, measure, K, s_min, s_max,
          softmax_r, minkowski_r);
  else
    logOp(name, test_file, training_file, output_file, normalization, measure, s_min, s_max,
          softmax_r, minkowski_r);
  // The float arguments are widened to double, so an s_min of 0.1f arrives as 0.100000001490116...
  classify::Params p;
  p.normalization = normalization;
  p.measure = measure;
  p.k = K;
  p.sMin = s_min;
  p.sMax = s_max;
  p.softmaxR = softmax_r;
  p.minkowskiR = minkowski_r;
  std::string why;
  // The reason is cleared first so that a success leaves it empty. On failure, the file-and-line
  // reason from classifyFiles takes precedence over the generic status text.
  lastFailureReason().clear();
  const int32_t status =
      classify::classifyFiles(method, test_file, training_file, output_file, p, &why);
  if (status != classify::OK) lastFailureReason() = why.empty() ? statusReason(status) : why;
  return status;
}

}  // namespace

int32_t ServerFeatures::NearestNeighborClassify(const std::string& test_file,
                                                const std::string& training_file,
                                                const std::string& output_file,
                                                int32_t normalization, int32_t measure,
                                                float s_min, float s_max, float softmax_r,
                                                float minkowski_r) {
  // K is fixed at 1 here and, following the logging in runClassifier, does not appear in the
  // console line.
  return runClassifier("NearestNeighborClassify", classify::NEAREST_NEIGHBOR, test_file,
                       training_file, output_file, normalization, measure, 1, s_min, s_max,
                       softmax_r, minkowski_r);
}

int32_t ServerFeatures::KNearestNeighborClassify(const std::string& test_file,
                                                 const std::string& training_file,
                                                 const std::string& output_file,
                                                 int32_t normalization, int32_t measure,
                                                 int32_t K, float s_min, float s_max,
                                                 float softmax_r, float minkowski_r) {
  return runClassifier("KNearestNeighborClassify", classify::K_NEAREST_NEIGHBOR, test_file,
                       training_file, output_file, normalization, measure, K, s_min, s_max,
                       softmax_r, minkowski_r);
}

int32_t ServerFeatures::NearestCentroidClassify(const std::string& test_file,
                                                const std::string& training_file,
                                                const std::string& output_file,
                                                int32_t normalization, int32_t measure,
                                                float s_min, float s_max, float softmax_r,
                                                float minkowski_r) {
  // Like the nearest-neighbour classifier, this passes K = 1, which the log leaves out.
  return runClassifier("NearestCentroidClassify", classify::NEAREST_CENTROID, test_file,
                       training_file, output_file, normalization, measure, 1, s_min, s_max,
                       softmax_r, minkowski_r);
}

namespace {

// The pixel that picks an object of a labelled image.
Param objectRow() { return arg("r", "row of a pixel of the object").from(0).upTo(Rule::LastRow); }
Param objectCol() { return arg("c", "column of a pixel of the object").from(0).upTo(Rule::LastCol); }

// A measure of one object of a labelled image: the image, then the pixel.
template <class R, class C, class... P>
OpInfo& objectMeasure(OpTable& t, const char* name, R (C::*fn)(P...), const char* image = "image",
                      const char* help = "labelled image") {
  // The parameters come in the order image, r, c, which is the order of every measure method bound
  // through this helper.
  return t.value(name, fn, {img(image, help), objectRow(), objectCol()});
}

// Parameters the three classifiers share.
Param testFile() { return arg("test_file", "feature file of the records to classify"); }
Param trainingFile() { return arg("training_file", "feature file of the training records (with classes)"); }
Param outputFile() { return arg("output_file", "output text file written"); }
// Codes 0..5 follow the Normalization enum of classify.h.
Param normalization() {
  return arg("normalization", "normalisation")
      .choose({{0, "none"}, {1, "range"}, {2, "unit vector"}, {3, "standard normal"}, {4, "min-max"},
               {5, "softmax"}});
}
Param measure() {
  // Codes 0..5 follow the Measure enum of classify.h.
  return arg("measure", "distance measure")
      .choose({{0, "Euclidean"}, {1, "city block"}, {2, "maximum"}, {3, "Minkowski"},
               {4, "inner product"}, {5, "Tanimoto"}});
}
// Only defaults are set here. The rule s_min < s_max is checked by the classifier, which answers
// BAD_MINMAX.
Param sMin() { return arg("s_min", "min-max low end, < s_max").byDefault("0"); }
Param sMax() { return arg("s_max", "min-max high end").byDefault("1"); }
// The above-0 rule applies only when normalization is 5 (softmax).
Param softmaxR() { return arg("softmax_r", "softmax r").above(0).when("normalization", {5}).byDefault("1"); }
Param minkowskiR() {
  // There is no range rule here. A value that is not a positive whole number comes back from the
  // classifier as BAD_MINKOWSKI (12).
  return arg("minkowski_r", "Minkowski r, a positive whole number; answers 0 or an error status").byDefault("3");
}

}  // namespace

void registerFeaturesOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Label", &S::Label,
          {img("image", "image; 8-connected objects of pixels not 0 in any band, numbered 1..n (INTEGER)")});
  // Area passes its own image help text, while the other measures take the default name and help.
  objectMeasure(t, "Area", &S::Area, "image", "labelled image (band 1; 0 is background)");
  objectMeasure(t, "CentroID", &S::CentroID).describe("Answers row, column of the centroid");
  objectMeasure(t, "Orientation", &S::Orientation).describe("Answers the axis angle, 0..179 degrees");
  objectMeasure(t, "Perimeter", &S::Perimeter);
  objectMeasure(t, "euler", &S::euler).describe("Answers objects minus holes");
  objectMeasure(t, "Thinness", &S::Thinness).describe("Answers 4 pi area / perimeter^2");
  objectMeasure(t, "Aspect", &S::Aspect).describe("Answers box width / height");
  // The image parameter is named input_im1 to match the parameter of Rst_invariant.
  objectMeasure(t, "Rst_invariant", &S::Rst_invariant, "input_im1").describe("Answers Hu's seven invariants");
  // The 2^26 limit in the width help mirrors the require in projection.
  t.value("Projection", &S::Projection,
          {img("input_im1", "labelled image"),
           objectRow(), objectCol(),
           arg("height", "rows the box is resampled to (row sums first)").from(1).byDefault("10"),
           arg("width", "columns it is resampled to; height x width <= 2^26").from(1).byDefault("10")});
  t.value("Hist_Feature", &S::Hist_Feature,
          {img("orig_im", "original image"),
           img("labeled_im", "labelled image, same size"),
           objectRow(), objectCol()})
      .describe("Answers mean, deviation, skew, energy, entropy per band");
  // The hex_equiv choices are exactly the five selectors that textureFeature accepts.
  t.value("TextureFeature", &S::TextureFeature,
          {img("orig_im", "original image (band 1 used)"),
           img("labeled_im", "labelled image, same size"),
           objectRow(), objectCol(),
           arg("distance", "pixel distance of the co-occurrences").from(1).byDefault("2"),
           arg("hex_equiv", "feature; answers average and range").choose({{1, "energy"}, {2, "inertia"}, {4, "correlation"}, {16, "inverse difference"}, {256, "entropy"}})});
  // The 0..100000 ranges match the limit in spectralFeatures, and the order (rings, sectors, r, c)
  // follows the method's signature.
  t.value("Spectral_feature", &S::Spectral_feature,
          {img("input_im1", "original image"),
           img("input_im2", "labelled image, same size"),
           arg("no_of_bands", "number of rings").range(0, 100000).byDefault("3"),
           arg("no_of_sectors", "number of sectors").range(0, 100000).byDefault("3"),
           objectRow(), objectCol()});
  // The classifiers answer a Status, so 0 (OK) is their success value.
  t.value("NearestNeighborClassify", &S::NearestNeighborClassify,
          {testFile(),
           trainingFile(),
           outputFile(),
           normalization(),
           measure(),
           sMin(),
           sMax(),
           softmaxR(),
           minkowskiR()}).succeedsWith(0);
  // Starting K at 1 mirrors the lower bound behind BAD_K. The upper bound depends on the training
  // file, so only the classifier can check it.
  t.value("KNearestNeighborClassify", &S::KNearestNeighborClassify,
          {testFile(),
           trainingFile(),
           outputFile(),
           normalization(),
           measure(),
           arg("K", "neighbours K, at most the number of training records").from(1).byDefault("2"),
           sMin(),
           sMax(),
           softmaxR(),
           minkowskiR()}).succeedsWith(0);
  t.value("NearestCentroidClassify", &S::NearestCentroidClassify,
          {testFile(),
           trainingFile(),
           outputFile(),
           normalization(),
           measure(),
           sMin(),
           sMax(),
           softmaxR(),
           minkowskiR()}).succeedsWith(0);
}

}  // namespace qelt
