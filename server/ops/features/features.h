// Object features: labelling, binary-object measures, moment invariants,
// projections, histogram, co-occurrence texture and spectral features.
//
// An object is the 8-connected region of equal value in band 0 of a labelled
// image that holds the pixel at row r, column c; value 0 is background.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt::features {

// Connected components (8-connected) of the pixels that are not 0 in any
// band: one INTEGER band, background 0, objects numbered 1..n.
Image label(const Image& in);

struct Object {
  cv::Rect box;  // bounding box in image coordinates
  // 0/255 mask of the object over the box grown by one pixel on every side
  // (so box pixel (y, x) is mask(y + 1, x + 1) and the border is empty).
  cv::Mat mask;
  int64_t area = 0;
  // Mask of the box alone (a view into `mask`).
  cv::Mat inner() const { return mask(cv::Rect(1, 1, box.width, box.height)); }
};

// The object at (r, c). Throws BadInput for a point outside the image, on
// background or an empty image.
Object objectAt(const Image& labelled, int r, int c);

// Centroid (row, column).
std::array<double, 2> centroid(const Object& o);
// Angle of the axis of least second moment in whole degrees, 0..179,
// counter-clockwise from the column axis (rows counted upwards).
int orientation(const Object& o);
// Number of object pixels with a 4-neighbour outside the object.
int64_t perimeter(const Object& o);
// Euler number (objects minus holes) by counting bit quads, 8-connected.
int euler(const Object& o);
// 4 pi area / perimeter^2.
double thinness(const Object& o);
// Bounding box width / height.
double aspect(const Object& o);
// Hu's seven invariants of the normalised central moments.
std::array<double, 7> rstInvariants(const Object& o);
// The object's box resampled to height x width: `height` row sums, then
// `width` column sums.
std::vector<double> projection(const Object& o, int height, int width);

// Per band of `orig`: mean, standard deviation, skew, energy, entropy
// (base 2) of the values under the object. `orig` has the labelled size.
std::vector<double> histFeatures(const Image& orig, const Object& o);

// Texture selectors.
enum TextureSel : int { TX_ENERGY = 1, TX_INERTIA = 2, TX_CORRELATION = 4, TX_INVDIFF = 16,
                        TX_ENTROPY = 256 };
// One grey-level co-occurrence feature of band 0 under the object at pixel
// `distance`, in the directions 0, 45, 90 and 135 degrees: {average, range}.
std::array<double, 2> textureFeature(const Image& orig, const Object& o, int distance,
                                     int selector);

// Spectral features of the object (pixels outside it set to 0) over its box:
// three leading values (band count, rings, sectors), then per band the DC
// power, the power of `rings` rings and of `sectors` sectors (angles 0..180
// degrees), DC excluded from both. Power is |F|^2 / N over the box's N
// pixels, so DC plus all rings (or DC plus all sectors) is sum f^2 over the
// object. Frequencies are taken in cycles per pixel along each axis; the
// rings split radii 0..sqrt(0.5) evenly.
std::vector<double> spectralFeatures(const Image& orig, const Object& o, int rings,
                                     int sectors);

}  // namespace qelt::features
