/*
 * Assembles `cvctl create`, which is both a command of its own and the parent of the typed
 * sub-commands. Its own run function hands the work to the file mode when -f or -k named a source;
 * otherwise it reports the usage on the error stream and exits with 1. The file mode is shared
 * between flag registration and the run function, so the parsed flags are those that the run sees.
 */
#include "pkg/cmd/create/create.h"

#include <fmt/format.h>

#include "pkg/cmd/create/resource.h"
#include "pkg/cmd/create/subscription.h"
#include "pkg/cmd/create/typed.h"
#include "platform/base/exit.h"
#include "platform/kubectl/reporter.h"

namespace cv::cmd::create {

namespace {

// Joins without quoting, so {"foo", "bar"} becomes "foo bar" and the caller quotes the whole.
std::string JoinArgs(const cli::ArgList& args) {
  std::string s;
  for (const auto& a : args) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdCreate(std::shared_ptr<kubectl::Factory> factory,
                                           std::shared_ptr<cmdutil::Factory> f) {
  const IOStreams& streams = f->Streams;
  auto mode = std::make_shared<FileMode>(NewFileMode(std::move(factory), streams));
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create -f FILENAME";
  cmd->DisableFlagsInUseLine = true;
  cmd->Short = "Create a resource from a file or from stdin.";
  cmd->Long = CreateLongDesc(R"(
		Create a resource from a file or from stdin.

		JSON and YAML formats are accepted.)");
  cmd->Example = CreateExamples({
      "# Create a cluster using the data in cluster.json.",
      "cvctl create -f ./cluster.json",
      "",
      "# Create a cluster based on the JSON passed to stdin.",
      "cat cluster.json | cvctl create -f -",
      "",
      "# Edit the data in cluster.yaml in JSON and then create the resource using the edited data.",
      "cvctl create -f cluster.yaml --edit -o json",
  });
  cmd->Retain(mode);
  // Captures a copy of the streams, since the reference above belongs to the factory.
  cmd->Run = [mode, streams](cli::Command& c, const cli::ArgList& args) {
    if (!mode->HasSources()) {
      streams.Err() << "Error: must specify one of -f and -k\n\n";
      // Sends the help to the error stream too, which keeps standard output empty for a failed
      // call. It must precede Help.
      c.SetStreams(IOStreams{streams.in, streams.err, streams.err, streams.tty});
      if (!args.empty()) {
        // CheckErr ends the process on an error, so the help below is shown only when there were
        // no stray arguments.
        kubectl::CheckErr(kubectl::UsageError(c, fmt::format("unknown command {}", cli::GoQuote(JoinArgs(args)))),
                          streams.Err());
      }
      (void)c.Help();
      cv::Exit(1);
    }
    kubectl::CheckErr(mode->Run(c, args), streams.Err());
  };
  mode->AddFlags(*cmd);

  cmd->AddCommand(NewCmdCreateSubscription(f));
  cmd->AddCommand(NewCmdCreateServiceAccount(f));
  cmd->AddCommand(NewCmdCreateUser(f));
  cmd->AddCommand(NewCmdCreateRoleBinding(f));
  cmd->AddCommand(NewCmdCreatePulsarInstance(f));
  cmd->AddCommand(NewCmdCreatePulsarCluster(f));
  cmd->AddCommand(NewCmdCreateFlinkCluster(f));
  cmd->AddCommand(NewCmdCreateServiceBindingAccount(f));
  return cmd;
}

}  // namespace cv::cmd::create
