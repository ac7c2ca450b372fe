/*
 * Prints objects as a table whose columns are JSONPath expressions. FromSpec and FromTemplate turn
 * user text into columns, passing each path through RelaxedJSONPathExpression, and stop at the
 * first bad one. PrintObj and PrintEvent both lead to Print, which writes headers when the type of
 * output changes, parses the column paths and hands each object to PrintOne for one tab-separated
 * row. The last printed type is kept between calls, so a run of output needs one and the same
 * printer to avoid repeated headers.
 */
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <sstream>

#include "platform/base/stack.h"
#include "platform/kubectl/printers/jsonpath.h"
#include "platform/kubectl/printers/table.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/printers/terminal.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

// Runs of whitespace count as one separator and no token is empty: " A  B " gives "A" and "B". The
// casts matter because std::isspace is undefined for negative char values.
std::vector<std::string> SplitOnWhitespace(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t b = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > b) out.emplace_back(line.substr(b, i - b));
  }
  return out;
}

}  // namespace

CustomColumnsPrinter::CustomColumnsPrinter(std::vector<Column> columns, bool no_headers)
    : columns_(std::move(columns)), no_headers_(no_headers) {}

Result<std::unique_ptr<CustomColumnsPrinter>> CustomColumnsPrinter::FromSpec(std::string_view spec,
                                                                             bool no_headers) {
  if (spec.empty()) return Fail("custom-columns format specified but no custom columns given");
  std::vector<Column> columns;
  size_t b = 0;
  while (true) {
    // Columns are cut at commas before any path is looked at, so a comma inside brackets ends a
    // column too.
    size_t c = spec.find(',', b);
    std::string_view part = spec.substr(b, c == std::string_view::npos ? std::string_view::npos : c - b);
    // The first colon ends the header and later ones belong to the path: "A:.x[0:2]" gives header
    // "A" and path ".x[0:2]".
    auto colon = part.find(':');
    if (colon == std::string_view::npos) {
      return Fail(fmt::format("unexpected custom-columns spec: {}, expected <header>:<json-path-expr>", part));
    }
    CV_ASSIGN_OR_RETURN(auto path, RelaxedJSONPathExpression(part.substr(colon + 1)));
    columns.push_back({std::string(part.substr(0, colon)), std::move(path)});
    // Leaving only when no comma was found makes a trailing comma an error: "A:.x," has an empty
    // second part without a colon.
    if (c == std::string_view::npos) break;
    b = c + 1;
  }
  return std::make_unique<CustomColumnsPrinter>(std::move(columns), no_headers);
}

Result<std::unique_ptr<CustomColumnsPrinter>> CustomColumnsPrinter::FromTemplate(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t b = 0;
  // Stops after two lines and ignores the rest. A final newline starts no further line, so "A B\n"
  // alone lacks its spec line.
  while (b < text.size() && lines.size() < 2) {
    size_t e = text.find('\n', b);
    std::string_view line = text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  constexpr std::string_view kExpected =
      "Expected format is one line of space separated headers, one line of space separated column specs.";
  if (lines.empty()) return Fail(fmt::format("invalid template, missing header line. {}", kExpected));
  if (lines.size() < 2) return Fail(fmt::format("invalid template, missing spec line. {}", kExpected));
  auto headers = SplitOnWhitespace(lines[0]);
  auto specs = SplitOnWhitespace(lines[1]);
  if (headers.size() != specs.size()) {
    return Fail(fmt::format("number of headers ({}) and field specifications ({}) don't match", headers.size(),
                            specs.size()));
  }
  std::vector<Column> columns;
  for (size_t i = 0; i < headers.size(); ++i) {
    CV_ASSIGN_OR_RETURN(auto path, RelaxedJSONPathExpression(specs[i]));
    columns.push_back({headers[i], std::move(path)});
  }
  return std::make_unique<CustomColumnsPrinter>(std::move(columns), false);
}

Result<void> CustomColumnsPrinter::PrintOne(const json& obj, std::vector<JSONPath>& parsers, std::ostream& out) {
  // The row is collected here first, so a column that fails leaves no half-written row in the
  // output.
  std::string line;
  for (size_t ix = 0; ix < parsers.size(); ++ix) {
    CV_ASSIGN_OR_RETURN(auto values, parsers[ix].FindResults(obj));
    if (ix > 0) line += '\t';
    std::vector<std::string> strings;
    if (values.empty() || values[0].empty()) strings.emplace_back("<none>");
    for (const auto& arr : values) {
      for (const auto& v : arr) strings.push_back(EscapeTerminal(GoSprint(v.get())));
    }
    for (size_t i = 0; i < strings.size(); ++i) {
      if (i > 0) line += ',';
      line += strings[i];
    }
  }
  line += '\n';
  out << line;
  return {};
}

Result<void> CustomColumnsPrinter::Print(const json& obj, int type, std::ostream& out) {
  std::unique_ptr<TabWriter> own;
  // A TabWriter passed in by the caller is reused and not flushed here, so the rows of several
  // calls can share it. One made here is flushed before returning.
  std::ostream* w = dynamic_cast<TabWriter*>(&out);
  if (w == nullptr) {
    own = NewTabWriter(out);
    w = own.get();
  }
  // last_type_ starts at 0, which no caller passes, so the first call prints headers. Types 1, 1,
  // 3 in turn print them on the first and third call.
  if (!no_headers_ && type != last_type_) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) *w << '\t';
      *w << columns_[i].header;
    }
    *w << '\n';
    last_type_ = type;
  }
  // Paths are parsed once per call and the parsers serve all items of a list, as FindResults
  // resets its state on each run.
  std::vector<JSONPath> parsers;
  for (size_t i = 0; i < columns_.size(); ++i) {
    JSONPath p(fmt::format("column{}", i));
    p.AllowMissingKeys(true);
    CV_RETURN_IF_ERROR(p.Parse(columns_[i].field_spec));
    parsers.push_back(std::move(p));
  }
  if (type == 2) {
    for (const json& item : ExtractList(obj)) CV_RETURN_IF_ERROR(PrintOne(item, parsers, *w));
  } else {
    CV_RETURN_IF_ERROR(PrintOne(obj, parsers, *w));
  }
  if (own) own->Flush();
  return {};
}

Result<void> CustomColumnsPrinter::PrintObj(const json& obj, std::ostream& out) {
  return WithDataStack([&]() -> Result<void> {
    return Print(obj, IsList(obj) ? 2 : 1, out);
  });
}

Result<void> CustomColumnsPrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  // Column paths see the wrapper, so an event's name is at .object.metadata.name. Type 3 gives one
  // row even if the object is itself a list.
  json event = json::object({{"type", std::string(type)}, {"object", obj}});
  return Print(event, 3, out);
}

}  // namespace cv::kubectl
