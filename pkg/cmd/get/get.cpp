/*
 * Builds the get command by taking the platform's own one and replacing its long description, its
 * examples and the help of its output flag; everything else stays as the platform set it.
 */
#include "pkg/cmd/get/get.h"

#include "platform/cli/templates.h"
#include "platform/kubectl/get.h"

namespace cv::cmd::get {

const char* const kOutputHelp =
    "Output format. One of: "
    "json|yaml|wide|name|custom-columns=...|custom-columns-file=...|go-template=...|go-template-file=...|"
    "jsonpath=...|jsonpath-file=...";

namespace {

const std::string& LongText() {
  static const std::string s = cli::LongDesc(R"(
		Get all resources of the specified type.)");
  return s;
}

const std::string& ExampleText() {
  static const std::string s = cli::Examples(R"(
		# Get all the Pulsar clusters that were created
		cvctl get pulsarcluster)");
  return s;
}

}  // namespace

// Needs a finished command, because the output flag must already exist; the result of SetUsage is
// dropped, so a failure there is silent.
void wrapDescription(cli::Command& cmd) {
  cmd.Long = LongText();
  cmd.Example = ExampleText();
  (void)cmd.Flags().SetUsage("output", kOutputHelp);
}

std::unique_ptr<cli::Command> NewCmdGet(std::shared_ptr<kubectl::Factory> factory, const IOStreams& streams) {
  auto cmd = kubectl::NewCmdGet("cvctl", std::move(factory), streams);
  wrapDescription(*cmd);
  return cmd;
}

}  // namespace cv::cmd::get
