/*
 * Runs the three last-applied subcommands in process and checks their exit status and the exact
 * text on both output streams. RunCmd builds a fresh command tree around a getter that fails on
 * each request for a client or mapper, so the cases share no state and need no cluster. The last
 * test calls IndentJSON directly, without a command.
 */
#include "platform/kubectl/apply_last_applied.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/base/exit.h"
#include "platform/kubectl/factory.h"
#include "platform/rest/clientcmd.h"

namespace cv::kubectl {
namespace {

// A getter of a server nobody listens on: the checks under test come first.
class NoServerGetter final : public rest::RESTClientGetter {
 public:
  NoServerGetter() : loader_(rest::clientcmd::api::Config{}, "none", {}) {}
  Result<rest::Config> ToRESTConfig() const override { return Fail("no server in this test"); }
  Result<rest::DiscoveryPtr> ToDiscoveryClient() const override { return Fail("no server in this test"); }
  Result<rest::RESTMapperPtr> ToRESTMapper() const override { return Fail("no server in this test"); }
  // Returned by reference, so the loader is a member that lives as long as the getter; this call
  // has no way to report an error as the three above do.
  const rest::clientcmd::ClientConfigLoader& ToRawKubeConfigLoader() const override { return loader_; }

 private:
  rest::clientcmd::DirectClientConfig loader_;
};

// status is 0 on success, the exit code if the command called exit, and -1 if Execute returned an
// error without exiting.
struct Ran {
  int status = 0;
  std::string out, err;
};

// Runs `args` under a test-only parent "apply" of the three commands.
Ran RunCmd(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  // The streams point at the locals above, so nothing built from them may be used after this
  // function returns.
  IOStreams streams{&in, &out, &err, ""};
  auto f = std::make_shared<Factory>(std::make_shared<NoServerGetter>());
  cli::Command root;
  root.Use = "cvctl";
  auto apply = std::make_unique<cli::Command>();
  apply->Use = "apply";
  apply->AddCommand(NewCmdApplyViewLastApplied(f, streams, "cvctl"));
  apply->AddCommand(NewCmdApplySetLastApplied(f, streams, "cvctl"));
  apply->AddCommand(NewCmdApplyEditLastApplied(f, streams, "cvctl"));
  root.AddCommand(std::move(apply));
  root.SetStreams(streams);
  // The tests compare the error stream for equality, so usage text must not be mixed in with the
  // message.
  root.SilenceUsage = true;
  root.SetArgs(args);
  Ran r;
  try {
    auto done = root.Execute();
    r.status = done ? 0 : -1;
  } catch (const ExitCalled& e) {
    // An exit arrives here as an exception, which lets the test process go on and read what was
    // written before it.
    r.status = e.code;
  }
  r.out = out.str();
  r.err = err.str();
  return r;
}

// No case creates x.yaml and the getter has no server, yet each expected message is about the flag
// alone. A command that read the file or made a request first would report something else and fail
// the comparison.
TEST(ApplyLastAppliedTest, FlagValuesAreCheckedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"apply", "set-last-applied", "-f", "x.yaml", "--dry-run=bogus"},
       "error: Invalid dry-run value (bogus). Must be \"none\", \"server\", or \"client\".\n"},
      {{"apply", "set-last-applied", "-f", "x.yaml", "-o", "bogus"},
       "error: unable to match a printer suitable for the output format \"bogus\", allowed formats are: "
       "go-template,go-template-file,json,jsonpath,jsonpath-as-json,jsonpath-file,name,template,templatefile,yaml\n"},
      {{"apply", "edit-last-applied", "pulsarcluster/a", "-o", "name"},
       "error: unable to match a printer suitable for the output format \"name\", allowed formats are: json,yaml\n"},
      {{"apply", "edit-last-applied", "pulsarcluster/a", "--validate=maybe"},
       "error: invalid - validate option \"maybe\"; must be one of: strict (or true), warn, ignore (or false)\n"},
  };
  for (const auto& c : cases) {
    auto r = RunCmd(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ApplyLastAppliedTest, DryRunWithoutValueIsTheDeprecatedClientForm) {
  auto r = RunCmd({"apply", "set-last-applied", "-f", "x.yaml", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  // The run still ends with status 1 after the warning, so just the start of the error stream is
  // fixed here and later messages may change freely.
  EXPECT_TRUE(r.err.starts_with("warning: --dry-run is deprecated and can be replaced with --dry-run=client.\n"))
      << r.err;
}

// The examples must carry the program name handed to the constructors, cvctl, in place of the
// default. The default field manager keeps its kubectl name all the same.
TEST(ApplyLastAppliedTest, CommandsAndDefaults) {
  auto r = RunCmd({"apply", "view-last-applied", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("cvctl apply view-last-applied (TYPE [NAME | -l label] | TYPE/NAME | -f FILENAME)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("cvctl apply view-last-applied -f deploy.yaml -o json"), std::string::npos);
  EXPECT_NE(r.out.find("-o, --output string"), std::string::npos);
  EXPECT_NE(r.out.find("(default \"yaml\")"), std::string::npos);
  r = RunCmd({"apply", "edit-last-applied", "--help"});
  EXPECT_NE(r.out.find("--field-manager string"), std::string::npos);
  EXPECT_NE(r.out.find("(default \"kubectl-client-side-apply\")"), std::string::npos);
  EXPECT_NE(r.out.find("--windows-line-endings"), std::string::npos);
  r = RunCmd({"apply", "set-last-applied", "--help"});
  EXPECT_NE(r.out.find("--create-annotation"), std::string::npos);
  EXPECT_NE(r.out.find("as though 'cvctl apply -f<file> ' was run"), std::string::npos);
}

TEST(IndentJSONTest, AsGoIndentsIt) {
  struct Case {
    std::string in, want;
  };
  // The first case keeps 2.50 as written and b ahead of a, which parsing and printing again could
  // lose. The second drops the leading blanks, keeps the two trailing ones, and must not take the
  // comma, colon and brace inside the string for tokens. The last closes an empty array up, blank
  // and all.
  const std::vector<Case> cases = {
      {"{\"b\":1,\"a\":[1,2.50,{}],\"c\":{\"d\":[]}}\n",
       "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2.50,\n    {}\n  ],\n  \"c\": {\n    \"d\": []\n  }\n}\n"},
      {"  \n{ \"k\" : \"a,b:{c}\\\"\" , \"e\":null}  ", "{\n  \"k\": \"a,b:{c}\\\"\",\n  \"e\": null\n}  "},
      {"\"s\"", "\"s\""},
      {"[ ]", "[]"},
  };
  for (const auto& c : cases) {
    auto got = IndentJSON(c.in, "  ");
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  // Text that breaks off early or is no JSON gives an error, not the part indented so far.
  EXPECT_FALSE(IndentJSON("{\"a\":", "  "));
  EXPECT_FALSE(IndentJSON("not json", "  "));
}

}  // namespace
}  // namespace cv::kubectl
