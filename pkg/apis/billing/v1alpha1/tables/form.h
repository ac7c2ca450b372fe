#pragma once
// The form tag of billing.corvane.io/v1alpha1: the key under which this
// version's field tables (and its scheme entries) are found.

#include <string_view>

namespace cv::apis::billing::v1alpha1 {

inline constexpr std::string_view kGroupName = "billing.corvane.io";
inline constexpr std::string_view kVersion = "v1alpha1";
inline constexpr std::string_view kAPIVersion = "billing.corvane.io/v1alpha1";

struct Form {
  static constexpr std::string_view kPackage = "v1alpha1";
  static constexpr std::string_view kProtoPackage = "corvane.billing.v1alpha1";
  // The debug text shows a client secret as this mask, also when it is empty.
  static constexpr std::string_view kMask = "[redacted]";
  // XXX_Marshal takes only an empty buffer of exactly Size() bytes of room.
  static constexpr bool kExactMarshalBuffer = true;
};

}  // namespace cv::apis::billing::v1alpha1
