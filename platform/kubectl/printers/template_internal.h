#pragma once
// Helpers shared by the template and JSONPath engines.

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/stack.h"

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

// Stack for walking values of data nested as deep as the readers allow
// (10,000: 2 MiB, 32 MiB under the sanitizer), printing and copying them.
#ifdef CV_TEMPLATE_BIG_FRAMES
inline constexpr size_t kDataStackBytes = size_t{64} << 20;
#else
inline constexpr size_t kDataStackBytes = size_t{16} << 20;
#endif

// Runs `fn`, which returns a Result<void>, where kDataStackBytes are free.
template <class F>
Result<void> WithDataStack(F&& fn) {
  Result<void> r;
  WithStack(kDataStackBytes, [&] { r = fn(); });
  return r;
}

// Go's strconv.UnquoteChar: decodes one (possibly escaped) character of `s`
// at `i` inside quotes `q`, appends it to `out` and advances `i`. False on a
// syntax error or an unescaped `q`.
bool UnquoteChar(std::string_view s, size_t& i, char q, std::string& out);

}  // namespace cv::kubectl
