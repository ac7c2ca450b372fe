#pragma once
// The internal, unversioned form of authorization.corvane.io: the form tag
// under which the group's records are known as internal records.

#include <string_view>

namespace cv::apis::authorization {

inline constexpr std::string_view kGroupName = "authorization.corvane.io";
inline constexpr std::string_view kVersion = "__internal";

struct Form {
  static constexpr std::string_view kPackage = "authorization";
};

}  // namespace cv::apis::authorization
