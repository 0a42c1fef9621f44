// Window filters of one-channel BYTE bands worked out row by row, each row of
// the result straight from the rows of the band around it (the border
// repeats the edge pixels): the 3 x 3 median, the minimum and maximum over a
// rectangle, and the mean over an odd square. Each reads the band where it
// lies, so strips of rows can go to several threads, each writing its own
// rows of the result, with no context copied or filtered twice. The results
// are OpenCV's (medianBlur, erode and dilate by a rectangle of ones, blur
// with a replicated border) to the byte.
#pragma once

#include <opencv2/core.hpp>

#include "server/ops/support/bands.h"

namespace qelt::bytewin {

// A BYTE result of the band's size whose rows are written by
// `fn(y0, y1, dst)`, dst being rows [y0, y1) of the result, in ranges of at
// least 16 rows (an even number but for the last) shared out among the
// threads as they come free (byShrinkingRows); the whole band at once on one
// thread.
template <class F>
cv::Mat rowsInto(const cv::Mat& band, F&& fn) {
  cv::Mat out(band.size(), CV_8UC1);
  byShrinkingRows(band.rows, 16, 2, [&](const cv::Range& r) {
    cv::Mat dst = out.rowRange(r);
    fn(r.start, r.end, dst);
  });
  return out;
}

// Row i of `out` (y1 - y0 rows, the band's width) is the median of the 3 x 3
// windows of row y0 + i of `band`.
void median3Rows(const cv::Mat& band, int y0, int y1, cv::Mat& out);

// Row i of `out` is the minimum (or the maximum) of row y0 + i of `band` over
// the rectangle of `k` whose pixel `anchor` lies on the pixel: rows
// y - anchor.y .. y - anchor.y + k.height - 1, and the same for columns.
// Pixels beyond the band are left out (which for a minimum or maximum is the
// same as repeating the edge).
void extremeRows(bool maximum, const cv::Mat& band, cv::Size k, cv::Point anchor, int y0, int y1,
                 cv::Mat& out);

// Whether meanRows takes a window of `size`: odd, 3 to 13.
bool meanTakes(int size);
// Row i of `out` is the mean of the size x size window of row y0 + i of
// `band`, rounded to the nearest whole number.
void meanRows(const cv::Mat& band, int size, int y0, int y1, cv::Mat& out);

}  // namespace qelt::bytewin
