#pragma once
// The last-applied-configuration annotation of client-side apply: reading it,
// and the serialised form of an object that apply records and compares.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::kubectl {

inline constexpr const char* kLastAppliedConfigAnnotation =
    "kubectl.kubernetes.io/last-applied-configuration";

// Fails where the functions below fail: when the object's annotations are not
// a map of strings.
Result<void> CheckAnnotations(const nlohmann::json& obj);

// The annotation's value, or nullopt when the object has none. Fails when the
// object's annotations are not a map of strings.
Result<std::optional<std::string>> GetOriginalConfiguration(const nlohmann::json& obj);

// The object as compact JSON with a trailing newline, without the annotation
// (and with an empty annotations map when it has none);
// with annotate, the same object carrying that text as its annotation,
// serialised again.
Result<std::string> GetModifiedConfiguration(const nlohmann::json& obj, bool annotate);

// Sets the annotation to `original`.
Result<void> SetOriginalConfiguration(nlohmann::json& obj, std::string_view original);

// Sets the annotation to the object's own serialisation (without annotation).
Result<void> CreateApplyAnnotation(nlohmann::json& obj);

// CreateApplyAnnotation when `create` is set or the object already has a
// non-empty annotation; otherwise nothing.
Result<void> CreateOrUpdateAnnotation(bool create, nlohmann::json& obj);

}  // namespace cv::kubectl
