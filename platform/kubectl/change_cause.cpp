/*
 * Rebuilds a command line from what the parser kept of it, and makes the callbacks that write such
 * a text into an object's annotations or leave the object as it is.
 */
#include "platform/kubectl/change_cause.h"

#include <nlohmann/json.hpp>

#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

std::string ChangeCause(cli::Command& cmd, std::string_view program) {
  std::string out(program);
  std::string path = cmd.CommandPath();
  // The path's first word gives way to `program`: path "kubectl create" with program "cvctl" gives
  // "cvctl create", and a path of one word adds nothing.
  if (auto blank = path.find(' '); blank != std::string::npos) out += path.substr(blank);
  for (const auto& arg : cmd.Flags().Args()) out += " " + arg;
  for (const auto& [name, value] : cmd.Flags().ParsedInOrder()) out += " --" + name + "=" + value;
  return out;
}

Recorder NoopRecorder() {
  return [](nlohmann::json&) -> Result<void> { return {}; };
}

Recorder ChangeCauseRecorder(std::string cause) {
  return [cause = std::move(cause)](nlohmann::json& obj) -> Result<void> {
    if (!obj.is_object()) return Fail("object does not implement the Object interfaces");
    auto annotations = GetAnnotations(obj);
    annotations[kChangeCauseAnnotation] = cause;
    SetAnnotations(obj, annotations);
    return {};
  };
}

}  // namespace cv::kubectl
