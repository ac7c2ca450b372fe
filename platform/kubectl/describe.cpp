/*
 * Finds cluster objects and writes each one as aligned, human-readable text. Complete settles the
 * namespace and must come before Run, which queries for the objects and passes each to Describe.
 * Describe fetches the object again, gathers its events and has DescribeObject write tab-separated
 * text that is escaped and then aligned; core namespaces take a separate path. When a lookup by
 * two arguments ends in "not found", Run falls back to DescribeMatching, which treats the second
 * argument as a name prefix.
 */
#include "platform/kubectl/describe.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "platform/base/gosort.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/cli/templates.h"
#include "platform/kubectl/completion.h"
#include "platform/kubectl/describe_internal.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/flags.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/printers/table.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/printers/terminal.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/status.h"
#include "platform/meta/time.h"
#include "platform/rest/client.h"

namespace cv::kubectl {

namespace {

// The longest "key: value" annotation, in bytes, that stays on one line. In the block form each
// line is cut to two bytes less, before "..." is added.
constexpr size_t kMaxAnnotationLen = 140;
// Left out of the annotations shown.
constexpr std::string_view kLastApplied = "kubectl.kubernetes.io/last-applied-configuration";

// One camel-case run: its runes and their class.
struct CamelRun {
  LetterClass cls;
  std::vector<int32_t> runes;
};

// Splits camel case: "creationTimestamp" -> creation, Timestamp; "APIVersion"
// -> API, Version; runs of '-' and of caseless letters are parts of their own.
// Nullopt when `s` holds anything but letters and '-'.
std::optional<std::vector<CamelRun>> CamelSplit(std::string_view s) {
  std::vector<CamelRun> runs;
  // Groups neighbouring runes of one class, so "APIVersion" first becomes APIV and ersion; the
  // second loop then moves the V to give API and Version.
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    i += static_cast<size_t>(n);
    // A negative rune is kept away from LetterClassOf and gets no class, so the next line refuses
    // the whole field.
    LetterClass cls = r < 0 ? LetterClass::kNone : LetterClassOf(r);
    if (cls == LetterClass::kNone && r != '-') return std::nullopt;
    // A '-' takes the class kOther here, so it joins a neighbouring run of that class instead of
    // starting a new one.
    if (cls == LetterClass::kNone) cls = LetterClass::kOther;
    if (runs.empty() || runs.back().cls != cls) runs.push_back({cls, {}});
    runs.back().runes.push_back(r);
  }
  // An upper run followed by a lower run gives its last letter to the lower one.
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].cls == LetterClass::kUpper && runs[i + 1].cls == LetterClass::kLower) {
      runs[i + 1].runes.insert(runs[i + 1].runes.begin(), runs[i].runes.back());
      runs[i].runes.pop_back();
    }
  }
  // A single capital leaves an empty run behind: creation, T, imestamp becomes creation, an empty
  // run, Timestamp. It has to go, because SmartLabelFor reads the first rune of each part.
  std::erase_if(runs, [](const CamelRun& r) { return r.runes.empty(); });
  return runs;
}

// Two spaces a level. `level` must not be negative, since the cast would turn it into a huge
// length.
std::string Prefix(int level) { return std::string(static_cast<size_t>(level) * 2, ' '); }

// The first four are already written at the top by DescribeObject; the managed fields are not
// shown at all. Paths start with a dot because the root prefix is the empty string.
bool Skipped(const std::string& path) {
  return path == ".metadata.name" || path == ".metadata.namespace" || path == ".metadata.labels" ||
         path == ".metadata.annotations" || path == ".metadata.managedFields";
}

// `prefix` is the path of `content` while a hidden field may still lie below
// it ("" or ".metadata"), else null, so that deep paths are never built.
void PrintContent(std::ostream& w, int level, const nlohmann::json& content, const std::string* prefix) {
  // nlohmann::json keeps object keys sorted, so fields come out in byte order whatever order the
  // server sent: apiVersion, kind, metadata, spec.
  for (const auto& [field, value] : content.items()) {
    std::string path;
    if (prefix != nullptr) {
      path = *prefix + "." + field;
      if (Skipped(path)) continue;
    }
    // Only the top-level "metadata" passes a path down. Below "spec" the pointer is null, so the
    // labels inside a pod template are printed although .metadata.labels is skipped.
    const std::string* below = path == ".metadata" ? &path : nullptr;
    if (value.is_object()) {
      w << Prefix(level) << SmartLabelFor(field) << ":\n";
      // Nesting depth comes from the object, not from this code, so each descent goes through
      // EnsureStack. `path` outlives the call, which keeps `below` valid.
      EnsureStack([&] { PrintContent(w, level + 1, value, below); });
    } else if (value.is_array()) {
      w << Prefix(level) << SmartLabelFor(field) << ":\n";
      for (const auto& child : value) {
        // Objects in a list print their fields one level deeper with no mark between one element
        // and the next. Anything else, a nested list included, goes on a single line; an empty
        // list leaves just its label.
        if (child.is_object()) {
          EnsureStack([&] { PrintContent(w, level + 1, child, below); });
        } else {
          w << Prefix(level + 1) << GoSprint(child) << "\n";
        }
      }
    } else {
      w << Prefix(level) << SmartLabelFor(field) << ":\t" << GoSprint(value) << "\n";
    }
  }
}

// The labels or annotations; none at all when one of them is not a string.
std::vector<std::pair<std::string, std::string>> StringMap(const nlohmann::json& obj, const char* field) {
  std::vector<std::pair<std::string, std::string>> out;
  auto md = obj.find("metadata");
  if (md == obj.end() || !md->is_object()) return out;
  auto m = md->find(field);
  if (m == md->end() || !m->is_object()) return out;
  for (const auto& [k, v] : m->items()) {
    if (!v.is_string()) return {};
    out.emplace_back(k, v.get<std::string>());
  }
  return out;
}

// Gives "" for a missing, null or non-string field alike, so callers can't tell these from an
// empty value. An object without a namespace therefore still gets its "Namespace:" line, with
// nothing after it.
std::string MetaString(const nlohmann::json& obj, const char* field) {
  auto md = obj.find("metadata");
  if (md == obj.end() || !md->is_object()) return "";
  auto v = md->find(field);
  return v != md->end() && v->is_string() ? v->get<std::string>() : "";
}

std::string StringAt(const nlohmann::json& obj, std::initializer_list<const char*> path) {
  const nlohmann::json* cur = &obj;
  // The type is checked before each step because a path may run into a scalar or null, on which a
  // lookup by key finds nothing useful. A number at the end of the path also gives "".
  for (const char* p : path) {
    if (!cur->is_object()) return "";
    auto it = cur->find(p);
    if (it == cur->end()) return "";
    cur = &*it;
  }
  return cur->is_string() ? cur->get<std::string>() : "";
}

// Whether `r` is white space to Go's unicode.IsSpace.
bool IsGoSpace(int32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Go's strings.TrimSpace.
std::string_view TrimSpace(std::string_view s) {
  // `b` and `e` are the byte offsets of the first non-space rune and of the end of the last one.
  // For " a b " they end as 1 and 4, giving "a b" with its inner space kept. The result is a view
  // into `s`, so `s` must outlive it.
  size_t b = std::string_view::npos, e = 0;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    i += static_cast<size_t>(n);
    if (IsGoSpace(r)) continue;
    if (b == std::string_view::npos) b = i - static_cast<size_t>(n);
    e = i;
  }
  return b == std::string_view::npos ? std::string_view() : s.substr(b, e - b);
}

// The time of an event's timestamp; zero when unset, unreadable or Go's zero
// time itself (0001-01-01T00:00:00Z).
meta::Time TimeAt(const nlohmann::json& e, std::initializer_list<const char*> path) {
  auto t = meta::Time::Parse(StringAt(e, path));
  return t && *t != meta::Time::Date(1, 1, 1) ? *t : meta::Time();
}

void DescribeEvents(std::ostream& w, std::vector<nlohmann::json> events, const Clock& clock) {
  if (events.empty()) {
    w << "Events:\t<none>\n";
    return;
  }
  // Oldest last timestamp first, ties as Go's sort leaves them.
  std::vector<meta::Time> last;
  // Times are parsed once, before sorting, so that comparisons stay cheap. The swap below must
  // move both vectors together, or last[i] would no longer belong to events[i].
  for (const auto& e : events) last.push_back(TimeAt(e, {"lastTimestamp"}));
  GoSort(
      events.size(), [&](size_t i, size_t j) { return last[i].Before(last[j]); },
      [&](size_t i, size_t j) {
        std::swap(events[i], events[j]);
        std::swap(last[i], last[j]);
      });
  w << "Events:\n";
  w << Prefix(1) << "Type\tReason\tAge\tFrom\tMessage\n";
  w << Prefix(1) << "----\t------\t----\t----\t-------\n";
  for (const auto& e : events) {
    // A usable eventTime wins over firstTimestamp as the start of the event's history.
    std::string first = TranslateTimestampSince(
        StringAt(e, {TimeAt(e, {"eventTime"}).IsZero() ? "firstTimestamp" : "eventTime"}), clock);
    std::string interval = first;
    const nlohmann::json* series = NestedField(e, {"series"});
    const nlohmann::json* count = NestedField(e, {"count"});
    // A series takes precedence over the plain count, and a count of 1 shows only the age. With a
    // count of 5, and ages reading 2m since the last sighting and 10m since the first, the cell is
    // "2m (x5 over 10m)". A series without an integer count shows x0.
    if (series != nullptr && series->is_object()) {
      const nlohmann::json* n = NestedField(*series, {"count"});
      interval = fmt::format("{} (x{} over {})",
                             TranslateTimestampSince(StringAt(*series, {"lastObservedTime"}), clock),
                             n != nullptr && n->is_number_integer() ? n->get<int64_t>() : 0, first);
    } else if (count != nullptr && count->is_number_integer() && count->get<int64_t>() > 1) {
      interval = fmt::format("{} (x{} over {})", TranslateTimestampSince(StringAt(e, {"lastTimestamp"}), clock),
                             count->get<int64_t>(), first);
    }
    std::string source = StringAt(e, {"source", "component"});
    if (source.empty()) source = StringAt(e, {"reportingComponent"});
    // TrimSpace returns a view into StringAt's temporary string, which lives until the end of this
    // statement; don't store that view in a variable.
    w << Prefix(1) << StringAt(e, {"type"}) << "\t" << StringAt(e, {"reason"}) << "\t" << interval << "\t" << source
      << "\t" << TrimSpace(StringAt(e, {"message"})) << "\n";
  }
}

// `max` counts bytes and leaves out the dots, so a cut result is `max` + 3 bytes long.
std::string Shorten(const std::string& s, size_t max) {
  return s.size() > max ? s.substr(0, max) + "..." : s;
}

}  // namespace

std::string SmartLabelFor(std::string_view field) {
  auto parts = CamelSplit(field);
  // A field that can't be split, such as one with a digit, a dot or a slash, is used unchanged as
  // its own label.
  if (!parts) return std::string(field);
  static const char* const kAcronyms[] = {"API", "URL", "UID", "OSB", "GUID"};
  std::string out;
  for (const auto& part : *parts) {
    // Title case of a part's letters is what its upper case would be for
    // the acronyms, which are ASCII.
    std::string upper;
    for (int32_t r : part.runes) AppendRune(upper, ToTitle(r));
    // The whole part must equal an acronym: "apiVersion" gives "API Version". The "IP" of "podIP"
    // isn't in the list, but the label is still "Pod IP", since only the first letter is changed
    // and the rest keep their case.
    bool acronym = std::any_of(std::begin(kAcronyms), std::end(kAcronyms), [&](const char* a) { return upper == a; });
    if (!out.empty()) out += " ";
    if (acronym) {
      out += upper;
      continue;
    }
    AppendRune(out, ToTitle(part.runes[0]));
    for (size_t i = 1; i < part.runes.size(); ++i) AppendRune(out, part.runes[i]);
  }
  return out;
}

void DescribeLabelsAndAnnotations(std::ostream& w, const nlohmann::json& obj) {
  auto labels = StringMap(obj, "labels");
  w << "Labels:\t";
  if (labels.empty()) w << "<none>\n";
  for (size_t i = 0; i < labels.size(); ++i) {
    // The first entry shares the line of the heading. Later ones start with a tab, an empty first
    // cell, so that they line up beneath it.
    if (i) w << "\t";
    w << labels[i].first << "=" << labels[i].second << "\n";
  }
  auto annotations = StringMap(obj, "annotations");
  std::erase_if(annotations, [](const auto& a) { return a.first == kLastApplied; });
  w << "Annotations:\t";
  if (annotations.empty()) w << "<none>\n";
  for (size_t i = 0; i < annotations.size(); ++i) {
    if (i) w << "\t";
    const auto& key = annotations[i].first;
    std::string value = annotations[i].second;
    // Drops one trailing newline, which would otherwise push a one-line value into the block form
    // below.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    // The 2 stands for ": ". With a key of 20 bytes, a value of 118 stays inline (118 + 20 + 2 =
    // 140) and one of 119 moves to lines of its own.
    if (value.size() + key.size() + 2 > kMaxAnnotationLen || value.find('\n') != std::string::npos) {
      w << key << ":\n";
      std::string line;
      size_t start = 0;
      // The break comes after the write, so the text behind the last newline is printed too, and a
      // long value without any newline gives exactly one line.
      while (true) {
        size_t nl = value.find('\n', start);
        line = value.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        w << "\t  " << Shorten(line, kMaxAnnotationLen - 2) << "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
    } else {
      w << key << ": " << value << "\n";
    }
  }
}

void DescribeObject(std::ostream& out, const nlohmann::json& obj, const std::vector<nlohmann::json>* events,
                    const Clock& clock) {
  std::ostringstream w;
  // A string stream that cannot grow sets its bad bit and drops the rest; an
  // exception tells the command instead.
  w.exceptions(std::ios::badbit);
  w << "Name:\t" << MetaString(obj, "name") << "\n";
  w << "Namespace:\t" << MetaString(obj, "namespace") << "\n";
  DescribeLabelsAndAnnotations(w, obj);
  // An empty prefix is not the same as a null one: it starts the path checks at the root, while
  // null would turn them off and print the name, labels and managed fields again.
  if (obj.is_object()) {
    const std::string top;
    PrintContent(w, 0, obj, &top);
  }
  if (events != nullptr) DescribeEvents(w, *events, clock);
  TabWriter tw(out, 0, 2, false);
  // The whole text is collected first and escaped on its way into the tab writer. Flush comes last
  // because a column's width depends on rows further down.
  WriteEscaped(tw, w.view());
  tw.Flush();
}

Result<void> DescribeOptions::Complete(const Factory& f, const std::vector<std::string>& args) {
  CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
  namespace_ = ns.first;
  explicit_namespace = ns.second;
  // Run hands this flag to FilenameParam, so with --all-namespaces a namespace given by the user
  // no longer counts as explicit for manifests.
  if (all_namespaces) explicit_namespace = false;
  // A selector alone isn't enough: with only -l given, this still fails and asks for a resource
  // type.
  if (args.empty() && filenames.Filenames.empty() && filenames.Kustomize.empty()) {
    return Fail(fmt::format(
        "You must specify the type of resource to describe. Use \"{} api-resources\" for a complete list of "
        "supported resources.\n",
        program));
  }
  return {};
}

namespace {

// A field selector's value with its \, "," and "=" escaped, as Go's
// fields.EscapeValue writes it.
std::string EscapeFieldValue(std::string_view v) {
  std::string out;
  for (char c : v) {
    // In a field selector "," separates terms and "=" splits a term, so a=b,c must be sent as
    // a\=b\,c to remain one value.
    if (c == '\\' || c == ',' || c == '=') out += '\\';
    out += c;
  }
  return out;
}

// The object's events, page after page as the server hands them out. A page
// that cannot be had ends the search with the events found before it, as
// kubectl's describer ends it.
std::vector<nlohmann::json> EventsOf(const Factory& f, const Info& info, int64_t chunk_size) {
  std::vector<nlohmann::json> out;
  auto dyn = f.DynamicClient();
  if (!dyn) return out;
  const nlohmann::json& obj = *info.object;
  std::string ns = MetaString(obj, "namespace");
  std::string name = MetaString(obj, "name");
  std::string kind = obj.is_object() && obj.contains("kind") && obj["kind"].is_string() ? obj["kind"].get<std::string>()
                                                                                        : std::string();
  std::string uid = MetaString(obj, "uid");
  meta::ListOptions opts;
  opts.FieldSelector = fmt::format("involvedObject.name={},involvedObject.namespace={},involvedObject.kind={}",
                                   EscapeFieldValue(name), EscapeFieldValue(ns), EscapeFieldValue(kind));
  // The uid keeps out events of an earlier object that was deleted and created again under the
  // same name.
  if (!uid.empty()) opts.FieldSelector += ",involvedObject.uid=" + EscapeFieldValue(uid);
  opts.Limit = chunk_size;
  auto events = (*dyn)->Resource({"", "v1", "events"}).Namespace(ns);
  while (true) {
    auto list = events.List({}, opts);
    if (!list || !list->is_object()) return out;
    if (auto items = list->find("items"); items != list->end() && items->is_array()) {
      for (auto& e : *items) {
        // Servers that ignore the field selector: keep the object's own events.
        if (StringAt(e, {"involvedObject", "name"}) != name) continue;
        if (StringAt(e, {"involvedObject", "kind"}) != kind) continue;
        std::string euid = StringAt(e, {"involvedObject", "uid"});
        // Uids are compared only when both are known; an event without one is kept on the strength
        // of its name and kind.
        if (!uid.empty() && !euid.empty() && euid != uid) continue;
        out.push_back(std::move(e));
      }
    }
    std::string next = StringAt(*list, {"metadata", "continue"});
    // CheckContinue needs both the old token and the new one, so it runs before the old one is
    // overwritten. If it refuses, the events gathered so far are returned and no further page is
    // requested. The selector and limit stay the same from page to page.
    if (next.empty() || !rest::CheckContinue(opts.Continue, next)) return out;
    opts.Continue = std::move(next);
  }
}

}  // namespace

Result<std::string> DescribeOptions::Describe(const Factory& f, const Info& info) const {
  // The describer reads the object afresh, as the server has it now, with
  // a client of its own: each object's requests are paced on their own.
  Info live = info;
  // If no separate client can be had, the copy keeps the one it came with. Working on a copy also
  // leaves the caller's `info` untouched.
  if (auto c = f.ClientForMapping(info.mapping)) live.client = *c;
  CV_RETURN_IF_ERROR(live.Get());
  // Core namespaces have a describer of their own.
  if (info.mapping.gvk.Group.empty() && info.mapping.gvk.Kind == "Namespace") {
    return DescribeNamespace(f, *live.object, chunk_size);
  }
  std::vector<nlohmann::json> events;
  if (show_events) events = EventsOf(f, live, chunk_size);
  std::ostringstream out;
  out.exceptions(std::ios::badbit);
  DescribeObject(out, *live.object, show_events ? &events : nullptr, SystemClock());
  return std::move(out).str();
}

Result<void> DescribeOptions::DescribeMatching(const Factory& f, const cv::Error& original, const std::string& type,
                                               const std::string& prefix, const IOStreams& streams) const {
  // Asks for the type alone, without names, selector or files, and lists it in `namespace_`; the
  // prefix is matched here rather than by the server.
  auto r = f.NewBuilder()
               .Unstructured()
               .ProgramName(program)
               .NamespaceParam(namespace_)
               .DefaultNamespace()
               .ResourceTypeOrNameArgs(true, {type})
               .SingleResourceType()
               .RequestChunksOf(chunk_size)
               .Flatten()
               .Do();
  if (r.Err()) return Fail(*r.Err());
  CV_ASSIGN_OR_RETURN(auto infos, r.Infos());
  bool found = false;
  for (const auto& info : infos) {
    // After "pod web" was not found, this keeps web-1 and web-2 and passes over db-1.
    if (!info.name.starts_with(prefix)) continue;
    found = true;
    // The first failure ends the command here, unlike in Run, which collects errors and goes on to
    // the next object.
    CV_ASSIGN_OR_RETURN(auto text, Describe(f, info));
    streams.Out() << text << "\n";
  }
  streams.Out().flush();
  // Returns the error of the exact lookup, so the user is told about the name as typed and not
  // about a prefix search.
  if (!found) return Fail(original);
  return {};
}

Result<void> DescribeOptions::Run(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams) {
  auto r = f.NewBuilder()
               .Unstructured()
               .ProgramName(program)
               .ContinueOnError()
               .NamespaceParam(namespace_)
               .DefaultNamespace()
               .AllNamespaces(all_namespaces)
               .FilenameParam(explicit_namespace, filenames)
               .LabelSelectorParam(selector)
               .ResourceTypeOrNameArgs(true, args)
               .RequestChunksOf(chunk_size)
               .Flatten()
               .Stdin(&streams.In())
               .Do();
  if (r.Err()) return Fail(*r.Err());
  std::vector<Info> infos;
  // The visitor only copies what it is given. Describing starts after the visit, so objects found
  // before or beside a failure are still shown, and the failure is reported at the end.
  auto visited = r.Visit([&](Info& info) -> Result<void> {
    infos.push_back(info);
    return {};
  });
  std::vector<cv::Error> errs;
  if (!visited) {
    // TYPE NAME_PREFIX: every object whose name starts with the prefix.
    if (args.size() == 2 && meta::IsNotFound(visited.error())) {
      return DescribeMatching(f, visited.error(), args[0], args[1], streams);
    }
    errs.push_back(visited.error());
  }
  std::set<std::string> told;
  bool first = true;
  for (const auto& info : infos) {
    auto text = Describe(f, info);
    if (!text) {
      // Several objects failing with the same message add a single error to the report.
      if (told.insert(text.error().message()).second) errs.push_back(text.error());
      continue;
    }
    // `first` changes only after a successful description, so a failure at the start leaves no
    // blank lines ahead of the first text.
    if (!first) streams.Out() << "\n\n";
    first = false;
    streams.Out() << *text;
  }
  streams.Out().flush();
  // Said only when nothing failed, so the hint never stands beside an error. It goes to the error
  // stream, which keeps the normal output empty for programs that read it.
  if (infos.empty() && errs.empty()) {
    if (all_namespaces) {
      streams.Err() << "No resources found\n";
    } else {
      streams.Err() << "No resources found in " << namespace_ << " namespace.\n";
    }
  }
  if (auto agg = NewAggregate(std::move(errs))) return Fail(*agg);
  return {};
}

std::unique_ptr<cli::Command> NewCmdDescribe(const std::string& program, std::shared_ptr<Factory> f,
                                             const IOStreams& streams) {
  auto o = std::make_shared<DescribeOptions>();
  o->program = program;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "describe (-f FILENAME | TYPE [NAME_PREFIX | -l label] | TYPE/NAME)";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Show details of a specific resource or group of resources";
  cmd->ValidArgsFunction = ResourceTypeAndNameCompletionFunc(f, true);
  cmd->Run = [o, f, streams](cli::Command&, const cli::ArgList& args) {
    auto& err = streams.Err();
    CheckErr(o->Complete(*f, args), err);
    CheckErr(o->Run(*f, args, streams), err);
  };
  auto& fl = cmd->Flags();
  fl.StringSliceVarP(&o->filenames.Filenames, "filename", "f", {},
                     "Filename, directory, or URL to files containing the resource to describe");
  fl.StringVarP(&o->filenames.Kustomize, "kustomize", "k", "",
                "Process the kustomization directory. This flag can't be used together with -f or -R.");
  AddRecursiveFlag(fl, o->filenames);
  AddLabelSelectorFlag(fl, o->selector);
  fl.BoolVarP(&o->all_namespaces, "all-namespaces", "A", false,
              "If present, list the requested object(s) across all namespaces. Namespace in current context is ignored "
              "even if specified with --namespace.");
  // These defaults repeat the initializers in DescribeOptions, and the flag test expects them as
  // "true" and "500"; change all three places together.
  fl.BoolVar(&o->show_events, "show-events", true, "If true, display events related to the described object.");
  fl.Int64Var(&o->chunk_size, "chunk-size", 500,
              "Return large lists in chunks rather than all at once. Pass 0 to disable. This flag is beta and may "
              "change in the future.");
  // The flags above write through raw pointers into `o`, so it has to live as long as the command
  // does, beyond the end of this function.
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::kubectl
