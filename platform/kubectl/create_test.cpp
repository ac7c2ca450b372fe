/*
 * Checks the create command's flags by parsing whole command lines through a small cli tree, with
 * no cluster behind it. The first test reads the recorded command line from within a running
 * command. The others build a CreateTree, whose Run handler merely stores what ValidateArgs
 * returns, so a test first asserts that parsing went through and then looks at the stored verdict.
 * Parse failures, in contrast, come back from Execute itself.
 */
#include "platform/kubectl/create.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kubectl/builder.h"
#include "platform/kubectl/change_cause.h"

namespace cv::kubectl {
namespace {

// ChangeCause is called from inside Run, when the flags are parsed. The expected text shows its
// form: the command path first, then the flags in the order typed under their long names, so the
// -n given before create lands after it as --namespace=ns1, and a bare --record becomes
// --record=true.
TEST(CreateTest, ChangeCauseIsTheCommandLineInItsOrder) {
  cli::Command root;
  root.Use = "cvctl";
  std::string ns;
  root.PersistentFlags().StringVarP(&ns, "namespace", "n", "", "");
  auto child = std::make_unique<cli::Command>();
  child->Use = "create";
  CreateOptions o;
  o.AddFlags(*child);
  std::string cause;
  child->Run = [&](cli::Command& c, const cli::ArgList&) { cause = ChangeCause(c, "cvctl"); };
  root.AddCommand(std::move(child));
  root.SetArgs({"-n", "ns1", "create", "-f", "a.yaml,b.yaml", "--record", "--dry-run", "-l", "app=x"});
  ASSERT_TRUE(root.Execute());
  EXPECT_EQ(cause,
            "cvctl create --namespace=ns1 --filename=a.yaml,b.yaml --record=true --dry-run=true --selector=app=x");

  // The annotation already there must survive: recording adds a key and does not replace the map.
  nlohmann::json obj = {{"metadata", {{"name", "a"}, {"annotations", {{"keep", "me"}}}}}};
  ASSERT_TRUE(ChangeCauseRecorder(cause)(obj));
  EXPECT_EQ(obj["metadata"]["annotations"], nlohmann::json({{"keep", "me"}, {kChangeCauseAnnotation, cause}}));
  nlohmann::json untouched = obj;
  ASSERT_TRUE(NoopRecorder()(untouched));
  EXPECT_EQ(untouched, obj);
}

// A root "cvctl" with "create" and the file mode's flags.
struct CreateTree {
  // Run captures this and the flags refer to o, so a tree has to stay where it was built. The
  // tests make a fresh one per command line, which also keeps the values of an earlier parse out.
  cli::Command root;
  cli::Command* create = nullptr;
  CreateOptions o;
  Result<void> validated;
  std::ostringstream out;  // usage texts of parse failures

  CreateTree() {
    root.Use = "cvctl";
    root.SetStreams(IOStreams{nullptr, &out, &out, ""});
    auto child = std::make_unique<cli::Command>();
    child->Use = "create";
    o.AddFlags(*child);
    child->Flags().StringVarP(&o.print.output_format, "output", "o", "", "");
    child->Run = [this](cli::Command& c, const cli::ArgList& args) { validated = o.ValidateArgs(c, args); };
    // Taken before the move: root then owns the command, and the pointer stays good as long as
    // root keeps it.
    create = child.get();
    root.AddCommand(std::move(child));
  }
};

TEST(CreateTest, DryRunAndValidateAreBooleans) {
  CreateTree t;
  const auto& fl = t.create->Flags();
  struct Case {
    std::string name, def, usage;
  };
  for (const Case& c : std::vector<Case>{
           {"dry-run", "false", "If true, only print the object that would be sent, without sending it."},
           {"validate", "true", "If true, use a schema to validate the input before sending it"},
       }) {
    SCOPED_TRACE(c.name);
    const cli::Flag* f = fl.Lookup(c.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->DefValue, c.def);
    EXPECT_EQ(f->Usage, c.usage);
    EXPECT_EQ(f->NoOptDefVal, "true");
    EXPECT_TRUE(f->Deprecated.empty());
  }
  // Registering the flags has already left the defaults in the options.
  EXPECT_FALSE(t.o.dry_run);
  EXPECT_TRUE(t.o.validate);
  t.root.SetArgs({"create", "-f", "x.yaml", "--dry-run", "--validate=false"});
  ASSERT_TRUE(t.root.Execute());
  EXPECT_TRUE(t.o.dry_run);
  EXPECT_FALSE(t.o.validate);
  ASSERT_TRUE(t.o.Complete(*t.create, IOStreams{}));
  EXPECT_EQ(t.o.print.operation, "created (dry run)");

  // Strategy words are refused while parsing, so the error comes from Execute and not from
  // ValidateArgs.
  for (const char* bad : {"--dry-run=client", "--dry-run=server", "--validate=strict"}) {
    CreateTree u;
    u.root.SetArgs({"create", "-f", "x.yaml", bad});
    auto r = u.root.Execute();
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message().find("strconv.ParseBool"), std::string::npos) << r.error().message();
  }
}

TEST(CreateTest, RawRefusalsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  };
  const std::vector<Case> cases = {
      {{"-f", "a.json", "extra"}, "Unexpected args: [extra]"},
      {{"--raw", "/x", "-f", "a.json", "--edit"}, "--raw and --edit are mutually exclusive"},
      {{"--raw", "/x", "-f", "a.json", "--dry-run"}, "--raw and --dry-run are mutually exclusive"},
      {{"--raw", "/x"}, "--raw can only use a single local file or stdin"},
      {{"--raw", "/x", "-f", "a.json", "-f", "b.json"}, "--raw can only use a single local file or stdin"},
      {{"--raw", "/x", "-f", "https://example.invalid/m.yaml"}, "--raw cannot read from a url"},
      {{"--raw", "/x", "-f", "a.json", "-R"}, "--raw and --recursive are mutually exclusive"},
      {{"--raw", "/x", "-f", "a.json", "-l", "a=b"}, "--raw and --selector (-l) are mutually exclusive"},
      {{"--raw", "/x", "-f", "a.json", "-o", "json"}, "--raw and --output are mutually exclusive"},
      {{"--raw", "x y", "-f", "a.json"}, "--raw must be a valid URL path: parse \"x y\": invalid URI for request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    CreateTree t;
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    t.root.SetArgs(args);
    // Execute succeeds even for a refused line, because Run returns nothing and leaves the verdict
    // in validated.
    ASSERT_TRUE(t.root.Execute());
    ASSERT_FALSE(t.validated);
    EXPECT_EQ(t.validated.error().message(), c.msg + "\nSee 'cvctl create -h' for help and examples");
    EXPECT_TRUE(t.validated.error().Is(kErrUsage));
  }
  // A single dash, standard input, counts as the one source that --raw needs.
  CreateTree ok;
  ok.root.SetArgs({"create", "--raw", "/x", "-f", "-"});
  ASSERT_TRUE(ok.root.Execute());
  EXPECT_TRUE(ok.validated);
}

}  // namespace
}  // namespace cv::kubectl
