// Start-up registration of the flink.corvane.io/v1alpha1 messages and schema.

#include <array>
#include <span>

#include "pkg/apis/flink/v1alpha1/wire.h"
#include "platform/proto/registry.h"

namespace cv::proto::embedded {
extern const uint8_t kFlinkV1alpha1Schema[];
extern const size_t kFlinkV1alpha1Schema_size;
}  // namespace cv::proto::embedded

namespace cv::apis::flink::v1alpha1 {

const ErrorId WireNegativeLengthError{"proto: negative length found during unmarshaling"};
const ErrorId WireIntegerOverflowError{"proto: integer overflow"};

const proto::SchemaFile& ProtoSchema() {
  static const proto::SchemaFile file{
      "corvane.io/cvctl/pkg/apis/flink/v1alpha1/generated.proto",
      std::span<const uint8_t>(proto::embedded::kFlinkV1alpha1Schema, proto::embedded::kFlinkV1alpha1Schema_size)};
  return file;
}

namespace {

void Fill(proto::Registry& r) {
  static const auto kMessages = []<class... T>(std::tuple<T...>*) {
    return std::array<const proto::MessageInfo*, sizeof...(T)>{&proto::Ops<T, Form>::Info()...};
  }(static_cast<ProtoMessages*>(nullptr));
  r.RegisterMessages(kMessages);
  r.RegisterFile(ProtoSchema());
}

}  // namespace

void RegisterProto() {
  static const bool done = [] {
    proto::meta::RegisterProto();
    proto::Registry::Global().RegisterLazily(&Fill);
    return true;
  }();
  (void)done;
}

}  // namespace cv::apis::flink::v1alpha1
