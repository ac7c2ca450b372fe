#include "platform/kubectl/printers/terminal.h"

namespace cv::kubectl {

namespace {

// Hands `sink` the runs of `s` between the bytes it replaces, and their
// replacements.
template <typename Sink>
void Escape(std::string_view s, Sink&& sink) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' || s[i] == '\r') {
      sink(s.substr(start, i - start));
      sink(s[i] == '\x1b' ? std::string_view("^[") : std::string_view("\\r"));
      start = i + 1;
    }
  }
  sink(s.substr(start));
}

}  // namespace

void WriteEscaped(std::ostream& out, std::string_view s) {
  Escape(s, [&](std::string_view part) { out.write(part.data(), static_cast<std::streamsize>(part.size())); });
}

std::string EscapeTerminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  Escape(s, [&](std::string_view part) { out += part; });
  return out;
}

}  // namespace cv::kubectl
