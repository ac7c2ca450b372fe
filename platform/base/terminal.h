#pragma once
#include <string>

#include "platform/base/error.h"

namespace cv::term {

bool IsTerminal(int fd);

// Reads one line from `fd` with echo switched off, without the line end.
// Fails (with the system's message) when `fd` is not a terminal.
Result<std::string> ReadPassword(int fd);

}  // namespace cv::term
