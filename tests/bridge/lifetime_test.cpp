// Images made along the way are all freed: a long session of opening,
// processing and closing photographs leaves the server as it found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/QELT_OP.h"
#include "server/Store.h"

using namespace qelt;

TEST(Lifetime, HundredImagesOpenedProcessedAndClosed) {
  QELT_OP op;
  const std::vector<std::string> files = {"camera.pgm", "astronaut.ppm", "coins.pgm",
                                          "coffee.tif", "camera.tif", "coins.gif"};
  // The store's live count before the loop is the baseline, so images left by other tests do not
  // affect the final comparison.
  const size_t live = Store::instance().liveImages();
  int opened = 0;
  for (int i = 0; i < 100; ++i) {
    // i % files.size() cycles through the six files, so over 100 passes each file is opened
    // sixteen or seventeen times.
    const int32_t image = op.Read_Image(std::string(QELT_IMAGES_DIR) + "/" + files[i % files.size()]);
    if (image == 0) FAIL() << "the photographs cannot be read";
    ++opened;
    std::vector<int32_t> made;
    const int32_t band = op.Extract_Band(image, 1);
    made.push_back(band);
    made.push_back(op.Mean_Filter(band, 3));
    made.push_back(op.Horizontal_Flip(image));
    made.push_back(op.Histogram_Equalization(band, 0));
    made.push_back(op.Threshold_Segment(band, 100, 0));
    // made.back() is the thresholded band pushed on the line above, so the erosion runs on the
    // segmentation result.
    made.push_back(op.MorphErode(made.back(), 2, 3, 3, 3));
    // made[1] is the mean-filtered band, which is added back to the unfiltered band.
    made.push_back(op.Add_Image(band, made[1]));
    // Only passes 0, 10, ..., 90 run the forward and inverse FFT, ten pairs in all.
    if (i % 10 == 0) {
      const int32_t spectrum = op.Fft_Transform(band, 64);
      made.push_back(spectrum);
      made.push_back(op.IFft_Transform(spectrum, 64));
    }
    made.push_back(op.Rotate(image, 90));
    // Each result is deleted even when its check fails, and the source image is deleted only after
    // all its results.
    for (int32_t h : made) {
      EXPECT_GT(h, 0) << "step failed on pass " << i;
      op.Delete_Image(h);
    }
    op.Delete_Image(image);
  }
  EXPECT_EQ(opened, 100);
  EXPECT_EQ(Store::instance().liveImages(), live);
}
