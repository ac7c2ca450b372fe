#pragma once
// Printers of API objects (the JSON DOM) in the output formats of the generic
// verbs: json, yaml, name, go-template, jsonpath, custom-columns and the
// human-readable table (table.h), chosen from -o/--output and --template.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace cv::kubectl {

// A list printed item by item as it is read: the same text as PrintOwned of
// the "List" of all the items (NewList(items, "")), never held whole. The
// list's head is written with the first item or by End.
class ListStream {
 public:
  virtual ~ListStream() = default;
  // The item is the caller's to give up.
  virtual Result<void> Item(nlohmann::json& item) = 0;
  virtual Result<void> End() = 0;
};

class ResourcePrinter {
 public:
  virtual ~ResourcePrinter() = default;
  // `obj` is one object, a list (an object with an "items" array) or a
  // meta.k8s.io Table.
  virtual Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) = 0;
  // PrintObj of an object the caller gives up: a printer may change it (drop
  // fields, move items out) where PrintObj would copy it.
  virtual Result<void> PrintOwned(nlohmann::json& obj, std::ostream& out) { return PrintObj(obj, out); }
  // What of the items of a list the printer never reads, as a function that
  // drops it in place; null where it may read all of an item.
  virtual std::function<void(nlohmann::json&)> ItemPruner() const { return nullptr; }
  // A stream of a list's items to `out`, or nullptr where the format needs
  // the whole list at once. The printer outlives the stream.
  virtual std::unique_ptr<ListStream> StreamList(std::ostream& out) {
    (void)out;
    return nullptr;
  }
  // One event of a watch stream (--output-watch-events): type ADDED, MODIFIED,
  // DELETED, ERROR or BOOKMARK and the event's object. By default the object
  // is printed as by PrintObj.
  virtual Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                                  std::ostream& out);
};
using PrinterPtr = std::unique_ptr<ResourcePrinter>;

// 4-space indented JSON; events as one compact line {"type":..,"object":..}.
class JSONPrinter final : public ResourcePrinter {
 public:
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  std::unique_ptr<ListStream> StreamList(std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;
};

// Block-style YAML; every print after the first starts with "---".
class YAMLPrinter final : public ResourcePrinter {
 public:
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  std::unique_ptr<ListStream> StreamList(std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;

 private:
  int count_ = 0;
};

// "kind.group/name" per object (items of lists one by one), then " operation"
// unless short_output.
class NamePrinter final : public ResourcePrinter {
 public:
  explicit NamePrinter(std::string operation = "", bool short_output = false)
      : operation_(std::move(operation)), short_output_(short_output) {}
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  std::unique_ptr<ListStream> StreamList(std::ostream& out) override;

 private:
  // One item of a list of `api_version` and `kind` (without "List").
  Result<void> PrintItem(const nlohmann::json& item, std::string_view api_version, std::string_view kind,
                         std::ostream& out);
  Result<void> PrintName(const nlohmann::json& obj, std::string_view api_version, std::string_view kind,
                         std::ostream& out) const;

  std::string operation_;
  bool short_output_;
};

// Drops metadata.managedFields (of the object and of list items) before printing.
class OmitManagedFieldsPrinter final : public ResourcePrinter {
 public:
  explicit OmitManagedFieldsPrinter(PrinterPtr delegate) : delegate_(std::move(delegate)) {}
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintOwned(nlohmann::json& obj, std::ostream& out) override;
  std::unique_ptr<ListStream> StreamList(std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;

 private:
  PrinterPtr delegate_;
};

// Sorts list items (or table rows, by their objects) by a JSONPath before
// printing: numbers, quantities, other strings byte by byte; missing values first.
class SortingPrinter final : public ResourcePrinter {
 public:
  SortingPrinter(PrinterPtr delegate, std::string sort_field)
      : delegate_(std::move(delegate)), field_(std::move(sort_field)) {}
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override {
    return delegate_->PrintEvent(type, obj, out);
  }

 private:
  PrinterPtr delegate_;
  std::string field_;
};

// Sorts `objs` by the values that `field` (relaxed JSONPath) finds in them.
Result<void> SortObjects(std::vector<nlohmann::json>& objs, std::string_view field);
// The order SortObjects puts `objs` in, as their indexes.
Result<std::vector<size_t>> SortOrderOf(const std::vector<const nlohmann::json*>& objs, std::string_view field);

// What an action verb writes of one object it has acted on (a "created" or
// "deleted" line, a name, an object of -o json): handed on at once, whatever
// the stream is (a pipe or a file buffers whole blocks), so that it is out
// before the verb acts on the next object, and a signal or a time limit that
// ends the command loses none of it. NewPrinter's printers write through one.
class ReportingPrinter final : public ResourcePrinter {
 public:
  explicit ReportingPrinter(PrinterPtr delegate) : delegate_(std::move(delegate)) {}
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintOwned(nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj, std::ostream& out) override;

 private:
  PrinterPtr delegate_;
};
// Writes `text`, an action verb's own line about an object, as a
// ReportingPrinter writes: at once.
void WriteReport(std::ostream& out, std::string_view text);

// The printing flags of the verbs.
struct PrintFlags {
  std::string output_format;           // -o/--output
  std::string template_argument;       // --template
  bool allow_missing_template_keys = true;
  bool show_managed_fields = false;
  // get's table and custom columns
  bool no_headers = false;
  bool show_labels = false;
  bool show_kind = false;
  std::vector<std::string> column_labels;  // -L/--label-columns
  bool with_namespace = false;             // -A
  bool with_kind = false;                  // several types in one get
  std::string kind;                        // kind and group named in NAME cells
  std::string group;
  std::string sort_by;                     // --sort-by
  // name printer: "kind.group/name operation" when no format is given
  std::string operation;
  const Clock* clock = nullptr;            // ages; the system clock when null
};

// The printer of the common flags (json, yaml, name, templates, jsonpath),
// as create, apply and delete use it: a ReportingPrinter.
Result<PrinterPtr> NewPrinter(const PrintFlags& flags);
// get's printer: also the table (none or "wide") and custom columns; wrapped
// in a SortingPrinter with --sort-by.
Result<PrinterPtr> NewGetPrinter(const PrintFlags& flags);

// Whether `flags` select the human-readable table of get.
bool IsHumanReadable(const PrintFlags& flags);

// The formats each factory accepts, sorted as the error message lists them.
std::vector<std::string> AllowedFormats();
std::vector<std::string> GetAllowedFormats();
// get's formats in the order of its help (as completion offers them).
std::vector<std::string> GetOutputFormats();

// The error of an output format no printer serves: `unable to match a printer
// suitable for the output format "x", allowed formats are: a,b,c`.
extern const ErrorId kErrNoCompatiblePrinter;
bool IsNoCompatiblePrinterError(const Error& e);

}  // namespace cv::kubectl
