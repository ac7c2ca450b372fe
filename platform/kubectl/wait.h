#pragma once
// Waiting until deleted objects are gone from the server.

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/kubectl/builder.h"

namespace cv::kubectl {

// An object whose deletion was asked for, with the UID the server answered
// (empty when it told none).
struct DeletedObject {
  Info info;
  std::string uid;
  // The server answered that it removed the object at once (a Status of
  // success rather than the object marked for deletion): nothing to wait for.
  bool removed = false;
};

// Returns once every object is gone: removed, not found, or replaced by
// another object of the same name (another UID). Reads each object that was
// not removed at once, then watches it by name from the listed resource
// version. Fails with "timed out waiting for the condition on
// <resource>/<name>" when `deadline` passes first.
Result<void> WaitForDeletion(const std::vector<DeletedObject>& objects, std::chrono::steady_clock::time_point deadline);

}  // namespace cv::kubectl
