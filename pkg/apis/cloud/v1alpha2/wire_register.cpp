// Start-up registration of the cloud.corvane.io/v1alpha2 messages and schema.

#include <span>

#include "pkg/apis/cloud/v1alpha2/wire.h"
#include "platform/proto/registry.h"

namespace cv::proto::embedded {
extern const uint8_t kCloudV1alpha2Schema[];
extern const size_t kCloudV1alpha2Schema_size;
}  // namespace cv::proto::embedded

namespace cv::apis::cloud::v1alpha2 {

const ErrorId WireNegativeLengthError{"proto: negative length found during unmarshaling"};
const ErrorId WireIntegerOverflowError{"proto: integer overflow"};

const proto::SchemaFile& ProtoSchema() {
  static const proto::SchemaFile file{
      "corvane.io/cvctl/pkg/apis/cloud/v1alpha2/generated.proto",
      std::span<const uint8_t>(proto::embedded::kCloudV1alpha2Schema, proto::embedded::kCloudV1alpha2Schema_size)};
  return file;
}

void RegisterProto() {
  static const bool done = [] {
    proto::meta::RegisterProto();
    proto::Registry::Global().RegisterLazily(&proto::RegisterVersion<Form, ProtoMessages>);
    return true;
  }();
  (void)done;
}

}  // namespace cv::apis::cloud::v1alpha2
