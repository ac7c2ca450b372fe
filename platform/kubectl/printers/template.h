#pragma once
// Go text/template over the JSON DOM, as -o go-template=... uses it: actions
// {{.a.b}}, variables, pipelines, if/else if/else, range (with else, break,
// continue), with, define/template/block, comments, {{- -}} trimming, and the
// functions and, or, not, eq, ne, lt, le, gt, ge, len, index, slice, print,
// printf, println, html, js, urlquery, call (refused), exists, base64decode.
// Values print in Go's forms: map[k:v], [a b], <nil>, <no value>.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

class GoTemplate {
 public:
  GoTemplate();
  ~GoTemplate();
  GoTemplate(GoTemplate&&) noexcept;
  GoTemplate& operator=(GoTemplate&&) noexcept;

  // Parse errors read "template: <name>:<line>: <what>".
  static Result<GoTemplate> Parse(std::string_view name, std::string_view text);
  // missingkey=error when true; else a missing key gives "<no value>".
  void SetMissingKeyError(bool error);
  // Errors read "template: <name>:<line>:<col>: executing \"<name>\" at <...>: ...".
  Result<void> Execute(std::ostream& out, const nlohmann::json& data) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// -o go-template=...: on an execution error, prints the debugging text to
// `out` and fails with `error executing template "<t>": <err>`.
class GoTemplatePrinter final : public ResourcePrinter {
 public:
  static Result<std::unique_ptr<GoTemplatePrinter>> New(std::string_view tmpl);
  void AllowMissingKeys(bool allow) { tmpl_.SetMissingKeyError(!allow); }
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;

 private:
  GoTemplatePrinter(std::string raw, GoTemplate t) : raw_(std::move(raw)), tmpl_(std::move(t)) {}
  std::string raw_;
  GoTemplate tmpl_;
};

// Go's fmt forms of DOM values: %v ("map[a:1 b:[x y]]", "<nil>", floats as
// %g, exponent from 1e+06) and %#v ("map[string]interface {}{\"a\":1}").
std::string GoSprint(const nlohmann::json& v);
std::string GoSprintSharp(const nlohmann::json& v);
// Go's %v of a float64 ("3", "1.5", "1e+06", "1e-05").
std::string GoFormatFloat(double v);
using ::cv::GoQuote;

}  // namespace cv::kubectl
