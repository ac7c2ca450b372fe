/*
 * Normalises help text written as indented string literals. LongDesc goes through Dedent, which
 * keeps relative indentation; Examples flattens every line to the same two blanks.
 */
#include "platform/cli/templates.h"

#include <vector>

#include "platform/base/text.h"

namespace cv::cli {
namespace {

// The views point into `s`, which must outlive them. The piece after the last break is kept even
// when empty, so "a\n" gives "a" and "".
std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

bool IsBlank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

std::string Dedent(std::string_view raw) {
  if (raw.empty()) return "";
  bool skip_first = true;
  if (raw.front() == '\n') {
    raw.remove_prefix(1);
    skip_first = false;
  }
  std::vector<std::string_view> lines = Lines(raw);
  size_t min_indent = std::string_view::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Text that starts on the literal's first line has no indentation to measure. "\n  a\n    b"
    // has a minimum of 2 and becomes "a\n  b"; a tab counts as one character.
    if ((i == 0 && skip_first) || IsBlank(lines[i])) continue;
    size_t n = 0;
    while (n < lines[i].size() && (lines[i][n] == ' ' || lines[i][n] == '\t')) ++n;
    if (n < min_indent) min_indent = n;
  }
  if (min_indent == std::string_view::npos) min_indent = 0;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    std::string_view line = lines[i];
    if (i == 0 && skip_first) {
      out.append(line);
    } else if (IsBlank(line)) {
      // blank lines become empty
    } else {
      out.append(line.substr(min_indent));
    }
  }
  return out;
}

std::string LongDesc(std::string_view s) {
  if (s.empty()) return "";
  // The string is built while Dedent's temporary is still alive.
  return std::string(TrimAsciiSpace(Dedent(s)));
}

std::string Examples(std::string_view s) {
  if (s.empty()) return "";
  std::string out;
  bool first = true;
  for (std::string_view line : Lines(TrimAsciiSpace(s))) {
    if (!first) out += '\n';
    first = false;
    out += "  ";
    out.append(TrimAsciiSpace(line));
  }
  return out;
}

}  // namespace cv::cli
