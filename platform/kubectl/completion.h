#pragma once
// Shell completion of the generic verbs: resource types from discovery (its
// cache when fresh) and object names from the server. Failures give no
// candidates; nothing is printed.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"

namespace cv::kubectl {

class Factory;

// The resource types that offer get ("name", or "name.group" outside the core
// group), by group and name, with the prefix `to_complete`. After a comma the
// last type is completed: "a,b" gives "a,bc...".
std::vector<std::string> CompGetResourceList(const Factory& f, std::string_view to_complete);

// The names of the objects of `resource` in the namespace in effect, with the
// prefix `to_complete`.
std::vector<std::string> CompGetResource(const Factory& f, const std::string& resource, std::string_view to_complete);

// TYPE, then NAMEs (several when `allow_repeat`), or TYPE/NAME forms.
cli::CompletionFunc ResourceTypeAndNameCompletionFunc(std::shared_ptr<Factory> f, bool allow_repeat);

// The fixed `values` with the prefix, without file completion.
cli::CompletionFunc FixedCompletionFunc(std::vector<std::string> values);

}  // namespace cv::kubectl
