// Links OpenCV and the image-format libraries from their static archives as
// a program of ours does (configure-time check; never run).
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
  if (argc > 1) {
    cv::Mat a(8, 8, CV_32F, cv::Scalar(1)), b, c;
    cv::resize(a, b, cv::Size(4, 4), 0, 0, cv::INTER_LINEAR);
    cv::warpAffine(a, b, cv::getRotationMatrix2D({4, 4}, 30, 1), a.size());
    cv::gemm(a, a, 1, cv::noArray(), 0, c);
    cv::invert(a, c, cv::DECOMP_SVD);
    cv::dft(a, c);
    cv::medianBlur(cv::Mat(8, 8, CV_8U), b, 3);
    TIFF* t = TIFFOpen(argv[1], "r");
    if (t) TIFFClose(t);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    int e = 0;
    if (GifFileType* g = DGifOpenFileName(argv[1], &e)) DGifCloseFile(g, &e);
    std::printf("%g\n", cv::sum(b)[0] + cv::sum(c)[0]);
  }
  return 0;
}
