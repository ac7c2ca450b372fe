#pragma once
// The JSONPath template dialect of the generic verbs: text with {actions};
// fields (.a.b, ['a.b']), [*], indexes, negative indexes, slices [a:b:c],
// unions [a,b], recursive descent (..), filters [?(@.x=="y")] with
// == != < > <= >=, range/end, quoted literals, and results of one action
// joined by a blank.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

// One result: a node of the data, or a literal of the template.
class JSONPathValue {
 public:
  explicit JSONPathValue(const nlohmann::json* ref) : ref_(ref) {}
  explicit JSONPathValue(std::shared_ptr<const nlohmann::json> own)
      : ref_(own.get()), own_(std::move(own)) {}
  const nlohmann::json& get() const { return *ref_; }
  const nlohmann::json* operator->() const { return ref_; }
  const nlohmann::json& operator*() const { return *ref_; }

 private:
  const nlohmann::json* ref_;
  std::shared_ptr<const nlohmann::json> own_;
};
using JSONPathResults = std::vector<std::vector<JSONPathValue>>;

class JSONPath {
 public:
  explicit JSONPath(std::string name = "");
  ~JSONPath();
  JSONPath(JSONPath&&) noexcept;
  JSONPath& operator=(JSONPath&&) noexcept;

  Result<void> Parse(std::string_view text);
  // With missing keys allowed (the default is not), a missing field gives no
  // result instead of the error "x is not found".
  JSONPath& AllowMissingKeys(bool allow);
  // Prints the results as one indented JSON array.
  void EnableJSONOutput(bool enable);

  // The results of each action, ranges unrolled. Values point into `data`,
  // which must outlive them.
  Result<JSONPathResults> FindResults(const nlohmann::json& data);
  Result<void> Execute(std::ostream& out, const nlohmann::json& data);
  // Drops in place what of an item of a "List" executing the template on the
  // list never reads, with the same output; null where it may read it all.
  std::function<void(nlohmann::json&)> ListItemPruner() const;
  // Maps and arrays as compact JSON, other values as text, joined by a blank.
  Result<void> PrintResults(std::ostream& out, const std::vector<JSONPathValue>& results) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "a.b", ".a.b", "{a.b}" and "{.a.b}" all become "{.a.b}".
Result<std::string> RelaxedJSONPathExpression(std::string_view path);

// -o jsonpath=...: errors of execution read `error executing jsonpath "<t>": ...`.
class JSONPathPrinter final : public ResourcePrinter {
 public:
  // Fails with the parser's error.
  static Result<std::unique_ptr<JSONPathPrinter>> New(std::string_view tmpl);
  void AllowMissingKeys(bool allow) { path_.AllowMissingKeys(allow); }
  void EnableJSONOutput(bool enable) { path_.EnableJSONOutput(enable); }
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;
  std::function<void(nlohmann::json&)> ItemPruner() const override { return path_.ListItemPruner(); }

 private:
  JSONPathPrinter(std::string raw, JSONPath path) : raw_(std::move(raw)), path_(std::move(path)) {}
  std::string raw_;
  JSONPath path_;
};

struct Column {
  std::string header;
  std::string field_spec;  // a complete JSONPath ("{.metadata.name}")
};

// -o custom-columns=NAME:.metadata.name,...: one row per object (list items
// one by one), values joined by ",", "<none>" when nothing is found.
class CustomColumnsPrinter final : public ResourcePrinter {
 public:
  // "HEADER:path,HEADER:path"
  static Result<std::unique_ptr<CustomColumnsPrinter>> FromSpec(std::string_view spec, bool no_headers);
  // Two lines of blank-separated headers and paths (custom-columns-file).
  static Result<std::unique_ptr<CustomColumnsPrinter>> FromTemplate(std::string_view text);
  CustomColumnsPrinter(std::vector<Column> columns, bool no_headers);
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;
  const std::vector<Column>& columns() const { return columns_; }

 private:
  Result<void> Print(const nlohmann::json& obj, int type, std::ostream& out);
  Result<void> PrintOne(const nlohmann::json& obj, std::vector<JSONPath>& parsers, std::ostream& out);
  std::vector<Column> columns_;
  bool no_headers_;
  int last_type_ = 0;  // 1 object, 2 list, 3 event: headers again when it changes
};

}  // namespace cv::kubectl
