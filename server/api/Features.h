// Object features, texture and spectral features, and the pattern
// classifiers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerFeatures {
 public:
  // Connected objects of the pixels that are not 0: an INTEGER image,
  // background 0, objects 1..n.
  int32_t Label(int32_t image);

  // Features of the object of a labelled image that holds row r, column c.
  // A point outside the image or on background (0) fails: 0, or an empty
  // variant for the array results.
  int32_t Area(int32_t image, int32_t r, int32_t c);
  // {row, column}.
  Variant CentroID(int32_t image, int32_t r, int32_t c);
  // Degrees 0..179 from the column axis, counter-clockwise.
  int32_t Orientation(int32_t image, int32_t r, int32_t c);
  int32_t Perimeter(int32_t image, int32_t r, int32_t c);
  int32_t euler(int32_t image, int32_t r, int32_t c);
  double Thinness(int32_t image, int32_t r, int32_t c);
  double Aspect(int32_t image, int32_t r, int32_t c);
  // The seven moment invariants.
  Variant Rst_invariant(int32_t input_im1, int32_t r, int32_t c);
  // `height` row sums, then `width` column sums of the object scaled to
  // height x width.
  Variant Projection(int32_t input_im1, int32_t r, int32_t c, int32_t height, int32_t width);
  // Per band of orig_im: mean, standard deviation, skew, energy, entropy.
  Variant Hist_Feature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c);
  // {average, range} over four directions of the co-occurrence feature that
  // hex_equiv names: 1 energy, 2 inertia, 4 correlation, 16 inverse
  // difference, 256 entropy.
  Variant TextureFeature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c,
                         int32_t distance, int32_t hex_equiv);
  // Three leading values (bands, rings, sectors), then per band of input_im1
  // the DC power, no_of_bands ring powers and no_of_sectors sector powers.
  Variant Spectral_feature(int32_t input_im1, int32_t input_im2, int32_t no_of_bands,
                           int32_t no_of_sectors, int32_t r, int32_t c);

  // Classifiers of the test feature file against the training feature file;
  // the output file lists each test vector with its class. Status 0 on
  // success, else a failure status (see server/ops/features/classify.h).
  int32_t NearestNeighborClassify(const std::string& test_file, const std::string& training_file,
                                  const std::string& output_file, int32_t normalization,
                                  int32_t measure, float s_min, float s_max, float softmax_r,
                                  float minkowski_r);
  int32_t KNearestNeighborClassify(const std::string& test_file,
                                   const std::string& training_file,
                                   const std::string& output_file, int32_t normalization,
                                   int32_t measure, int32_t K, float s_min, float s_max,
                                   float softmax_r, float minkowski_r);
  int32_t NearestCentroidClassify(const std::string& test_file, const std::string& training_file,
                                  const std::string& output_file, int32_t normalization,
                                  int32_t measure, float s_min, float s_max, float softmax_r,
                                  float minkowski_r);
};

}  // namespace qelt
