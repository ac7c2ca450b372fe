/*
 * Formats help texts written as indented literals. The text is cut into lines that are views into
 * the input, and each formatter builds a new string from them. LongDesc joins lines into
 * paragraphs, while Examples keeps the lines apart.
 */
#include "platform/kubectl/templates.h"

#include <algorithm>
#include <vector>

namespace cv::kubectl {

namespace {

// The views point into `s`, which must outlive them. A final line end gives a last empty line, and
// empty input gives one.
std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t b = 0;
  while (true) {
    size_t e = s.find('\n', b);
    out.push_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string Dedent(std::string_view s) {
  if (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  auto lines = Lines(s);
  size_t indent = std::string_view::npos;
  for (auto l : lines) {
    // A tab counts as one column, like a blank. Blank lines are passed over, as they would pull
    // the common indent down.
    auto first = l.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    indent = std::min(indent, first);
  }
  if (indent == std::string_view::npos) indent = 0;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    auto l = lines[i];
    // "    a" and "      b" have the common indent 4 and become "a" and "  b". A blank line
    // shorter than the indent becomes empty.
    out.append(l.size() >= indent ? l.substr(indent) : l.substr(l.find_first_not_of(" \t") == std::string_view::npos ? l.size() : 0));
  }
  return out;
}

std::string LongDesc(std::string_view s) {
  if (s.empty()) return "";
  // Paragraphs (separated by blank lines) are joined into one line each; every
  // line's text is preceded by a blank, then the whole is trimmed.
  std::string dedented = Dedent(s);
  std::string out;
  bool in_paragraph = false;
  for (auto line : Lines(dedented)) {
    auto t = TrimSpace(line);
    if (t.empty()) {
      // Several blank lines in a row still make one break, as the flag is cleared after the first.
      if (in_paragraph) out += "\n\n";
      in_paragraph = false;
      continue;
    }
    in_paragraph = true;
    // "a", "b", a blank line and "c" give "a b", an empty line and " c": the final trim takes the
    // blank off the first paragraph only. A line that starts with '_' joins the text before it
    // without a blank.
    if (t.front() != '_') out += ' ';
    out.append(t);
  }
  return std::string(TrimSpace(out));
}

std::string Examples(std::string_view s) {
  if (s.empty()) return "";
  std::string out;
  bool first = true;
  for (auto line : Lines(TrimSpace(s))) {
    if (!first) out += '\n';
    first = false;
    out += "  ";
    out.append(TrimSpace(line));
  }
  return out;
}

}  // namespace cv::kubectl
