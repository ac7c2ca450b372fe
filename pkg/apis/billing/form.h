#pragma once
// The internal, unversioned form of billing.corvane.io: the form tag under
// which the group's shared records are known as internal records.

#include <string_view>

namespace cv::apis::billing {

inline constexpr std::string_view kGroupName = "billing.corvane.io";
inline constexpr std::string_view kVersion = "__internal";

struct Form {
  static constexpr std::string_view kPackage = "billing";
};

}  // namespace cv::apis::billing
