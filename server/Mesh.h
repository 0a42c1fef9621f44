// A mesh of control points for geometric warping: `columns` x `rows` points,
// stored row by row.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace qelt {

struct Mesh {
  int columns = 0;
  int rows = 0;
  std::vector<cv::Point2f> points;  // size columns * rows
  // The image size the points were laid out for, when they were not given in
  // the pixels of the image they warp (a generated mesh); 0 x 0 otherwise.
  // A warp scales such points to the image it works on.
  int frameWidth = 0;
  int frameHeight = 0;
  bool valid() const {
    return columns > 0 && rows > 0 && points.size() == static_cast<size_t>(columns) * rows;
  }
};

}  // namespace qelt
