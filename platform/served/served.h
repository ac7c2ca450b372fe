#pragma once
// One template for every served group version. A version sets its parameters
// in its version.def, then includes one of the .inc files of this directory
// right after it; each .inc clears the parameters again:
//   CV_SERVED_GROUP     the group's namespace under cv::apis (cloud)
//   CV_SERVED_VERSION   the version's namespace and name (v1alpha1)
//   CV_SERVED_RECORDS   its records.def: CV_RECORD(Name, Unit, Internal) per
//                       record, CV_KIND(Kind, plural, namespaced) per kind
//   CV_SERVED_TABLES    the header with every field table of the version
//   CV_SERVED_NEGATIVE_LENGTH, CV_SERVED_INTEGER_OVERFLOW
//                       the names of the package's decoding error pair
//   CV_SERVED_APPENDED  1 when the generated conversions join the scheme
//                       through InitConversions, 0 when they always do
// types.inc (types.h) aliases the records in the version's namespace,
// declare.inc (families.h) declares what the version serves, register.inc
// (register.h) its registration, families.inc one unit of its record
// families (cv_served_version) and define.inc (register.cpp) the rest.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/proto/message.h"
#include "platform/proto/meta/wire.h"
#include "platform/proto/served.h"
#include "platform/record/json.h"
#include "platform/record/json_decoder.h"
#include "platform/served/names.h"

// What the declarations name of the scheme (runtime/scheme.h, conversion.h),
// which only their users need whole.
namespace cv::runtime {
class Scheme;
struct ConversionScope;
struct GeneratedConversion;
}  // namespace cv::runtime

// Convert_<version>_<Name>_To_<group>_<Name> and its reverse; PREFIX is
// Convert_ or autoConvert_.
#define CV_SV_TO_INTERNAL(PREFIX, Name) \
  CV_SV_PASTE(PREFIX, CV_SERVED_VERSION, _##Name##_To_, CV_SERVED_GROUP, _, Name)
#define CV_SV_TO_SERVED(PREFIX, Name) \
  CV_SV_PASTE(PREFIX, CV_SERVED_GROUP, _##Name##_To_, CV_SERVED_VERSION, _, Name)
#define CV_SV_CONVERSION(PREFIX, DIRECTION, Name, SCOPE)                                     \
  Result<void> CV_SV_##DIRECTION(PREFIX, Name)(const model::Name& in, model::Name* out, \
                                                ::cv::runtime::ConversionScope* SCOPE)
