#pragma once
// Parsing of the resource arguments of the generic verbs: "TYPE", "TYPE NAME...",
// "TYPE/NAME...", "TYPE1,TYPE2 [NAME...]".

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl {

struct ResourceTuple {
  std::string resource;
  std::string name;
  friend bool operator==(const ResourceTuple&, const ResourceTuple&) = default;
};

struct ResourceArgs {
  // TYPE/NAME forms (also "T1,T2 NAME" spread over the types).
  std::vector<ResourceTuple> tuples;
  // The types of the first argument (before category expansion) and the names after it.
  std::vector<std::string> types;
  std::vector<std::string> names;
};

// "a,b,,a" -> {"a", "b"}: split at commas, empties and repeats dropped.
std::vector<std::string> SplitResourceArgument(std::string_view arg);

// `program` names the binary in the hint of mixed forms.
Result<ResourceArgs> ParseResourceArgs(const std::vector<std::string>& args, std::string_view program);

}  // namespace cv::kubectl
