// The go-template parser and executor, and the JSONPath parser and
// evaluator, over a small fixed object. An input starting with 'j' is
// JSONPath, any other a template.
//
// Some templates rightly run long (templates calling themselves through
// two {{template}}s, ranges in ranges, deep nesting): the harness runs only
// templates without calls, few ranges and shallow nesting; deeper nesting
// is only parsed.

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "platform/kubectl/printers/jsonpath.h"
#include "platform/kubectl/printers/template.h"

namespace {

const nlohmann::json& Data() {
  static const nlohmann::json kData = nlohmann::json::parse(
      R"({"kind":"K","metadata":{"name":"a","labels":{"x":"1","y":""}},"n":3,"f":1.5,"t":true,"z":null,)"
      R"("items":[{"name":"b","v":[1,2]},{"name":"c","v":[]}],"s":"héllo"})");
  return kData;
}

size_t Count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string_view::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

bool Runnable(std::string_view s) {
  size_t opens = Count(s, "(") + Count(s, "{") + Count(s, "[");
  return opens <= 2000 && Count(s, "range") <= 4 && Count(s, "template") == 0 && Count(s, "block") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  if (!in.empty() && in[0] == 'j') {
    cv::kubectl::JSONPath p("fuzz");
    if (!p.Parse(in.substr(1))) return 0;
    if (!Runnable(in)) return 0;
    p.AllowMissingKeys(true);
    (void)p.Execute(out, Data());
    return 0;
  }
  auto t = cv::kubectl::GoTemplate::Parse("output", in);
  if (!t || !Runnable(in)) return 0;
  (void)t->Execute(out, Data());
  t->SetMissingKeyError(true);
  (void)t->Execute(out, Data());
  return 0;
}
