#pragma once
// The standard tags of YAML 1.1 in their full form (what the "!!" handle
// stands for), and their short form in messages. Internal to cv_yaml.

#include <string>
#include <string_view>

namespace cv::yaml::internal {

inline constexpr std::string_view kStdTagPrefix = "tag:yaml.org,2002:";
inline constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
inline constexpr std::string_view kTagBinary = "tag:yaml.org,2002:binary";
inline constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
inline constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
inline constexpr std::string_view kTagTimestamp = "tag:yaml.org,2002:timestamp";
inline constexpr std::string_view kTagMerge = "tag:yaml.org,2002:merge";

// "!!x" for a standard tag, other tags as they are.
inline std::string ShortTagOf(std::string_view tag) {
  if (tag.starts_with(kStdTagPrefix)) return "!!" + std::string(tag.substr(kStdTagPrefix.size()));
  return std::string(tag);
}

// A scalar key "<<" written plain (`plain`: untagged, unquoted) or tagged
// !!merge: its value's keys are merged in.
inline bool IsMergeKey(std::string_view value, std::string_view tag, bool plain) {
  return value == "<<" && ((tag.empty() && plain) || tag == kTagMerge);
}

}  // namespace cv::yaml::internal
