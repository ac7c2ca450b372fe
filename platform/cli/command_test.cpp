/*
 * Runs command lines through a small program tree and compares the steps that ran, the text on
 * both streams and the returned error. App builds that tree; its hooks and flags write into App's
 * own members, and Exec feeds it one command line. Steps and stream text pile up over runs, so the
 * tests start a new App for each line whose trace they compare in full. The same tree can be built
 * at once or lazily, which lets one test hold the two against each other. Argument checks, text
 * helpers and GetCompletions are also called directly, without going through Exec.
 */
#include "platform/cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/cli/completion.h"
#include "platform/cli/templates.h"

namespace cv::cli {
namespace {

// A small tree in the shape of a real program, recording which steps ran.
struct App {
  // The tree writes to these streams through pointers, so they are declared before root: members
  // are destroyed in reverse order, and the tree goes first.
  std::ostringstream out, err;
  std::vector<std::string> steps;
  // Flag targets. The tree's flags keep the addresses of these strings and its hooks capture this
  // App, so a tree handed to another App still writes here, and this App must outlive it.
  std::string config_dir, ns, local_ns, output, a, b;
  bool flag_old = false;
  std::unique_ptr<Command> root;
  // The positional arguments the get command's run step received, with flags and command names
  // already taken out.
  std::vector<std::string> run_args;
  std::vector<std::string> built;  // lazy children, as they were built

  // With `lazy`, the root's children are added to be built when first needed.
  explicit App(bool lazy = false) {
    // Takes a child as a factory, so both modes share one definition. The eager branch calls the
    // factory itself and leaves `built` untouched; only the lazy wrapper records the name.
    auto add = [&](std::string name, std::vector<std::string> aliases,
                   std::function<std::unique_ptr<Command>()> make) {
      if (!lazy) {
        root->AddCommand(make());
        return;
      }
      // The wrapper runs after the constructor has returned, so it copies name and make instead of
      // capturing the local ones by reference. The name and aliases passed here must equal those
      // the factory sets, since the command line is matched against them before the child exists.
      root->AddLazyCommand(name, aliases, [this, name, make] {
        built.push_back(name);
        return make();
      });
    };
    root = std::make_unique<Command>();
    root->Use = "app";
    root->Short = "Manage things.";
    // The root has a run step, so an empty command line runs the hooks and then prints help,
    // unlike --help, which runs no step.
    root->Run = [this](Command& c, const ArgList&) {
      steps.push_back("run:" + c.Name());
      (void)c.Help();
    };
    // Records the config directory as it stands at this moment, which shows whether the flags were
    // parsed before the hook. The step is recorded before the "bad" check, so a failing pre-run
    // still leaves a trace in steps.
    root->PersistentPreRunE = [this](Command& c, const ArgList&) -> Result<void> {
      steps.push_back("prerun:" + c.Name() + ":" + config_dir);
      if (config_dir == "bad") return Fail("mkdir bad: no such file or directory");
      return {};
    };
    root->PersistentPostRun = [this](Command& c, const ArgList&) { steps.push_back("postrun:" + c.Name()); };
    root->PersistentFlags().StringVar(&config_dir, "config-dir", "", "If present, the config directory to use");
    root->PersistentFlags().StringVarP(&ns, "namespace", "n", "", "If present, the namespace scope");
    // Set on the root alone: children use the nearest streams up the tree, so the output of every
    // command lands in out and err. There is no input stream.
    root->SetStreams(IOStreams{nullptr, &out, &err, ""});

    add("get", {"g"}, [this] {
      auto get = std::make_unique<Command>();
      get->Use = "get NAME";
      get->Aliases = {"g"};
      get->Short = "Display one thing.";
      get->Long = LongDesc(R"(
          Display one thing.

          Prints the thing named NAME.)");
      get->Example = Examples(R"(
          # Get a thing
          app get foo)");
      // Makes both "get" and "get a b" fail before a hook runs.
      get->Args = ExactArgs(1);
      get->PreRunE = [this](Command&, const ArgList&) -> Result<void> {
        steps.push_back("own-prerun");
        return {};
      };
      get->RunE = [this](Command&, const ArgList& args) -> Result<void> {
        steps.push_back("run:get");
        run_args = args;
        // The name "fail" gives a run step that returns an error, so a test can tell an error from
        // the command itself from one found while reading the line.
        if (!args.empty() && args[0] == "fail") return Fail("it failed");
        return {};
      };
      get->Flags().StringVarP(&output, "output", "o", "", "Output format.");
      // Marked deprecated just below: using it still works but prints a notice, and it is left out
      // of the help and completion lists.
      get->Flags().BoolVar(&flag_old, "old", false, "An old flag.");
      (void)get->Flags().MarkDeprecated("old", "use --output instead");
      return get;
    });

    add("req", {}, [this] {
      auto req = std::make_unique<Command>();
      req->Use = "req";
      req->Short = "Needs flags.";
      req->Run = [this](Command&, const ArgList&) { steps.push_back("run:req"); };
      req->PreRun = [this](Command&, const ArgList&) { steps.push_back("own-prerun"); };
      // Beta is declared and marked before alpha on purpose of the check: the error for missing
      // flags must name them in sorted order, "alpha", "beta", not in the order added.
      req->Flags().StringVar(&b, "beta", "", "b");
      req->Flags().StringVar(&a, "alpha", "", "a");
      (void)req->MarkFlagRequired("beta");
      (void)req->MarkFlagRequired("alpha");
      return req;
    });

    add("group", {}, [this] {
      auto group = std::make_unique<Command>();
      group->Use = "group";
      group->Short = "A group of commands.";
      // Showing help as a run step makes the group runnable, so the persistent hooks run around
      // it. The bare command below has no run step and gets its help without them.
      group->Run = ShowHelp();
      auto leaf = std::make_unique<Command>();
      leaf->Use = "leaf";
      leaf->Short = "A leaf.";
      leaf->Args = NoArgs();
      leaf->Run = [this](Command&, const ArgList&) { steps.push_back("run:leaf"); };
      // Same name and shorthand as the root's persistent flag but with its own target, so a test
      // can see which of the two received the value.
      leaf->Flags().StringVarP(&local_ns, "namespace", "n", "", "Namespace written to the file.");
      group->AddCommand(std::move(leaf));
      auto own = std::make_unique<Command>();
      own->Use = "own-hooks";
      own->Short = "Has its own persistent pre-run.";
      // Replaces the root's pre-run for this command, since only the nearest persistent step runs.
      // The post-run is looked up separately and is still the root's.
      own->PersistentPreRun = [this](Command&, const ArgList&) { steps.push_back("group-prerun"); };
      own->Run = [this](Command&, const ArgList&) { steps.push_back("run:own-hooks"); };
      group->AddCommand(std::move(own));
      return group;
    });

    add("bare", {}, [this] {
      auto topics = std::make_unique<Command>();  // no run step, no runnable children
      topics->Use = "bare";
      topics->Short = "Only sub-commands.";
      auto inner = std::make_unique<Command>();
      inner->Use = "inner";
      inner->Short = "Inner.";
      inner->Run = [this](Command&, const ArgList&) { steps.push_back("run:inner"); };
      topics->AddCommand(std::move(inner));
      return topics;
    });

    add("secret", {}, [this] {
      auto hidden = std::make_unique<Command>();
      hidden->Use = "secret";
      // Keeps the command out of help and completion lists, though a listing still has to build it
      // when it is lazy, because the flag is known only on the built command.
      hidden->Hidden = true;
      hidden->Run = [](Command&, const ArgList&) {};
      return hidden;
    });

    add("older", {}, [this] {
      auto old = std::make_unique<Command>();
      old->Use = "older";
      // A non-empty text hides the command from lists, yet it still runs when named, after a
      // notice on the error stream.
      old->Deprecated = "use get instead";
      old->Run = [this](Command&, const ArgList&) { steps.push_back("run:older"); };
      return old;
    });
  }

  Result<void> Exec(std::vector<std::string> args) {
    root->SetArgs(std::move(args));
    return root->Execute();
  }
};

TEST(Command, PersistentFlagsAtAnyPositionAndStepOrder) {
  // The same call with the flags before, between and after the words. In the last form the search
  // for the command must step over "-nns" (shorthand n with the value "ns" attached) and over "D",
  // the value of --config-dir, before it meets the alias "g".
  const std::vector<std::vector<std::string>> forms = {
      {"--config-dir", "D", "get", "x"},
      {"get", "--config-dir=D", "x"},
      {"get", "x", "--config-dir", "D"},
      {"-nns", "--config-dir", "D", "g", "x"},
  };
  for (const auto& args : forms) {
    App app;
    ASSERT_TRUE(app.Exec(args)) << args[0] << app.err.str();
    // The alias "g" is recorded as "get", and the pre-run already sees "D" even where the flag
    // comes last on the line, so the whole line is parsed before the first hook.
    EXPECT_EQ(app.steps, (std::vector<std::string>{"prerun:get:D", "own-prerun", "run:get", "postrun:get"}))
        << args[0];
    EXPECT_EQ(app.run_args, std::vector<std::string>{"x"});
    EXPECT_EQ(app.err.str(), "");
  }
}

TEST(Command, NearestPersistentPreRunWins) {
  App app;
  ASSERT_TRUE(app.Exec({"group", "own-hooks"}));
  EXPECT_EQ(app.steps, (std::vector<std::string>{"group-prerun", "run:own-hooks", "postrun:own-hooks"}));
}

TEST(Command, LocalFlagShadowsInheritedOne) {
  App app;
  // After the command name, -n belongs to the leaf's own flag, and the root's namespace stays
  // empty. In the second run the group declares no such flag, so -n reaches the inherited one.
  ASSERT_TRUE(app.Exec({"group", "leaf", "-n", "file-ns"}));
  EXPECT_EQ(app.local_ns, "file-ns");
  EXPECT_EQ(app.ns, "");
  App app2;
  ASSERT_TRUE(app2.Exec({"-n", "run-ns", "group"}));
  EXPECT_EQ(app2.ns, "run-ns");
}

TEST(Command, HelpLayout) {
  App app;
  ASSERT_TRUE(app.Exec({"--help"}));
  EXPECT_TRUE(app.steps.empty());  // -h/--help runs no pre-run
  // The hidden and the deprecated command are missing, children are sorted by name, and the help
  // and completion commands appear although App never adds them.
  EXPECT_EQ(app.out.str(),
            "Manage things.\n"
            "\n"
            "Usage:\n"
            "  app [flags]\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  bare        Only sub-commands.\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  get         Display one thing.\n"
            "  group       A group of commands.\n"
            "  help        Help about any command\n"
            "  req         Needs flags.\n"
            "\n"
            "Flags:\n"
            "      --config-dir string   If present, the config directory to use\n"
            "  -h, --help                help for app\n"
            "  -n, --namespace string    If present, the namespace scope\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
  EXPECT_EQ(app.err.str(), "");

  App leaf;
  ASSERT_TRUE(leaf.Exec({"get", "-h"}));
  // Long replaces Short at the top. The root's persistent flags move under "Global Flags", and the
  // deprecated --old is not listed.
  EXPECT_EQ(leaf.out.str(),
            "Display one thing.\n"
            "\n"
            "Prints the thing named NAME.\n"
            "\n"
            "Usage:\n"
            "  app get NAME [flags]\n"
            "\n"
            "Aliases:\n"
            "  get, g\n"
            "\n"
            "Examples:\n"
            "  # Get a thing\n"
            "  app get foo\n"
            "\n"
            "Flags:\n"
            "  -h, --help            help for get\n"
            "  -o, --output string   Output format.\n"
            "\n"
            "Global Flags:\n"
            "      --config-dir string   If present, the config directory to use\n"
            "  -n, --namespace string    If present, the namespace scope\n");

  App group;
  ASSERT_TRUE(group.Exec({"group", "--help"}));
  // The column of names is 12 wide here as in the root's list, though the longest name, own-hooks,
  // has only 9 characters: the width has a lower limit and does not just follow the longest name.
  EXPECT_EQ(group.out.str(),
            "A group of commands.\n"
            "\n"
            "Usage:\n"
            "  app group [flags]\n"
            "  app group [command]\n"
            "\n"
            "Available Commands:\n"
            "  leaf        A leaf.\n"
            "  own-hooks   Has its own persistent pre-run.\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for group\n"
            "\n"
            "Global Flags:\n"
            "      --config-dir string   If present, the config directory to use\n"
            "  -n, --namespace string    If present, the namespace scope\n"
            "\n"
            "Use \"app group [command] --help\" for more information about a command.\n");
}

// A tree of lazy children runs, helps, suggests and completes as the same
// tree built at once; a command line builds only the child it names.
TEST(Command, LazyChildrenBehaveAsBuiltOnes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> built;  // with lazy children
  };
  // Naming a child, by name or alias, builds that child alone. Whatever lists the children builds
  // them all, in the order added: the root's help, the suggestions for the unknown "gte", and
  // completing an empty first word. Completing below group needs only group.
  const std::vector<Case> cases = {
      {{"get", "x"}, {"get"}},
      {{"-n", "ns", "g", "x", "-o", "wide"}, {"get"}},
      {{"group", "leaf", "-n", "a"}, {"group"}},
      {{"req", "--beta", "b"}, {"req"}},
      {{"older"}, {"older"}},
      {{}, {"get", "req", "group", "bare", "secret", "older"}},
      {{"--help"}, {"get", "req", "group", "bare", "secret", "older"}},
      {{"help", "bare"}, {"bare"}},
      {{"gte"}, {"get", "req", "group", "bare", "secret", "older"}},
      {{"__complete", ""}, {"get", "req", "group", "bare", "secret", "older"}},
      {{"__complete", "group", ""}, {"group"}},
  };
  for (const auto& tc : cases) {
    // Two separate Apps, so steps and output of one tree cannot mix with those of the other.
    App eager, lazy(true);
    auto want = eager.Exec(tc.args);
    auto got = lazy.Exec(tc.args);
    const std::string line = tc.args.empty() ? "(none)" : tc.args[0];
    EXPECT_EQ(got.has_value(), want.has_value()) << line;
    EXPECT_EQ(lazy.out.str(), eager.out.str()) << line;
    EXPECT_EQ(lazy.err.str(), eager.err.str()) << line;
    EXPECT_EQ(lazy.steps, eager.steps) << line;
    // Compares the whole list, so a child built twice, or one built without need, fails the case.
    EXPECT_EQ(lazy.built, tc.built) << line;
    EXPECT_TRUE(eager.built.empty());
  }
}

TEST(Command, GroupsRunTheirStepAndIgnoreUnknownWords) {
  App app;
  // The group sets no Args check, so an extra word is accepted and passed to its run step; only a
  // root with sub-commands refuses unknown words. ShowHelp records nothing, hence no "run:" entry
  // between the hooks.
  ASSERT_TRUE(app.Exec({"group", "nosuch"}));
  EXPECT_EQ(app.steps, (std::vector<std::string>{"prerun:group:", "postrun:group"}));
  EXPECT_NE(app.out.str().find("Available Commands:\n  leaf"), std::string::npos);

  // A command without a run step only shows its help, without the pre-run.
  App bare;
  ASSERT_TRUE(bare.Exec({"bare"}));
  EXPECT_TRUE(bare.steps.empty());
  EXPECT_EQ(bare.out.str().substr(0, 26), "Only sub-commands.\n\nUsage:");
}

TEST(Command, HelpCommandRunsThePreRun) {
  App app;
  // The help command is run like an ordinary one, so the hooks see the name "help", not "leaf".
  // The help text is still that of the command named by the arguments.
  ASSERT_TRUE(app.Exec({"help", "group", "leaf"}));
  EXPECT_EQ(app.steps, (std::vector<std::string>{"prerun:help:", "postrun:help"}));
  EXPECT_EQ(app.out.str().substr(0, 25), "A leaf.\n\nUsage:\n  app gro");

  App unknown;
  // An unknown topic is not an error: the call succeeds, with the message and the root's usage on
  // the error stream and nothing on the output stream.
  ASSERT_TRUE(unknown.Exec({"help", "nosuch"}));
  EXPECT_EQ(unknown.out.str(), "");
  EXPECT_EQ(unknown.err.str().substr(0, 43), "Unknown help topic [`nosuch`]\nUsage:\n  app ");

  App failing;
  // A failing pre-run stops the help command before it prints, so the output stream stays empty.
  ASSERT_FALSE(failing.Exec({"help", "--config-dir", "bad"}));
  EXPECT_EQ(failing.out.str(), "");
  EXPECT_EQ(failing.err.str().substr(0, 56), "Error: mkdir bad: no such file or directory\nUsage:\n  app");
}

TEST(Command, ErrorsOnTheErrorStream) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // False when the error is found while reading the line: unknown command, bad flag or wrong
    // argument count. Required flags are checked only after the persistent pre-run, so those cases
    // are true, like errors from the hook or the run step.
    bool prerun_ran;
    std::string usage_of;  // "" for the unknown-command hint
  };
  // For "gr" the tree offers get, two edits away and so within the default
  // SuggestionsMinimumDistance of 2, and also group, which is three edits away but starts with the
  // typed text. "zzz" is near nothing, so its message has no hint.
  const Case cases[] = {
      {{"gt"}, "unknown command \"gt\" for \"app\"\n\nDid you mean this?\n\tget\n", false, ""},
      {{"gr"}, "unknown command \"gr\" for \"app\"\n\nDid you mean this?\n\tget\n\tgroup\n", false, ""},
      {{"zzz", "-n", "x"}, "unknown command \"zzz\" for \"app\"", false, ""},
      {{"get", "--nosuch"}, "unknown flag: --nosuch", false, "app get NAME [flags]"},
      {{"get", "-x"}, "unknown shorthand flag: 'x' in -x", false, "app get NAME [flags]"},
      {{"get", "x", "-o"}, "flag needs an argument: 'o' in -o", false, "app get NAME [flags]"},
      {{"get", "x", "--config-dir"}, "flag needs an argument: --config-dir", false, "app get NAME [flags]"},
      {{"get"}, "accepts 1 arg(s), received 0", false, "app get NAME [flags]"},
      {{"get", "a", "b"}, "accepts 1 arg(s), received 2", false, "app get NAME [flags]"},
      {{"group", "leaf", "extra"}, "unknown command \"extra\" for \"app group leaf\"", false,
       "app group leaf [flags]"},
      {{"req"}, "required flag(s) \"alpha\", \"beta\" not set", true, "app req [flags]"},
      {{"req", "--beta=1"}, "required flag(s) \"alpha\" not set", true, "app req [flags]"},
      {{"get", "fail"}, "it failed", true, "app get NAME [flags]"},
      {{"get", "x", "--config-dir", "bad"}, "mkdir bad: no such file or directory", true, "app get NAME [flags]"},
  };
  for (const Case& c : cases) {
    App app;
    auto r = app.Exec(c.args);
    ASSERT_FALSE(r) << c.args[0];
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(!app.steps.empty(), c.prerun_ran) << c.message;
    EXPECT_EQ(app.out.str(), "") << c.message;
    if (c.usage_of.empty()) {
      // The whole text is compared here. A message with suggestions already ends in a line break,
      // so a blank line then separates it from the "Run" line.
      EXPECT_EQ(app.err.str(), "Error: " + c.message + "\nRun 'app --help' for usage.\n");
    } else {
      // Only the start is compared; the rest of the usage text differs by command and has its
      // layout checked elsewhere.
      const std::string head = "Error: " + c.message + "\nUsage:\n  " + c.usage_of + "\n";
      EXPECT_EQ(app.err.str().substr(0, head.size()), head);
      EXPECT_TRUE(app.err.str().ends_with("\n\n")) << c.message;  // usage and one more line break
    }
  }
}

TEST(Command, RequiredFlagsSetRunAndDeprecationNotices) {
  App app;
  // With both required flags set, the command's own pre-run comes after the persistent one and
  // before the run step.
  ASSERT_TRUE(app.Exec({"req", "--alpha", "1", "--beta", "2"}));
  EXPECT_EQ(app.steps, (std::vector<std::string>{"prerun:req:", "own-prerun", "run:req", "postrun:req"}));

  App dep;
  ASSERT_TRUE(dep.Exec({"get", "x", "--old"}));
  // An exact match: the notice is the only thing on the error stream, and the command succeeds all
  // the same.
  EXPECT_EQ(dep.err.str(), "Flag --old has been deprecated, use --output instead\n");
  App older;
  ASSERT_TRUE(older.Exec({"older"}));
  EXPECT_EQ(older.err.str(), "Command \"older\" is deprecated, use get instead\n");
}

TEST(Command, ArgumentChecks) {
  Command c;
  c.Use = "c";
  // An entry may carry a description after a tab. OnlyValidArgs compares only the part before it,
  // so "nodes" is accepted.
  c.ValidArgs = {"pods", "nodes\tthe nodes"};
  const ArgList none, one{"pods"}, two{"pods", "x"};
  EXPECT_EQ(MinimumNArgs(1)(c, none).error().message(), "requires at least 1 arg(s), only received 0");
  EXPECT_EQ(MaximumNArgs(0)(c, one).error().message(), "accepts at most 0 arg(s), received 1");
  EXPECT_EQ(RangeArgs(1, 1)(c, two).error().message(), "accepts between 1 and 1 arg(s), received 2");
  EXPECT_TRUE(OnlyValidArgs()(c, ArgList{"nodes"}));
  EXPECT_EQ(OnlyValidArgs()(c, two).error().message(), "invalid argument \"x\" for \"c\"");
  // Two arguments pass the minimum of 1 and fail the maximum of 1; the error of the failing check
  // comes back unchanged.
  EXPECT_EQ(MatchAll({MinimumNArgs(1), MaximumNArgs(1)})(c, two).error().message(),
            "accepts at most 1 arg(s), received 2");
  EXPECT_TRUE(ArbitraryArgs()(c, two));
}

TEST(Command, Completions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> items;
    int directive;
  };
  // The last element is the word being typed, with "" for a word not yet begun. A lone "-" lists
  // long names and shorthands, own and inherited together, sorted by flag name. For req, the
  // missing required flags are offered even before a dash is typed.
  const Case cases[] = {
      {{"g"}, {"get\tDisplay one thing.", "group\tA group of commands."}, kCompNoFileComp},
      {{"co"}, {"completion\tGenerate the autocompletion script for the specified shell"}, kCompNoFileComp},
      {{"h"}, {"help\tHelp about any command"}, kCompNoFileComp},
      {{"group", ""}, {"leaf\tA leaf.", "own-hooks\tHas its own persistent pre-run."}, kCompNoFileComp},
      {{"--config-dir", "d", "gr"}, {"group\tA group of commands."}, kCompNoFileComp},
      {{"get", "--na"}, {"--namespace\tIf present, the namespace scope"}, kCompNoFileComp},
      {{"get", "-"},
       {"--config-dir\tIf present, the config directory to use", "--namespace\tIf present, the namespace scope",
        "-n\tIf present, the namespace scope", "--help\thelp for get", "-h\thelp for get",
        "--output\tOutput format.", "-o\tOutput format."},
       kCompNoFileComp},
      // Only the missing required flags are offered.
      {{"req", "--beta", "1", "-"}, {"--alpha\ta"}, kCompNoFileComp},
      {{"req", ""}, {"--alpha\ta", "--beta\tb"}, kCompDefault},
      // A flag's value: no candidates of ours, the shell completes files.
      {{"get", "--output", ""}, {}, kCompDefault},
      {{"get", "--output=j"}, {}, kCompDefault},
      {{"help", "gr"}, {"group\tA group of commands."}, kCompNoFileComp},
      {{"completion", ""},
       {"bash\tGenerate the autocompletion script for bash", "fish\tGenerate the autocompletion script for fish",
        "powershell\tGenerate the autocompletion script for powershell",
        "zsh\tGenerate the autocompletion script for zsh"},
       kCompNoFileComp},
      {{"nosuch", ""}, {}, kCompDefault},
  };
  for (const Case& c : cases) {
    App app;
    app.root->SetArgs({"__complete", "x"});  // builds help and completion commands
    ASSERT_TRUE(app.root->Execute());
    // Asked directly, so the items and the directive can be compared as values instead of as
    // printed text.
    Completions got = GetCompletions(*app.root, c.args);
    EXPECT_EQ(got.items, c.items) << c.args.back();
    EXPECT_EQ(got.directive, c.directive) << c.args.back();
  }
}

TEST(Command, CompleteCommandProtocol) {
  App app;
  ASSERT_TRUE(app.Exec({"__complete", "gr"}));
  // One candidate per line, then a colon and the directive as a number: 4 is kCompNoFileComp. The
  // readable form goes to the error stream, so it stays out of what a script reads from the
  // output.
  EXPECT_EQ(app.out.str(), "group\tA group of commands.\n:4\n");
  EXPECT_EQ(app.err.str(), "Completion ended with directive: ShellCompDirectiveNoFileComp\n");
  // Completion runs as a command of its own, so the root's pre-run happens here too, under the
  // name "__complete".
  EXPECT_EQ(app.steps.front(), "prerun:__complete:");

  App nodesc;
  // Same candidates with the tab and the description cut off; the directive line stays.
  ASSERT_TRUE(nodesc.Exec({"__completeNoDesc", "group", ""}));
  EXPECT_EQ(nodesc.out.str(), "leaf\nown-hooks\n:4\n");

  // The hidden command exists only while it is asked for.
  App plain;
  ASSERT_FALSE(plain.Exec({"__complet"}));
  // 2 | 4 sets two bits, and the names come out from the lowest bit up, joined by a comma. Zero
  // has no bit to name and gives the default's name.
  EXPECT_EQ(DirectiveName(kCompNoSpace | kCompNoFileComp),
            "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp");
  EXPECT_EQ(DirectiveName(0), "ShellCompDirectiveDefault");
}

TEST(Command, CompletionScriptsNameTheProgram) {
  App app;
  ASSERT_TRUE(app.Exec({"completion", "bash"}));
  // The program name from the root's Use appears both in the function's name and as the command
  // being completed.
  EXPECT_NE(app.out.str().find("complete -o default -F __app_complete app\n"), std::string::npos);
  EXPECT_NE(app.out.str().find("\"${words[0]}\" __complete "), std::string::npos);
  App nodesc;
  ASSERT_TRUE(nodesc.Exec({"completion", "zsh", "--no-descriptions"}));
  // The first line must be the #compdef tag, since zsh's completion system reads that line to
  // learn which command the script serves.
  EXPECT_EQ(nodesc.out.str().substr(0, 14), "#compdef app\n#");
  EXPECT_NE(nodesc.out.str().find(" __completeNoDesc "), std::string::npos);
  // The bare group shows its help.
  App bare;
  ASSERT_TRUE(bare.Exec({"completion"}));
  EXPECT_TRUE(bare.out.str().starts_with("Generate the autocompletion script for app for the specified shell.\n"));
  EXPECT_TRUE(bare.steps.empty());
}

TEST(Templates, LongDescAndExamples) {
  // The indentation shared by the lines and the blank lines at both ends are removed, while a
  // blank line inside and the extra two spaces of "Indented more." stay.
  EXPECT_EQ(LongDesc(R"(
      First line.

        Indented more.
      Last.
  )"),
            "First line.\n\n  Indented more.\nLast.");
  // Unlike LongDesc, extra indentation is not kept: the second line has two tabs and two spaces,
  // yet comes out with the same two-space indent as the first.
  EXPECT_EQ(Examples("\n\t\t# Comment\n\t\t  cvctl do it\n\n"), "  # Comment\n  cvctl do it");
  EXPECT_EQ(LongDesc(""), "");
}

}  // namespace
}  // namespace cv::cli

namespace cv::cli {
namespace {

TEST(Command, ReshapingFlags) {
  // What generic verbs do to a platform command: drop, hide and re-word flags.
  App app;
  // Stays valid while the tree changes hands below: moving root passes on ownership and does not
  // move the commands themselves.
  Command* get = nullptr;
  for (Command* c : app.root->Commands()) {
    if (c->Name() == "get") get = c;
  }
  ASSERT_NE(get, nullptr);
  ASSERT_TRUE(get->Flags().SetUsage("output", "Our own output help."));
  // Only a flag that exists can be re-worded; an unknown name gives an error and adds nothing.
  EXPECT_FALSE(get->Flags().SetUsage("nosuch", "x"));
  ASSERT_TRUE(app.Exec({"get", "-h"}));
  EXPECT_NE(app.out.str().find("  -o, --output string   Our own output help.\n"), std::string::npos);

  EXPECT_TRUE(get->Flags().RemoveFlag("output"));
  // The second removal finds nothing and says so by returning false.
  EXPECT_FALSE(get->Flags().RemoveFlag("output"));
  App after;
  // Drops the tree that `after` built for itself and takes over the reshaped one. From here
  // app.root is null, but app must stay alive, because the hooks and flag targets still point into
  // it.
  after.root = std::move(app.root);
  // The moved tree still writes to the first App's streams until it is given new ones.
  after.root->SetStreams(IOStreams{nullptr, &after.out, &after.err, ""});
  auto r = after.Exec({"get", "x", "-o", "json"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown shorthand flag: 'o' in -o");

  // Without its own flags the command still inherits the persistent ones.
  get->ResetFlags();
  EXPECT_EQ(get->Flags().Lookup("old"), nullptr);
  App last;
  last.root = std::move(after.root);
  last.root->SetStreams(IOStreams{nullptr, &last.out, &last.err, ""});
  EXPECT_TRUE(last.Exec({"get", "x", "-n", "ns"}));
}

}  // namespace
}  // namespace cv::cli
