/*
 * Creates objects from manifests in one of three ways, picked by Run: a raw POST of one input, an
 * edit of each object before it is sent, or a plain visit of the manifests. The last two read
 * through ManifestBuilder and send through CreateOne, so annotations, dry run and printing work
 * alike in both. Complete has to come before them, as it sets the program name, recorder and
 * printer they use. ValidateArgs has to come before a raw run, which takes its single filename for
 * granted.
 */
#include "platform/kubectl/create.h"

#include <errno.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/base/log.h"
#include "platform/base/text.h"
#include "platform/kubectl/apply_internal.h"
#include "platform/kubectl/editor.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/flags.h"
#include "platform/kubectl/lastapplied.h"
#include "platform/kubectl/manifests.h"
#include "platform/kubectl/rawuri.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

constexpr const char* kEditBeforeCreateIntro[] = {
    "Please edit the object below. Lines beginning with a '#' will be ignored,",
    "and an empty file will abort the edit. If an error occurs while saving this file will be",
    "reopened with the relevant failures.",
};

}  // namespace

CreateOptions::CreateOptions() {
  print.operation = "created";
  print.allow_missing_template_keys = true;
}

void CreateOptions::AddFlags(cli::Command& cmd) {
  auto& fl = cmd.Flags();
  fl.BoolVar(&record, "record", false,
             "Record current command in the resource annotation. If set to false, do not record the command. If set to "
             "true, record the command. If not set, default to updating the existing annotation value only if one "
             "already exists.");
  fl.StringSliceVarP(&filenames.Filenames, "filename", "f", {},
                     "Filename, directory, or URL to files to use to create the resource");
  fl.StringVarP(&filenames.Kustomize, "kustomize", "k", "",
                "Process the kustomization directory. This flag can't be used together with -f or -R.");
  AddRecursiveFlag(fl, filenames);
  fl.BoolVar(&validate, "validate", true, "If true, use a schema to validate the input before sending it");
  fl.BoolVar(&edit, "edit", false, "Edit the API resource before creating.");
  fl.BoolVar(&windows_line_endings, "windows-line-endings", false,
             "Only relevant if --edit=true. Defaults to the line ending native to your platform.");
  fl.BoolVar(&save_config, "save-config", false,
             "If true, the configuration of current object will be saved in its annotation. Otherwise, the annotation "
             "will be unchanged. This flag is useful when you want to perform apply on this object in the future.");
  fl.BoolVar(&dry_run, "dry-run", false, "If true, only print the object that would be sent, without sending it.");
  fl.StringVarP(&selector, "selector", "l", "",
                "Selector (label query) to filter on, supporting '=', '==', and '!='.(e.g. -l key1=value1,key2=value2).");
  fl.StringVar(&raw, "raw", "", "Raw URI to POST to the server. Use the transport specified by the config file.");
  // The default is the value the member already holds, so a value set before AddFlags becomes the
  // flag's default.
  fl.StringVar(&field_manager, "field-manager", field_manager, "Name of the manager used to track field ownership.");
}

Result<void> CreateOptions::Complete(cli::Command& cmd, const IOStreams&) {
  program = cmd.Root()->Name();
  // The command line is put into words here because Run is not given the command. The recorder
  // holds the finished text and writes the same cause into each object.
  recorder = record ? ChangeCauseRecorder(ChangeCause(cmd, program_invocation_short_name)) : NoopRecorder();
  // "created" becomes "created (dry run)". This has to precede NewPrinter, which is handed
  // `print`, and a second call of Complete would append the suffix again.
  if (dry_run) print.operation = fmt::format("{} (dry run)", print.operation);
  // The printer's own failure (an unknown -o) comes before anything is read.
  CV_ASSIGN_OR_RETURN(printer, NewPrinter(print));
  return {};
}

// Positional arguments are refused in every mode; the checks after that concern --raw alone. They
// run in order and the first conflict is the one reported.
Result<void> CreateOptions::ValidateArgs(const cli::Command& cmd, const std::vector<std::string>& args) const {
  if (!args.empty()) {
    return Fail(UsageError(cmd, fmt::format("Unexpected args: [{}]", fmt::join(args, " "))));
  }
  if (raw.empty()) return {};
  auto refuse = [&](std::string_view msg) { return Fail(UsageError(cmd, msg)); };
  if (edit) return refuse("--raw and --edit are mutually exclusive");
  // A raw POST is sent as it is: a dry run cannot hold it back.
  if (dry_run) return refuse("--raw and --dry-run are mutually exclusive");
  // RunRaw indexes the first filename without a check of its own and relies on this one.
  if (filenames.Filenames.size() != 1) return refuse("--raw can only use a single local file or stdin");
  if (filenames.Filenames[0].starts_with("http://") || filenames.Filenames[0].starts_with("https://")) {
    return refuse("--raw cannot read from a url");
  }
  if (filenames.Recursive) return refuse("--raw and --recursive are mutually exclusive");
  if (!selector.empty()) return refuse("--raw and --selector (-l) are mutually exclusive");
  if (!print.output_format.empty()) return refuse("--raw and --output are mutually exclusive");
  if (auto uri = CheckRequestURI(raw); !uri) {
    return refuse(fmt::format("--raw must be a valid URL path: {}", uri.error().message()));
  }
  return {};
}

Result<void> CreateOptions::Run(const Factory& f, const IOStreams& streams) const {
  if (!raw.empty()) return RunRaw(f, streams);
  if (edit) return RunEdit(f, streams);

  // One schema for the run: the server's documents are fetched once.
  ManifestSchema schema(f);
  CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
  Builder builder = ManifestBuilder(f, ns, streams);
  builder.LabelSelectorParam(selector);
  if (validate) {
    builder.Schema([&schema](const json& obj, const std::string& source) { return schema.Check(obj, source); });
  }
  auto result = builder.Do();
  if (result.Err()) return Fail(*result.Err());
  // Counts the objects that went through CreateOne without an error. A failed visit returns before
  // the count is looked at, so the message below is for input that gave no object, such as a
  // selector that matches none.
  int count = 0;
  CV_RETURN_IF_ERROR(result.Visit([&](Info& info) -> Result<void> {
    CV_RETURN_IF_ERROR(CreateOne(info, streams));
    ++count;
    return {};
  }));
  if (count == 0) return Fail("no objects passed to create");
  return {};
}

// `ns` is the namespace and whether it was named explicitly. Only an explicit one is enforced
// against the manifests; otherwise a manifest keeps the namespace it names, and one without any
// takes ns.first.
Builder CreateOptions::ManifestBuilder(const Factory& f, const std::pair<std::string, bool>& ns,
                                       const IOStreams& streams) const {
  Builder b = f.NewBuilder();
  b.Unstructured()
      .ContinueOnError()
      .NamespaceParam(ns.first)
      .DefaultNamespace()
      .FilenameParam(ns.second, filenames)
      .Flatten()
      .RefuseRepeatedKeys(validate)
      .Stdin(&streams.In())
      .Stderr(&streams.Err())
      .ProgramName(program);
  return b;
}

Result<void> CreateOptions::CreateOne(Info& info, const IOStreams& streams) const {
  json& obj = *info.object;
  // Runs ahead of the recorder, so it sees the object without the change cause of this run.
  if (auto r = CreateOrUpdateAnnotation(save_config, obj); !r) {
    return Fail(AddSourceToErr("creating", info.source, r.error()));
  }
  // A failure to record is only logged, and the object is created without the annotation.
  if (auto r = recorder(obj); !r) {
    log::V(4, fmt::format("error recording current command: {}", r.error().message()));
  }
  // A dry run skips the request and prints the local object with the annotations set above.
  // Otherwise Refresh puts the server's answer in its place first, which is why the print reads
  // info.object again and not `obj`.
  if (!dry_run) {
    // The query carries the field manager only.
    auto created = CreateObject(info, obj, DryRunStrategy::kNone, field_manager, "");
    if (!created) return Fail(AddSourceToErr("creating", info.source, created.error()));
    info.Refresh(std::move(*created));
  }
  return printer->PrintObj(*info.object, streams.Out());
}

// No builder, schema check, recorder or printer takes part: the input becomes the request body and
// the server's answer is written out as it came.
Result<void> CreateOptions::RunRaw(const Factory& f, const IOStreams& streams) const {
  const std::string& name = filenames.Filenames[0];
  CV_ASSIGN_OR_RETURN(std::string body, name == "-" ? ReadManifestStream(streams.In()) : ReadManifestFile(name));
  CV_ASSIGN_OR_RETURN(auto client, f.UnversionedRESTClient());
  CV_ASSIGN_OR_RETURN(auto req, RawRequest(*client, "POST", raw));
  req.Body(std::move(body));
  CV_ASSIGN_OR_RETURN(auto answer, req.Do().Raw());
  streams.Out() << answer;
  streams.Out().flush();
  return {};
}

Result<void> CreateOptions::RunEdit(const Factory& f, const IOStreams& streams) const {
  CV_ASSIGN_OR_RETURN(auto ns, f.Namespace());
  auto result = ManifestBuilder(f, ns, streams).Do();
  if (result.Err()) return Fail(*result.Err());
  // Looked up once, before the visit, so a failure here ends the run before any object is opened
  // for editing.
  CV_ASSIGN_OR_RETURN(Editor editor, Editor::FromEnv());
  std::string format = print.output_format;
  // The format is compared in lower case, so "-o JSON" also selects a JSON buffer. The lambda
  // takes unsigned char because tolower is undefined for negative values.
  std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool json_format = format == "json";
  // Each object is edited on its own, and created once its edit is saved, by
  // CreateOne as the file mode creates it: a dry run creates nothing.
  return result.Visit([&](Info& info) -> Result<void> {
    EditSession session;
    session.program = program;
    session.intro.assign(std::begin(kEditBeforeCreateIntro), std::end(kEditBeforeCreateIntro));
    session.json = json_format;
    session.windows_line_endings = windows_line_endings;
    session.validate = validate;
    session.unique_keys = validate;
    session.what = fmt::format("{} {}", info.ResourceString(), GoQuote(info.name));
    // One saved buffer can hold several objects. They are created in turn and the first failure
    // stops the loop, leaving those before it created. The captures by reference hold because
    // session.Run is called within the same visit.
    session.apply = [&](std::vector<json>& objs) -> Result<void> {
      for (auto& obj : objs) {
        // Mapping and client are resolved again from the edited object, as the edit may have
        // changed its kind or name; those of `info` belong to the object as read.
        CV_ASSIGN_OR_RETURN(Info edited, EditedInfo(f, std::move(obj), ns.first));
        // CreateOne hands the source on with its errors; cleared, no file is named for an object
        // that came from the edit buffer.
        edited.source.clear();
        CV_RETURN_IF_ERROR(CreateOne(edited, streams));
      }
      return {};
    };
    return session.Run(editor, RenderEditBuffer(*info.object, json_format), streams.Err());
  });
}

}  // namespace cv::kubectl
