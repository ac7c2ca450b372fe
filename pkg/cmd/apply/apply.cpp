/*
 * Adapts the platform's apply command in two steps: its help is cut down to the filename flag, and
 * its pre-run hook is wrapped to supply a default field manager. The apply logic itself stays with
 * the platform.
 */
#include "pkg/cmd/apply/apply.h"

#include "platform/cli/templates.h"
#include "platform/kubectl/apply.h"

namespace cv::cmd::apply {

namespace {

void wrapDescription(cli::Command& cmd) {
  cmd.Long = cli::LongDesc(R"(
		Apply a configuration to a resource by filename or stdin.
		The resource name must be specified.
		This resource will be created if it doesn't exist yet.
		JSON and YAML formats are accepted.)");
  cmd.Example = cli::Examples(R"(
		# Apply the configuration in pulsarcluster.yaml to a Pulsar cluster
		cvctl apply -f ./pulsarcluster.yaml)");
  // Hiding affects the help only; the flags still parse. Flags added after this visit would stay
  // visible.
  cmd.Flags().VisitAll([](cli::Flag& f) {
    if (f.Name != "filename") f.Hidden = true;
  });
  for (cli::Command* sub : cmd.Commands()) sub->Hidden = true;
}

void wrapFieldManager(cli::Command& cmd) {
  // The old hooks are moved into the closure so they still run. PreRun is then cleared explicitly,
  // as a moved-from std::function has an unspecified value.
  cli::RunEFunc own_e = std::move(cmd.PreRunE);
  cli::RunFunc own = std::move(cmd.PreRun);
  cmd.PreRun = nullptr;
  cmd.PreRunE = [own_e, own](cli::Command& c, const cli::ArgList& args) -> Result<void> {
    // Tests whether the flag was given, not whether it is empty, so "--field-manager=" keeps its
    // empty value. Set also marks the flag as changed, as if the user had typed it.
    if (!c.Flags().Changed("field-manager")) CV_RETURN_IF_ERROR(c.Flags().Set("field-manager", kFieldManager));
    if (own_e) return own_e(c, args);
    if (own) own(c, args);
    return {};
  };
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdApply(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams) {
  auto cmd = kubectl::NewCmdApply("cvctl", std::move(factory), streams);
  cmd->Short = "Apply a configuration to a resource by filename or stdin";
  wrapDescription(*cmd);
  wrapFieldManager(*cmd);
  return cmd;
}

}  // namespace cv::cmd::apply
