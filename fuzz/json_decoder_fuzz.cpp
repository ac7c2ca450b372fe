// Go's JSON scanner as its readers use it: json::Decoder over a stream of
// values (whole, and fed in two parts), json::Unmarshal, json::Parse and
// record::JsonDecoder agree on what they accept and on Go's texts; the values
// Next splits are the text less the whitespace between them; a DOM written
// and read again is written the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/decoder.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/record/json.h"

namespace {

struct FuzzForm {};

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool AllSpace(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && AllSpace(s.substr(0, 1))) s.remove_prefix(1);
  while (!s.empty() && AllSpace(s.substr(s.size() - 1))) s.remove_suffix(1);
  return s;
}

// The values of a stream and how it ended ("" for its end).
struct Split {
  std::vector<std::string> values;
  std::string end;
  friend bool operator==(const Split&, const Split&) = default;
};

Split Values(cv::json::Decoder& d, std::string_view text, bool check_gaps) {
  Split out;
  size_t after = 0;
  std::string_view raw;
  while (true) {
    auto next = d.Next(raw);
    if (!next) {
      out.end = next.error().message();
      return out;
    }
    if (!*next) break;
    if (check_gaps) {
      Check(d.Offset() >= after && AllSpace(text.substr(after, d.Offset() - after)), "text between values");
      Check(text.substr(d.Offset(), raw.size()) == raw, "value at its offset");
      after = d.Offset() + raw.size();
    }
    out.values.emplace_back(raw);
  }
  if (check_gaps) Check(AllSpace(text.substr(after)), "text after the values");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  cv::json::Decoder whole(text);
  Split split = Values(whole, text, true);
  for (const auto& v : split.values) {
    auto u = cv::json::Unmarshal(v);
    Check(u || u.error().As<cv::json::SyntaxError>() == nullptr, "a value Next gives is valid");
  }
  // Fed in two parts, the stream splits the same.
  const std::string copy(text);
  std::string_view first(copy.data(), std::min(cut, copy.size()));
  cv::json::Decoder parts(std::string_view{});
  parts.Feed(first);
  Split fed = Values(parts, first, false);
  Check(fed.end.empty() || fed.end == split.end, "a part fails as the whole");
  if (fed.end.empty()) {
    parts.Feed(copy);
    parts.Close();
    Split rest = Values(parts, copy, false);
    fed.values.insert(fed.values.end(), rest.values.begin(), rest.values.end());
    fed.end = rest.end;
  }
  Check(fed == split, "fed in parts");

  auto u = cv::json::Unmarshal(text);
  const auto* syntax = u ? nullptr : u.error().As<cv::json::SyntaxError>();
  // One value: Next gives it, and only it.
  if (!syntax) Check(split.values.size() == 1 && split.values[0] == Trim(text) && split.end.empty(), "one value");

  // The record decoder checks as Unmarshal does, in its words.
  cv::record::RawJson raw;
  auto r = cv::record::FromJson<FuzzForm>(text, raw);
  Check(r.has_value() == (syntax == nullptr), "record decoder accepts as Unmarshal");
  if (r) Check(raw.raw == Trim(text), "record decoder's raw value");
  if (syntax) {
    const std::string& m = r.error().message();
    if (syntax->too_deep) {
      Check(m.starts_with("json: exceeded max depth of 10000 (at offset "), "record decoder's depth text");
    } else {
      Check(m.starts_with("json: " + u.error().message() + " (at offset "), "record decoder's text");
    }
  }

  auto p = cv::json::Parse(text);
  Check(p.has_value() == u.has_value(), "Parse accepts as Unmarshal");
  if (u) {
    const std::string once = cv::json::Marshal(*u);
    Check(cv::json::Marshal(*p) == once, "Parse reads as Unmarshal");
    auto again = cv::json::Unmarshal(once);
    Check(again.has_value(), "what Marshal writes reads");
    const std::string twice = cv::json::Marshal(*again);
    auto third = cv::json::Unmarshal(twice);
    Check(third && cv::json::Marshal(*third) == twice, "written, read and written again the same");
  }
  return 0;
}
