// JSON entry points of the kinds of this file group.
#include "pkg/apis/cloud/v1alpha1/json.h"

#include "pkg/apis/cloud/v1alpha1/tables_pulsar.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {

// Instantiates the encoder for this type in this source file, so users of json.h need not compile
// it.
std::string ToJson(const PulsarInstance& v) { return record::ToJson<Form>(v); }
// Hands out straight to the decoder; on failure, rely only on the returned error and not on the
// contents of out.
Result<void> FromJson(std::string_view text, PulsarInstance& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PulsarInstanceList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, PulsarInstanceList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PulsarCluster& v) { return record::ToJson<Form>(v); }
// Inherited namespaces and replica counts are not filled in here; SetDefaults_PulsarCluster works
// on the decoded object.
Result<void> FromJson(std::string_view text, PulsarCluster& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PulsarClusterList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, PulsarClusterList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

}  // namespace cv::apis::cloud::v1alpha1
