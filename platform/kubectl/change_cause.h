#pragma once
// --record: the command line that changed an object, kept in the object's
// change-cause annotation.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/cli/command.h"

namespace cv::kubectl {

inline constexpr const char* kChangeCauseAnnotation = "kubernetes.io/change-cause";

// "<program> <words> --flag=value ...": the command's words after the program
// and its positional arguments, then every flag set, in command-line order.
std::string ChangeCause(cli::Command& cmd, std::string_view program);

// Records a change in an object; the one of --record=false does nothing.
using Recorder = std::function<Result<void>(nlohmann::json& obj)>;
Recorder NoopRecorder();
// Sets the change-cause annotation to `cause`.
Recorder ChangeCauseRecorder(std::string cause);

}  // namespace cv::kubectl
