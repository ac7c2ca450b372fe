#include "platform/proto/message.h"

#include <fmt/format.h>

namespace cv::proto {

const ErrorId kErrShortBuffer{"proto: buffer too short for the encoding"};

Error ShortBufferError(size_t have, size_t need) {
  return Error(fmt::format("proto: buffer of {} bytes is too short for an encoding of {} bytes", have, need),
               &kErrShortBuffer);
}

namespace detail {

void AppendInt(std::string& out, int64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }

void AppendMasked(std::string& out, std::string_view s, bool masked) {
  if (masked && !s.empty()) {
    out += kMask;
  } else {
    out += s;
  }
}

}  // namespace detail
}  // namespace cv::proto
