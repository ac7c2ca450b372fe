#include "platform/kubectl/flags.h"
#include "platform/kubectl/get.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <utility>
#include <nlohmann/json.hpp>

#include "platform/base/process.h"
#include "platform/cli/templates.h"
#include "platform/kubectl/completion.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/printers/table.h"
#include "platform/kubectl/rawuri.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/status.h"

namespace cv::kubectl {

const char* const kGetOutputHelp =
    "Output format. One of: (json, yaml, name, go-template, go-template-file, template, templatefile, jsonpath, "
    "jsonpath-as-json, jsonpath-file, custom-columns, custom-columns-file, wide). See custom columns "
    "[https://kubernetes.io/docs/reference/kubectl/#custom-columns], golang template "
    "[http://golang.org/pkg/text/template/#pkg-overview] and jsonpath template "
    "[https://kubernetes.io/docs/reference/kubectl/jsonpath/].";

namespace {

constexpr const char* kTableAccept =
    "application/json;as=Table;v=v1;g=meta.k8s.io,application/json;as=Table;v=v1beta1;g=meta.k8s.io,"
    "application/json";

std::string UsageError(const std::string& command_path, const std::string& msg) {
  return fmt::format("{}\nSee '{} -h' for help and examples", msg, command_path);
}

bool MultipleGroupKinds(const std::vector<Info>& infos) {
  for (size_t i = 1; i < infos.size(); ++i) {
    if (rest::GroupKindOf(infos[i].mapping.gvk) != rest::GroupKindOf(infos[0].mapping.gvk)) return true;
  }
  return false;
}

// While one lives, a signal that ends a watch (Ctrl-C, a termination, a
// hang-up, a quit) ends the process at once with status 1, as kubectl's
// watch ends: every event is written out as it is printed, so nothing is
// lost. Signals that are ignored stay ignored. Made once the watch is open:
// a grant stored while the watch was asked for was stored under its own hold.
class WatchEndsOnSignal {
 public:
  WatchEndsOnSignal() {
    struct sigaction end {};
    end.sa_handler = [](int) { _exit(1); };
    sigemptyset(&end.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &before_[i]);
      if ((before_[i].sa_flags & SA_SIGINFO) == 0 && before_[i].sa_handler == SIG_IGN) continue;
      sigaction(kEndingSignals[i], &end, nullptr);
    }
  }
  ~WatchEndsOnSignal() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &before_[i], nullptr);
  }
  WatchEndsOnSignal(const WatchEndsOnSignal&) = delete;
  WatchEndsOnSignal& operator=(const WatchEndsOnSignal&) = delete;

 private:
  struct sigaction before_[std::size(kEndingSignals)];
};

}  // namespace

bool GetOptions::HumanReadable() const { return IsHumanReadable(print); }

Result<void> GetOptions::Complete(const Factory& f, const cli::Command& cmd, const std::vector<std::string>& args,
                                  const IOStreams& streams) {
  command_path = cmd.CommandPath();
  if (!raw.empty()) {
    if (!args.empty()) return Fail("arguments may not be passed when --raw is specified");
    return {};
  }
  if (!print.sort_by.empty() && (watch || watch_only)) {
    streams.Err() << (watch ? "warning: --watch requested, --sort-by will be ignored for watch events received\n"
                            : "warning: --watch-only requested, --sort-by will be ignored\n");
  }
  CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
  namespace_ = ns.first;
  explicit_namespace = ns.second;
  if (all_namespaces) explicit_namespace = false;
  if (!print.sort_by.empty() && !watch && !watch_only) chunk_size = 0;  // sorting needs the whole list
  if (watch_only) watch = true;
  print.with_namespace = all_namespaces;
  // A watch without resources is refused by the builder.
  if (!watch && args.empty() && filenames.Filenames.empty() && filenames.Kustomize.empty()) {
    streams.Err() << fmt::format(
        "You must specify the type of resource to get. Use \"{} api-resources\" for a complete list of supported "
        "resources.\n\n",
        program);
    // kubectl's hint at its explain command is left out: there is none here.
    return Fail(UsageError(command_path, "Required resource not specified."));
  }
  return {};
}

Result<void> GetOptions::Validate() const {
  if (!raw.empty()) {
    if (watch || watch_only || !label_selector.empty()) {
      return Fail("--raw may not be specified with other flags that filter the server request or alter the output");
    }
    if (!print.output_format.empty()) return Fail("--raw and --output are mutually exclusive");
    if (auto uri = CheckRequestURI(raw); !uri) {
      return Fail(fmt::format("--raw must be a valid URL path: {}", uri.error().message()));
    }
  }
  // The format as typed: beside --template alone the labels are not refused.
  if (print.show_labels && !(print.output_format.empty() || print.output_format == "wide")) {
    return Fail(fmt::format("--show-labels option cannot be used with {} printer", print.output_format));
  }
  if (output_watch_events && !watch) {
    return Fail("--output-watch-events option can only be used with --watch or --watch-only");
  }
  return {};
}

Result<void> GetOptions::RawGet(const Factory& f, const IOStreams& streams) {
  CV_ASSIGN_OR_RETURN(auto client, f.UnversionedRESTClient());
  CV_ASSIGN_OR_RETURN(auto req, RawRequest(*client, "GET", raw));
  auto answer = req.RetryDropped(false).Do();
  CV_ASSIGN_OR_RETURN(auto body, answer.Raw());
  streams.Out() << body;
  return {};
}

Builder GetOptions::SourceBuilder(const Factory& f, const std::vector<std::string>& args,
                                  const IOStreams& streams) const {
  auto b = f.NewBuilder();
  b.ProgramName(program)
      .Unstructured()
      .NamespaceParam(namespace_)
      .DefaultNamespace()
      .AllNamespaces(all_namespaces)
      .FilenameParam(explicit_namespace, filenames)
      .LabelSelectorParam(label_selector)
      .FieldSelectorParam(field_selector)
      .RequestChunksOf(chunk_size)
      .ResourceTypeOrNameArgs(true, args)
      .Stdin(&streams.In())
      .Stderr(&streams.Err());
  return b;
}

Result<void> GetOptions::Watch(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams) {
  auto b = SourceBuilder(f, args, streams);
  b.SingleResourceType().Latest();
  if (server_print && HumanReadable()) {
    b.RequestHeader("Accept", kTableAccept);
    // Asked for as a sorted list would be, though a watch is not sorted.
    if (!print.sort_by.empty()) b.RequestParam("includeObject", "Object");
  }
  auto r = b.Do();
  CV_ASSIGN_OR_RETURN(auto infos, r.Infos());
  if (infos.empty()) return Fail("you may only watch a single resource or type of resource at a time");
  if (std::any_of(infos.begin(), infos.end(), [&](const Info& i) { return i.mapping.gvk != infos[0].mapping.gvk; })) {
    return Fail(
        "watch is only supported on individual resources and resource collections - more than 1 resource was found");
  }
  // A collection comes as one list per chunk; a named object as itself.
  const bool collection = std::all_of(infos.begin(), infos.end(), [&](const Info& i) {
    return i.name.empty() && i.mapping.resource == infos[0].mapping.resource;
  });
  const Info& info = infos[0];
  PrintFlags pf = print;
  // Under -A a watch has the NAMESPACE column, for a cluster-scoped kind too.
  pf.with_namespace = all_namespaces;
  pf.kind = info.mapping.gvk.Kind;
  pf.group = info.mapping.gvk.Group;
  CV_ASSIGN_OR_RETURN(auto printer, NewGetPrinter(pf));
  auto writer = NewTabWriter(streams.Out());
  if (!watch_only) {
    for (const Info& i : infos) {
      const nlohmann::json& obj = *i.object;
      std::vector<nlohmann::json> objs;
      if (IsList(obj) && !IsTable(obj)) {
        objs = ExtractList(obj);
      } else {
        objs.push_back(obj);
      }
      for (const auto& o : objs) {
        Result<void> pr = output_watch_events ? printer->PrintEvent("ADDED", o, *writer) : printer->PrintObj(o, *writer);
        if (!pr) return Fail(fmt::format("unable to output the provided object: {}", pr.error().message()));
      }
    }
    writer->Flush();
    streams.Out().flush();
  }
  // What was printed stays printed; only then is more than one resource
  // refused: of more than one source (each name, each manifest stream), or
  // more than one object of a manifest stream.
  if (!collection) {
    if (r.Sources() != 1) return Fail("you may only watch a single resource or type of resource at a time");
    if (infos.size() != 1) {
      return Fail(fmt::format(
          "watch is only supported on individual resources and resource collections - {} resources were found",
          infos.size()));
    }
  }
  // A collection resumes from the version its (last) list was read at. One
  // object is watched from "0": the server first replays the object as it is
  // now, which is what was printed already and is skipped.
  std::string rv = collection ? std::string(NestedString(*infos.back().object, {"metadata", "resourceVersion"})) : "0";
  bool skip_replay = !collection;
  CV_ASSIGN_OR_RETURN(auto w, r.Watch(rv, collection ? nullptr : &infos[0]));
  WatchEndsOnSignal ends;
  while (auto ev = w->Next()) {
    if (ev->type == rest::watch::kError) {
      auto st = meta::StatusFromJson(*ev->object);
      if (st) return Fail(meta::NewStatusError(*st));
      return Fail("unexpected watch event");
    }
    if (ev->type == rest::watch::kBookmark) continue;
    if (std::exchange(skip_replay, false)) continue;
    Result<void> pr = output_watch_events ? printer->PrintEvent(ev->type, *ev->object, *writer)
                                          : printer->PrintObj(*ev->object, *writer);
    CV_RETURN_IF_ERROR(pr);
    writer->Flush();
    streams.Out().flush();
  }
  return {};
}

Result<void> GetOptions::Run(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams) {
  if (!raw.empty()) return RawGet(f, streams);
  if (watch) return Watch(f, args, streams);

  bool human = HumanReadable();
  auto b = SourceBuilder(f, args, streams);
  b.Subresource(subresource).ContinueOnError().Latest().Flatten().PrefetchPages();
  if (server_print && human) {
    b.RequestHeader("Accept", kTableAccept);
    // Sorting reads the objects behind the rows.
    if (!print.sort_by.empty()) b.RequestParam("includeObject", "Object");
  }
  auto r = b.Do();
  if (ignore_not_found) r.IgnoreErrors([](const cv::Error& e) { return meta::IsNotFound(e); });
  if (r.Err()) return Fail(*r.Err());
  if (human) return PrintTables(r, streams);
  // The printer is made once: making it reads a template or column file,
  // which may be a pipe or a FIFO that reads only once. Its failure is told
  // after the visit's.
  std::optional<Result<PrinterPtr>> printer;
  std::function<void(nlohmann::json&)> prune;
  if (!r.IsSingleItemImplied()) {
    // A list in a format that prints item by item is printed as it is read;
    // otherwise its items keep only what the printer reads.
    printer = NewGetPrinter(print);
    if (*printer) {
      if (auto stream = (**printer)->StreamList(streams.Out())) return StreamItems(r, *stream);
      prune = (**printer)->ItemPruner();
    }
  }

  // Only the objects are kept, not the infos around them.
  std::vector<nlohmann::json> items;
  auto visited = r.Visit([&](Info& info) -> Result<void> {
    if (prune) prune(*info.object);
    items.push_back(std::move(*info.object));
    return {};
  });
  std::vector<cv::Error> errs;
  if (!visited) errs.push_back(visited.error());
  bool single = r.IsSingleItemImplied();
  if (single && !errs.empty()) return Fail(errs[0]);
  if (items.empty() && ignore_not_found) return Finish(errs, false);
  if (!printer) printer = NewGetPrinter(print);
  if (!*printer) return Fail(printer->error());
  nlohmann::json obj;
  if (!single || items.size() != 1) {
    obj = NewList(std::move(items), "");
  } else {
    obj = std::move(items[0]);
    if (IsList(obj)) {
      std::string rv(GetResourceVersion(obj));
      obj = NewList(ExtractList(std::move(obj)), rv);
    }
  }
  auto pr = (**printer)->PrintOwned(obj, streams.Out());
  if (!pr) errs.push_back(pr.error());
  return Finish(errs, false);
}

// Tables tell the visit's failure as it came; the other printers flatten it.
Result<void> GetOptions::Finish(std::vector<cv::Error>& errs, bool human) const {
  if (auto agg = human ? NewAggregate(errs) : FlattenAndReduce(errs)) return Fail(*agg);
  return {};
}

Result<void> GetOptions::StreamItems(BuilderResult& r, ListStream& stream) {
  size_t items = 0;
  std::optional<cv::Error> print_err;
  auto visited = r.Visit([&](Info& info) -> Result<void> {
    ++items;
    if (print_err) return {};
    // The first failure ends the printing, not the reading.
    if (auto pr = stream.Item(*info.object); !pr) print_err = pr.error();
    info.object.reset();
    return {};
  });
  std::vector<cv::Error> errs;
  if (!visited) errs.push_back(visited.error());
  if (items == 0 && ignore_not_found) return Finish(errs, false);
  if (!print_err) {
    if (auto pr = stream.End(); !pr) print_err = pr.error();
  }
  if (print_err) errs.push_back(*print_err);
  return Finish(errs, false);
}

Result<void> GetOptions::PrintTables(BuilderResult& r, const IOStreams& streams) {
  // With one group kind named, no row names its kind and each object is
  // printed as it is read; otherwise (manifests too, whose kinds are known
  // only as they are read) all are read first to tell. Sorting reads them
  // all first too.
  const auto& mappings = r.Mappings();
  const bool stream =
      print.sort_by.empty() && !mappings.empty() &&
      std::all_of(mappings.begin(), mappings.end(), [&](const rest::RESTMapping& m) {
        return rest::GroupKindOf(m.gvk) == rest::GroupKindOf(mappings.front().gvk);
      });
  bool with_kind = false;
  GetOutput output(streams.Out());
  PrinterPtr printer;
  std::optional<meta::GroupVersionResource> last;
  bool all_namespaced = !all_namespaces;
  // Once a namespaced type was met, the tables that follow keep the
  // NAMESPACE column, blank for cluster-scoped types.
  bool namespaced_met = false;
  std::optional<cv::Error> print_err;
  auto print_info = [&](const Info& info) {
    if (print_err) return;
    all_namespaced = all_namespaced && info.mapping.namespaced;
    namespaced_met = namespaced_met || info.mapping.namespaced;
    if (!last || *last != info.mapping.resource) {
      output.NextType(print.no_headers);
      PrintFlags pf = print;
      pf.with_namespace = all_namespaces && namespaced_met;
      pf.with_kind = with_kind;
      pf.kind = info.mapping.gvk.Kind;
      pf.group = info.mapping.gvk.Group;
      auto p = NewGetPrinter(pf);
      if (!p) {
        print_err = p.error();
        return;
      }
      printer = std::move(*p);
      last = info.mapping.resource;
    }
    if (auto pr = printer->PrintObj(*info.object, output.Writer()); !pr) print_err = pr.error();
  };

  std::vector<Info> infos;
  auto visited = r.Visit([&](Info& info) -> Result<void> {
    if (stream) {
      print_info(info);
    } else {
      infos.push_back(std::move(info));
    }
    return {};
  });
  if (!stream) {
    // Several objects (or tables) are put in order first; a failure to is
    // told alone.
    if (!print.sort_by.empty() && infos.size() > 1) {
      std::vector<const nlohmann::json*> objs;
      for (const auto& info : infos) objs.push_back(info.object.get());
      CV_ASSIGN_OR_RETURN(auto order, SortOrderOf(objs, print.sort_by));
      std::vector<Info> sorted;
      for (size_t i : order) sorted.push_back(std::move(infos[i]));
      infos = std::move(sorted);
    }
    with_kind = MultipleGroupKinds(infos);
    for (const auto& info : infos) print_info(info);
  }
  std::vector<cv::Error> errs;
  if (!visited) errs.push_back(visited.error());
  if (print_err) errs.push_back(*print_err);
  output.Flush();
  if (!output.Written() && !ignore_not_found && errs.empty()) {
    if (all_namespaced) {
      streams.Err() << "No resources found in " << namespace_ << " namespace.\n";
    } else {
      streams.Err() << "No resources found\n";
    }
  }
  return Finish(errs, true);
}

std::unique_ptr<cli::Command> NewCmdGet(const std::string& program, std::shared_ptr<Factory> f,
                                        const IOStreams& streams) {
  auto o = std::make_shared<GetOptions>();
  o->program = program;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use =
      "get [(-o|--output=)json|yaml|name|go-template|go-template-file|template|templatefile|jsonpath|"
      "jsonpath-as-json|jsonpath-file|custom-columns|custom-columns-file|wide] (TYPE[.VERSION][.GROUP] [NAME | -l "
      "label] | TYPE[.VERSION][.GROUP]/NAME ...) [flags]";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Display one or many resources";
  cmd->ValidArgsFunction = ResourceTypeAndNameCompletionFunc(f, true);
  cmd->Long = cli::LongDesc(fmt::format(R"(
		Display one or many resources.

		Prints a table of the most important information about the specified resources.
		You can filter the list using a label selector and the --selector flag. If the
		desired resource type is namespaced you will only see results in the current
		namespace if you don't specify any namespace.

		By specifying the output as 'template' and providing a Go template as the value
		of the --template flag, you can filter the attributes of the fetched resources.

		Use "{} api-resources" for a complete list of supported resources.)",
                                        program));
  cmd->Example = cli::Examples(fmt::format(R"(
		# List all pods in ps output format
		{0} get pods

		# List all pods in ps output format with more information (such as node name)
		{0} get pods -o wide

		# List a single pod in JSON output format
		{0} get -o json pod web-pod-13je7

		# List all pods existing in all namespaces
		{0} get pods --all-namespaces)",
                                           program));
  cmd->Run = [o, f, streams](cli::Command& c, const cli::ArgList& args) {
    auto& err = streams.Err();
    CheckErr(o->Complete(*f, c, args, streams), err);
    CheckErr(o->Validate(), err);
    CheckErr(o->Run(*f, args, streams), err);
  };
  auto& fl = cmd->Flags();
  fl.StringVar(&o->raw, "raw", "",
               "Raw URI to request from the server.  Uses the transport specified by the kubeconfig file.");
  fl.BoolVarP(&o->watch, "watch", "w", false, "After listing/getting the requested object, watch for changes.");
  fl.BoolVar(&o->watch_only, "watch-only", false,
             "Watch for changes to the requested object(s), without listing/getting first.");
  fl.BoolVar(&o->output_watch_events, "output-watch-events", false,
             "Output watch event objects when --watch or --watch-only is used. Existing objects are output as initial "
             "ADDED events.");
  fl.BoolVar(&o->ignore_not_found, "ignore-not-found", false,
             "If the requested object does not exist the command will return exit code 0.");
  fl.BoolVarP(&o->print.show_kind, "show-kind", "", false,
              "If present, list the resource type for the requested object(s).");
  fl.StringSliceVarP(&o->print.column_labels, "label-columns", "L", {},
                     "Accepts a comma separated list of labels that are going to be presented as columns. Names are "
                     "case-sensitive. You can also use multiple flag options like -L label1 -L label2...");
  fl.BoolVar(&o->print.show_labels, "show-labels", false,
             "When printing, show all labels as the last column (default hide labels column)");
  fl.BoolVar(&o->print.no_headers, "no-headers", false,
             "When using the default or custom-column output format, don't print headers (default print headers).");
  fl.StringVar(&o->print.sort_by, "sort-by", "",
               "If non-empty, sort list types using this field.  The field is expressed as "
               "a JSONPath expression (e.g. '{.metadata.name}'). The field in the API resource specified by this "
               "JSONPath expression must be an integer or a string.");
  AddPrintFlags(fl, o->print, kGetOutputHelp);
  (void)cmd->RegisterFlagCompletionFunc("output", FixedCompletionFunc(GetOutputFormats()));
  fl.BoolVar(&o->server_print, "server-print", true,
             "If true, have the server return the appropriate table output. Supports extension APIs and CRDs.");
  fl.StringSliceVarP(&o->filenames.Filenames, "filename", "f", {},
                     "Filename, directory, or URL to files identifying the resource to get from a server.");
  fl.StringVarP(&o->filenames.Kustomize, "kustomize", "k", "",
                "Process the kustomization directory. This flag can't be used together with -f or -R.");
  AddRecursiveFlag(fl, o->filenames);
  AddLabelSelectorFlag(fl, o->label_selector);
  fl.StringVar(&o->field_selector, "field-selector", "",
               "Selector (field query) to filter on, supports '=', '==', and '!='.(e.g. --field-selector "
               "key1=value1,key2=value2). The server only supports a limited number of field queries per type.");
  fl.BoolVarP(&o->all_namespaces, "all-namespaces", "A", false,
              "If present, list the requested object(s) across all namespaces. Namespace in current context is ignored "
              "even if specified with --namespace.");
  fl.Int64Var(&o->chunk_size, "chunk-size", 500,
              "Return large lists in chunks rather than all at once. Pass 0 to disable. This flag is beta and may "
              "change in the future.");
  fl.StringVar(&o->subresource, "subresource", "",
               "If specified, gets the subresource of the requested object. This flag is beta and may change in the "
               "future.");
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::kubectl
