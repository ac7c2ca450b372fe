/*
 * Picks and builds the printer for an output format, and implements the JSON, YAML and name
 * printers with the wrappers around them. The two factories try one helper per family of formats:
 * nullopt means the format belongs to another family, while a failed Result means it matched but
 * could not be built, which ends the search. Wrappers own the printer they decorate and forward to
 * it after changing the object or before flushing. Lists can also be printed piece by piece
 * through a ListStream, which takes Item calls and then one End. The YAML printer shares its
 * document count with its streams so that separators stay right.
 */
#include "platform/kubectl/printers/printers.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "platform/base/file.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"
#include "platform/kubectl/printers/jsonpath.h"
#include "platform/kubectl/printers/table.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/yaml/yaml.h"

namespace cv::kubectl {

using nlohmann::json;

// The tag that NoCompatible attaches and IsNoCompatiblePrinterError looks for, so callers need not
// match on the message.
const ErrorId kErrNoCompatiblePrinter{"no compatible printer"};

namespace {

constexpr std::string_view kMissingKind =
    "missing apiVersion or kind; try GetObjectKind().SetGroupVersionKind() if you know the type";

// True when both are empty; an object with just one of them passes this check.
bool MissingKind(const json& obj) { return GetKind(obj).empty() && GetAPIVersion(obj).empty(); }


// Takes the list by value because it sorts it, so the message does not depend on the caller's
// order.
Error NoCompatible(std::string_view format, std::vector<std::string> allowed) {
  std::sort(allowed.begin(), allowed.end());
  std::string list;
  for (const auto& a : allowed) {
    if (!list.empty()) list += ',';
    list += a;
  }
  return Error(fmt::format("unable to match a printer suitable for the output format {}, allowed formats are: {}",
                           GoQuote(format), list),
               &kErrNoCompatiblePrinter);
}

// Template and custom-columns files are read up to this bound.
constexpr size_t kMaxTemplateFileBytes = size_t{16} << 20;

// Reads a template file; errors read as Go's os.ReadFile ones, a file past
// the bound "read <path>: file too large". Where `unreadable_is_empty`, a
// file that opens but cannot be read (a directory) reads as empty, as
// kubectl's custom-columns reader takes it.
Result<std::string> ReadTemplateFile(const std::string& path, std::string_view what, bool unreadable_is_empty = false) {
  file::ReadFailure failure;
  auto data = file::ReadAnyFile(path, kMaxTemplateFileBytes, &failure);
  if (data) return data;
  // A file that cannot be opened is still an error, and so is one past the size limit, which also
  // fails in the read step and is told apart by EFBIG.
  if (unreadable_is_empty && failure.op == "read" && failure.err != EFBIG) return std::string();
  return Fail(fmt::format("error reading {} {}, {}\n", what, path, data.error().message()));
}

// These lists serve both to recognise formats and to name them in error messages.
const std::vector<std::string> kJSONYAMLFormats = {"json", "yaml"};
const std::vector<std::string> kNameFormats = {"name"};
const std::vector<std::string> kGoTemplateFormats = {"go-template", "go-template-file", "template",
                                                     "templatefile"};
const std::vector<std::string> kJSONPathFormats = {"jsonpath", "jsonpath-as-json", "jsonpath-file"};
const std::vector<std::string> kCustomColumnsFormats = {"custom-columns", "custom-columns-file"};
// Used for listing only; NewGetPrinter compares with "wide" itself.
const std::vector<std::string> kHumanFormats = {"wide"};

// Splits "format=value" for one of `formats`.
bool SplitFormat(const std::vector<std::string>& formats, std::string& format, std::string& value,
                 const std::string& template_argument) {
  // "jsonpath={.a}" is split into format "jsonpath" and value "{.a}". When a template argument is
  // given, it is the value and the format is not split at all.
  if (template_argument.empty()) {
    for (const auto& f : formats) {
      // The '=' must follow the name directly, so "jsonpath-file=x" does not match "jsonpath",
      // where the next character is '-'. The size test keeps that index within the string.
      if (format.size() > f.size() && format.compare(0, f.size(), f) == 0 && format[f.size()] == '=') {
        value = format.substr(f.size() + 1);
        format = f;
        break;
      }
    }
  } else {
    value = template_argument;
  }
  // A bare "jsonpath" also returns true, with an empty value, and the callers turn that into their
  // own error.
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// nullopt: not a template format.
std::optional<Result<PrinterPtr>> TemplatePrinter(const PrintFlags& flags, const std::string& output) {
  if (flags.template_argument.empty() && output.empty()) return std::nullopt;
  {
    // Each attempt gets its own copy, since SplitFormat rewrites the format when it finds a match.
    std::string format = output, value;
    if (SplitFormat(kGoTemplateFormats, format, value, flags.template_argument)) {
      // The format is known to be ours at this point, so this is a failure and not nullopt, which
      // would send the caller on to the next family.
      if (value.empty()) return Fail("template format specified but no template given");
      if (format == "templatefile" || format == "go-template-file") {
        auto data = ReadTemplateFile(value, "--template");
        if (!data) return Fail(data.error());
        // From here on value is the file's content, and a parse error quotes the content, not the
        // path.
        value = *data;
      }
      auto p = GoTemplatePrinter::New(value);
      if (!p) return Fail(fmt::format("error parsing template {}, {}\n", value, p.error().message()));
      (*p)->AllowMissingKeys(flags.allow_missing_template_keys);
      return PrinterPtr(std::move(*p));
    }
  }
  {
    // The same steps for JSONPath, starting again from the unsplit output.
    std::string format = output, value;
    if (SplitFormat(kJSONPathFormats, format, value, flags.template_argument)) {
      if (value.empty()) return Fail("template format specified but no template given");
      if (format == "jsonpath-file") {
        auto data = ReadTemplateFile(value, "--template");
        if (!data) return Fail(data.error());
        value = *data;
      }
      auto p = JSONPathPrinter::New(value);
      if (!p) return Fail(fmt::format("error parsing jsonpath {}, {}\n", value, p.error().message()));
      (*p)->AllowMissingKeys(flags.allow_missing_template_keys);
      // This variant differs from plain jsonpath in this one switch.
      if (format == "jsonpath-as-json") (*p)->EnableJSONOutput(true);
      return PrinterPtr(std::move(*p));
    }
  }
  return std::nullopt;
}

// The format is matched without regard to case, unlike the template formats, which must match
// exactly.
std::optional<PrinterPtr> JSONYAMLPrinter(const PrintFlags& flags, const std::string& output) {
  std::string f = AsciiLower(output);
  PrinterPtr p;
  if (f == "json") {
    p = std::make_unique<JSONPrinter>();
  } else if (f == "yaml") {
    p = std::make_unique<YAMLPrinter>();
  } else {
    return std::nullopt;
  }
  // Managed fields are dropped by default; showing them means leaving the wrapper off.
  if (!flags.show_managed_fields) p = std::make_unique<OmitManagedFieldsPrinter>(std::move(p));
  return p;
}

std::optional<PrinterPtr> NameFormatPrinter(const PrintFlags& flags, const std::string& output) {
  std::string f = AsciiLower(output);
  if (f == "name") return std::make_unique<NamePrinter>(flags.operation, true);
  // An empty format is accepted too, so NewPrinter called without a format prints names. The flag
  // is the one difference from "name".
  if (f.empty()) return std::make_unique<NamePrinter>(flags.operation, false);
  return std::nullopt;
}

std::optional<Result<PrinterPtr>> CustomColumns(const PrintFlags& flags, const std::string& output) {
  if (output.empty()) return std::nullopt;
  std::string format = output, value;
  if (!SplitFormat(kCustomColumnsFormats, format, value, flags.template_argument)) return std::nullopt;
  if (value.empty()) return Fail("custom-columns format specified but no custom columns given");
  if (format == "custom-columns-file") {
    // The last argument makes an unreadable file count as empty here, which the template formats
    // do not ask for.
    CV_ASSIGN_OR_RETURN(std::string text, ReadTemplateFile(value, "template", true));
    auto p = CustomColumnsPrinter::FromTemplate(text);
    if (!p) return Fail(p.error());
    return PrinterPtr(std::move(*p));
  }
  // no_headers applies to the inline form; the file form above is built from its text alone.
  auto p = CustomColumnsPrinter::FromSpec(value, flags.no_headers);
  if (!p) return Fail(p.error());
  return PrinterPtr(std::move(*p));
}

// A template given without a format means go-template.
std::string OutputFormat(const PrintFlags& flags) {
  if (!flags.template_argument.empty() && flags.output_format.empty()) return "go-template";
  return flags.output_format;
}

}  // namespace

bool IsNoCompatiblePrinterError(const Error& e) { return e.Is(kErrNoCompatiblePrinter); }

Result<void> ResourcePrinter::PrintEvent(std::string_view, const json& obj, std::ostream& out) {
  return PrintObj(obj, out);
}

// ---- json / yaml / name ----------------------------------------------------

Result<void> JSONPrinter::PrintObj(const json& obj, std::ostream& out) {
  // Checked before anything is written, so a refused object leaves no partial JSON behind.
  if (MissingKind(obj)) return Fail(std::string(kMissingKind));
  cv::json::WriteIndent(out, obj, "    ");
  out << '\n';
  return {};
}

namespace {

// Writes a List around items that arrive one at a time. The opening is put off until the first
// Item or End, so an empty list still comes out complete.
class JSONListStream final : public ListStream {
 public:
  explicit JSONListStream(std::ostream& out) : out_(out), w_("    ") {}
  Result<void> Item(json& item) override {
    Start();
    w_.Value(item);
    return {};
  }
  Result<void> End() override {
    Start();
    w_.EndArray();
    w_.Key("kind");
    w_.String("List");
    w_.Key("metadata");
    w_.BeginObject();
    w_.Key("resourceVersion");
    w_.String("");
    w_.EndObject();
    w_.EndObject();
    // The newline below goes straight to out_, so the writer must first hand over the text it
    // still holds.
    w_.Flush();
    out_ << '\n';
    return {};
  }

 private:
  void Start() {
    // std::exchange returns the old value: false on the first call, which goes on to write the
    // opening, and true afterwards.
    if (std::exchange(started_, true)) return;
    w_.SpillTo(&out_);
    w_.BeginObject();
    w_.Key("apiVersion");
    w_.String("v1");
    w_.Key("items");
    w_.BeginArray();
  }
  std::ostream& out_;
  cv::json::Writer w_;
  bool started_ = false;
};

// Each item is emitted as the one entry of an "items" sequence, which is
// how it reads inside the whole list.
class YAMLListStream final : public ListStream {
 public:
  // count belongs to the printer and is held by reference, so the printer must outlive the stream.
  YAMLListStream(std::ostream& out, int& count) : out_(out), count_(count) {}
  Result<void> Item(json& item) override {
    Start(false);
    json wrap = json::object();
    json& seq = wrap["items"] = json::array();
    // Moves the value out, so the caller must not rely on the item's content afterwards.
    seq.push_back(std::move(item));
    std::string text = cv::yaml::Marshal(wrap);
    constexpr std::string_view kKey = "items:\n";
    std::string_view entry(text);
    // Marshalling {"items": [x]} gives "items:" on one line and then the entry. Cutting that line
    // leaves just the "- " entry, which continues the sequence opened by Start.
    if (entry.starts_with(kKey)) entry.remove_prefix(kKey.size());
    out_.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    return {};
  }
  Result<void> End() override {
    // Does nothing if an item has been written; otherwise it writes the header with "items: []".
    Start(true);
    out_ << "kind: List\nmetadata:\n  resourceVersion: \"\"\n";
    return {};
  }

 private:
  // `empty` matters on the first call only, as that is the one that writes the header.
  void Start(bool empty) {
    if (std::exchange(started_, true)) return;
    if (++count_ > 1) out_ << "---\n";
    out_ << (empty ? "apiVersion: v1\nitems: []\n" : "apiVersion: v1\nitems:\n");
  }
  std::ostream& out_;
  int& count_;
  bool started_ = false;
};

// Names are independent lines, so items are printed as they come and End has nothing to close.
class NameListStream final : public ListStream {
 public:
  using PrintFn = std::function<Result<void>(const json&)>;
  explicit NameListStream(PrintFn print) : print_(std::move(print)) {}
  Result<void> Item(json& item) override { return print_(item); }
  Result<void> End() override { return {}; }

 private:
  PrintFn print_;
};

// Strips the item in place before passing it on; the stream is handed a mutable item, so no copy
// is needed.
class OmitManagedFieldsStream final : public ListStream {
 public:
  explicit OmitManagedFieldsStream(std::unique_ptr<ListStream> delegate) : delegate_(std::move(delegate)) {}
  Result<void> Item(json& item) override {
    RemoveManagedFields(item);
    return delegate_->Item(item);
  }
  Result<void> End() override { return delegate_->End(); }

 private:
  std::unique_ptr<ListStream> delegate_;
};

}  // namespace

std::unique_ptr<ListStream> JSONPrinter::StreamList(std::ostream& out) {
  return std::make_unique<JSONListStream>(out);
}

std::unique_ptr<ListStream> YAMLPrinter::StreamList(std::ostream& out) {
  // Sharing count_ makes a list and the objects printed before or after it count as documents of
  // one output.
  return std::make_unique<YAMLListStream>(out, count_);
}

// One compact line per event, as in {"type":"ADDED","object":{}}. The type goes through
// AppendQuoted because it must be escaped as a JSON string.
Result<void> JSONPrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  std::string text = "{\"type\":";
  cv::json::AppendQuoted(text, type);
  text += ",\"object\":";
  text += cv::json::Marshal(obj);
  text += "}\n";
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return {};
}

Result<void> YAMLPrinter::PrintObj(const json& obj, std::ostream& out) {
  // The first object takes the count from 0 to 1 and gets no separator; the second makes it 2 and
  // does.
  if (++count_ > 1) out << "---\n";
  if (MissingKind(obj)) return Fail(std::string(kMissingKind));
  out << cv::yaml::Marshal(obj);
  return {};
}

// Type and object are wrapped in one document, which counts towards the separators like a plain
// object.
Result<void> YAMLPrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  if (++count_ > 1) out << "---\n";
  json event = json::object();
  event["type"] = std::string(type);
  event["object"] = obj;
  out << cv::yaml::Marshal(event);
  return {};
}

Result<void> NamePrinter::PrintObj(const json& obj, std::ostream& out) {
  if (!IsList(obj)) return PrintName(obj, GetAPIVersion(obj), GetKind(obj), out);
  // Items without apiVersion and kind are named after the list's, as
  // ExtractList gives them; the list is walked in place.
  std::string_view api_version = GetAPIVersion(obj);
  std::string_view kind = GetKind(obj);
  // "DeploymentList" gives its items the kind "Deployment"; a plain "List" leaves the kind empty.
  // The views point into obj, which stays alive throughout.
  if (kind.ends_with("List")) kind.remove_suffix(4);
  for (const json& item : obj["items"]) CV_RETURN_IF_ERROR(PrintItem(item, api_version, kind, out));
  return {};
}

// An item is one object: one that is a list itself (an object with an
// "items" array) is refused, as kubectl refuses the list it decodes it as.
Result<void> NamePrinter::PrintItem(const json& item, std::string_view api_version, std::string_view kind,
                                    std::ostream& out) {
  if (IsList(item)) return Fail("list types are not supported by name printing: *unstructured.Unstructured");
  // An item with either an apiVersion or a kind keeps its own pair; the two sources are never
  // mixed.
  if (!item.is_object() || !MissingKind(item)) return PrintName(item, GetAPIVersion(item), GetKind(item), out);
  return PrintName(item, api_version, kind, out);
}

// The callback captures this printer and the output stream, so both must outlive the returned
// stream.
std::unique_ptr<ListStream> NamePrinter::StreamList(std::ostream& out) {
  // The list is a "List" of version v1: items without a kind get none.
  return std::make_unique<NameListStream>([this, &out](const json& item) { return PrintItem(item, "v1", "", out); });
}

// Kind "Deployment" in "apps/v1" with name "web" and operation "created" gives
// "deployment.apps/web created". The version "v1" has no group, so a Pod comes out as "pod/web".
Result<void> NamePrinter::PrintName(const json& obj, std::string_view api_version, std::string_view kind,
                                    std::ostream& out) const {
  if (kind.empty() && api_version.empty()) return Fail(std::string(kMissingKind));
  std::string name(GetName(obj));
  if (name.empty()) name = "<unknown>";
  // Reached when there is an apiVersion but no kind; the name is worked out first so that the
  // message can include it.
  if (kind.empty()) return Fail(fmt::format("missing kind for resource with name {}", name));
  std::string line = AsciiLower(kind);
  if (std::string group = ParseGroupVersion(api_version).group; !group.empty()) line += "." + group;
  line += "/" + name;
  if (!short_output_ && !operation_.empty()) line += " " + operation_;
  line += '\n';
  out << line;
  return {};
}

// ---- managed fields --------------------------------------------------------

namespace {

bool HasManagedFields(const json& obj) {
  const json* m = NestedField(obj, {"metadata", "managedFields"});
  return m != nullptr;
}

}  // namespace

Result<void> OmitManagedFieldsPrinter::PrintObj(const json& obj, std::ostream& out) {
  if (IsList(obj)) {
    const json& items = obj["items"];
    // The object is const, so stripping needs a copy. Looking first saves copying a whole list in
    // which no item has the fields.
    bool any = std::any_of(items.begin(), items.end(), HasManagedFields);
    if (!any) return delegate_->PrintObj(obj, out);
    json copy = obj;
    // Strips the items; the list's own metadata is passed on as it is.
    for (json& item : copy["items"]) RemoveManagedFields(item);
    return delegate_->PrintObj(copy, out);
  }
  if (!HasManagedFields(obj)) return delegate_->PrintObj(obj, out);
  json copy = obj;
  RemoveManagedFields(copy);
  return delegate_->PrintObj(copy, out);
}

// The caller hands over a mutable object, so the fields are removed in place and the copy made by
// PrintObj is avoided.
Result<void> OmitManagedFieldsPrinter::PrintOwned(json& obj, std::ostream& out) {
  if (IsList(obj)) {
    for (json& item : obj["items"]) RemoveManagedFields(item);
  } else {
    RemoveManagedFields(obj);
  }
  return delegate_->PrintOwned(obj, out);
}

std::unique_ptr<ListStream> OmitManagedFieldsPrinter::StreamList(std::ostream& out) {
  auto stream = delegate_->StreamList(out);
  // A null stream from the delegate is passed up as it is and not wrapped, since the wrapper calls
  // its delegate without checking.
  if (!stream) return nullptr;
  return std::make_unique<OmitManagedFieldsStream>(std::move(stream));
}

// Events are forwarded unchanged, so their objects keep any managed fields.
Result<void> OmitManagedFieldsPrinter::PrintEvent(std::string_view type, const json& obj,
                                                  std::ostream& out) {
  return delegate_->PrintEvent(type, obj, out);
}

// ---- reports of action verbs -----------------------------------------------

void WriteReport(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed at once so that the report does not wait in the buffer while the command goes on.
  out.flush();
}

namespace {

// The printer's result, after what it wrote is handed on, failed or not.
Result<void> Reported(Result<void> printed, std::ostream& out) {
  out.flush();
  return printed;
}

}  // namespace

// Flushes after every object, so each result can be seen before the next one is worked on.
Result<void> ReportingPrinter::PrintObj(const json& obj, std::ostream& out) {
  return Reported(delegate_->PrintObj(obj, out), out);
}

Result<void> ReportingPrinter::PrintOwned(json& obj, std::ostream& out) {
  return Reported(delegate_->PrintOwned(obj, out), out);
}

Result<void> ReportingPrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  return Reported(delegate_->PrintEvent(type, obj, out), out);
}

// ---- factories ---------------------------------------------------------------

Result<PrinterPtr> NewPrinter(const PrintFlags& flags) {
  // A template argument without a format has become "go-template" by now. That matters because the
  // name printer, tried before the templates, would otherwise take the empty format.
  std::string output = OutputFormat(flags);
  PrinterPtr printer;
  if (auto p = JSONYAMLPrinter(flags, output)) {
    printer = std::move(*p);
  } else if (auto n = NameFormatPrinter(flags, output)) {
    printer = std::move(*n);
  } else if (auto t = TemplatePrinter(flags, output)) {
    // The optional says that the format matched, the inner Result whether the printer could be
    // built.
    if (!*t) return Fail(t->error());
    printer = std::move(**t);
  } else {
    return Fail(NoCompatible(output, AllowedFormats()));
  }
  // Reporting wraps whatever was chosen here; NewGetPrinter returns its printer without this
  // wrapper.
  return PrinterPtr(std::make_unique<ReportingPrinter>(std::move(printer)));
}

// Matches the table case of NewGetPrinter: no format and no template argument, or exactly "wide".
bool IsHumanReadable(const PrintFlags& flags) {
  return (flags.output_format.empty() && flags.template_argument.empty()) ||
         flags.output_format == "wide";
}

Result<PrinterPtr> NewGetPrinter(const PrintFlags& flags) {
  std::string output = flags.output_format;
  if (!flags.template_argument.empty() && output.empty()) output = "go-template";
  PrinterPtr printer;
  // Templates come first here, ahead of JSON and YAML; an empty format falls through both and
  // reaches the table.
  if (auto p = TemplatePrinter(flags, output)) {
    if (!*p) return Fail(p->error());
    printer = std::move(**p);
  } else if (auto j = JSONYAMLPrinter(flags, output)) {
    printer = std::move(*j);
  } else if (output.empty() || output == "wide") {
    PrintOptions o;
    o.no_headers = flags.no_headers;
    o.wide = output == "wide";
    o.with_namespace = flags.with_namespace;
    // Either flag is enough to show the kind.
    o.with_kind = flags.show_kind || flags.with_kind;
    o.kind = flags.kind;
    o.group = flags.group;
    o.show_labels = flags.show_labels;
    o.column_labels = flags.column_labels;
    o.clock = flags.clock;
    printer = std::make_unique<TablePrinter>(std::move(o));
  } else if (auto c = CustomColumns(flags, output)) {
    // The format matched but its columns did not parse or its file could not be read, so the
    // search stops with that error.
    if (!*c) return Fail(c->error());
    printer = std::move(**c);
  } else if (AsciiLower(output) == "name") {
    printer = std::make_unique<NamePrinter>(flags.operation, true);
  } else {
    // This list is longer than NewPrinter's, as custom columns and wide are accepted here.
    return Fail(NoCompatible(output, GetAllowedFormats()));
  }
  // Sorting goes outermost, so it works with whichever printer was picked above.
  if (!flags.sort_by.empty()) {
    printer = std::make_unique<SortingPrinter>(std::move(printer), flags.sort_by);
  }
  return printer;
}

std::vector<std::string> AllowedFormats() {
  std::vector<std::string> out;
  for (const auto* l : {&kJSONYAMLFormats, &kNameFormats, &kGoTemplateFormats, &kJSONPathFormats}) {
    out.insert(out.end(), l->begin(), l->end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Grouped by family and left unsorted; GetAllowedFormats returns the same names in alphabetical
// order.
std::vector<std::string> GetOutputFormats() {
  std::vector<std::string> out;
  for (const auto* l : {&kJSONYAMLFormats, &kNameFormats, &kGoTemplateFormats, &kJSONPathFormats,
                        &kCustomColumnsFormats, &kHumanFormats}) {
    out.insert(out.end(), l->begin(), l->end());
  }
  return out;
}

std::vector<std::string> GetAllowedFormats() {
  std::vector<std::string> out = GetOutputFormats();
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace cv::kubectl
