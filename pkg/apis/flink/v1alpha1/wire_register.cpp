// Start-up registration of the flink.corvane.io/v1alpha1 messages and schema.

#include <span>

#include "pkg/apis/flink/v1alpha1/wire.h"
#include "platform/proto/registry.h"

namespace cv::proto::embedded {
extern const uint8_t kFlinkV1alpha1Schema[];
extern const size_t kFlinkV1alpha1Schema_size;
}  // namespace cv::proto::embedded

namespace cv::apis::flink::v1alpha1 {

const ErrorId ErrNegativeLength{"proto: negative length found during unmarshaling"};
const ErrorId ErrIntegerOverflow{"proto: integer overflow"};

const proto::SchemaFile& ProtoSchema() {
  static const proto::SchemaFile file{
      "corvane.io/cvctl/pkg/apis/flink/v1alpha1/generated.proto",
      std::span<const uint8_t>(proto::embedded::kFlinkV1alpha1Schema, proto::embedded::kFlinkV1alpha1Schema_size)};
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

}  // namespace cv::apis::flink::v1alpha1
