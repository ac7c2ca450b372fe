// JSON entry points of the kinds of this file group.
#include "pkg/apis/cloud/v1alpha1/json.h"

#include "pkg/apis/cloud/v1alpha1/tables_pool.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {

// Writes Type and DeploymentType as they are; SetDefaults_Pool has to run earlier if the text
// should carry the defaults.
std::string ToJson(const Pool& v) { return record::ToJson<Form>(v); }
// Success says the text could be decoded, not that defaults were filled in.
Result<void> FromJson(std::string_view text, Pool& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PoolList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, PoolList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PoolMember& v) { return record::ToJson<Form>(v); }
// Provider sections missing from the text are not added here; SetDefaults_PoolMember does that as
// a separate step.
Result<void> FromJson(std::string_view text, PoolMember& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PoolMemberList& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, PoolMemberList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PoolOption& v) { return record::ToJson<Form>(v); }
Result<void> FromJson(std::string_view text, PoolOption& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

std::string ToJson(const PoolOptionList& v) { return record::ToJson<Form>(v); }
// The single limits value bounds the whole list text, so long lists may need a larger one.
Result<void> FromJson(std::string_view text, PoolOptionList& out, record::DecodeLimits limits) {
  return record::FromJson<Form>(text, out, limits);
}

}  // namespace cv::apis::cloud::v1alpha1
