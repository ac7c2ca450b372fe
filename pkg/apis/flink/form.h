#pragma once
// The internal, unversioned form of flink.corvane.io: the form tag under which
// the group's records are known as internal records.

#include <string_view>

namespace cv::apis::flink {

inline constexpr std::string_view kGroupName = "flink.corvane.io";
inline constexpr std::string_view kVersion = "__internal";

struct Form {
  static constexpr std::string_view kPackage = "flink";
};

}  // namespace cv::apis::flink
