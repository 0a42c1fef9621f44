/*
 * Each MainServer owns an ImagingServer of its own, made in the constructor and destroyed with it.
 * Every method passes its arguments unchanged to the server call of the same name and returns its
 * answer as is. No wrapper family runs here: there is no duplicate, no clearing of the failure
 * reason and no last-error code.
 */
#include "bridge/MainServer.h"

#include "server/ImagingServer.h"

namespace qelt {

// Every MainServer gets a separate server instance, so two MainServers do not share one server
// object.
MainServer::MainServer() : server_(std::make_unique<ImagingServer>()) {}
// Defaulted in this file, where ImagingServer is a complete type, because unique_ptr must see the
// complete type to delete it.
MainServer::~MainServer() = default;

Variant MainServer::GetImageInfo(int32_t image) { return server_->GetImageInfo(image); }

int32_t MainServer::GetDataFormat_Image(int32_t image) {
  return server_->GetDataFormat_Image(image);
}

// The span is handed on as given; the server decides how many bands of four values it fills.
void MainServer::GetDataRange_Image(int32_t image, std::span<double> range) {
  server_->GetDataRange_Image(image, range);
}

// The server's status comes back untouched; a failure here sets no bridge code.
int32_t MainServer::Histogram_Equalization(int32_t image, int32_t iBand) {
  return server_->Histogram_Equalization(image, iBand);
}

// The file paths and float tuning values go to the server unchecked; its status is the result.
int32_t MainServer::NearestNeighborClassify(const std::string& test_file,
                                            const std::string& training_file,
                                            const std::string& output_file, int32_t normalization,
                                            int32_t measure, float s_min, float s_max,
                                            float softmax_r, float minkowski_r) {
  return server_->NearestNeighborClassify(test_file, training_file, output_file, normalization,
                                          measure, s_min, s_max, softmax_r, minkowski_r);
}

// The same as the nearest-neighbour call, plus the neighbour count K, which is forwarded
// unchecked.
int32_t MainServer::KNearestNeighborClassify(const std::string& test_file,
                                             const std::string& training_file,
                                             const std::string& output_file,
                                             int32_t normalization, int32_t measure, int32_t K,
                                             float s_min, float s_max, float softmax_r,
                                             float minkowski_r) {
  return server_->KNearestNeighborClassify(test_file, training_file, output_file, normalization,
                                           measure, K, s_min, s_max, softmax_r, minkowski_r);
}

// The same arguments as the nearest-neighbour call, forwarded in the same order.
int32_t MainServer::NearestCentroidClassify(const std::string& test_file,
                                            const std::string& training_file,
                                            const std::string& output_file, int32_t normalization,
                                            int32_t measure, float s_min, float s_max,
                                            float softmax_r, float minkowski_r) {
  return server_->NearestCentroidClassify(test_file, training_file, output_file, normalization,
                                          measure, s_min, s_max, softmax_r, minkowski_r);
}

}  // namespace qelt
