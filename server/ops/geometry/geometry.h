// Geometry and size operations: cropping, pasting, rotation, translation,
// zooming, cutting along an outline, and the resizing methods.
//
// Every function works band by band on any data type, REAL or COMPLEX (the two
// channels of a complex band are resampled alike), and keeps the formats and
// the history of its input. Bad parameters throw BadInput.
#pragma once

#include <cstdint>
#include <span>

#include "server/Image.h"

namespace qelt {

// The rows x cols rectangle whose upper-left pixel is (row, col); it must lie
// inside the image.
Image cropImage(const Image& in, int row, int col, int rows, int cols);

// Pastes the height x width region of `src` at (srcRow, srcCol) into a copy of
// `dest` with its upper-left corner at (destRow, destCol). The region is
// clipped to both images (a paste that lands wholly outside changes nothing).
// The source is converted to the destination's data type and format; a
// one-band source goes into every band of a colour destination, and a colour
// source turns a one-band destination into a colour one. With `transparent`,
// source pixels that are 0 in every band leave the destination as it is.
Image pasteImage(const Image& dest, const Image& src, int srcRow, int srcCol, int height,
                 int width, int destRow, int destCol, bool transparent);

// Rotation about the centre by `degrees`, clockwise as displayed (rows grow
// downwards). Multiples of 90 degrees are exact turns (a quarter turn swaps
// rows and columns); other angles resample bilinearly into the bounding box of
// the turned image, with 0 where no input pixel lands.
Image rotateImage(const Image& in, double degrees);

// Moves the yMount x xMount region at (yOff, xOff) down by ySlide and right by
// xSlide (negative values move up or left). With `wrap` what leaves one side
// of the region comes back on the other; otherwise the uncovered part of the
// region is filled with `fill` (the real part for complex data). Pixels
// outside the region are unchanged.
Image translateImage(const Image& in, bool wrap, int yOff, int xOff, int yMount, int xMount,
                     int ySlide, int xSlide, double fill);

// Zero-order-hold zoom of a part of the image by `factor`: quadrant 1 the
// upper-left quarter, 2 the upper-right, 3 the lower-left, 4 the lower-right
// (the upper and left halves take the middle row and column of an odd size);
// 6 the dx x dy area whose upper-left pixel is column x, row y. The result has
// round(factor x size) pixels in each direction.
Image zoomImage(const Image& in, int quadrant, int x, int y, int dx, int dy, double factor);

// Cut along a closed outline. `coordinates` holds the count n of the values
// that follow, then n/2 (row, column) vertices; an outline whose vertices are
// all one point is refused. The result is the outline's bounding box (clipped
// to the image):
//   format 1: the pixels inside the polygon (its edge included), the outside
//             filled with (r, g, b) band by band (r alone for one band);
//   format 2: the object's mask, one BYTE band, 255 inside, 0 outside;
//   format 3: the pixels inside, 0 outside, and the outline drawn over them in
//             (r, g, b); a one-band image becomes three bands so the line
//             shows in colour.
Image objectCrop(const Image& in, std::span<const int32_t> coordinates, int format, int r, int g,
                 int b);

// Zero-order-hold resize (pixel replication, or nearest sampling when
// reducing) to rows x cols.
Image enlargeImage(const Image& in, int rows, int cols);

// Reduction to rows x cols (neither above the input's size): the image is cut
// into rows x cols blocks of (nearly) equal size, and each block becomes one
// pixel: method 1 the block's average, 2 its median (the lower middle value of
// an even count), 3 decimation (the block's upper-left pixel).
Image spatialQuant(const Image& in, int rows, int cols, int method);

// Bilinear resize by a width and a height factor; the result has
// round(cols x factorWidth) columns and round(rows x factorHeight) rows.
// Pixel centres are aligned (the half-pixel convention).
Image bilinearResize(const Image& in, double factorWidth, double factorHeight);

// Doubling of both sizes by locally adaptive (edge-directed) interpolation:
// input pixels keep their place at even rows and columns; each new pixel is the
// mean of the pair of its neighbours, across or along the diagonal or the axes,
// that differ least, and of all four when both pairs differ equally. Linear
// ramps come out as bilinear interpolation would give them; edges stay sharp.
Image localAdaptiveDouble(const Image& in);

}  // namespace qelt
