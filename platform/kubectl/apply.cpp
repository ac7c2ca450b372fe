/*
 * Brings live objects in line with manifests, and builds the command that does so. Complete turns
 * flags into settings, Validate refuses combinations that don't fit together, and Run reads every
 * document before it applies them one by one, on the client or on the server. The client way
 * creates what is missing and otherwise sends a merge patch worked out from the last applied
 * configuration, the manifest and the live object. A State shared by the whole run collects
 * visited namespaces, visited UIDs and objects to print, which the final printing and pruning
 * steps depend on.
 */
#include "platform/kubectl/flags.h"
#include "platform/base/text.h"
#include "platform/kubectl/apply.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "platform/cli/templates.h"
#include "platform/json/writer.h"
#include "platform/kubectl/apply_internal.h"
#include "platform/kubectl/apply_last_applied.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/lastapplied.h"
#include "platform/kubectl/mergepatch.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/unstructured/packed.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/options.h"
#include "platform/meta/status.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

constexpr int kMaxPatchRetry = 5;
// With these values the first retry follows at once and retries two to five each wait a second
// first, so conflicts cost at most four seconds of sleep per object.
constexpr int kTriesBeforeBackOff = 1;
constexpr auto kBackOffPeriod = std::chrono::seconds(1);

// Takes the resource and name as {0}, the annotation key as {1} and the program name as {2};
// positions are numbered because {2} is used several times.
constexpr const char* kWarningNoLastApplied =
    "Warning: resource {0} is missing the {1} annotation which is required by {2} apply. {2} apply should only be "
    "used on resources created declaratively by either {2} create --save-config or {2} apply. The missing "
    "annotation will be patched automatically.\n";

std::string UsageError(const std::string& command_path, const std::string& msg) {
  return fmt::format("{}\nSee '{} -h' for help and examples", msg, command_path);
}

// `patch` receives the patch of the attempt, also when it fails.
Result<json> PatchSimple(const ApplyHelper& h, const Info& info, const json& obj, const std::string& modified,
                         std::string& patch_out) {
  // The merge works on text, so the live object is serialised here while the original comes from
  // its annotation and `modified` from the caller.
  std::string current = cv::json::Marshal(obj);
  auto original = GetOriginalConfiguration(obj);
  if (!original) {
    return Fail(AddSourceToErr(fmt::format("retrieving original configuration from:\n{}\nfor:", InfoString(info)),
                               info.source, original.error()));
  }
  // An object without the annotation is no error: its original is taken as empty text, and the
  // merge goes on from there.
  std::string orig = original->value_or("");
  auto patch = CreateThreeWayJSONMergePatch(orig, modified, current);
  if (!patch) {
    return Fail(fmt::format("creating patch with:\noriginal:\n{}\nmodified:\n{}\ncurrent:\n{}\n\nfor:: {}", orig,
                            modified, current, patch.error().message()));
  }
  // Stored before the request goes out, so the caller can quote the patch when the server refuses
  // it.
  patch_out = *patch;
  // Nothing differs, so no request is sent and the live object is the result. ClientSideApply
  // later recognises the same "{}" to report "unchanged".
  if (*patch == "{}") return obj;
  return h.Patch("application/merge-patch+json", *patch);
}

// --force: the object is deleted, and created again from the manifest.
Result<json> DeleteAndCreate(const ApplyOptions& o, const ApplyHelper& h, const json& original,
                             const std::string& modified) {
  CV_RETURN_IF_ERROR(h.Delete());
  auto deadline = std::chrono::steady_clock::now() + o.timeout;
  for (;;) {
    auto got = h.Get();
    // Deletion may take a while after the server accepts it, for instance with finalizers, so the
    // object is polled each second. Only "not found" lets the creation start; another error ends
    // the attempt.
    if (!got && meta::IsNotFound(got.error())) break;
    if (!got) return Fail(got.error());
    if (std::chrono::steady_clock::now() >= deadline) return Fail("timed out waiting for the condition");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  auto obj = json::parse(modified, nullptr, false);
  auto created = h.Create(obj);
  if (created) return created;
  // The new object was refused after the old one had gone, so the old one is put back from the
  // copy the caller read. Even when that works the function fails with the creation error, as the
  // manifest was not applied.
  auto restored = h.Create(original);
  if (!restored) {
    return Fail(fmt::format("An error occurred force-replacing the existing object with the newly provided one:\n\n{}."
                            "\n\nAdditionally, an error occurred attempting to restore the original object:\n\n{}",
                            created.error().message(), restored.error().message()));
  }
  return Fail(created.error());
}

// Patches the live object `info` holds towards `modified`, again on conflicts.
Result<json> PatchLive(const ApplyOptions& o, const ApplyHelper& h, Info& info, const std::string& modified,
                       std::string& patch_out) {
  // A copy, so that retries can replace it while `info` keeps the object it came with until the
  // caller refreshes it.
  json current = *info.object;
  auto r = PatchSimple(h, info, current, modified, patch_out);
  // The attempt above is not counted, so a patch is tried up to six times. Errors other than a
  // conflict leave the loop at once, since a fresh read would not cure them.
  for (int i = 1; i <= kMaxPatchRetry && !r && meta::IsConflict(r.error()); ++i) {
    if (i > kTriesBeforeBackOff) std::this_thread::sleep_for(kBackOffPeriod);
    auto got = h.Get();
    if (!got) return Fail(got.error());
    current = std::move(*got);
    // The patch is computed anew from the fresh object; sending the old one again would ignore
    // what changed in between.
    r = PatchSimple(h, info, current, modified, patch_out);
  }
  if (r) return r;
  // Reached with a conflict that outlasted the retries, or with a change the server calls invalid,
  // such as one to an immutable field. `current` is the latest object read and serves as the
  // backup for restoring.
  if ((meta::IsConflict(r.error()) || meta::IsInvalid(r.error())) && o.force) {
    // The whole manifest now stands for the patch, so an error message quotes what was really
    // sent, and the caller does not mistake a replaced object for an unchanged one.
    patch_out = modified;
    return DeleteAndCreate(o, h, current, modified);
  }
  return Fail(AddSourceToErr("patching", info.source, r.error()));
}

// Applies one manifest from the client. `info.object` starts as the manifest and is replaced by
// the server's object on the way, so the order of the steps below matters.
Result<void> ClientSideApply(ApplyOptions::State& st, Info& info) {
  const ApplyOptions& o = st.o;
  ApplyHelper h(o, info);
  auto modifying = [&](const Error& e) {
    return Fail(AddSourceToErr(fmt::format("retrieving modified configuration from:\n{}\nfor:", InfoString(info)),
                               info.source, e));
  };
  // The object's annotations are read before anything is asked; its
  // configurations are made where they are needed.
  if (auto r = CheckAnnotations(*info.object); !r) return modifying(r.error());
  auto retrieving = [&](const Error& e) {
    return Fail(AddSourceToErr(fmt::format("retrieving current configuration of:\n{}\nfrom server for:", InfoString(info)),
                               info.source, e));
  };
  // Without a name the request would address the whole collection instead of one object.
  if (info.name.empty()) return retrieving(Error("resource name may not be empty"));
  auto live = h.Get();
  // Only "not found" leads to creation. After any other error it is unknown whether the object
  // exists, so the apply ends here.
  if (!live && !meta::IsNotFound(live.error())) return retrieving(live.error());
  if (!live) {
    if (auto r = CreateApplyAnnotation(*info.object); !r) return Fail(AddSourceToErr("creating", info.source, r.error()));
    // What is created has no null entries; the annotation keeps them.
    DropNullEntries(*info.object);
    // A client dry run sends nothing, and the annotated manifest itself is then reported as
    // created.
    if (o.dry_run != DryRunStrategy::kClient) {
      // The manifest's object is not needed after it is sent.
      auto created = h.Create(std::move(*info.object));
      if (!created) return Fail(AddSourceToErr("creating", info.source, created.error()));
      // The manifest was moved away above, so `info` must take the server's answer before Applied
      // reads the object and its UID.
      info.Refresh(std::move(*created));
    }
    return st.Applied(info, "created");
  }
  // Has to be made before the Refresh below, which overwrites the manifest in `info` with the live
  // object.
  auto modified = GetModifiedConfiguration(*info.object, true);
  if (!modified) return modifying(modified.error());
  info.Refresh(std::move(*live));
  st.MarkObjectVisited(info);
  if (o.dry_run != DryRunStrategy::kClient) {
    // Looks at the live object, not the manifest, to see whether an earlier apply recorded its
    // configuration. This is only a warning; the patch goes ahead.
    if (!GetAnnotations(*info.object).contains(kLastAppliedConfigAnnotation)) {
      st.streams.Err() << fmt::format(kWarningNoLastApplied, info.mapping.resource.Resource + "/" + info.name,
                                      kLastAppliedConfigAnnotation, o.program);
    }
    std::string patch;
    auto patched = PatchLive(o, h, info, *modified, patch);
    if (!patched) {
      return Fail(AddSourceToErr(fmt::format("applying patch:\n{}\nto:\n{}\nfor:", patch, InfoString(info)),
                                 info.source, patched.error()));
    }
    info.Refresh(std::move(*patched));
    // Marked a second time because --force may have deleted and recreated the object, which gives
    // it a new UID.
    st.MarkObjectVisited(info);
    // With an output format such as yaml, even an unchanged object goes on to Applied, so that it
    // is collected and printed with the others.
    if (patch == "{}" && !ShouldPrintObject(o)) return st.Print("unchanged", *info.object);
  }
  return st.Applied(info, "configured");
}

// What -o prints for several objects: kind, apiVersion, metadata and items in
// that order for JSON, as a v1 List.
Result<void> PrintObjects(const ApplyOptions::State& st) {
  const ApplyOptions& o = st.o;
  // Objects are collected only by Applied, and only when a full format is asked for; in other
  // cases each result line has already been printed.
  if (!ShouldPrintObject(o) || st.objects.empty()) return {};
  // A single object is printed as itself, not wrapped in a List.
  if (st.objects.size() == 1) return st.Print("", st.objects.front());
  json list = json::object({{"apiVersion", "v1"}, {"kind", "List"}, {"metadata", json::object()}});
  list["items"] = json::array();
  for (const auto& obj : st.objects) list["items"].push_back(obj);
  std::string format = o.print.output_format;
  format = AsciiLower(format);
  if (format != "json") return st.Print("", list);
  // The json type keeps its keys sorted, which would put apiVersion and items ahead of kind, so
  // the JSON form is written key by key.
  cv::json::Writer w("    ");
  w.BeginObject();
  w.Key("kind");
  w.String("List");
  w.Key("apiVersion");
  w.String("v1");
  w.Key("metadata");
  w.BeginObject();
  w.EndObject();
  w.Key("items");
  w.BeginArray();
  // Copied on purpose: removing the managed fields must not alter the collected object.
  for (json item : st.objects) {
    // This path does not go through the printer, so the choice about managed fields has to be
    // honoured here.
    if (!o.print.show_managed_fields) RemoveManagedFields(item);
    w.Value(item);
  }
  w.EndArray();
  w.EndObject();
  WriteReport(st.streams.Out(), w.Take() + '\n');
  return {};
}

}  // namespace

// ---- shared helpers ------------------------------------------------------------

Result<std::string> ParseValidation(const std::string& v) {
  // The older true and false are taken as strict and ignore. The match is exact, so "True" is
  // refused.
  if (v == "true") return std::string("Strict");
  if (v == "false") return std::string("Ignore");
  if (v == "strict") return std::string("Strict");
  if (v == "warn") return std::string("Warn");
  if (v == "ignore") return std::string("Ignore");
  return Fail(fmt::format("invalid - validate option \"{}\"; must be one of: strict (or true), warn, ignore (or false)", v));
}


// The "name" format counts as no object output: it is printed line by line as each object is
// applied, not collected for the end.
bool ShouldPrintObject(const ApplyOptions& o) {
  return !o.print.output_format.empty() && o.print.output_format != "name";
}

// Quotes and escapes as a JSON string, so a name holding quotes or control characters stays
// readable inside a message.
std::string Quote(std::string_view s) {
  std::string out;
  cv::json::AppendQuoted(out, s);
  return out;
}

// Describes an object for error messages. The core group is empty, so a pod's kind reads "/v1,
// Kind=Pod", while a deployment's reads "apps/v1, Kind=Deployment".
std::string InfoString(const Info& info) {
  const auto& k = info.mapping.gvk;
  return fmt::format("Resource: \"{}\", GroupVersionKind: \"{}/{}, Kind={}\"\nName: {}, Namespace: {}",
                     info.mapping.resource.String(), k.Group, k.Version, k.Kind, Quote(info.name),
                     Quote(info.namespace_));
}

// Gives for example "apps/v1, Kind=Deployment, Namespaced=true".
std::string PruneResource::String() const {
  return fmt::format("{}/{}, Kind={}, Namespaced={}", group, version, kind, namespaced ? "true" : "false");
}

ApplyHelper::ApplyHelper(const ApplyOptions& o, const Info& info) : o_(o), info_(info) {}

// Adds the part of the path that the helper's requests share. The namespace is passed with the
// mapping's scope, so that cluster-scoped resources go without one; the name is left to the
// callers.
rest::Request ApplyHelper::Start(rest::Request r) const {
  r.NamespaceIfScoped(info_.namespace_, info_.mapping.namespaced).Resource(info_.mapping.resource.Resource);
  return r;
}

Result<json> ApplyHelper::Get() const { return Start(info_.client->Get()).Name(info_.name).Do().Into(); }

// Takes the object by value because it edits it. A client dry run is not stopped here, so callers
// must not call this at all in that mode.
Result<json> CreateObject(const Info& info, json obj, DryRunStrategy dry_run, const std::string& manager,
                          const std::string& validation) {
  // The API refuses to create an object that carries a resourceVersion, and one read from the
  // server has it, as when DeleteAndCreate restores the original. The checks keep the lookup from
  // adding a metadata entry or throwing on a value that is not an object.
  if (obj.is_object() && obj.contains("metadata") && obj["metadata"].is_object()) {
    obj["metadata"].erase("resourceVersion");
  }
  meta::CreateOptions opts;
  // The server runs its checks and returns the result without storing it, so the rest of the flow
  // can treat the answer like a real one.
  if (dry_run == DryRunStrategy::kServer) opts.DryRun = meta::List<std::string>{std::string(meta::kDryRunAll)};
  opts.FieldManager = manager;
  opts.FieldValidation = validation;
  auto r = info.client->Post();
  r.NamespaceIfScoped(info.namespace_, info.mapping.namespaced).Resource(info.mapping.resource.Resource);
  for (const auto& [k, v] : opts.ToQuery()) r.Param(k, v);
  return r.BodyJSON(obj).Do().Into();
}

Result<json> ApplyHelper::Create(json obj) const {
  return CreateObject(info_, std::move(obj), o_.dry_run, o_.field_manager, o_.field_validation);
}

// An unset `force` leaves that option out of the query, and an empty `manager` falls back to the
// one from the options. `data` is sent as the text given, which must fit the content type in
// `patch_type`.
Result<json> ApplyHelper::Patch(const std::string& patch_type, const std::string& data, std::optional<bool> force,
                                const std::string& manager, bool subresource) const {
  meta::PatchOptions opts;
  if (o_.dry_run == DryRunStrategy::kServer) opts.DryRun = meta::List<std::string>{std::string(meta::kDryRunAll)};
  if (force) opts.Force = *force;
  opts.FieldManager = manager.empty() ? o_.field_manager : manager;
  opts.FieldValidation = o_.field_validation;
  auto r = Start(info_.client->Patch(patch_type)).Name(info_.name);
  // Needs both the caller's consent and a configured subresource; otherwise the patch goes to the
  // object itself.
  if (subresource && !o_.subresource.empty()) r.SubResource({o_.subresource});
  for (const auto& [k, v] : opts.ToQuery()) r.Param(k, v);
  return r.Body(data).Do().Into();
}

Result<void> ApplyHelper::Delete() const {
  auto r = Start(info_.client->Delete()).Name(info_.name);
  // The options travel as a JSON body here, unlike create and patch, which put theirs in the
  // query. Only success or failure is kept of the answer.
  return r.Body(DeleteOptionsOf(o_).ToJson()).SetHeader("Content-Type", "application/json").Do().Error();
}

meta::DeleteOptions DeleteOptionsOf(const ApplyOptions& o) {
  meta::DeleteOptions opts;
  opts.TypeMeta.Kind = "DeleteOptions";
  opts.TypeMeta.APIVersion = "v1";
  // Zero is a real value and is sent; a negative one, the flag's default, leaves the field unset
  // so that the object's own grace period holds.
  if (o.grace_period >= 0) opts.GracePeriodSeconds = static_cast<int64_t>(o.grace_period);
  opts.PropagationPolicy = o.propagation_policy;
  if (o.dry_run == DryRunStrategy::kServer) opts.DryRun = meta::List<std::string>{std::string(meta::kDryRunAll)};
  return opts;
}

void ApplyOptions::State::MarkNamespaceVisited(const Info& info) {
  // Cluster-scoped objects have no namespace to record.
  if (info.Namespaced()) visited_namespaces.insert(info.namespace_);
}

void ApplyOptions::State::MarkObjectVisited(const Info& info) {
  // Keyed by UID rather than name, so an object deleted and recreated under the same name counts
  // as a different one.
  visited_uids.insert(std::string(GetUID(*info.object)));
}

// The last step for an object that was created or configured: it is either kept for PrintObjects
// or reported at once, never both.
Result<void> ApplyOptions::State::Applied(const Info& info, const std::string& operation) {
  MarkObjectVisited(info);
  if (ShouldPrintObject(o)) {
    // A copy is kept because Run releases each object as soon as its turn is over.
    objects.push_back(*info.object);
    return {};
  }
  return Print(operation, *info.object);
}

Result<void> ApplyOptions::State::Print(const std::string& operation, const json& obj) const {
  // Works on a copy, as the operation text differs per object: "created" becomes "created (server
  // dry run)" under a server dry run.
  PrintFlags flags = o.print;
  flags.operation = operation;
  if (o.dry_run == DryRunStrategy::kClient) flags.operation += " (dry run)";
  if (o.dry_run == DryRunStrategy::kServer) flags.operation += " (server dry run)";
  CV_ASSIGN_OR_RETURN(auto printer, NewPrinter(flags));
  return printer->PrintObj(obj, streams.Out());
}

// ---- options ----------------------------------------------------------------------

Result<void> ApplyOptions::Complete(const Factory& f, cli::Command& cmd, const std::vector<std::string>& args,
                                    const IOStreams& streams) {
  command_path = cmd.CommandPath();
  if (!args.empty()) {
    return Fail(
        Error(UsageError(command_path, fmt::format("Unexpected args: [{}]", fmt::join(args, " "))), &kErrUsage));
  }
  std::string warning;
  CV_ASSIGN_OR_RETURN(dry_run, ParseDryRun(dry_run_flag, &warning));
  if (!warning.empty()) streams.Err() << "warning: " << warning << "\n";
  field_manager = field_manager_flag;
  // Changed tells whether the user gave the flag, so a name typed by hand is kept even if it
  // equals the client-side default.
  if (server_side && !cmd.Flags().Changed("field-manager")) field_manager = kFieldManagerServerSideApply;
  // The string is reused for the cascade flag; without clearing it, a dry-run warning would be
  // printed twice.
  warning.clear();
  CV_ASSIGN_OR_RETURN(propagation_policy, ParseCascade(cascade, &warning));
  if (!warning.empty()) streams.Err() << "warning: " << warning << "\n";
  if (filenames.Filenames.empty() && filenames.Kustomize.empty()) return Fail("must specify one of -f and -k");
  CV_ASSIGN_OR_RETURN(field_validation, ParseValidation(validate_flag));
  CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
  namespace_ = ns.first;
  enforce_namespace = ns.second;
  // The mapper is asked for only when pruning, so a plain apply does not depend on it here.
  if (prune) {
    CV_ASSIGN_OR_RETURN(auto mapper, f.ToRESTMapper());
    CV_ASSIGN_OR_RETURN(prune_resources, ParsePruneResources(*mapper, prune_allowlist));
  }
  return {};
}

// Relies on `dry_run` as parsed by Complete, so it must run after it. Nothing is sent to the
// server from here.
Result<void> ApplyOptions::Validate() const {
  if (force_conflicts && !server_side) return Fail("--force-conflicts only works with --server-side");
  if (dry_run == DryRunStrategy::kClient && server_side) {
    return Fail("--dry-run=client doesn't work with --server-side (did you mean --dry-run=server instead?)");
  }
  if (server_side && force) return Fail("--force cannot be used with --server-side");
  if (dry_run == DryRunStrategy::kServer && force) return Fail("--dry-run=server cannot be used with --force");
  if (all && !selector.empty()) return Fail("cannot set --all and --selector at the same time");
  // Together with the check above, pruning needs exactly one of --all and a selector. This keeps a
  // forgotten selector from deleting everything the manifests don't mention.
  if (prune) {
    if (force) return Fail("--force cannot be used with --prune");
    if (!all && selector.empty()) {
      return Fail(
          "all resources selected for prune without explicitly passing --all. To prune all resources, pass the --all "
          "flag. If you did not mean to prune all resources, specify a label selector");
    }
    if (server_side) {
      return Fail("--prune is in alpha and doesn't currently work on objects created by server-side apply");
    }
  }
  if (!subresource.empty() && !server_side) return Fail("--subresource can only be specified for --server-side");
  return {};
}

Result<void> ApplyOptions::Run(const Factory& f, const IOStreams& streams) {
  // The builder's callback holds a reference to this, so it has to live until the visit below is
  // over. The error stream is passed only in "Warn" mode.
  ManifestSchema schema(f, field_validation == "Warn" ? &streams.Err() : nullptr);
  Builder builder = f.NewBuilder();
  builder.Unstructured()
      .ContinueOnError()
      .NamespaceParam(namespace_)
      .DefaultNamespace()
      .FilenameParam(enforce_namespace, filenames)
      .LabelSelectorParam(selector)
      .Flatten()
      .Stdin(&streams.In())
      .ProgramName(program);
  // "Ignore" leaves the check out altogether, so the documents are not compared with a schema.
  if (field_validation != "Ignore") {
    builder.Schema([&schema](const json& obj, const std::string& source) { return schema.Check(obj, source); });
  }
  auto result = builder.Do();
  if (result.Err()) return Fail(*result.Err());
  // Every document is read before the first is applied; until its turn each
  // waits packed, at about the size of its text, its numbers as kubectl's
  // reading leaves them (what is sent and recorded holds them so).
  struct Waiting {
    // Its object pointer is empty while the entry waits; the content is then only in `packed`.
    Info info;
    std::string packed;
  };
  std::vector<Waiting> waiting;
  std::vector<Error> errs;
  auto visited = result.Visit([&](Info& info) -> Result<void> {
    // Done before packing, so that the patch, the annotation and the request all see the same form
    // of each number.
    AsDecodedNumbers(*info.object);
    waiting.push_back({info, Pack(*info.object)});
    // Drops only the queued copy's hold on the object; the visitor's own `info` still has its
    // pointer.
    waiting.back().info.object.reset();
    return {};
  });
  // The builder goes on after a bad document, so its error is kept and the readable documents are
  // still applied.
  if (!visited) errs.push_back(visited.error());
  // If reading failed, those errors say more than this message, so it is used only when there were
  // none.
  if (waiting.empty() && errs.empty()) return Fail("no objects passed to apply");

  State st{*this, f, streams, {}, {}, {}};
  for (auto& [info, packed] : waiting) {
    info.object = std::make_shared<json>(Unpack(packed));
    // Swapping with an empty string gives the memory back at once, where clear() may keep it. With
    // many documents only the current one is then held in full.
    std::string().swap(packed);
    st.MarkNamespaceVisited(info);
    auto r = server_side ? ServerSideApply(st, info) : ClientSideApply(st, info);
    // One failure does not stop the rest; the errors are reported together after the loop.
    if (!r) errs.push_back(r.error());
    info.object.reset();
  }
  // Any error ends the run before pruning. An object whose apply failed may not have its UID
  // recorded, and pruning on such a list could delete something the manifests still contain.
  if (auto err = Reduce(std::move(errs))) return Fail(std::move(*err));
  CV_RETURN_IF_ERROR(PrintObjects(st));
  if (prune) return PruneAll(st);
  return {};
}

// ---- command ------------------------------------------------------------------------

std::unique_ptr<cli::Command> NewCmdApply(const std::string& program, std::shared_ptr<Factory> f,
                                          const IOStreams& streams) {
  // The flags below store raw pointers into this object, so it must live as long as the command;
  // Retain and the callback each hold a share.
  auto o = std::make_shared<ApplyOptions>();
  o->program = program;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "apply (-f FILENAME | -k DIRECTORY)";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Apply a configuration to a resource by file name or stdin";
  cmd->Long = cli::LongDesc(R"(
		Apply a configuration to a resource by file name or stdin.
		The resource name must be specified. This resource will be created if it doesn't exist yet.
		To use 'apply', always create the resource initially with either 'apply' or 'create --save-config'.

		JSON and YAML formats are accepted.

		Alpha Disclaimer: the --prune functionality is not yet complete. Do not use unless you are aware of what the current state is. See https://issues.k8s.io/34274.)");
  cmd->Example = cli::Examples(fmt::format(R"(
		# Apply the configuration in pod.json to a pod
		{0} apply -f ./pod.json

		# Apply resources from a directory containing kustomization.yaml - e.g. dir/kustomization.yaml
		{0} apply -k dir/

		# Apply the JSON passed into stdin to a pod
		cat pod.json | {0} apply -f -

		# Apply the configuration from all files that end with '.json'
		{0} apply -f '*.json'

		# Note: --prune is still in Alpha
		# Apply the configuration in manifest.yaml that matches label app=nginx and delete all other resources that are not in the file and match label app=nginx
		{0} apply --prune -f manifest.yaml -l app=nginx

		# Apply the configuration in manifest.yaml and delete all the other config maps that are not in the file
		{0} apply --prune -f manifest.yaml --all --prune-allowlist=core/v1/ConfigMap)",
                                           program));
  cmd->Run = [o, f, streams](cli::Command& c, const cli::ArgList& args) {
    auto& err = streams.Err();
    // The order is fixed: Validate reads values that Complete parses, and Run expects both to have
    // passed.
    CheckErr(o->Complete(*f, c, args, streams), err);
    CheckErr(o->Validate(), err);
    CheckErr(o->Run(*f, streams), err);
  };
  cmd->Retain(o);

  auto& fl = cmd->Flags();
  AddPrintFlags(fl, o->print, kPrinterOutputUsage);
  fl.StringSliceVarP(&o->filenames.Filenames, "filename", "f", {}, "The files that contain the configurations to apply.");
  fl.StringVarP(&o->filenames.Kustomize, "kustomize", "k", "",
                "Process a kustomization directory. This flag can't be used together with -f or -R.");
  AddRecursiveFlag(fl, o->filenames);
  AddLabelSelectorFlag(fl, o->selector);
  fl.BoolVar(&o->all, "all", false, "Select all resources in the namespace of the specified resource types.");
  fl.BoolVar(&o->overwrite, "overwrite", true,
             "Automatically resolve conflicts between the modified and live configuration by using values from the "
             "modified configuration");
  fl.BoolVar(&o->prune, "prune", false,
             "Automatically delete resource objects, that do not appear in the configs and are created by either apply "
             "or create --save-config. Should be used with either -l or --all.");
  fl.StringArrayVar(&o->prune_allowlist, "prune-allowlist", {},
                    "Overwrite the default allowlist with <group/version/kind> for --prune");
  fl.BoolVar(&o->openapi_patch, "openapi-patch", true,
             "If true, use openapi to calculate diff when the openapi presents and the resource can be found in the "
             "openapi spec. Otherwise, fall back to use baked-in types.");
  fl.BoolVar(&o->server_side, "server-side", false, "If true, apply runs in the server instead of the client.");
  fl.BoolVar(&o->force_conflicts, "force-conflicts", false,
             "If true, server-side apply will force the changes against conflicts.");
  fl.StringVar(&o->field_manager_flag, "field-manager", kFieldManagerClientSideApply,
               "Name of the manager used to track field ownership.");
  fl.StringVar(&o->subresource, "subresource", "",
               "If specified, apply will operate on the subresource of the requested object.  Only allowed when using "
               "--server-side. This flag is beta and may change in the future.");
  AddDryRunFlag(fl, o->dry_run_flag);
  AddValidateFlag(fl, o->validate_flag);
  auto* cascade = fl.StringVar(&o->cascade, "cascade", "background",
                               "Must be \"background\", \"orphan\", or \"foreground\". Selects the deletion cascading "
                               "strategy for the dependents (e.g. Pods created by a ReplicationController). Defaults to "
                               "background.");
  // A bare --cascade, with no value, then means the same as --cascade=background.
  cascade->NoOptDefVal = "background";
  fl.BoolVar(&o->force, "force", false,
             "If true, immediately remove resources from API and bypass graceful deletion. Note that immediate deletion "
             "of some resources may result in inconsistency or data loss and requires confirmation.");
  // DeleteOptionsOf turns the default of -1 into no grace period at all in the request.
  fl.IntVar(&o->grace_period, "grace-period", -1,
            "Period of time in seconds given to the resource to terminate gracefully. Ignored if negative. Set to 1 for "
            "immediate shutdown. Can only be set to 0 when --force is true (force deletion).");
  fl.DurationVar(&o->timeout, "timeout", std::chrono::nanoseconds(0),
                 "The length of time to wait before giving up on a delete, zero means determine a timeout from the size "
                 "of the object");
  fl.BoolVar(&o->wait, "wait", false,
             "If true, wait for resources to be gone before returning. This waits for finalizers.");

  cmd->AddCommand(NewCmdApplyViewLastApplied(f, streams, program));
  cmd->AddCommand(NewCmdApplySetLastApplied(f, streams, program));
  cmd->AddCommand(NewCmdApplyEditLastApplied(f, streams, program));
  return cmd;
}

}  // namespace cv::kubectl
