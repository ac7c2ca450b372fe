#pragma once
// The resource builder of the generic verbs: resources named by arguments
// (TYPE, TYPE NAME..., TYPE/NAME, TYPE1,TYPE2, categories, short names) or by
// manifests (-f files, directories, "-" for standard input, http(s) URLs),
// with selectors and the namespace rules, visited as Infos.
//
//   auto r = f.NewBuilder().NamespaceParam(ns).DefaultNamespace()
//                .FilenameParam(enforce, fopts).ResourceTypeOrNameArgs(true, args)
//                .ContinueOnError().Latest().Flatten().Do();
//   r.Visit([](Info& info) -> Result<void> { ... });

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/rest/client.h"
#include "platform/rest/restmapper.h"
#include "platform/rest/watch.h"

namespace cv::kubectl {

class Factory;

// One resource: its mapping, namespace, name and (once fetched or read) object.
struct Info {
  rest::RESTMapping mapping;
  std::string namespace_;
  std::string name;
  std::string source;  // the file or URL it was read from, "" for arguments
  std::shared_ptr<nlohmann::json> object;
  std::string resource_version;
  // Set when the resource was named by arguments (not read from a manifest).
  bool from_args = false;
  // A client of the mapping's group version.
  std::shared_ptr<const rest::RESTClient> client;

  bool Namespaced() const { return mapping.namespaced; }
  // "pulsarclusters.cloud.corvane.io" style text of the resource.
  std::string ResourceString() const;
  // GETs the object again (into `object`).
  Result<void> Get(const http::Context& ctx = {});
  // Stores `obj` as the object, with name, namespace and resource version.
  void Refresh(nlohmann::json obj);
};

using VisitorFunc = std::function<Result<void>(Info& info)>;

struct FilenameOptions {
  std::vector<std::string> Filenames;  // files, directories, "-", http(s) URLs
  std::string Kustomize;
  bool Recursive = false;
};

// Error of a builder misuse by the user: printed by the reporter as
// "error: " + message.
inline constexpr const char* kResourceSpecHelp =
    "You must provide one or more resources by argument or filename.\n"
    "Example resource specifications include:\n"
    "   '-f rsrc.yaml'\n"
    "   '--filename=rsrc.json'\n"
    "   '<resource> <name>'\n"
    "   '<resource>'";

class BuilderResult;

class Builder {
 public:
  explicit Builder(const Factory& factory);
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& Unstructured() { return *this; }
  Builder& NamespaceParam(std::string ns);
  // Objects without a namespace take the namespace param.
  Builder& DefaultNamespace();
  Builder& AllNamespaces(bool all);
  // enforce: refuse manifests naming another namespace than the param.
  // opts.Kustomize: as Kustomize(); refused together with files or -R.
  Builder& FilenameParam(bool enforce_namespace, const FilenameOptions& opts);
  // Manifests built from a kustomization directory by the kustomize program.
  Builder& Kustomize(std::string dir);
  // Where the kustomize program's warnings go (std::cerr when unset).
  Builder& Stderr(std::ostream* err);
  Builder& LabelSelectorParam(std::string selector);
  Builder& FieldSelectorParam(std::string selector);
  Builder& ResourceTypeOrNameArgs(bool allow_empty_selector, const std::vector<std::string>& args);
  Builder& ResourceNames(std::string resource, const std::vector<std::string>& names);
  Builder& SelectAllParam(bool all);
  Builder& ContinueOnError();
  // Manifests are fetched again from the server.
  Builder& Latest();
  Builder& Flatten();
  Builder& RequireObject(bool require);
  Builder& SingleResourceType();
  Builder& RequestChunksOf(int64_t chunk);
  // The next page of a list is asked for while the visitor works on the
  // current one (from another thread). Errors and visits keep their order;
  // the visitor must not send requests of its own.
  Builder& PrefetchPages();
  Builder& Subresource(std::string subresource);
  // Headers of every GET and LIST (e.g. the Accept header of server-side tables).
  Builder& RequestHeader(std::string name, std::string value);
  // Query parameters of every GET and LIST (e.g. includeObject=Object).
  Builder& RequestParam(std::string key, std::string value);
  Builder& Stdin(std::istream* in);
  // Reads manifests only (no request to the server except for mappings).
  Builder& Local();
  // Validates each manifest object as read, before it is mapped; a failure
  // becomes that object's error as it is. Without it, an object that does
  // not decode fails as "unable to decode", not as a validation failure.
  Builder& Schema(std::function<Result<void>(const nlohmann::json& obj, const std::string& source)> check);
  // A manifest document that repeats a key in one mapping fails as a schema
  // failure of its own (the later value wins otherwise).
  Builder& RefuseRepeatedKeys(bool refuse);
  Builder& Context(http::Context ctx);
  // The program named in hints ("cvctl get resource/<resource_name>").
  Builder& ProgramName(std::string name);

  // What Do refuses before it reads a manifest or asks the server: the
  // arguments' failures and, where manifests are named, those of the
  // arguments and selector beside them. kubectl reads manifests only as it
  // visits them; a command with checks of its own to make before that makes
  // them after this one, then calls Do.
  Result<void> Check() const;
  BuilderResult Do();

  struct State;

 private:
  std::unique_ptr<State> s_;
};

class BuilderResult {
 public:
  BuilderResult();
  explicit BuilderResult(cv::Error err);
  ~BuilderResult();
  BuilderResult(BuilderResult&&) noexcept;
  BuilderResult& operator=(BuilderResult&&) noexcept;

  // The builder's own error (bad arguments, unknown types), if any.
  const std::optional<cv::Error>& Err() const { return err_; }
  // Calls fn for every resource; fetches lists/objects lazily, reads
  // manifests a document at a time (once: their streams are read as they are
  // visited). With ContinueOnError the errors are gathered into an aggregate.
  Result<void> Visit(const VisitorFunc& fn);
  // All infos (visits once).
  Result<std::vector<Info>> Infos();
  // Errors of `ignore` kind (e.g. NotFound with --ignore-not-found) dropped.
  BuilderResult& IgnoreErrors(std::function<bool(const cv::Error&)> ignore);

  // Whether the arguments named exactly one object (TYPE NAME, TYPE/NAME, one manifest object).
  bool IsSingleItemImplied() const { return single_item_implied_; }
  // Whether the resources are objects named by name (no lists).
  bool TargetsSingleItems() const { return targets_single_items_; }
  // The mappings the arguments named, in order; of manifests, those of the
  // objects visited so far (none before the visit).
  const std::vector<rest::RESTMapping>& Mappings() const;
  // What the result reads from: each name, each selector's type, each
  // manifest stream (file, URL, standard input, kustomization) that gave
  // something to visit (once visited).
  size_t Sources() const;

  // Watches the one resource type (and name) of the result from resource_version;
  // an object named by arguments or read from a manifest is `visited` (the
  // one that was visited), when given.
  Result<std::unique_ptr<rest::watch::Interface>> Watch(const std::string& resource_version,
                                                        const Info* visited = nullptr);

  struct Impl;

 private:
  friend class Builder;
  std::optional<cv::Error> err_;
  bool single_item_implied_ = false;
  bool targets_single_items_ = false;
  std::unique_ptr<Impl> impl_;
};

// "error: you must specify only one resource" style misuse errors carry this.
extern const ErrorId kErrUsage;

// The refusal of an object of namespace `object_ns` where -n named `ns`.
Error NamespaceMismatch(std::string_view object_ns, std::string_view ns);

// An object of an edit buffer as an Info with its mapping and client. A
// namespaced object without a namespace takes `ns`; one of another namespace
// is refused.
Result<Info> EditedInfo(const Factory& f, nlohmann::json obj, const std::string& ns);

}  // namespace cv::kubectl
