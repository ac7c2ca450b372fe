#include "platform/kubectl/builder.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/escape.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/http/go_url.h"
#include "platform/kubectl/envelope.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/kustomize.h"
#include "platform/kubectl/manifests.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/resource_args.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/kubectl/visitor.h"
#include "platform/meta/status.h"
#include "platform/rest/watch.h"

namespace cv::kubectl {

const ErrorId kErrUsage{"usage error"};

namespace {

constexpr std::string_view kManifestExtensions[] = {".json", ".yaml", ".yml"};

bool HasManifestExtension(const std::string& path) {
  for (const auto& ext : kManifestExtensions) {
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

bool IsURL(const std::string& s) { return s.starts_with("http://") || s.starts_with("https://"); }

// A URL fetched with a plain transport: no credentials of the API server.
// Its body is read as its documents are visited, so the exchange has no time
// limit of its own (kubectl's has none either); connecting has. As kubectl's,
// a failed exchange or a 5xx answer is tried again, three times in all, a
// second apart.
Result<ReadFunc> OpenURL(const std::string& url) {
  CV_ASSIGN_OR_RETURN(auto transport, http::NewTransport({}));
  auto fetch = [&] {
    http::Request req;
    req.url = url;
    req.stream = true;
    return transport->RoundTrip(std::move(req));
  };
  auto got = fetch();
  for (int attempt = 1; attempt < 3 && (!got || got->status / 100 == 5); ++attempt) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    got = fetch();
  }
  if (!got) return Fail(got.error());
  http::Response& resp = *got;
  if (resp.status != 200) {
    return Fail(fmt::format("unable to read URL {}, server reported {}, status code={}", http::QuoteURL(url),
                            EscapeUnprintable(resp.status_text), resp.status));
  }
  // The body goes before the transport it was read with.
  struct Body {
    http::RoundTripperPtr transport;
    std::unique_ptr<http::BodyReader> reader;
  };
  auto body = std::make_shared<Body>(Body{std::move(transport), std::move(resp.body_reader)});
  return ReadFunc([body](char* buf, size_t n) { return body->reader->Read(buf, n); });
}

// The manifest files under `dir`, in name order; the directories in it too
// when `recursive`. Symbolic links are not followed: one is a file. As Go's
// filepath.Walk, every directory met is read, the ones not walked into too,
// and the first name that cannot be read or lstat'ed ends the walk.
Result<void> ListDir(const std::string& dir, bool recursive, std::vector<std::string>& out) {
  CV_ASSIGN_OR_RETURN(auto names, cv::path::ReadDirNames(dir));
  for (const auto& n : names) {
    std::string p = cv::path::Join(dir, n);
    struct stat st{};
    if (lstat(p.c_str(), &st) != 0) return Fail(file::PathError("lstat", p, errno));
    if (!S_ISDIR(st.st_mode)) {
      if (HasManifestExtension(p)) out.push_back(std::move(p));
    } else if (recursive) {
      CV_RETURN_IF_ERROR(EnsureStack([&] { return ListDir(p, recursive, out); }));
    } else {
      CV_RETURN_IF_ERROR(cv::path::ReadDirNames(p));
    }
  }
  return {};
}

// One path argument (or match of a pattern) as kubectl's builder takes it:
// a directory's manifest files, or else the path itself, whatever its name.
// A symbolic link to a directory is a file unless the path ends in '/'. A
// directory that cannot be walked adds nothing and fails.
void AddPath(Builder::State& s, const std::string& p, bool recursive) {
  std::vector<std::string> files;
  struct stat st{};
  if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (auto listed = ListDir(p, recursive, files); !listed) {
      // The failure names what the walk met: a file's name, escaped.
      s.errs.emplace_back(fmt::format("error reading {}: {}", GoQuote(p), EscapeUnprintable(listed.error().message())));
      return;
    }
  } else {
    files.push_back(p);
  }
  if (files.size() > 1) s.dir = true;
  for (auto& f : files) s.paths.push_back({ManifestPath::kFile, std::move(f)});
}

// A -f argument: standard input, a URL, or a path; a path that is not there
// is taken as a pattern. Failures are told in order before anything is read;
// an argument that leaves no stream at all, where nothing failed, fails.
void AddFilename(Builder::State& s, const std::string& arg, bool recursive) {
  if (arg == "-") {
    s.paths.push_back({ManifestPath::kStdin, "STDIN"});
    s.stream = true;
    return;
  }
  if (IsURL(arg)) {
    if (auto url = http::ParseGoURL(arg); !url) {
      s.errs.emplace_back(fmt::format("the URL passed to filename {} is not valid: {}", GoQuote(arg), url.error().message()));
      return;
    }
    s.paths.push_back({ManifestPath::kURL, arg});
    return;
  }
  std::vector<std::string> matches = {arg};
  struct stat st{};
  if (stat(arg.c_str(), &st) != 0 && errno == ENOENT) {
    auto globbed = cv::path::Glob(arg);
    if (!globbed) {
      s.errs.emplace_back(fmt::format("pattern {} is not valid: {}", GoQuote(arg), globbed.error().message()));
      return;
    }
    if (globbed->empty()) {
      s.errs.emplace_back(fmt::format("the path {} does not exist", GoQuote(arg)));
      return;
    }
    matches = std::move(*globbed);
  }
  for (const auto& m : matches) {
    if (stat(m.c_str(), &st) != 0) {
      const int err = errno;
      s.errs.emplace_back(err == ENOENT ? fmt::format("the path {} does not exist", GoQuote(m))
                                        : fmt::format("the path {} cannot be accessed: {}", GoQuote(m),
                                                      file::PathErrorText("stat", EscapeUnprintable(m), err)));
      continue;
    }
    AddPath(s, m, recursive);
  }
  if (s.paths.empty() && s.errs.empty()) {
    for (auto& m : matches) m = EscapeUnprintable(m);
    s.errs.emplace_back(fmt::format("error reading [{}]: recognized file extensions are [{}]",
                                    fmt::join(matches, " "), fmt::join(kManifestExtensions, " ")));
  }
}

}  // namespace

Error NamespaceMismatch(std::string_view object_ns, std::string_view ns) {
  return Error(fmt::format(
      "the namespace from the provided object \"{0}\" does not match the namespace \"{1}\". You must pass "
      "'--namespace={0}' to perform this operation.",
      object_ns, ns));
}

Result<Info> EditedInfo(const Factory& f, nlohmann::json obj, const std::string& ns) {
  CV_ASSIGN_OR_RETURN(auto mapper, f.ToRESTMapper());
  auto gv = ParseGroupVersion(GetAPIVersion(obj));
  Info info;
  CV_ASSIGN_OR_RETURN(info.mapping, mapper->RESTMappingFor({gv.group, std::string(GetKind(obj))}, {gv.version}));
  if (info.mapping.namespaced) {
    std::string own(GetNamespace(obj));
    if (own.empty()) SetNamespace(obj, ns);
    if (!own.empty() && own != ns) return Fail(NamespaceMismatch(own, ns));
    info.namespace_ = ns;
  }
  CV_ASSIGN_OR_RETURN(info.client, f.ClientForMapping(info.mapping));
  info.source = "edited-file";
  info.Refresh(std::move(obj));
  return info;
}

// ---------------------------------------------------------------------------

Builder::Builder(const Factory& factory) : s_(std::make_unique<State>()) { s_->f = &factory; }
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::NamespaceParam(std::string ns) {
  s_->ns = std::move(ns);
  return *this;
}
Builder& Builder::DefaultNamespace() {
  s_->default_ns = true;
  return *this;
}
Builder& Builder::AllNamespaces(bool all) {
  if (all) s_->ns = "";
  s_->all_ns = all;
  return *this;
}
Builder& Builder::FilenameParam(bool enforce_namespace, const FilenameOptions& opts) {
  bool both = !opts.Kustomize.empty() && !opts.Filenames.empty();
  bool recursive = !opts.Kustomize.empty() && opts.Recursive;
  if (both) s_->errs.emplace_back("only one of -f or -k can be specified");
  if (recursive) s_->errs.emplace_back("the -k flag can't be used with -f or -R");
  if (!both && !recursive) {
    for (const auto& p : opts.Filenames) AddFilename(*s_, p, opts.Recursive);
  }
  s_->files = opts;
  s_->enforce_ns = enforce_namespace;
  return *this;
}
Builder& Builder::Kustomize(std::string dir) {
  FilenameOptions opts = s_->files;
  opts.Kustomize = std::move(dir);
  return FilenameParam(s_->enforce_ns, opts);
}
Builder& Builder::Stderr(std::ostream* err) {
  s_->err = err;
  return *this;
}
Builder& Builder::LabelSelectorParam(std::string selector) {
  auto b = selector.find_first_not_of(" \t\n");
  if (b == std::string::npos) return *this;
  selector = selector.substr(b, selector.find_last_not_of(" \t\n") - b + 1);
  if (s_->select_all) {
    s_->errs.emplace_back(
        fmt::format("found non-empty label selector \"{}\" with previously set 'all' parameter. ", selector));
    return *this;
  }
  s_->label = std::move(selector);
  return *this;
}
Builder& Builder::FieldSelectorParam(std::string selector) {
  auto b = selector.find_first_not_of(" \t\n");
  if (b == std::string::npos) return *this;
  selector = selector.substr(b, selector.find_last_not_of(" \t\n") - b + 1);
  if (s_->select_all) {
    s_->errs.emplace_back(
        fmt::format("found non-empty field selector \"{}\" with previously set 'all' parameter. ", selector));
    return *this;
  }
  s_->field = std::move(selector);
  return *this;
}
Builder& Builder::ResourceTypeOrNameArgs(bool allow_empty_selector, const std::vector<std::string>& args) {
  s_->args_given = true;
  s_->allow_empty_selector = allow_empty_selector;
  s_->args = args;
  auto ra = ParseResourceArgs(args, s_->program);
  if (ra) {
    s_->ra = std::move(*ra);
  } else {
    s_->errs.push_back(std::move(ra.error()));
  }
  return *this;
}
Builder& Builder::ResourceNames(std::string resource, const std::vector<std::string>& names) {
  s_->names_resource = std::move(resource);
  s_->explicit_names = names;
  return *this;
}
Builder& Builder::SelectAllParam(bool all) {
  if (all && (s_->label || s_->field)) {
    s_->errs.emplace_back("setting 'all' parameter but found a non empty selector. ");
    return *this;
  }
  s_->select_all = all;
  return *this;
}
Builder& Builder::ContinueOnError() {
  s_->continue_on_error = true;
  return *this;
}
Builder& Builder::Latest() {
  s_->latest = true;
  return *this;
}
Builder& Builder::Flatten() {
  s_->flatten = true;
  return *this;
}
Builder& Builder::RequireObject(bool require) {
  s_->require_object = require;
  return *this;
}
Builder& Builder::SingleResourceType() {
  s_->single_type = true;
  return *this;
}
Builder& Builder::RequestChunksOf(int64_t chunk) {
  s_->chunk = chunk;
  return *this;
}

Builder& Builder::PrefetchPages() {
  s_->prefetch = true;
  return *this;
}

Builder& Builder::Subresource(std::string subresource) {
  s_->subresource = std::move(subresource);
  return *this;
}
Builder& Builder::RequestHeader(std::string name, std::string value) {
  s_->headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
Builder& Builder::RequestParam(std::string key, std::string value) {
  s_->params.emplace_back(std::move(key), std::move(value));
  return *this;
}
Builder& Builder::Stdin(std::istream* in) {
  s_->in = in;
  return *this;
}
Builder& Builder::Local() {
  s_->local = true;
  return *this;
}
Builder& Builder::Schema(std::function<Result<void>(const nlohmann::json& obj, const std::string& source)> check) {
  s_->schema = std::move(check);
  return *this;
}
Builder& Builder::RefuseRepeatedKeys(bool refuse) {
  s_->unique_keys = refuse;
  return *this;
}
Builder& Builder::Context(http::Context ctx) {
  s_->ctx = std::move(ctx);
  return *this;
}
Builder& Builder::ProgramName(std::string name) {
  s_->program = std::move(name);
  return *this;
}

namespace {

Result<rest::RESTMapping> MappingFor(rest::RESTMapper& mapper, const std::string& arg) {
  auto [full, gr] = rest::ParseResourceArg(arg);
  std::optional<rest::GroupVersionKind> gvk;
  if (full) {
    if (auto k = mapper.KindFor(*full)) gvk = *k;
  }
  if (!gvk) {
    if (auto k = mapper.KindFor({gr.Group, "", gr.Resource})) gvk = *k;
  }
  if (gvk) return mapper.RESTMappingFor(rest::GroupKindOf(*gvk), {gvk->Version});
  auto [full_kind, gk] = rest::ParseKindArg(arg);
  if (full_kind && !full_kind->Kind.empty()) {
    if (auto m = mapper.RESTMappingFor({full_kind->Group, full_kind->Kind}, {full_kind->Version})) return *m;
  } else if (!gk.Kind.empty()) {
    if (auto m = mapper.RESTMappingFor(gk, {})) return *m;
  }
  auto m = mapper.RESTMappingFor(gk, {});
  if (!m) {
    if (rest::IsNoMatchError(m.error())) {
      return Fail(fmt::format("the server doesn't have a resource type \"{}\"", gr.Resource));
    }
    return Fail(m.error());
  }
  return *m;
}

// Categories ("all", "pulsar", ...) become the resources that list them.
Result<std::vector<std::string>> ExpandTypes(const Factory& f, const std::vector<std::string>& types) {
  std::vector<std::string> out;
  std::optional<rest::CategoryExpander> expander;
  for (const auto& t : types) {
    if (t.find('.') == std::string::npos) {
      if (!expander) {
        auto d = f.CachedDiscovery();
        if (!d) return Fail(d.error());
        expander.emplace(*d);
      }
      auto r = expander->Expand(t);
      if (r && r->second) {
        for (const auto& gr : r->first) {
          std::string s = gr.String();
          if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        }
        continue;
      }
    }
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

Result<std::string> NamespaceForName(const Builder::State& s, const rest::RESTMapping& m) {
  if (!m.namespaced) return std::string();
  if (s.all_ns) return Fail("a resource cannot be retrieved by name across all namespaces");
  if (s.ns.empty()) return Fail("namespace may not be empty when retrieving a resource by name");
  return s.ns;
}

// What Do builds: the work to visit, the mappings named, and what the
// arguments imply.
struct Plan {
  std::vector<Work> work;
  std::vector<rest::RESTMapping> mappings;
  bool single_item_implied = false;
  bool targets_single_items = false;
  int lists = 0;  // manifest lists seen
  std::unique_ptr<ManifestWork> manifests;

  void AddMapping(const rest::RESTMapping& m) {
    if (std::none_of(mappings.begin(), mappings.end(),
                     [&](const rest::RESTMapping& x) { return x.resource == m.resource; })) {
      mappings.push_back(m);
    }
  }
};

Result<std::shared_ptr<const rest::RESTClient>> ClientFor(const Builder::State& s, const rest::RESTMapping& m) {
  CV_ASSIGN_OR_RETURN(auto c, s.f->ClientForMapping(m));
  return std::shared_ptr<const rest::RESTClient>(c);
}

// The reason of a failed kind lookup, kubectl's text for no match.
std::string MappingFailure(const std::string& kind, const GroupVersion& gv, const cv::Error& err) {
  if (!rest::IsNoMatchError(err)) return err.message();
  return fmt::format("no matches for kind {} in version {}", GoQuote(kind), GoQuote(gv.String()));
}

// A manifest document's failed kind lookup: kubectl's words for no match,
// else the lookup's own failure (discovery's) as it recognises no kind.
cv::Error MappingNotFound(const nlohmann::json& obj, const std::string& src, const std::string& kind,
                          const GroupVersion& gv, const cv::Error& err) {
  if (!rest::IsNoMatchError(err)) return cv::Error(fmt::format("unable to recognize {}: {}", GoQuote(src), err.message()));
  return cv::Error(fmt::format(
      "resource mapping not found for name: {} namespace: {} from {}: {}\nensure CRDs are installed first",
      GoQuote(GetName(obj)), GoQuote(GetNamespace(obj)), GoQuote(src), MappingFailure(kind, gv, err)));
}

// The mapping of a manifest's kind, list kinds guessed as kubectl's mapper
// guesses them.
Result<rest::RESTMapping> KindMapping(rest::RESTMapper& mapper, const GroupVersion& gv, const std::string& kind) {
  return mapper.ManifestMappingFor({gv.group, kind}, {gv.version});
}

// The work of a manifest object mapped by `m`.
Result<Work> ObjectWork(const Builder::State& s, const rest::RESTMapping& m, const std::string& src,
                        std::shared_ptr<nlohmann::json> obj, Plan& plan) {
  Work w;
  w.kind = Work::kManifest;
  w.info.source = src;
  w.info.mapping = m;
  // A client of the object's own group version, as kubectl's: one without a
  // version (mapped to the preferred one) is asked for without it.
  rest::RESTMapping of_object = m;
  of_object.resource.Version = ParseGroupVersion(GetAPIVersion(*obj)).version;
  CV_ASSIGN_OR_RETURN(w.info.client, ClientFor(s, of_object));
  w.info.name = std::string(GetName(*obj));
  w.info.namespace_ = m.namespaced ? std::string(GetNamespace(*obj)) : "";
  if (m.namespaced && w.info.namespace_.empty() && s.default_ns) {
    w.info.namespace_ = s.ns;
    // A metadata that is there and no object (null) is left as it is.
    auto md = obj->find("metadata");
    if (md == obj->end() || md->is_object()) SetNamespace(*obj, s.ns);
  }
  w.info.resource_version = std::string(GetResourceVersion(*obj));
  w.info.object = std::move(obj);
  plan.AddMapping(m);
  return w;
}

// A failure of manifest `src`, told when the work is visited.
void FailedManifest(const std::string& src, cv::Error e, Plan& plan) {
  Work w;
  w.kind = Work::kManifest;
  w.info.source = src;
  w.failed = true;
  w.error = std::move(e);
  plan.work.push_back(std::move(w));
}

// The group version and kind of a list's item as kubectl's typer reads
// them, or its failure.
Result<std::pair<GroupVersion, std::string>> ItemKind(const nlohmann::json& item) {
  auto type_info = [](std::string_view what) {
    return Fail(fmt::format("unable to get type info from the object \"*unstructured.Unstructured\": {}", what));
  };
  std::string api_version(GetAPIVersion(item));
  std::string kind(GetKind(item));
  bool bad_version = !IsGroupVersion(api_version);
  GroupVersion gv = bad_version ? GroupVersion{} : ParseGroupVersion(api_version);
  if (kind.empty() || bad_version) return type_info("Object 'Kind' is missing in 'object has no kind field '");
  if (gv.version.empty()) return type_info("Object 'apiVersion' is missing in 'object has no apiVersion field'");
  return std::pair{gv, kind};
}

// The work of one manifest document: the work of its object, or of each of
// a list's items; the failures it is visited as. A document that fails
// validation ends its stream (`stop`).
Result<void> DocumentWork(const Builder::State& s, rest::RESTMapper& mapper, const std::string& src,
                          ManifestDocument doc, Plan& plan, bool& stop) {
  auto failed = [&](cv::Error e) -> Result<void> {
    FailedManifest(src, std::move(e), plan);
    return {};
  };
  if (doc.refused) {
    // Validation reads the object first: what does not decode fails there.
    // Decoding refuses what is no object, or no list, before it reads values.
    if (doc.undecodable && !s.schema) {
      auto head = doc.raw.empty() ? Result<void>() : DecodeEnvelopeHead(doc.raw);
      return failed(UndecodableError(src, head ? *doc.refused : head.error()));
    }
    stop = true;
    return failed(SchemaError(src, *doc.refused));
  }
  nlohmann::json& obj = *doc.value;
  if (s.schema) {
    if (auto checked = s.schema(obj, src); !checked) {
      stop = true;
      return failed(checked.error());
    }
  }
  DocumentText text{obj, doc.raw};
  auto decoded = DecodeEnvelope(text);
  if (!decoded) return failed(UndecodableError(src, decoded.error()));
  bool list = *decoded;
  auto gv = ParseGroupVersion(GetAPIVersion(obj));
  std::string kind(GetKind(obj));
  auto m = KindMapping(mapper, gv, kind);
  // A list's accessor reads no name or namespace.
  if (!m) return failed(MappingNotFound(list ? nlohmann::json::object() : obj, src, kind, gv, m.error()));
  if (!list) {
    CV_ASSIGN_OR_RETURN(auto w, ObjectWork(s, *m, src, std::move(doc.value), plan));
    plan.work.push_back(std::move(w));
    return {};
  }
  // A list that is not flattened cannot be read again as one object.
  if (!s.flatten && s.latest && !s.local) {
    return failed(cv::Error(
        "watch is only supported on individual resources and resource collections, but a list of resources is found"));
  }
  // An item that is a list fails the whole list, as the document's failure.
  auto items = FlattenList(std::move(obj));
  if (!items) return failed(std::move(items.error()));
  // The items' failures are told together, as the list's.
  const int list_no = ++plan.lists;
  auto item_failed = [&](cv::Error e) {
    FailedManifest(src, std::move(e), plan);
    plan.work.back().list = list_no;
  };
  for (auto& item : *items) {
    auto item_kind = ItemKind(item);
    if (!item_kind) {
      item_failed(item_kind.error());
      continue;
    }
    auto& [item_gv, item_kind_name] = *item_kind;
    auto im = KindMapping(mapper, item_gv, item_kind_name);
    if (!im) {
      item_failed(cv::Error("unable to recognize " + MappingFailure(item_kind_name, item_gv, im.error())));
      continue;
    }
    CV_ASSIGN_OR_RETURN(auto w, ObjectWork(s, *im, src, std::make_shared<nlohmann::json>(std::move(item)), plan));
    w.list = list_no;
    plan.work.push_back(std::move(w));
  }
  return {};
}

// -f, -k: the streams of the manifests, read as they are visited. One stream
// implies a single item, whatever it holds, unless it is standard input or a
// directory's. A kustomization is built here: what it warns of comes first.
Result<void> PlanManifests(const std::shared_ptr<Builder::State>& s, rest::RESTMapperPtr mapper, Plan& plan) {
  std::optional<Result<std::string>> kustomized;
  if (!s->files.Kustomize.empty()) kustomized = RunKustomize(s->files.Kustomize, s->err ? s->err : &std::cerr);
  for (const auto& p : s->paths) {
    if (p.kind == ManifestPath::kStdin && !s->in) return Fail(cv::Error("standard input is not available"));
  }
  plan.single_item_implied = !s->dir && !s->stream && s->paths.size() + (kustomized ? 1 : 0) == 1;
  plan.targets_single_items = true;
  plan.manifests = std::make_unique<ManifestWork>(s, std::move(mapper), std::move(kustomized));
  return {};
}

Work NamedWork(const rest::RESTMapping& m, std::shared_ptr<const rest::RESTClient> client, std::string ns,
               std::string name) {
  Work w;
  w.kind = Work::kNamed;
  w.info.mapping = m;
  w.info.client = std::move(client);
  w.info.namespace_ = std::move(ns);
  w.info.name = std::move(name);
  w.info.from_args = true;
  return w;
}

// TYPE/NAME...: every type mapped before any is used.
Result<void> PlanTuples(const Builder::State& s, rest::RESTMapper& mapper, const ResourceArgs& ra, Plan& plan) {
  plan.single_item_implied = ra.tuples.size() == 1;
  plan.targets_single_items = true;
  std::map<std::string, rest::RESTMapping> mappings;
  for (const auto& t : ra.tuples) {
    if (mappings.contains(t.resource)) continue;
    CV_ASSIGN_OR_RETURN(auto m, MappingFor(mapper, t.resource));
    plan.AddMapping(m);
    mappings.emplace(t.resource, std::move(m));
  }
  if (s.single_type && plan.mappings.size() > 1) return Fail(cv::Error("you may only specify a single resource type"));
  for (const auto& t : ra.tuples) {
    const auto& m = mappings.at(t.resource);
    CV_ASSIGN_OR_RETURN(auto ns, NamespaceForName(s, m));
    CV_ASSIGN_OR_RETURN(auto c, ClientFor(s, m));
    plan.work.push_back(NamedWork(m, std::move(c), std::move(ns), t.name));
  }
  return {};
}

// The mappings of TYPE[,TYPE], categories expanded.
Result<void> PlanMappings(const std::vector<std::string>& types, rest::RESTMapper& mapper, Plan& plan) {
  for (const auto& t : types) {
    CV_ASSIGN_OR_RETURN(auto m, MappingFor(mapper, t));
    plan.AddMapping(m);
  }
  return {};
}

// TYPE[,TYPE] with a selector (or all of them): one list each.
Result<void> PlanSelector(const Builder::State& s, rest::RESTMapper& mapper, const ResourceArgs& ra, Plan& plan) {
  if (!ra.names.empty()) return Fail(cv::Error("name cannot be provided when a selector is specified"));
  if (!ra.tuples.empty()) {
    return Fail(cv::Error("selectors and the all flag cannot be used when passing resource/name arguments"));
  }
  if (ra.types.empty()) return Fail(cv::Error("at least one resource must be specified to use a selector"));
  if (!s.subresource.empty()) return Fail(cv::Error("subresource cannot be used when bulk resources are specified"));
  CV_ASSIGN_OR_RETURN(auto types, ExpandTypes(*s.f, ra.types));
  if (s.single_type && types.size() > 1) return Fail(cv::Error("you may only specify a single resource type"));
  CV_RETURN_IF_ERROR(PlanMappings(types, mapper, plan));
  for (const auto& m : plan.mappings) {
    CV_ASSIGN_OR_RETURN(auto c, ClientFor(s, m));
    Work w;
    w.kind = Work::kSelector;
    w.info.mapping = m;
    w.info.client = std::move(c);
    w.info.namespace_ = m.namespaced ? s.ns : "";
    w.info.from_args = true;
    plan.work.push_back(std::move(w));
  }
  return {};
}

// TYPE NAME...
Result<void> PlanNames(const Builder::State& s, rest::RESTMapper& mapper, const ResourceArgs& ra, Plan& plan) {
  CV_ASSIGN_OR_RETURN(auto types, ExpandTypes(*s.f, ra.types));
  if (types.size() > 1) return Fail(cv::Error("you must specify only one resource"));
  CV_RETURN_IF_ERROR(PlanMappings(types, mapper, plan));
  plan.single_item_implied = ra.names.size() == 1;
  plan.targets_single_items = true;
  for (const auto& m : plan.mappings) {
    CV_ASSIGN_OR_RETURN(auto ns, NamespaceForName(s, m));
    CV_ASSIGN_OR_RETURN(auto c, ClientFor(s, m));
    for (const auto& name : ra.names) plan.work.push_back(NamedWork(m, c, ns, name));
  }
  return {};
}

bool HavePaths(const Builder::State& s) { return !s.files.Filenames.empty() || !s.files.Kustomize.empty(); }

// The resource arguments, with the names given by type.
ResourceArgs ArgsOf(const Builder::State& s) {
  ResourceArgs ra = s.ra;
  if (!s.names_resource.empty()) {
    ra.types = {s.names_resource};
    ra.names = s.explicit_names;
  }
  return ra;
}

// The refusals of manifests beside other arguments, before anything is
// read; `filter` gets the label selector.
Result<void> CheckManifestArgs(const Builder::State& s, const ResourceArgs& ra, std::optional<LabelSelector>& filter) {
  if (!ra.types.empty()) {
    return Fail(
        cv::Error("when paths, URLs, or stdin is provided as input, you may not specify resource arguments as well"));
  }
  if (!ra.tuples.empty()) return Fail(cv::Error("resource/name arguments cannot be provided when a path is specified"));
  if (s.label) {
    auto parsed = LabelSelector::Parse(*s.label);
    if (!parsed) {
      return Fail(cv::Error(
          fmt::format("the provided selector {} is not valid: {}", GoQuote(*s.label), parsed.error().message())));
    }
    filter = std::move(*parsed);
  }
  return {};
}

// The builder's checks in kubectl's order: manifests, then selectors, then
// TYPE/NAME, TYPE NAME and a bare TYPE.
Result<Plan> PlanOf(const std::shared_ptr<Builder::State>& state, std::optional<LabelSelector>& filter) {
  const Builder::State& s = *state;
  ResourceArgs ra = ArgsOf(s);
  // A lone TYPE lists everything of it where an empty selector is allowed.
  bool selecting = s.label || s.field || s.select_all ||
                   (s.allow_empty_selector && s.args.size() == 1 && ra.tuples.empty() && ra.names.empty());
  Plan plan;
  if (HavePaths(s)) {
    CV_RETURN_IF_ERROR(CheckManifestArgs(s, ra, filter));
    CV_ASSIGN_OR_RETURN(auto mapper, s.f->ToRESTMapper());
    CV_RETURN_IF_ERROR(PlanManifests(state, std::move(mapper), plan));
    return plan;
  }
  if (!selecting && ra.tuples.empty() && ra.types.empty()) return Fail(cv::Error(kResourceSpecHelp));
  CV_ASSIGN_OR_RETURN(auto mapper, s.f->ToRESTMapper());
  if (selecting) {
    CV_RETURN_IF_ERROR(PlanSelector(s, *mapper, ra, plan));
  } else if (!ra.tuples.empty()) {
    CV_RETURN_IF_ERROR(PlanTuples(s, *mapper, ra, plan));
  } else if (!ra.names.empty()) {
    CV_RETURN_IF_ERROR(PlanNames(s, *mapper, ra, plan));
  } else {
    CV_ASSIGN_OR_RETURN(auto types, ExpandTypes(*s.f, ra.types));
    CV_RETURN_IF_ERROR(PlanMappings(types, *mapper, plan));
    return Fail(cv::Error("resource(s) were provided, but no name was specified"));
  }
  return plan;
}

}  // namespace

Result<void> Builder::Check() const {
  if (!s_->errs.empty()) return Fail(*NewAggregate(s_->errs));
  std::optional<LabelSelector> filter;
  if (HavePaths(*s_)) return CheckManifestArgs(*s_, ArgsOf(*s_), filter);
  return {};
}

BuilderResult Builder::Do() {
  auto s = std::shared_ptr<State>(std::move(s_));
  s_ = std::make_unique<State>(*s);
  if (!s->errs.empty()) return BuilderResult(*NewAggregate(s->errs));
  std::optional<LabelSelector> filter;
  auto plan = PlanOf(s, filter);
  if (!plan) return BuilderResult(plan.error());

  BuilderResult result;
  result.impl_ = std::make_unique<BuilderResult::Impl>();
  result.impl_->s = s;
  result.impl_->filter = std::move(filter);
  result.impl_->work = std::move(plan->work);
  result.impl_->mappings = std::move(plan->mappings);
  result.impl_->manifests = std::move(plan->manifests);
  result.single_item_implied_ = plan->single_item_implied;
  result.targets_single_items_ = plan->targets_single_items;
  return result;
}

struct ManifestWork::Streams {
  std::shared_ptr<Builder::State> s;
  rest::RESTMapperPtr mapper;
  std::optional<Result<std::string>> kustomized;
  size_t next = 0;  // the next source: the kustomization, then the paths
  int stream = 0;   // the number of the one being read
  std::string source;
  std::optional<ManifestReader> reader;
  Plan plan;

  size_t Count() const { return s->paths.size() + (kustomized ? 1 : 0); }

  // The next source, opened; its failure is told when its turn comes.
  Result<ReadFunc> Open() {
    const size_t i = next++;
    ++stream;
    if (kustomized && i == 0) {
      source = s->files.Kustomize;
      if (!*kustomized) return Fail(kustomized->error());
      return TextReadFunc(std::make_shared<const std::string>(std::move(**kustomized)));
    }
    const ManifestPath& p = s->paths[i - (kustomized ? 1 : 0)];
    source = p.path;
    switch (p.kind) {
      case ManifestPath::kStdin: return StreamReadFunc(*s->in);
      case ManifestPath::kURL: return OpenURL(p.path);
      case ManifestPath::kFile: break;
    }
    return OpenManifestFile(p.path);
  }

  // The work of the next document into plan.work; false at the end.
  Result<bool> Next() {
    for (;;) {
      if (!reader) {
        if (next == Count()) return false;
        auto opened = Open();
        if (!opened) {
          FailedManifest(source, std::move(opened.error()), plan);
          return true;
        }
        reader.emplace(std::move(*opened), source, s->unique_keys);
      }
      auto doc = reader->Next();
      if (!doc) {
        reader.reset();
        FailedManifest(source, std::move(doc.error()), plan);
        return true;
      }
      if (!*doc) {
        reader.reset();
        continue;
      }
      bool stop = false;
      CV_RETURN_IF_ERROR(DocumentWork(*s, *mapper, source, std::move(**doc), plan, stop));
      if (stop) reader.reset();
      return true;
    }
  }
};

ManifestWork::ManifestWork(std::shared_ptr<Builder::State> s, rest::RESTMapperPtr mapper,
                           std::optional<Result<std::string>> kustomized)
    : streams_(std::make_unique<Streams>()) {
  streams_->s = std::move(s);
  streams_->mapper = std::move(mapper);
  streams_->kustomized = std::move(kustomized);
}
ManifestWork::~ManifestWork() = default;

const std::vector<rest::RESTMapping>& ManifestWork::Mappings() const { return streams_->plan.mappings; }

Result<bool> ManifestWork::Next(std::vector<Work>& out) {
  auto& plan = streams_->plan;
  plan.work.clear();
  CV_ASSIGN_OR_RETURN(bool more, streams_->Next());
  if (!plan.work.empty() && streams_->stream != counted_stream_) {
    counted_stream_ = streams_->stream;
    ++sources_;
  }
  for (auto& w : plan.work) {
    w.stream = streams_->stream;
    if (!first_) first_ = w;
    out.push_back(std::move(w));
  }
  return more;
}

}  // namespace cv::kubectl
