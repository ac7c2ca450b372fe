/*
 * Sorts command-line arguments into either type and name pairs or a list of types with the names
 * after it. ParseResourceArgs first rewrites several types with names into the slash form, so that
 * one path checks and splits all pairs. A result holds tuples or types and names, never both.
 */
#include "platform/kubectl/resource_args.h"

#include <fmt/format.h>

#include <algorithm>

namespace cv::kubectl {

std::vector<std::string> SplitResourceArgument(std::string_view arg) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound is inclusive so that a trailing comma yields a last empty part: "pods," gives "pods"
  // and "". An empty argument gives one empty part.
  while (start <= arg.size()) {
    size_t comma = arg.find(',', start);
    if (comma == std::string_view::npos) comma = arg.size();
    std::string part(arg.substr(start, comma - start));
    // An empty part stays, for the lookup to refuse.
    if (std::find(out.begin(), out.end(), part) == out.end()) out.push_back(part);
    start = comma + 1;
  }
  return out;
}

namespace {

// `s` must contain a slash; the caller makes sure of that by counting.
Result<ResourceTuple> SplitTypeName(const std::string& s) {
  size_t slash = s.find('/');
  if (s.find('/', slash + 1) != std::string::npos) {
    return Fail("arguments in resource/name form may not have more than one slash");
  }
  std::string resource = s.substr(0, slash), name = s.substr(slash + 1);
  if (resource.empty() || name.empty() || SplitResourceArgument(resource).size() != 1) {
    return Fail("arguments in resource/name form must have a single resource and name");
  }
  return ResourceTuple{resource, name};
}

}  // namespace

Result<ResourceArgs> ParseResourceArgs(const std::vector<std::string>& in, std::string_view program) {
  std::vector<std::string> args = in;
  // "T1,T2 NAME..." names each of the types.
  if (args.size() >= 2) {
    auto types = SplitResourceArgument(args[0]);
    if (types.size() > 1) {
      std::vector<std::string> spread;
      for (const auto& t : types) {
        // Types lead and names follow: "pods,svc a b" becomes pods/a, pods/b, svc/a, svc/b. A name
        // with a slash of its own makes two slashes and is refused later.
        for (size_t i = 1; i < args.size(); ++i) spread.push_back(t + "/" + args[i]);
      }
      args = std::move(spread);
    }
  }
  ResourceArgs out;
  size_t slashes = std::count_if(args.begin(), args.end(),
                                 [](const std::string& s) { return s.find('/') != std::string::npos; });
  if (slashes > 0) {
    if (slashes != args.size()) {
      return Fail(fmt::format(
          "there is no need to specify a resource type as a separate argument when passing arguments in "
          "resource/name form (e.g. '{0} get resource/<resource_name>' instead of '{0} get resource "
          "resource/<resource_name>'",
          program));
    }
    for (const auto& a : args) {
      CV_ASSIGN_OR_RETURN(auto t, SplitTypeName(a));
      out.tuples.push_back(std::move(t));
    }
    return out;
  }
  // No arguments at all is no error here: the result is simply empty.
  if (!args.empty()) {
    out.types = SplitResourceArgument(args[0]);
    out.names.assign(args.begin() + 1, args.end());
  }
  return out;
}

}  // namespace cv::kubectl
