#pragma once
// Request option records and their query-parameter forms. Query parameters come
// back as (key, value) pairs sorted by key, one pair per value of a repeated
// option, ready to be URL-encoded.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/meta/types.h"

namespace cv::meta {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kDryRunAll = "All";

struct GetOptions {
  meta::TypeMeta TypeMeta;
  std::string ResourceVersion;
  QueryParams ToQuery() const;
  friend bool operator==(const GetOptions&, const GetOptions&) = default;
};

struct ListOptions {
  meta::TypeMeta TypeMeta;
  std::string LabelSelector;
  std::string FieldSelector;
  bool Watch = false;
  bool AllowWatchBookmarks = false;
  std::string ResourceVersion;
  std::string ResourceVersionMatch;
  Opt<int64_t> TimeoutSeconds;
  int64_t Limit = 0;
  std::string Continue;
  Opt<bool> SendInitialEvents;
  QueryParams ToQuery() const;
  friend bool operator==(const ListOptions&, const ListOptions&) = default;
};

// Kept for the scheme's list of option kinds; nothing sends it.
struct ExportOptions {
  meta::TypeMeta TypeMeta;
  bool Export = false;
  bool Exact = false;
  QueryParams ToQuery() const;
  friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

struct CreateOptions {
  meta::TypeMeta TypeMeta;
  List<std::string> DryRun;
  std::string FieldManager;
  std::string FieldValidation;
  QueryParams ToQuery() const;
  friend bool operator==(const CreateOptions&, const CreateOptions&) = default;
};

struct UpdateOptions {
  meta::TypeMeta TypeMeta;
  List<std::string> DryRun;
  std::string FieldManager;
  std::string FieldValidation;
  QueryParams ToQuery() const;
  friend bool operator==(const UpdateOptions&, const UpdateOptions&) = default;
};

struct PatchOptions {
  meta::TypeMeta TypeMeta;
  List<std::string> DryRun;
  Opt<bool> Force;
  std::string FieldManager;
  std::string FieldValidation;
  QueryParams ToQuery() const;
  friend bool operator==(const PatchOptions&, const PatchOptions&) = default;
};

struct Preconditions {
  Opt<std::string> UID;
  Opt<std::string> ResourceVersion;
  friend bool operator==(const Preconditions&, const Preconditions&) = default;
};

inline constexpr std::string_view kDeletePropagationOrphan = "Orphan";
inline constexpr std::string_view kDeletePropagationBackground = "Background";
inline constexpr std::string_view kDeletePropagationForeground = "Foreground";

struct DeleteOptions {
  meta::TypeMeta TypeMeta;
  Opt<int64_t> GracePeriodSeconds;
  Opt<meta::Preconditions> Preconditions;
  Opt<bool> OrphanDependents;
  Opt<std::string> PropagationPolicy;
  List<std::string> DryRun;
  // Query form: gracePeriodSeconds, orphanDependents, propagationPolicy, dryRun
  // (preconditions travel only in the body).
  QueryParams ToQuery() const;
  // The JSON body, kind "DeleteOptions" / apiVersion as set in TypeMeta.
  std::string ToJson() const;
  friend bool operator==(const DeleteOptions&, const DeleteOptions&) = default;
};

}  // namespace cv::meta
