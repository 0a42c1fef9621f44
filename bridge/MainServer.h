// The calls the windows make on MainImagingServer, the second, raw server
// instance: the image information and data range the status bar and the
// Utilities dialog read, histogram equalisation and the three pattern
// classifiers. It shares the bridge's image handles, but its calls go past
// QELT_OP and leave the bridge's last-error code as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ImagingServer;

class MainServer {
 public:
  MainServer();
  ~MainServer();
  MainServer(const MainServer&) = delete;
  MainServer& operator=(const MainServer&) = delete;

  // [colour format, image format, data format, data type, bands, rows, cols]
  Variant GetImageInfo(int32_t image);
  // 1 for COMPLEX data, 0 for REAL.
  int32_t GetDataFormat_Image(int32_t image);
  // Per band four values: real minimum, real maximum, imaginary minimum,
  // imaginary maximum (0 for REAL data). Fills as many bands as fit.
  void GetDataRange_Image(int32_t image, std::span<double> range);
  int32_t Histogram_Equalization(int32_t image, int32_t iBand);

  // The classifiers of a test feature file against a training feature file;
  // status 0 on success, else a failure status.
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

 private:
  std::unique_ptr<ImagingServer> server_;
};

}  // namespace qelt
