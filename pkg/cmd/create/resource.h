#pragma once
// The scaffold of the typed create sub-commands: the shared options record,
// its flags and completion, NAME from the arguments, "namespace/name"
// references, printing of the created object and the run hook.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "pkg/cmdutil/factory.h"
#include "pkg/config/options.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/command.h"
#include "platform/kubectl/printers/printers.h"
#include "platform/meta/options.h"

namespace cv::cmd::create {

inline constexpr const char* kFieldManager = "cvctl-create";

// Prints one object given in its JSON form (apiVersion and kind set).
using PrintFunc = std::function<Result<void>(std::string_view object_json)>;

struct ResourceOptions {
  std::shared_ptr<kubectl::PrintFlags> PrintFlags;
  PrintFunc PrintObj;
  std::string Name;
  std::string Namespace;
  bool DryRun = false;
  std::string FieldManager;
  std::vector<std::string> Command;  // the arguments after NAME
  std::shared_ptr<client::clientset::Interface> Clientset;
  std::shared_ptr<config::Options> Options;
  IOStreams Streams;

  // Print flags, --field-manager and --dry-run on `cmd`; called after the
  // sub-command's own flags.
  void AddFlags(cli::Command& cmd);
  // The client set comes from `f`.
  Result<void> Complete(const cmdutil::Factory& f, cli::Command& cmd, const cli::ArgList& args);
  Result<void> Validate() const { return {}; }
};

// The printer settings of create: operation "created", the name printer by
// default, missing template keys allowed.
std::shared_ptr<kubectl::PrintFlags> NewCreatePrintFlags();
ResourceOptions NewCreateResourceOptions(const cmdutil::Factory& f);

// --template, --allow-missing-template-keys and -o on `cmd`.
void AddCreatePrintFlags(cli::Command& cmd, kubectl::PrintFlags& flags);
// The print function of `flags` on `out`, or the error of a format no printer serves.
Result<PrintFunc> NewPrintFunc(std::shared_ptr<const kubectl::PrintFlags> flags, std::ostream& out);

// The one NAME before "--".
Result<std::string> NameFromCommandArgs(cli::Command& cmd, const cli::ArgList& args);
// "ns/name" cut at the first "/"; without one the namespace is empty.
std::pair<std::string, std::string> splitNamespacedName(std::string_view text);

// Help texts formatted as the create group shows them.
std::string CreateLongDesc(std::string_view text);
std::string CreateExamples(std::initializer_list<std::string_view> lines);

// The run hook: complete, validate and run, each error reported at once
// through the error reporter.
void SetRunHook(cli::Command& cmd, std::function<Result<void>(cli::Command&, const cli::ArgList&)> complete,
                std::function<Result<void>()> validate, std::function<Result<void>()> run);

using cmdutil::RunFunc;

// The run step of a sub-command: its own Run, or `runF` on its options when
// given (tests stop at the completed options).
template <class O>
void SetRunHook(cli::Command& cmd, std::shared_ptr<cmdutil::Factory> factory, const std::shared_ptr<O>& o,
                RunFunc<O> runF) {
  cmd.Retain(o);
  SetRunHook(
      cmd,
      [factory = std::move(factory), o](cli::Command& c, const cli::ArgList& a) {
        return o->Complete(*factory, c, a);
      },
      [o] { return o->Validate(); },
      [o, runF = std::move(runF)] { return runF ? runF(*o) : o->Run(); });
}

// The common end of Run: unless a dry run, `create(obj, options)` sends the
// object with the field manager (its failure prefixed by `failure`, as in
// "failed to create user: ", the cause kept as text only); then the server's answer is printed, or `obj`
// when `print_built` or in a dry run. `encode` gives an object's JSON form.
template <class T, class CreateFn, class EncodeFn>
Result<void> CreateAndPrint(const ResourceOptions& o, const T& obj, CreateFn&& create, EncodeFn&& encode,
                            std::string_view failure, bool print_built) {
  if (o.DryRun) return o.PrintObj(encode(obj));
  meta::CreateOptions opts;
  opts.FieldManager = o.FieldManager;
  Result<T> created = create(obj, opts);
  if (!created) return Fail(std::string(failure) + created.error().message());
  if (print_built) return o.PrintObj(encode(obj));
  // Answers carry no apiVersion and kind: those of the object sent, for the printing.
  created->TypeMeta = obj.TypeMeta;
  return o.PrintObj(encode(*created));
}

}  // namespace cv::cmd::create
