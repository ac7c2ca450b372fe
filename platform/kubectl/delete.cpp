/*
 * Implements the delete command: it turns flags and arguments into a set of objects, asks the
 * server to delete them one by one, and can wait until they are gone. NewCmdDelete binds the flags
 * to one shared DeleteOptions and calls Complete, Validate and Run on it in that order. Complete
 * normalises the flag values and prepares a builder; Resolve turns that into result_, at once for
 * names and selectors but from Run for manifests. Run visits the result, reports, and keeps the
 * answers' UIDs for the wait. With --raw the builder is skipped and a single DELETE request goes
 * out.
 */
#include "platform/kubectl/flags.h"
#include "platform/base/text.h"
#include "platform/kubectl/delete.h"

#include <fmt/format.h>

#include <errno.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/cli/flags.h"
#include "platform/cli/templates.h"
#include "platform/kubectl/completion.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/manifests.h"
#include "platform/kubectl/printers/printers.h"
#include "platform/kubectl/rawuri.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/kubectl/wait.h"
#include "platform/meta/options.h"
#include "platform/meta/status.h"

namespace cv::kubectl {

namespace {

// What --dry-run takes when given without a value.
constexpr std::string_view kDryRunNoValue = "unchanged";

// Waiting "forever" is waiting a week.
constexpr auto kForever = std::chrono::hours(168);


// The UID the server told for a deleted object (a Status's details or the
// object still present), and whether it removed the object then and there:
// one still pending (finalizers, a grace period) comes back as the object.
DeletedObject Deleted(const Info& info, const rest::Answer& answer) {
  // An answer that fails to parse or is not a JSON object gives an empty UID; the entry is still
  // returned, so the object stays on the list to wait for.
  auto body = answer.Into();
  if (!body || !body->is_object()) return {info, ""};
  // A Status carries the UID under details, and its status field set to Success is what marks the
  // object as removed already. In the other form the UID comes from the object itself and that
  // mark is left at its default.
  if (GetKind(*body) == "Status") {
    return {info, std::string(NestedString(*body, {"details", "uid"})), NestedString(*body, {"status"}) == "Success"};
  }
  return {info, std::string(GetUID(*body))};
}

// Lower-cases the kind and appends the API group, without the version: Deployment in group apps
// gives deployment.apps, while Pod, whose group is empty, gives pod.
std::string KindString(const Info& info) {
  const auto& gvk = info.mapping.gvk;
  std::string kind = AsciiLower(gvk.Kind);
  return gvk.Group.empty() ? kind : kind + "." + gvk.Group;
}

}  // namespace

// The warning pointer may be null. It is written for the deprecated forms alone and otherwise left
// as it was, so a caller that reuses a string must clear it first. Matching is exact: a bare flag
// arrives as unchanged and means client, false warns and means none, and Client is an error.
Result<DryRunStrategy> ParseDryRun(std::string_view value, std::string* warning) {
  if (value == kDryRunNoValue) {
    if (warning) *warning = "--dry-run is deprecated and can be replaced with --dry-run=client.";
    return DryRunStrategy::kClient;
  }
  if (value == "true" || value == "false") {
    bool client = value == "true";
    if (warning) {
      *warning = fmt::format("--dry-run={} is deprecated (boolean value) and can be replaced with --dry-run={}.", value,
                             client ? "client" : "none");
    }
    return client ? DryRunStrategy::kClient : DryRunStrategy::kNone;
  }
  if (value == "client") return DryRunStrategy::kClient;
  if (value == "server") return DryRunStrategy::kServer;
  if (value == "none") return DryRunStrategy::kNone;
  return Fail(fmt::format("Invalid dry-run value ({}). Must be \"none\", \"server\", or \"client\".", value));
}

// As in ParseDryRun, the warning is written for a deprecated value alone. Booleans are first
// rewritten to their word and then take the common path: true becomes background and yields the
// background policy, false becomes orphan.
Result<std::string> ParseCascade(std::string_view value, std::string* warning) {
  if (value == "true" || value == "false") {
    std::string_view replacement = value == "true" ? "background" : "orphan";
    if (warning) {
      *warning = fmt::format("--cascade={} is deprecated (boolean value) and can be replaced with --cascade={}.",
                             value, replacement);
    }
    value = replacement;
  }
  if (value == "background") return std::string(meta::kDeletePropagationBackground);
  if (value == "foreground") return std::string(meta::kDeletePropagationForeground);
  if (value == "orphan") return std::string(meta::kDeletePropagationOrphan);
  return Fail(fmt::format("invalid cascade value ({}). Must be \"background\", \"foreground\", or \"orphan\"", value));
}

// Prepares the options for Validate and Run, changing several fields in place. The order of the
// steps on grace_period matters: --now is applied first, then 0 without --force becomes 1, then
// --force turns a negative value into 0. With --force alone -1 ends as 0; with --now alone it ends
// as 1; --force with 5 stays 5, which Validate refuses.
Result<void> DeleteOptions::Complete(const Factory& f, cli::Command& cmd, const std::vector<std::string>& args,
                                     const IOStreams& streams) {
  std::string warning;
  CV_ASSIGN_OR_RETURN(propagation_policy, ParseCascade(cascade, &warning));
  if (!warning.empty()) streams.Err() << "warning: " << warning << "\n";

  CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
  namespace_ = ns.first;
  explicit_namespace = ns.second;
  // Deleting by --all or a selector names no particular object, so one that vanishes between
  // listing and deletion is no error. An explicit --ignore-not-found=false is respected, which is
  // why Changed is asked and not the value.
  if ((delete_all || !label_selector.empty() || !field_selector.empty()) && !cmd.Flags().Changed("ignore-not-found")) {
    ignore_not_found = true;
  }
  if (delete_now) {
    if (grace_period != -1) return Fail("--now and --grace-period cannot be specified together");
    grace_period = 1;
  }
  // --grace-period=0 without --force still leaves the resource a moment.
  if (grace_period == 0 && !force) grace_period = 1;
  if (force && grace_period < 0) grace_period = 0;

  // Needed because ParseDryRun leaves the string alone when it has nothing to say; the cascade
  // warning would be printed a second time.
  warning.clear();
  CV_ASSIGN_OR_RETURN(dry_run_strategy, ParseDryRun(dry_run, &warning));
  if (!warning.empty()) streams.Err() << "warning: " << warning << "\n";
  if (!raw.empty()) return {};

  // Delete is handed no program name: its hints name the running binary.
  auto b = f.NewBuilder();
  // The builder gets the address of the input stream, which for manifests is read later, from Run,
  // so the stream has to outlive this call.
  b.ProgramName(program_invocation_short_name)
      .Unstructured()
      .ContinueOnError()
      .NamespaceParam(namespace_)
      .DefaultNamespace()
      .FilenameParam(explicit_namespace, filenames)
      .LabelSelectorParam(label_selector)
      .FieldSelectorParam(field_selector)
      .SelectAllParam(delete_all)
      .AllNamespaces(all_namespaces)
      .ResourceTypeOrNameArgs(false, args)
      .RequireObject(false)
      .Flatten()
      .Stdin(&streams.In());
  builder_ = std::make_shared<Builder>(std::move(b));
  // Manifests (files, URLs, standard input, a kustomization) are read only
  // once Validate has passed, as kubectl reads them as it visits.
  if (filenames.Filenames.empty() && filenames.Kustomize.empty()) return Resolve();
  return builder_->Check();
}

// Needs builder_ from Complete. result_ is set even on failure, so the caller has to stop at the
// returned error; a later Run would not resolve again.
Result<void> DeleteOptions::Resolve() {
  result_ = std::make_shared<BuilderResult>(builder_->Do());
  if (result_->Err()) return Fail(*result_->Err());
  return {};
}

// Runs after Complete and judges the normalised values, so grace_period is 0 here only together
// with --force. That pair merely warns; a positive period with --force is refused, which also
// catches --now --force, since --now has become 1.
Result<void> DeleteOptions::Validate(const IOStreams& streams) const {
  if (!output.empty() && output != "name") {
    return Fail(fmt::format("unexpected -o output mode: {}. We only support '-o name'", output));
  }
  if (delete_all && !label_selector.empty()) return Fail("cannot set --all and --selector at the same time");
  if (delete_all && !field_selector.empty()) return Fail("cannot set --all and --field-selector at the same time");
  if (grace_period == 0 && force) {
    streams.Err() << "Warning: Immediate deletion does not wait for confirmation that the running resource has been "
                     "terminated. The resource may continue to run on the cluster indefinitely.\n";
  } else if (grace_period > 0 && force) {
    return Fail("--force and --grace-period greater than 0 cannot be specified together");
  }
  if (raw.empty()) return {};
  if (interactive) return Fail("--interactive can not be used with --raw");
  if (filenames.Filenames.size() > 1) return Fail("--raw can only use a single local file or stdin");
  if (filenames.Filenames.size() == 1 &&
      (filenames.Filenames[0].starts_with("http://") || filenames.Filenames[0].starts_with("https://"))) {
    return Fail("--raw cannot read from a url");
  }
  if (filenames.Recursive) return Fail("--raw and --recursive are mutually exclusive");
  if (!output.empty()) return Fail("--raw and --output are mutually exclusive");
  if (auto uri = CheckRequestURI(raw); !uri) {
    return Fail(fmt::format("--raw must be a valid URL path: {}", uri.error().message()));
  }
  return {};
}

// Validate has ensured at most one file, so the first is the whole body, and a dash reads standard
// input; without a file the request has no body set. The answer goes to the output as received,
// with no newline added.
Result<void> DeleteOptions::RawDelete(const Factory& f, const IOStreams& streams) const {
  CV_ASSIGN_OR_RETURN(auto client, f.UnversionedRESTClient());
  CV_ASSIGN_OR_RETURN(auto req, RawRequest(*client, "DELETE", raw));
  if (!filenames.Filenames.empty()) {
    const std::string& name = filenames.Filenames[0];
    // Bounded as manifests are.
    CV_ASSIGN_OR_RETURN(std::string body, name == "-" ? ReadManifestStream(streams.In()) : ReadManifestFile(name));
    req.Body(std::move(body));
  }
  CV_ASSIGN_OR_RETURN(auto answer, req.Do().Raw());
  streams.Out() << answer;
  streams.Out().flush();
  return {};
}

// With -o name the line is pod/foo in a dry run as well. Otherwise the operation is built up from
// the options: a period of 0 on a server dry run gives pod "foo" force deleted (server dry run).
void DeleteOptions::Print(const Info& info, const IOStreams& streams) const {
  if (output == "name") {
    WriteReport(streams.Out(), fmt::format("{}/{}\n", KindString(info), info.name));
    return;
  }
  std::string operation = grace_period == 0 ? "force deleted" : "deleted";
  if (dry_run_strategy == DryRunStrategy::kClient) operation += " (dry run)";
  if (dry_run_strategy == DryRunStrategy::kServer) operation += " (server dry run)";
  WriteReport(streams.Out(), fmt::format("{} \"{}\" {}\n", KindString(info), info.name, operation));
}

// Reads one whitespace-delimited word. y and Y confirm; yes does not, and neither does end of
// input, which leaves the answer empty.
bool DeleteOptions::Confirm(const std::vector<Info>& infos, const IOStreams& streams) const {
  auto& out = streams.Out();
  out << "You are about to delete the following " << infos.size() << " resource(s):\n";
  for (const auto& info : infos) out << KindString(info) << "/" << info.name << "\n";
  out << "Do you want to continue? (y/n): ";
  out.flush();
  std::string answer;
  streams.In() >> answer;
  if (AsciiLower(answer) == "y") return true;
  out << "deletion is cancelled\n";
  out.flush();
  return false;
}

// Needs Complete first, and Validate too, as RawDelete relies on its limit to one file. Objects
// are deleted through the remove lambda, called by the visit or, with --interactive, by a loop
// over the confirmed list.
Result<void> DeleteOptions::Run(const Factory& f, const IOStreams& streams) {
  if (!raw.empty()) return RawDelete(f, streams);
  if (!result_) CV_RETURN_IF_ERROR(Resolve());
  BuilderResult& r = *result_;
  // Tested against zero alone, so it does no harm that an object counted by remove may be counted
  // again when the server answers not found.
  size_t found = 0;
  if (ignore_not_found) {
    // A name that is not there counts as deleted.
    r.IgnoreErrors([&found](const cv::Error& e) {
      if (!meta::IsNotFound(e)) return false;
      ++found;
      return true;
    });
  }
  // Turned off after the first warning, so a run with ten cluster-scoped objects warns once.
  bool warn_cluster_scope = explicit_namespace && !all_namespaces;
  std::vector<DeletedObject> deleted;
  // Handles one object: a client dry run ends after printing, before a request is made, and the
  // other modes print once the server has accepted.
  auto remove = [&](Info& info) -> Result<void> {
    ++found;
    meta::DeleteOptions opts;
    // A negative period is left out of the request, so the server applies the object's own
    // default.
    if (grace_period >= 0) opts.GracePeriodSeconds = int64_t{grace_period};
    opts.PropagationPolicy = propagation_policy;
    if (dry_run_strategy == DryRunStrategy::kServer) {
      opts.DryRun = meta::List<std::string>{std::string(meta::kDryRunAll)};
    }
    if (warn_cluster_scope && !info.mapping.namespaced) {
      streams.Err() << "Warning: deleting cluster-scoped resources, not scoped to the provided namespace\n";
      warn_cluster_scope = false;
    }
    if (dry_run_strategy == DryRunStrategy::kClient) {
      Print(info, streams);
      return {};
    }
    auto req = info.client->Delete();
    req.NamespaceIfScoped(info.namespace_, info.mapping.namespaced)
        .Resource(info.mapping.resource.Resource)
        .Name(info.name)
        .Body(opts.ToJson())
        .SetHeader("Content-Type", "application/json");
    auto answer = req.Do();
    // The failed object is neither printed nor put on the list to wait for; its source is added to
    // the error so that it can be found among many manifests.
    if (auto done = answer.Error(); !done) return Fail(AddSourceToErr("deleting", info.source, done.error()));
    Print(info, streams);
    deleted.push_back(Deleted(info, answer));
    return {};
  };

  Result<void> visited;
  if (interactive) {
    CV_ASSIGN_OR_RETURN(auto infos, r.Infos());
    if (!infos.empty()) {
      if (!Confirm(infos, streams)) return {};
      // What was confirmed is deleted, failures told after, as a visit tells them.
      std::vector<cv::Error> errs;
      for (auto& info : infos) {
        auto removed = remove(info);
        // remove is called directly here, outside the visit that IgnoreErrors filters, so not
        // found has to be let through by hand. A failure does not keep the remaining objects from
        // being tried.
        if (!removed && !(ignore_not_found && meta::IsNotFound(removed.error()))) errs.push_back(removed.error());
      }
      if (auto err = Reduce(std::move(errs))) visited = Fail(std::move(*err));
    }
  } else {
    visited = r.Visit(remove);
  }
  // A failure returns before the wait: if two of three objects were deleted and one failed, the
  // two are not waited for.
  CV_RETURN_IF_ERROR(visited);
  if (found == 0) {
    streams.Out() << "No resources found\n";
    streams.Out().flush();
    return {};
  }
  if (!wait || dry_run_strategy != DryRunStrategy::kNone) return {};
  // One point in time for the whole list: --timeout=30s with three objects allows 30 seconds
  // together. The steady clock is unaffected by changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + (timeout.count() == 0 ? kForever : timeout);
  auto waited = WaitForDeletion(deleted, deadline);
  // Without the right to read or watch, there is nothing to wait with.
  if (!waited && (meta::IsForbidden(waited.error()) || meta::IsMethodNotSupported(waited.error()))) return {};
  return waited;
}

namespace {

// Ties the flags to the fields of o, which must live as long as the flag set. Complete relies on
// the default of -1 to tell a period not given from 0.
void AddDeleteFlags(cli::FlagSet& fl, DeleteOptions& o) {
  fl.BoolVar(&o.delete_all, "all", false, "Delete all resources, in the namespace of the specified resource types.");
  fl.BoolVarP(&o.all_namespaces, "all-namespaces", "A", false,
              "If present, list the requested object(s) across all namespaces. Namespace in current context is ignored "
              "even if specified with --namespace.");
  // A bare --cascade means background and gives no warning, unlike a bare --dry-run, whose
  // no-value word draws one.
  fl.StringVar(&o.cascade, "cascade", "background",
               "Must be \"background\", \"orphan\", or \"foreground\". Selects the deletion cascading strategy for the "
               "dependents (e.g. Pods created by a ReplicationController). Defaults to background.")
      ->NoOptDefVal = "background";
  fl.StringVar(&o.dry_run, "dry-run", "none",
               "Must be \"none\", \"server\", or \"client\". If client strategy, only print the object that would be "
               "sent, without sending it. If server strategy, submit server-side request without persisting the "
               "resource.")
      ->NoOptDefVal = std::string(kDryRunNoValue);
  fl.StringVar(&o.field_selector, "field-selector", "",
               "Selector (field query) to filter on, supports '=', '==', and '!='.(e.g. --field-selector "
               "key1=value1,key2=value2). The server only supports a limited number of field queries per type.");
  fl.StringSliceVarP(&o.filenames.Filenames, "filename", "f", {}, "containing the resource to delete.");
  fl.BoolVar(&o.force, "force", false,
             "If true, immediately remove resources from API and bypass graceful deletion. Note that immediate "
             "deletion of some resources may result in inconsistency or data loss and requires confirmation.");
  fl.IntVar(&o.grace_period, "grace-period", -1,
            "Period of time in seconds given to the resource to terminate gracefully. Ignored if negative. Set to 1 "
            "for immediate shutdown. Can only be set to 0 when --force is true (force deletion).");
  fl.BoolVar(&o.ignore_not_found, "ignore-not-found", false,
             "Treat \"resource not found\" as a successful delete. Defaults to \"true\" when --all is specified.");
  fl.BoolVarP(&o.interactive, "interactive", "i", false, "If true, delete resource only when user confirms.");
  fl.StringVarP(&o.filenames.Kustomize, "kustomize", "k", "",
                "Process a kustomization directory. This flag can't be used together with -f or -R.");
  fl.BoolVar(&o.delete_now, "now", false,
             "If true, resources are signaled for immediate shutdown (same as --grace-period=1).");
  fl.StringVarP(&o.output, "output", "o", "", "Output mode. Use \"-o name\" for shorter output (resource/name).");
  fl.StringVar(&o.raw, "raw", "",
               "Raw URI to DELETE to the server.  Uses the transport specified by the kubeconfig file.");
  AddRecursiveFlag(fl, o.filenames);
  AddLabelSelectorFlag(fl, o.label_selector);
  // Zero is not an instant timeout; Run replaces it with a week.
  fl.DurationVar(&o.timeout, "timeout", std::chrono::nanoseconds(0),
                 "The length of time to wait before giving up on a delete, zero means determine a timeout from the "
                 "size of the object");
  fl.BoolVar(&o.wait, "wait", true,
             "If true, wait for resources to be gone before returning. This waits for finalizers.");
}

}  // namespace

// The options are shared: parsing writes the flags into them and the Run handler reads them
// afterwards, when this function has long returned.
std::unique_ptr<cli::Command> NewCmdDelete(std::shared_ptr<Factory> f, const IOStreams& streams) {
  auto o = std::make_shared<DeleteOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete ([-f FILENAME] | [-k DIRECTORY] | TYPE [(NAME | -l label | --all)])";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Delete resources by filenames, stdin, resources and names, or by resources and label selector";
  cmd->ValidArgsFunction = ResourceTypeAndNameCompletionFunc(f, true);
  cmd->Long = cli::LongDesc(R"(
		Delete resources by file names, stdin, resources and names, or by resources and label selector.

		JSON and YAML formats are accepted. Only one type of argument may be specified: file names,
		resources and names, or resources and label selector.

		Some resources, such as pods, support graceful deletion. These resources define a default period
		before they are forcibly terminated (the grace period) but you may override that value with
		the --grace-period flag, or pass --now to set a grace-period of 1. Because these resources often
		represent entities in the cluster, deletion may not be acknowledged immediately. If the node
		hosting a pod is down or cannot reach the API server, termination may take significantly longer
		than the grace period. To force delete a resource, you must specify the --force flag.
		Note: only a subset of resources support graceful deletion. In absence of the support,
		the --grace-period flag is ignored.

		Note that the delete command does NOT do resource version checks, so if someone submits an
		update to a resource right when you submit a delete, their update will be lost along with the
		rest of the resource.

		After a CustomResourceDefinition is deleted, invalidation of discovery cache may take up
		to 6 hours. If you don't want to wait, you might want to run "kubectl api-resources" to refresh
		the discovery cache.)");
  cmd->Example = cli::Examples(R"(
		# Delete a pod using the type and name specified in pod.json
		kubectl delete -f ./pod.json

		# Delete resources from a directory containing kustomization.yaml - e.g. dir/kustomization.yaml
		kubectl delete -k dir

		# Delete resources from all files that end with '.json'
		kubectl delete -f '*.json'

		# Delete a pod based on the type and name in the JSON passed into stdin
		cat pod.json | kubectl delete -f -

		# Delete pods and services with same names "baz" and "foo"
		kubectl delete pod,service baz foo

		# Delete pods and services with label name=myLabel
		kubectl delete pods,services -l name=myLabel

		# Delete a pod with minimal delay
		kubectl delete pod foo --now

		# Force delete a pod on a dead node
		kubectl delete pod foo --force

		# Delete all pods
		kubectl delete pods --all

		# Delete all pods only if the user confirms the deletion
		kubectl delete pods --all --interactive)");
  cmd->Run = [o, f, streams](cli::Command& c, const cli::ArgList& args) {
    auto& err = streams.Err();
    // Complete has to come first, as it sets the values that Validate judges and the builder that
    // Run resolves.
    CheckErr(o->Complete(*f, c, args, streams), err);
    CheckErr(o->Validate(streams), err);
    CheckErr(o->Run(*f, streams), err);
  };
  AddDeleteFlags(cmd->Flags(), *o);
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::kubectl
