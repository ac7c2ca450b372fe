#pragma once
// The condition status readers, shared by every group whose records carry
// conditions (any record with the text fields Type and Status).

#include <string_view>

namespace cv::apis::common {

inline constexpr std::string_view kConditionTrue = "True";
inline constexpr std::string_view kConditionFalse = "False";
inline constexpr std::string_view kConditionUnknown = "Unknown";

template <class Condition>
bool IsTrue(const Condition& c) {
  return c.Status == kConditionTrue;
}

template <class Condition>
bool IsFalse(const Condition& c) {
  return c.Status == kConditionFalse;
}

template <class Condition>
bool IsUnknown(const Condition& c) {
  return c.Status == kConditionUnknown;
}

// The first condition of type `type` decides: true when its status is exactly
// "True". No such condition: false.
template <class Conditions>
bool IsTrueFor(const Conditions& conditions, std::string_view type) {
  for (const auto& c : conditions) {
    if (c.Type == type) return IsTrue(c);
  }
  return false;
}

}  // namespace cv::apis::common
