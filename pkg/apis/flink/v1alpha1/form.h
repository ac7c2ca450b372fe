#pragma once
// The form tag of flink.corvane.io/v1alpha1: the key under which this
// version's field tables (and its scheme entries) are found.

#include <string_view>

namespace cv::apis::flink::v1alpha1 {

inline constexpr std::string_view kGroupName = "flink.corvane.io";
inline constexpr std::string_view kVersion = "v1alpha1";
inline constexpr std::string_view kAPIVersion = "flink.corvane.io/v1alpha1";

struct Form {
  static constexpr std::string_view kPackage = "v1alpha1";
  static constexpr std::string_view kProtoPackage = "corvane.flink.v1alpha1";
};

}  // namespace cv::apis::flink::v1alpha1
