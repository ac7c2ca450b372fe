#pragma once
// -k DIRECTORY: a kustomization built by the kustomize program that is
// installed, "kubectl kustomize" or else "kustomize build", run without a
// shell, without plug-ins, with the directory after "--".

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl {

// The argv that builds `dir` with the first program found on `path_env` (a
// PATH value): {"/usr/bin/kubectl", "kustomize", "--", dir} or
// {".../kustomize", "build", "--", dir}. Fails when neither is installed.
Result<std::vector<std::string>> KustomizeCommand(std::string_view dir, std::string_view path_env);

// Builds `dir` with the program on $PATH and returns the manifests it printed
// (at most 64 MiB). Lines the program writes to standard error go to
// `warnings` (when set), except its error, which becomes the failure's message.
Result<std::string> RunKustomize(std::string_view dir, std::ostream* warnings);

}  // namespace cv::kubectl
