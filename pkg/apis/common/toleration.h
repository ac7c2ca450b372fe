#pragma once
// The toleration matching rule, shared by every group whose records carry
// tolerations and taints (any record with the text fields Key, Operator, Value,
// Effect, respectively Key, Value, Effect).

#include <string_view>

namespace cv::apis::common {

inline constexpr std::string_view kTolerationOpExists = "Exists";
inline constexpr std::string_view kTolerationOpEqual = "Equal";

template <class Toleration>
bool MatchAllKeys(const Toleration& t) {
  return t.Key.empty() && t.Operator == kTolerationOpExists;
}

template <class Toleration>
bool MatchAllEffects(const Toleration& t) {
  return t.Effect.empty();
}

template <class Toleration>
bool MatchAllValues(const Toleration& t) {
  return t.Operator == kTolerationOpExists;
}

// Whether toleration `t` tolerates `taint` (the taint's time plays no part).
template <class Toleration, class Taint>
bool Tolerates(const Toleration& t, const Taint& taint) {
  if (!MatchAllKeys(t) && t.Key != taint.Key) return false;
  if (!MatchAllEffects(t) && t.Effect != taint.Effect) return false;
  if (MatchAllValues(t)) return true;
  if (t.Operator.empty() || t.Operator == kTolerationOpEqual) return t.Value == taint.Value;
  return true;  // other operators are not refused
}

}  // namespace cv::apis::common
