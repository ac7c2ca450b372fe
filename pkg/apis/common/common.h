#pragma once
// Readers shared by the API groups: condition lookup and the Istio annotations.

#include <string_view>

#include "pkg/apis/common/condition.h"
#include "platform/meta/types.h"

namespace cv::apis::common {

inline constexpr std::string_view kAnnotationIstioEnabled = "annotations.cloud.corvane.io/istio-enabled";
inline constexpr std::string_view kAnnotationIstioMigrated = "annotations.cloud.corvane.io/istio-migrated";

// The annotation parsed as a platform boolean; absent or unparsable: false.
bool AnnotationIsTrue(const meta::ObjectMeta& m, std::string_view key);
// The annotation's value is exactly `value`.
bool AnnotationEquals(const meta::ObjectMeta& m, std::string_view key, std::string_view value);
// The annotation's value; empty when absent.
std::string AnnotationValue(const meta::ObjectMeta& m, std::string_view key);

bool IsIstioEnabled(const meta::ObjectMeta& m);
bool IsIstioMigrated(const meta::ObjectMeta& m);
// Of any object through its metadata accessor; false for objects without metadata.
bool IsIstioEnabled(const meta::Object& obj);
bool IsIstioMigrated(const meta::Object& obj);

}  // namespace cv::apis::common
