#include "bridge/families/Basics.h"

#include "server/OpSupport.h"
#include "server/ServerError.h"

namespace qelt {

int32_t BridgeBasics::Read_Image(const std::string& file_name) {
  lastFailureReason().clear();
  const int32_t h = Server.Read_Image(file_name);
  if (h != 0) LastError = 0;
  return h;
}

void BridgeBasics::Write_Image(int32_t input_im, const std::string& file_name,
                               int32_t retain_image, int32_t set_up, int32_t new_format,
                               int32_t showmessages) {
  const int32_t dup = Server.Duplicate_Image(input_im);
  if (dup == 0) {
    LastError = codeOf("Write_Image");
    throw ServerError("cannot write " + file_name + ": the image cannot be copied");
  }
  try {
    Server.Write_Image(dup, file_name, retain_image, set_up, new_format, showmessages);
  } catch (...) {
    Server.Delete_Image(dup);
    LastError = codeOf("Write_Image");
    throw;
  }
  // The server keeps the image it wrote when asked to; it is ours either way.
  Server.Delete_Image(dup);
  LastError = 0;
}

}  // namespace qelt
