#pragma once
// The form tag of cloud.corvane.io/v1alpha1: the key under which this version's
// field tables (and its scheme entries) are found.

#include <string_view>

namespace cv::apis::cloud::v1alpha1 {

inline constexpr std::string_view kGroupName = "cloud.corvane.io";
inline constexpr std::string_view kVersion = "v1alpha1";
inline constexpr std::string_view kAPIVersion = "cloud.corvane.io/v1alpha1";

struct Form {
  static constexpr std::string_view kPackage = "v1alpha1";
  static constexpr std::string_view kProtoPackage = "corvane.cloud.v1alpha1";
};

}  // namespace cv::apis::cloud::v1alpha1
