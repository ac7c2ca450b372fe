#pragma once
// Help-text helpers of the generic verbs.

#include <string>
#include <string_view>

namespace cv::cli {

// A long description: common indentation removed, then trimmed.
std::string LongDesc(std::string_view s);

// Examples: trimmed, each line stripped of its indentation and indented by two blanks.
std::string Examples(std::string_view s);

// Removes the common leading indentation of the lines (blank lines become
// empty); a first line break is dropped.
std::string Dedent(std::string_view s);

}  // namespace cv::cli
