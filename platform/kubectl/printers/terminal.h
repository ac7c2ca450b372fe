#pragma once
// Text a server chose, made safe for the terminal as kubectl's describe and
// column printers make it: ESC is written "^[" and CR "\r"; every other byte
// stays as it is.

#include <ostream>
#include <string>
#include <string_view>

namespace cv::kubectl {

std::string EscapeTerminal(std::string_view s);
void WriteEscaped(std::ostream& out, std::string_view s);

}  // namespace cv::kubectl
