#pragma once
// The internal, unversioned form of cloud.corvane.io: the form tag under which
// the group's shared records are known as internal records.

#include <string_view>

namespace cv::apis::cloud {

inline constexpr std::string_view kGroupName = "cloud.corvane.io";
inline constexpr std::string_view kVersion = "__internal";

struct Form {
  static constexpr std::string_view kPackage = "cloud";
};

}  // namespace cv::apis::cloud
