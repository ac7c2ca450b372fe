#pragma once
// Whole-file replacement that never leaves a truncated file behind.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::file {

// Go's *PathError text: "<op> <path>: <reason>", the reason in lower case.
Error PathError(std::string_view op, const std::string& path, int err);

// The contents of the regular file at `path`, at most `max_bytes` of them.
// Failures read as Go's "open <path>: <reason>" (or read); a missing file
// fails with errno ENOENT in `*err_no` when given.
Result<std::string> ReadFile(const std::string& path, size_t max_bytes, int* err_no = nullptr);

// Replaces the file at `path` with `data`: a temporary file in the same
// directory, written, synced and renamed over it. A symlink is followed and
// its target replaced. The new file keeps the old one's permission bits, or
// gets `new_mode` when there was none. The directory is not created.
// Failures read as Go's "open <path>: <reason>" (or write/sync/rename).
Result<void> ReplaceFile(const std::string& path, std::string_view data, mode_t new_mode);

}  // namespace cv::file
