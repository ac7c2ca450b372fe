#pragma once
// Help-text formatting of the generic verbs: long descriptions dedented and
// trimmed; examples dedented, trimmed and indented by two blanks.

#include <string>
#include <string_view>

namespace cv::kubectl {

// Removes the common leading whitespace of all non-blank lines.
std::string Dedent(std::string_view s);
// Dedent, then trim leading and trailing whitespace.
std::string LongDesc(std::string_view s);
// Dedent and trim, then indent every line by two blanks.
std::string Examples(std::string_view s);

}  // namespace cv::kubectl
