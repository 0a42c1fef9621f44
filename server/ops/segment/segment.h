// Pure functions behind the segmentation and morphology methods.
//
// Every function takes a REAL image of any data type unless it says
// otherwise, leaves its input alone and throws BadInput for parameters it
// cannot work with. Segmentations that form regions paint each region with
// the mean of its pixels, band by band, in the input's data type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt {

// ---- grey-level quantisation and thresholds --------------------------------

// Uniform quantisation of each band to `levels` levels (2..65536). BYTE data
// is binned over the full scale 0..255, other types over the band's range;
// level q is shown as lo + q * (hi - lo) / (levels - 1) (0..255 for BYTE).
Image grayQuantSegment(const Image& in, int levels);
// Improved grey-scale (IGS) quantisation to `levels` levels: the fraction of
// each pixel lost to the quantiser is carried into the next pixel in raster
// order, unless that pixel already lies in the top level. Levels are shown
// as in grayQuantSegment.
Image igsSegment(const Image& in, int levels);
// Binary BYTE image: 255 where the value is above `threshval`, else 0. With
// `inByte` the image is first remapped (all bands together) onto 0..255;
// complex data is compared by magnitude.
Image thresholdSegment(const Image& in, int threshval, bool inByte);
// Otsu's threshold of each band's 256-bin histogram; BYTE result, 255 above
// the threshold, 0 at or below it.
Image histThreshSegment(const Image& in);
// Otsu's threshold of one band: values above it form the upper class.
double otsuThreshold(const cv::Mat& band);
// True when the whole image holds at most two distinct values.
bool isTwoLevel(const Image& in);

// ---- colour clustering -----------------------------------------------------

// Fuzzy c-means (m = 2). The number of clusters and their starting centres
// come from the peaks of each band's histogram after smoothing it with a
// Gaussian of the given variance (0: no smoothing); each pixel joins the
// cluster of its highest membership.
Image fuzzycSegment(const Image& in, double variance);
// Heckbert's median cut to at most `colors` colours: the most populous box
// with any extent is split at the median of its longest side. With `useBg`
// the pixels of exactly the background colour keep it and count as one of
// the colours.
Image medianCutSegment(const Image& in, int colors, bool useBg, int rBg, int gBg, int bBg);
// Three-band image in spherical coordinates: the range of each of the two
// angles is cut into aSplit and bSplit equal parts, giving at most
// aSplit * bSplit colour classes.
Image sctSplitSegment(const Image& in, int aSplit, int bSplit);
// Principal components of the colour vectors, then median cut in that space
// to at most `colors` colours. Three bands.
Image pctMedianSegment(const Image& in, int colors);

// ---- region segmentation ---------------------------------------------------

// Homogeneity criteria of the quadtree segmentations.
enum class Homogeneity {
  PureUniformity = 1,     // every value equal
  LocalVsGlobalMean = 2,  // no value on the other side of the image mean
  LocalStdVsGlobalMean = 3,  // standard deviation at most 10 % of the image mean
  Variance = 4,           // at least param2 of the values within param1 of the mean
  WeightedDistance = 5,   // mean absolute distance from the mean at most param1
  Texture = 6             // parts' means and grey-level differences at
                          // distance param2 differ by at most param1
};

// Top-down pyramid: a block that passes the homogeneity test is painted
// with its mean, any other block is split into four, down to single pixels.
// The test runs on the first principal component when `runPct` is set and
// the image has several bands, else on the mean of the bands.
Image multiResolutionSegment(const Image& in, int choice, double param1, double param2,
                             bool runPct);
// Quadtree split and merge: the image starts as 4^level blocks, each block
// is split until homogeneous, then adjacent regions whose union is
// homogeneous are merged until none is left.
Image splitMergeSegment(const Image& in, int level, int choice, double param0, double param1,
                        bool runPct);
// Watershed of the gradient magnitude (Meyer's flooding from the regional
// minima, 4-connected); each basin is painted with its mean. With `merge`,
// adjacent basins whose means differ by at most `threshold` times the
// image's standard deviation are merged, closest pair first.
Image watershedSegment(const Image& in, bool merge, double threshold);

// Building blocks shared with tests and benchmarks.
// Gradient magnitude (Sobel after a small Gaussian), largest over the bands,
// scaled to 0..255.
cv::Mat watershedGradient(const Image& in);
// Regional minima of a BYTE image, 4-connected plateaus, labelled 1..n (CV_32S;
// 0 elsewhere). Returns n.
int regionalMinima(const cv::Mat& grad, cv::Mat& labels);
// Meyer's flooding of `grad` (BYTE) from `labels` (CV_32S, 0 = unlabelled);
// fills every pixel reachable from a marker.
void floodFromMarkers(const cv::Mat& grad, cv::Mat& labels);
// Paints label k (0..n-1) of `labels` with the mean of its pixels in `in`.
Image paintRegionMeans(const Image& in, const cv::Mat& labels, int n);

// ---- morphology ------------------------------------------------------------

// Structuring element in a ksize x ksize mask (ksize odd, 1..255), CV_8U
// 0/1: 1 circle of diameter ksize; 2 square of side `width`; 3 rectangle
// `width` x `height`; 4 cross of arm thickness `width` and extent `height`;
// all centred. Sides are 1..255; a mask too small for them grows to fit.
// A size an element does not have plays no part and is not checked: the
// circle ignores `height` and `width`, the square `height` (the analysis
// dialog passes its hidden size lists along, whatever they hold).
cv::Mat structuringElement(int kType, int ksize, int height, int width);

enum class MorphOp { Erode, Dilate, Open, Close };
// Grey-level morphology band by band: erosion is the minimum over the
// element, dilation the maximum over the reflected element, so opening and
// closing are idempotent for any element. Pixels outside the image are
// ignored.
Image morphology(const Image& in, MorphOp op, const cv::Mat& element);

// Iterative binary morphology on a hexagonal grid (odd columns shifted half
// a pixel down). For every pixel, a = 1 when its six neighbours match one of
// the surrounds of `surSet` (rotated in steps of 60 degrees when `rotation`
// is 1), b = the pixel itself; the new pixel is the Boolean function
// `boolOp` of a and b: 1 "0", 2 "!a", 3 "ab", 4 "a+b", 5 "a^b", 6 "(!a)b".
// The pixels are updated in `subfields` (1..3) interleaved sub-fields, one
// after the other, no two neighbours in one sub-field; with several
// sub-fields a pixel counts as matched only when its surround matched at the
// start of the pass too, so one pass peels at most one layer. `iterations`
// passes, 0 for until nothing changes or the pattern alternates between two
// states (at most rows + columns passes). The
// input must hold two levels: the higher one is the object. BYTE 0/255
// result.
Image morphoCom(const Image& in, const std::string& surSet, int rotation, int boolOp,
                int iterations, int subfields);
// Parses a surround list "1,7,12": numbers 1..14 joined by single commas.
std::vector<int> parseSurroundSet(const std::string& text);

}  // namespace qelt
