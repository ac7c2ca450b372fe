#pragma once
// Helpers shared by the template and JSONPath engines.

#include <string>
#include <string_view>

// A sanitizer's frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
#define CV_TEMPLATE_BIG_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_TEMPLATE_BIG_FRAMES 1
#endif
#endif
#ifdef CV_TEMPLATE_BIG_FRAMES
#include <sanitizer/asan_interface.h>
#endif

namespace cv::kubectl {

// Go's strconv.UnquoteChar: decodes one (possibly escaped) character of `s`
// at `i` inside quotes `q`, appends it to `out` and advances `i`. False on a
// syntax error or an unescaped `q`.
bool UnquoteChar(std::string_view s, size_t& i, char q, std::string& out);

}  // namespace cv::kubectl
