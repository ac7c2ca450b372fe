#include "pkg/cmd/cmd.h"

#include "pkg/cmd/auth/auth.h"
#include "pkg/cmd/apiresources/apiresources.h"
#include "pkg/cmd/apply/apply.h"
#include "pkg/cmd/config/config.h"
#include "pkg/cmd/create/create.h"
#include "pkg/cmd/delete/delete.h"
#include "pkg/cmd/describe/describe.h"
#include "pkg/cmd/get/get.h"
#include "pkg/cmd/logs/logs.h"
#include "pkg/cmd/version/version.h"
#include "pkg/cmd/x/x.h"
#include "pkg/cmdutil/factory.h"
#include "pkg/config/options.h"
#include "platform/base/exit.h"
#include "platform/base/process.h"
#include "platform/cli/completion.h"
#include "platform/keyring/keyring.h"
#include "platform/kubectl/completion.h"
#include "platform/kubectl/factory.h"

namespace cv::cmd {

std::unique_ptr<cli::Command> NewCvctlCommand(const IOStreams& streams) {
  cv::config::RootOptions root{std::make_shared<cv::config::Options>(streams)};
  auto options = root.Options;
  // The factory of the program's own commands; the start-up step takes its clock.
  auto cmd_factory = std::make_shared<cmdutil::Factory>(options, streams);

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "cvctl";
  cmd->Short = "Manage Corvane Cloud resources.";
  cmd->Run = cli::ShowHelp();
  // Completion completes the options only once the completed line's flags
  // (--config-dir, --keyring-backend, ...) are parsed; a passphrase prompt
  // shows on the terminal, since the shell discards standard error.
  cmd->PersistentPreRunE = [options, cmd_factory](cli::Command& c, const cli::ArgList&) -> Result<void> {
    if (c.Name() == cli::kCompleteCmdName) return {};
    return options->Complete(*cmd_factory->FlowClock);
  };
  cmd->PersistentPreCompleteE = [options, cmd_factory](cli::Command&, const cli::ArgList&) {
    options->PromptOnTerminal = true;
    return options->Complete(*cmd_factory->FlowClock);
  };
  cmd->PersistentPostRun = [](cli::Command&, const cli::ArgList&) {};
  cmd->SetStreams(streams);
  cmd->Retain(options);
  options->AddFlags(*cmd);

  // The platform command factory over Options as its REST-client getter.
  auto factory = std::make_shared<kubectl::Factory>(options);

  // Each group is built when the command line reaches it (or help lists it).
  auto add = [&](const char* name, auto make) { cmd->AddLazyCommand(name, {}, make); };
  add("config", [=] { return cmd::config::NewCmdConfig(root, streams); });
  add("version", [=] { return version::NewCmdVersion(root, streams); });
  add("auth", [=] { return auth::NewCmdAuth(cmd_factory); });
  add("x", [=] { return x::NewCmdX(cmd_factory); });
  add("create", [=] { return create::NewCmdCreate(factory, cmd_factory); });
  add("apply", [=] { return apply::NewCmdApply(factory, streams); });
  add("get", [=] { return get::NewCmdGet(factory, streams); });
  add("delete", [=] { return deletecmd::NewCmdDelete(factory, streams); });
  add("describe", [=] { return describe::NewCmdDescribe(factory, streams); });
  add("api-resources", [=] { return apiresources::NewCmdAPIResources(factory, streams); });
  add("logs", [=] { return logs::NewCmdLogs(factory, cmd_factory); });

  (void)cmd->RegisterFlagCompletionFunc("namespace",
                                        [factory](cli::Command&, const cli::ArgList&, std::string_view to_complete) {
                                          return cli::Completions{
                                              kubectl::CompGetResource(*factory, "namespaces", to_complete),
                                              cli::kCompNoFileComp};
                                        });
  std::vector<std::string> backends;
  for (std::string_view b : keyring::AvailableBackends()) backends.emplace_back(b);
  (void)cmd->RegisterFlagCompletionFunc("keyring-backend", kubectl::FixedCompletionFunc(std::move(backends)));
  return cmd;
}

namespace {

int RunTree(cli::Command& root, const std::vector<std::string>& args, const IOStreams& streams) {
  root.SetArgs(args);
  auto r = root.Execute();
  if (!r) {
    streams.Out() << r.error().message() << "\n";
    streams.Out().flush();
    return 1;
  }
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, const IOStreams& streams) {
  std::unique_ptr<cli::Command> root = NewCvctlCommand(streams);
  return RunTree(*root, args, streams);
}

void Execute(int argc, char** argv) {
  // Before any credential is read: a crash must not write them to a core file.
  ForbidCoreDumps();
  IOStreams streams;
  int status = RunCatchingOutOfMemory(streams.Err(), [&] {
    std::vector<std::string> args;
    args.reserve(argc > 1 ? static_cast<size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // The tree lives as long as the process: taking it apart at the end is
    // work for nothing.
    static cli::Command* const root = NewCvctlCommand(streams).release();
    return RunTree(*root, args, streams);
  });
  if (status != 0) cv::Exit(1);
}

}  // namespace cv::cmd
