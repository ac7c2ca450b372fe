#pragma once
// Conversions between authorization.corvane.io/v1alpha1 and the internal form
// of the group: for every record one each way, field for field, sharing the
// source's optionals and lists (runtime/conversion.h). None fails.

#include <string_view>
#include <vector>

#include "pkg/apis/authorization/form.h"
#include "pkg/apis/authorization/v1alpha1/families.h"
#include "platform/base/error.h"
#include "platform/runtime/conversion.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::authorization::v1alpha1 {

Result<void> Convert_v1alpha1_IamAccount_To_authorization_IamAccount(const model::IamAccount& in,
                                                                     model::IamAccount* out,
                                                                     runtime::ConversionScope* s);
Result<void> Convert_authorization_IamAccount_To_v1alpha1_IamAccount(const model::IamAccount& in,
                                                                     model::IamAccount* out,
                                                                     runtime::ConversionScope* s);

using runtime::GeneratedConversion;
// Every conversion in registration order: records in byte order of their
// names, served to internal before internal to served.
const std::vector<GeneratedConversion>& GeneratedConversions();

// Registers them in that order.
Result<void> RegisterConversions(runtime::Scheme& scheme);

}  // namespace cv::apis::authorization::v1alpha1
