#pragma once
// JSON merge patches (RFC 7386) between documents, and the three-way patch of
// client-side apply: from the last-applied configuration, the new
// configuration and the live object.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::kubectl {

// The merge patch that turns `original` into `modified` (objects compared key
// by key, arrays and other values replaced whole, removed keys as null).
nlohmann::json CreateMergePatch(const nlohmann::json& original, const nlohmann::json& modified);

// Drops every map entry whose value is null, at any depth; list elements stay.
void DropNullEntries(nlohmann::json& v);

// `doc` with `patch` applied as a merge patch.
nlohmann::json ApplyMergePatch(nlohmann::json doc, const nlohmann::json& patch);

// The patch turns `current` into `modified` for every key that `modified`
// sets, and removes the keys that `original` had and `modified` dropped (or
// set to null); keys only `current` has are left alone. Documents are JSON
// texts; empty ones read as {}. Fails when apiVersion, kind or metadata.name
// would change ("precondition") or when additions and deletions collide.
Result<std::string> CreateThreeWayJSONMergePatch(std::string_view original, std::string_view modified,
                                                 std::string_view current);

// Error identities of CreateThreeWayJSONMergePatch.
extern const ErrorId kErrPreconditionFailed;
extern const ErrorId kErrPatchConflict;

}  // namespace cv::kubectl
