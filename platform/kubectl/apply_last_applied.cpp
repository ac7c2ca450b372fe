/*
 * Builds three commands that print, overwrite and edit the annotation holding an object's last
 * applied configuration. Each constructor binds its flags to a shared options struct, and the
 * command's callback drives that struct in a fixed order: flags and objects are resolved first,
 * and the final step works from the vector this filled. Viewing prints the stored texts and
 * patches nothing. Setting and editing encode a manifest as compact JSON plus a newline and send
 * it in a JSON merge patch that names no other field. Setting gathers its changes before sending
 * the first, while editing sends them from a callback of the editor session.
 */
#include "platform/kubectl/apply_last_applied.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/cli/templates.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kubectl/apply_internal.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/delete.h"
#include "platform/kubectl/editor.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/lastapplied.h"
#include "platform/kubectl/flags.h"
#include "platform/kubectl/printers/printers.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/record/json.h"
#include "platform/yaml/yaml.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

constexpr const char* kFilenameUsage =
    "Filename, directory, or URL to files that contains the last-applied-configuration annotations";
constexpr const char* kKustomizeUsage =
    "Process the kustomization directory. This flag can't be used together with -f or -R.";
// The value --dry-run takes when given without one (the deprecated form).
constexpr const char* kDryRunNoValue = "unchanged";

// How the object is stored as its annotation: compact JSON and a newline.
std::string EncodeConfig(const json& obj) { return cv::json::Marshal(obj) + "\n"; }

// The merge patch that sets the annotation to `config`.
std::string AnnotationPatch(const std::string& config) {
  // Indexing a null json value turns it into an object, so this one assignment builds the nested
  // path. The config is stored as a string, not as a subtree, so Marshal escapes it: {"a":1} and
  // its newline become "{\"a\":1}\n" inside the patch. A merge patch leaves keys it does not
  // mention alone, so other annotations survive.
  json patch;
  patch["metadata"]["annotations"][kLastAppliedConfigAnnotation] = config;
  return cv::json::Marshal(patch);
}

// Whether two annotation texts hold the same document.
bool SameConfig(std::string_view a, std::string_view b) { return SameWithoutComments(a, b); }

// ---------------------------------------------------------------------------
// view-last-applied

struct ViewLastAppliedOptions {
  FilenameOptions filenames;
  std::string output = "yaml";
  std::string selector;
  bool all = false;
  // Annotation texts exactly as stored, in the order the objects were visited. Complete fills this
  // and Run reads it.
  std::vector<std::string> configs;

  // Resolves the files, the selector or the arguments to objects and collects their annotations. A
  // failure of the builder is returned before the visit starts.
  Result<void> Complete(const Factory& f, const std::vector<std::string>& args, const IOStreams& streams) {
    CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
    auto r = f.NewBuilder()
                 .Unstructured()
                 .NamespaceParam(ns.first)
                 .DefaultNamespace()
                 .FilenameParam(ns.second, filenames)
                 .LabelSelectorParam(selector)
                 .SelectAllParam(all)
                 .ResourceTypeOrNameArgs(ns.second, args)
                 .Latest()
                 .Flatten()
                 .Stdin(&streams.In())
                 .Stderr(&streams.Err())
                 .Do();
    if (r.Err()) return Fail(*r.Err());
    return r.Visit([&](Info& info) -> Result<void> {
      // The answer has three outcomes: an error, success without an annotation, and success with
      // its text. The condition below needs both the result and the optional inside it to be set,
      // so the other two outcomes fall through together and are told apart afterwards.
      auto config = GetOriginalConfiguration(*info.object);
      if (config && *config) {
        configs.push_back(std::move(**config));
        return {};
      }
      // Objects named by arguments without the annotation are passed over.
      if (info.source.empty()) return config ? Result<void>{} : Fail(config.error());
      // For an object from a file both remaining outcomes fail. The end of the message is the
      // error's text, or "<nil>" when reading went well and the annotation was simply absent.
      return Fail(fmt::format("error when no last-applied-configuration annotation found on resource: {}\n {}: {}",
                              info.name, GoQuote(info.source), config ? "<nil>" : config.error().message()));
    });
  }

  // Prints the collected texts in order; without any, nothing is written and the result is
  // success. A text that fails to parse ends the loop, with the earlier ones already written.
  Result<void> Run(const cli::Command& cmd, const IOStreams& streams) const {
    for (const auto& config : configs) {
      if (output == "json") {
        // No newline is added here: IndentJSON keeps the whitespace that ends the stored text, and
        // the encoding used by this code ends it with a newline.
        CV_ASSIGN_OR_RETURN(std::string text, IndentJSON(config, "  "));
        streams.Out() << text;
      } else if (output == "yaml") {
        // YAML is produced from the parsed value, so the layout of the stored text has no
        // influence on this output, unlike the JSON branch, which indents the text itself.
        CV_ASSIGN_OR_RETURN(json obj, cv::json::Parse(config));
        streams.Out() << yaml::Marshal(obj);
      } else {
        return Fail(UsageError(
            cmd, fmt::format("Unexpected -o output mode: {}, the flag 'output' must be one of yaml|json", output)));
      }
    }
    return {};
  }
};

// ---------------------------------------------------------------------------
// set-last-applied

struct SetLastAppliedOptions {
  FilenameOptions filenames;
  PrintFlags print;
  // Lets Validate accept an object that has no annotation yet; without it such an object is
  // refused.
  bool create_annotation = false;
  std::string dry_run_flag = "none";

  DryRunStrategy dry_run = DryRunStrategy::kNone;
  // Made by Complete from the finished print flags; Run dereferences it, so Complete must have
  // succeeded first.
  PrinterPtr printer;
  struct Change {
    Info info;
    std::string patch;
  };
  // One entry for each object whose annotation has to change, holding the live object and the
  // patch ready to send. Validate fills it and Run works through it.
  std::vector<Change> changes;

  // Settles the dry-run mode and makes the printer. It touches no objects, so bad flag values are
  // refused before any file is read.
  Result<void> Complete(const IOStreams& streams) {
    std::string warning;
    CV_ASSIGN_OR_RETURN(dry_run, ParseDryRun(dry_run_flag, &warning));
    if (!warning.empty()) streams.Err() << "warning: " << warning << "\n";
    // The operation text must be complete before NewPrinter is called below, since the printer is
    // made from these flags. A server dry run, for example, gives "configured (server dry run)".
    print.operation = "configured";
    if (dry_run == DryRunStrategy::kClient) print.operation += " (dry run)";
    if (dry_run == DryRunStrategy::kServer) print.operation += " (server dry run)";
    CV_ASSIGN_OR_RETURN(printer, NewPrinter(print));
    return {};
  }

  // Reads the files and the live objects; refuses objects without the
  // annotation (unless --create-annotation) before anything is changed.
  Result<void> Validate(const Factory& f, const IOStreams& streams) {
    CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
    auto r = f.NewBuilder()
                 .Unstructured()
                 .NamespaceParam(ns.first)
                 .DefaultNamespace()
                 .FilenameParam(ns.second, filenames)
                 .Flatten()
                 .Stdin(&streams.In())
                 .Stderr(&streams.Err())
                 .Do();
    if (r.Err()) return Fail(*r.Err());
    return r.Visit([&](Info& info) -> Result<void> {
      // The manifest has to be encoded before the live object is fetched: afterwards info.object
      // is the server's version, and encoding that would store status and other server-set fields
      // as the applied configuration.
      std::string config = EncodeConfig(*info.object);
      // A failed read returns here, before this object has added anything to the changes.
      CV_RETURN_IF_ERROR(info.Get());
      CV_ASSIGN_OR_RETURN(auto original, GetOriginalConfiguration(*info.object));
      // An absent annotation and an empty one differ: the optional is unset only in the first
      // case, and only that one needs --create-annotation.
      if (!original && !create_annotation) {
        return Fail(fmt::format(
            "no last-applied-configuration annotation found on resource: {}, to create the annotation, run the "
            "command with --create-annotation",
            info.name));
      }
      // An object that already matches gets a report line and no entry in changes, so Run neither
      // patches nor prints it. With no original there is nothing to compare, and the patch is
      // always recorded.
      if (original && SameConfig(*original, config)) {
        WriteReport(streams.Out(), fmt::format("set-last-applied {}: no changes required.\n", info.name));
        return {};
      }
      // The copied info carries the live object, which Run prints in a client dry run.
      changes.push_back({info, AnnotationPatch(config)});
      return {};
    });
  }

  // Sends the recorded patches one after another and prints each result. There is no rollback: if
  // the third of five fails, the first two stay changed and the last two are not sent.
  Result<void> Run(const IOStreams& streams) {
    for (auto& c : changes) {
      // Starts as the live object read by Validate. A client dry run sends nothing and prints this
      // value; otherwise the server's answer replaces it below.
      json result = *c.info.object;
      if (dry_run != DryRunStrategy::kClient) {
        auto req = c.info.client->Patch("application/merge-patch+json");
        req.NamespaceIfScoped(c.info.namespace_, c.info.mapping.namespaced)
            .Resource(c.info.mapping.resource.Resource)
            .Name(c.info.name)
            .Body(c.patch);
        // With dryRun=All the server runs the request through its usual processing and answers
        // with the result, but stores nothing.
        if (dry_run == DryRunStrategy::kServer) req.Param("dryRun", "All");
        CV_ASSIGN_OR_RETURN(result, req.Do().Into());
      }
      CV_RETURN_IF_ERROR(printer->PrintObj(result, streams.Out()));
    }
    return {};
  }
};

// ---------------------------------------------------------------------------
// edit-last-applied

constexpr const char* kEditIntro[] = {
    "Please edit the 'last-applied-configuration' annotations below.",
    "Lines beginning with a '#' will be ignored, and an empty file will abort the edit.",
};

// The identity of an object: group, kind, namespace and name.
bool SameObject(const json& a, const json& b) {
  // Uids decide only when both objects have one. Manifests normally lack them, because the server
  // assigns uids, so a pair with one uid or none is compared by group, kind, namespace and name
  // instead. The version is left out of that comparison.
  if (!GetUID(a).empty() && !GetUID(b).empty()) return GetUID(a) == GetUID(b);
  return GetGroupKind(a) == GetGroupKind(b) && GetNamespace(a) == GetNamespace(b) && GetName(a) == GetName(b);
}

// Holds the flags and state of one edit. Complete replaces each object by its stored
// configuration, Run opens the editor on them, and ApplyEdits uses the same list to tell which
// ones were changed.
struct EditLastAppliedOptions {
  FilenameOptions filenames;
  PrintFlags print;
  std::string field_manager = "kubectl-client-side-apply";
  std::string validate_flag = "strict";
  bool windows_line_endings = false;

  std::string program;
  std::string namespace_;
  std::string field_validation;
  // Selects the format of the edit buffer; false means YAML, which is also what an empty -o gives.
  bool json_format = false;
  // Non-empty once Complete succeeds, which Run relies on when it reads the first element.
  std::vector<Info> infos;  // objects as their last-applied configurations

  Result<void> Complete(const Factory& f, const cli::Command& cmd, const std::vector<std::string>& args,
                        const IOStreams& streams) {
    program = cmd.Root()->Name();
    const std::string& o = print.output_format;
    // Only formats that can be read back after editing are accepted, so output formats such as
    // name are refused here.
    if (!o.empty() && o != "yaml" && o != "json") {
      return Fail(fmt::format(
          "unable to match a printer suitable for the output format {}, allowed formats are: json,yaml", GoQuote(o)));
    }
    json_format = o == "json";
    CV_ASSIGN_OR_RETURN(field_validation, ParseValidation(validate_flag));
    CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
    namespace_ = ns.first;
    auto r = f.NewBuilder()
                 .Unstructured()
                 .NamespaceParam(ns.first)
                 .DefaultNamespace()
                 .FilenameParam(ns.second, filenames)
                 .ResourceTypeOrNameArgs(true, args)
                 .ContinueOnError()
                 .Latest()
                 .Flatten()
                 .Stdin(&streams.In())
                 .Stderr(&streams.Err())
                 .Do();
    if (r.Err()) return Fail(*r.Err());
    CV_ASSIGN_OR_RETURN(auto all, r.Infos());
    if (all.empty()) return Fail("edit cancelled, no objects found");
    for (auto& info : all) {
      CV_ASSIGN_OR_RETURN(auto config, GetOriginalConfiguration(*info.object));
      // Objects without the annotation are dropped quietly; it becomes an error below only if none
      // is left. With three objects of which one is annotated, the edit goes on with that one.
      if (!config) continue;
      CV_ASSIGN_OR_RETURN(json obj, cv::json::Parse(*config));
      // From here on the info's name and mapping still describe the resource, but its object is
      // the parsed configuration, not the live state. A new json is allocated, so other holders of
      // the old pointer are unaffected.
      info.object = std::make_shared<json>(std::move(obj));
      infos.push_back(std::move(info));
    }
    // Differs from the earlier check for an empty result: here objects were found, but none
    // carried the annotation, so the message points to the command that can create it.
    if (infos.empty()) {
      return Fail(fmt::format(
          "no last-applied-configuration annotation found on resources, to create the annotation, use command "
          "`{} apply set-last-applied --create-annotation`",
          program));
    }
    return {};
  }

  Result<void> Run(const Factory& f, const IOStreams& streams) {
    CV_ASSIGN_OR_RETURN(Editor editor, Editor::FromEnv());
    json doc;
    // A single configuration is edited as it is. Several are wrapped in a v1 List, so that the
    // editor gets one document whose items are the configurations in the order of infos.
    if (infos.size() == 1) {
      doc = *infos[0].object;
    } else {
      doc = {{"apiVersion", "v1"}, {"kind", "List"}, {"metadata", json::object()}, {"items", json::array()}};
      for (const auto& info : infos) doc["items"].push_back(*info.object);
    }
    EditSession session;
    session.program = program;
    session.intro.assign(std::begin(kEditIntro), std::end(kEditIntro));
    session.json = json_format;
    session.windows_line_endings = windows_line_endings;
    // Both Strict and Warn keep validation on; only Ignore turns it off.
    session.validate = field_validation != "Ignore";
    session.what = fmt::format("{} {}", infos[0].ResourceString(), GoQuote(infos[0].name));
    // The callback holds this object, the factory and the streams by reference. That holds up
    // because the session is a local and is run before this function returns.
    session.apply = [&](std::vector<json>& objs) { return ApplyEdits(f, objs, streams); };
    return session.Run(editor, RenderEditBuffer(doc, json_format), streams.Err());
  }

  // Handles the edited objects one by one: each is resolved, compared with its configuration from
  // before the edit, patched if it differs, and printed. An error stops the loop, and patches
  // already sent remain in place.
  Result<void> ApplyEdits(const Factory& f, std::vector<json>& objs, const IOStreams& streams) const {
    for (auto& edited : objs) {
      CV_ASSIGN_OR_RETURN(Info target, EditedInfo(f, edited, namespace_));
      const json& obj = *target.object;
      const json* before = nullptr;
      // The loop does not stop at a match, so if several infos identify the same object the last
      // one is used. If an edit changed the name and no info fits, before stays null and the
      // object takes the patch branch under its new name.
      for (const auto& info : infos) {
        if (SameObject(*info.object, obj)) before = info.object.get();
      }
      // Copied for each object because the operation text differs between objects, and the member
      // flags must stay as they are in this const method.
      PrintFlags pf = print;
      // Both sides are compared in encoded form. The json type keeps object keys sorted, so moving
      // keys around in the editor is no change, while reordering an array is one.
      if (before != nullptr && cv::json::Marshal(*before) == cv::json::Marshal(obj)) {
        pf.operation = "skipped";
      } else {
        // The patch stores the whole edited document as the annotation's text. Edits to a spec
        // field therefore change the recorded configuration and not the live spec.
        auto req = target.client->Patch("application/merge-patch+json");
        req.NamespaceIfScoped(namespace_, target.mapping.namespaced)
            .Resource(target.mapping.resource.Resource)
            .Name(GetName(obj))
            .Param("fieldManager", field_manager)
            .Param("fieldValidation", field_validation)
            .Body(AnnotationPatch(EncodeConfig(obj)));
        // Only success or failure of the request matters: what gets printed below is the edited
        // configuration, not the server's answer.
        CV_RETURN_IF_ERROR(req.Do().Error());
        pf.operation = "edited";
      }
      CV_ASSIGN_OR_RETURN(auto printer, NewPrinter(pf));
      CV_RETURN_IF_ERROR(printer->PrintObj(obj, streams.Out()));
    }
    return {};
  }
};

}  // namespace

// Re-indents JSON without rebuilding it from the parsed value, and returns an error for text that
// does not parse.
Result<std::string> IndentJSON(std::string_view text, std::string_view indent) {
  // The parsed value is thrown away; this call only makes sure that the indenter below gets valid
  // JSON.
  CV_RETURN_IF_ERROR(cv::json::Parse(text));
  // Splits the text into a body and its trailing whitespace. For {"a":1} followed by a newline,
  // the last other character is at index 6, so end becomes 7: the seven characters before it are
  // indented and the newline is put back unchanged. Text of nothing but whitespace gives npos,
  // which becomes 0.
  size_t end = text.find_last_not_of(" \t\r\n");
  end = end == std::string_view::npos ? 0 : end + 1;
  return record::IndentJson(text.substr(0, end), "", indent) + std::string(text.substr(end));
}

// The options live in a shared pointer because the flags write straight into its fields when the
// command line is parsed, after this function has returned. The callback and Retain both hold a
// share, so the fields last as long as the command.
std::unique_ptr<cli::Command> NewCmdApplyViewLastApplied(std::shared_ptr<Factory> f, const IOStreams& streams,
                                                         const std::string& program) {
  auto o = std::make_shared<ViewLastAppliedOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view-last-applied (TYPE [NAME | -l label] | TYPE/NAME | -f FILENAME)";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "View the latest last-applied-configuration annotations of a resource/object";
  cmd->Long = cli::LongDesc(R"(
		View the latest last-applied-configuration annotations by type/name or file.

		The default output will be printed to stdout in YAML format. You can use the -o option
		to change the output format.)");
  cmd->Example = cli::Examples(fmt::format(R"(
		# View the last-applied-configuration annotations by type/name in YAML
		{0} apply view-last-applied deployment/nginx

		# View the last-applied-configuration annotations by file in JSON
		{0} apply view-last-applied -f deploy.yaml -o json)",
                                           program));
  // Complete must come first, as it fills the configs that Run prints. The factory pointer and the
  // streams are captured by value, so the callback does not depend on this function's parameters.
  cmd->Run = [o, f, streams](cli::Command& c, const cli::ArgList& args) {
    CheckErr(o->Complete(*f, args, streams), streams.Err());
    CheckErr(o->Run(c, streams), streams.Err());
  };
  auto& fl = cmd->Flags();
  fl.StringVarP(&o->output, "output", "o", "yaml", "Output format. Must be one of (yaml, json)");
  AddLabelSelectorFlag(fl, o->selector);
  fl.BoolVar(&o->all, "all", false, "Select all resources in the namespace of the specified resource types");
  fl.StringSliceVarP(&o->filenames.Filenames, "filename", "f", {}, kFilenameUsage);
  fl.StringVarP(&o->filenames.Kustomize, "kustomize", "k", "", kKustomizeUsage);
  AddRecursiveFlag(fl, o->filenames);
  cmd->Retain(o);
  return cmd;
}

// Ownership of the options follows the same pattern as in the view command: flags and callback
// share one struct that the command retains.
std::unique_ptr<cli::Command> NewCmdApplySetLastApplied(std::shared_ptr<Factory> f, const IOStreams& streams,
                                                        const std::string& program) {
  auto o = std::make_shared<SetLastAppliedOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "set-last-applied -f FILENAME";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Set the last-applied-configuration annotation on a live object to match the contents of a file";
  cmd->Long = cli::LongDesc(fmt::format(R"(
		Set the latest last-applied-configuration annotations by setting it to match the contents of a file.
		This results in the last-applied-configuration being updated as though '{} apply -f<file> ' was run,
		without updating any other parts of the object.)",
                                        program));
  cmd->Example = cli::Examples(fmt::format(R"(
		# Set the last-applied-configuration of a resource to match the contents of a file
		{0} apply set-last-applied -f deploy.yaml

		# Execute set-last-applied against each configuration file in a directory
		{0} apply set-last-applied -f path/

		# Set the last-applied-configuration of a resource to match the contents of a file; will create the annotation if it does not already exist
		{0} apply set-last-applied -f deploy.yaml --create-annotation=true)",
                                           program));
  // The order matters: Complete makes the printer and fixes the dry-run mode, Validate collects
  // the changes, and Run needs all three. Nothing is patched before Run.
  cmd->Run = [o, f, streams](cli::Command&, const cli::ArgList&) {
    CheckErr(o->Complete(streams), streams.Err());
    CheckErr(o->Validate(*f, streams), streams.Err());
    CheckErr(o->Run(streams), streams.Err());
  };
  auto& fl = cmd->Flags();
  AddPrintFlags(fl, o->print, kPrinterOutputUsage);
  fl.BoolVar(&o->create_annotation, "create-annotation", false,
             "Will create 'last-applied-configuration' annotations if current objects doesn't have one");
  fl.StringSliceVarP(&o->filenames.Filenames, "filename", "f", {}, kFilenameUsage);
  // A bare --dry-run passes the no-value marker on to Complete, where ParseDryRun interprets it
  // and may give a warning, which is written to the error stream.
  fl.StringVar(&o->dry_run_flag, "dry-run", "none",
               "Must be \"none\", \"server\", or \"client\". If client strategy, only print the object that would be "
               "sent, without sending it. If server strategy, submit server-side request without persisting the "
               "resource.")
      ->NoOptDefVal = kDryRunNoValue;
  cmd->Retain(o);
  return cmd;
}

// The print flags here serve two purposes: the output format picks the form of the edit buffer,
// and the same flags are copied to print the outcome of each object.
std::unique_ptr<cli::Command> NewCmdApplyEditLastApplied(std::shared_ptr<Factory> f, const IOStreams& streams,
                                                         const std::string& program) {
  auto o = std::make_shared<EditLastAppliedOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit-last-applied (RESOURCE/NAME | -f FILENAME)";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Edit latest last-applied-configuration annotations of a resource/object";
  cmd->Long = cli::LongDesc(R"(
		Edit the latest last-applied-configuration annotations of resources from the default editor.

		The edit-last-applied command allows you to directly edit any API resource you can retrieve via the
		command-line tools. It will open the editor defined by your KUBE_EDITOR, or EDITOR
		environment variables, or fall back to 'vi' for Linux or 'notepad' for Windows.
		You can edit multiple objects, although changes are applied one at a time. The command
		accepts file names as well as command-line arguments, although the files you point to must
		be previously saved versions of resources.

		The default format is YAML. To edit in JSON, specify "-o json".

		The flag --windows-line-endings can be used to force Windows line endings,
		otherwise the default for your operating system will be used.

		In the event an error occurs while updating, a temporary file will be created on disk
		that contains your unapplied changes. The most common error when updating a resource
		is another editor changing the resource on the server. When this occurs, you will have
		to apply your changes to the newer version of the resource, or update your temporary
		saved copy to include the latest resource version.)");
  cmd->Example = cli::Examples(fmt::format(R"(
		# Edit the last-applied-configuration annotations by type/name in YAML
		{0} apply edit-last-applied deployment/nginx

		# Edit the last-applied-configuration annotations by file in JSON
		{0} apply edit-last-applied -f deploy.yaml -o json)",
                                           program));
  // Run needs the infos, namespace and validation directive that Complete sets. The patches are
  // sent while Run is active, through the session's callback.
  cmd->Run = [o, f, streams](cli::Command& c, const cli::ArgList& args) {
    CheckErr(o->Complete(*f, c, args, streams), streams.Err());
    CheckErr(o->Run(*f, streams), streams.Err());
  };
  auto& fl = cmd->Flags();
  fl.StringSliceVarP(&o->filenames.Filenames, "filename", "f", {},
                     "Filename, directory, or URL to files to use to edit the resource");
  fl.StringVarP(&o->filenames.Kustomize, "kustomize", "k", "", kKustomizeUsage);
  AddRecursiveFlag(fl, o->filenames);
  AddPrintFlags(fl, o->print, kPrinterOutputUsage);
  fl.BoolVar(&o->windows_line_endings, "windows-line-endings", false,
             "Defaults to the line ending native to your platform.");
  fl.StringVar(&o->field_manager, "field-manager", "kubectl-client-side-apply",
               "Name of the manager used to track field ownership.");
  // The text is turned into a directive by ParseValidation in Complete. That directive decides
  // whether the session validates and is also sent as fieldValidation with each patch. A bare
  // --validate means strict, the same as leaving the flag out.
  fl.StringVar(&o->validate_flag, "validate", "strict",
               "Must be one of: strict (or true), warn, ignore (or false). \"true\" or \"strict\" will use a schema to "
               "validate the input and fail the request if invalid. It will perform server side validation if "
               "ServerSideFieldValidation is enabled on the api-server, but will fall back to less reliable "
               "client-side validation if not. \"warn\" will warn about unknown or duplicate fields without blocking "
               "the request if server-side field validation is enabled on the API server, and behave as \"ignore\" "
               "otherwise. \"false\" or \"ignore\" will not perform any schema validation, silently dropping any "
               "unknown or duplicate fields.")
      ->NoOptDefVal = "strict";
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::kubectl
