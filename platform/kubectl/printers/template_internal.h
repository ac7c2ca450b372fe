#pragma once
// Helpers shared by the template and JSONPath engines.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::kubectl {

// Go's strconv.UnquoteChar: decodes one (possibly escaped) character of `s`
// at `i` inside quotes `q`, appends it to `out` and advances `i`. False on a
// syntax error or an unescaped `q`.
bool UnquoteChar(std::string_view s, size_t& i, char q, std::string& out);

}  // namespace cv::kubectl
