#pragma once
// Files the program rewrites are replaced whole, never truncated in place.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::file {

// Go's *PathError text: "<op> <path>: <reason>", the reason in lower case.
std::string PathErrorText(std::string_view op, std::string_view path, int err);

// Replaces the file at `path` (at the target when `path` is a symlink) with
// `data`: a temporary file in the same directory created with `mode`, synced,
// then renamed over the old one, so a reader sees the old or the new content
// and never a part. Temporary files left by writers that died are removed.
// Failures read "<op> <path>: <reason>" and leave the old file as it was.
Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0600);

}  // namespace cv::file
