#pragma once
// The form tag of authorization.corvane.io/v1alpha1: the key under which this
// version's field tables (and its scheme entries) are found.

#include <string_view>

namespace cv::apis::authorization::v1alpha1 {

inline constexpr std::string_view kGroupName = "authorization.corvane.io";
inline constexpr std::string_view kVersion = "v1alpha1";
inline constexpr std::string_view kAPIVersion = "authorization.corvane.io/v1alpha1";

struct Form {
  static constexpr std::string_view kPackage = "v1alpha1";
  static constexpr std::string_view kProtoPackage = "corvane.authorization.v1alpha1";
};

}  // namespace cv::apis::authorization::v1alpha1
