#pragma once
// A tree of commands in the ecosystem's usual shape: nested sub-commands,
// persistent flags inherited at any position, pre-run and post-run steps,
// positional-argument checks, generated help and usage, suggestions for
// mistyped commands, a `help` command and shell completion.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/cli/flags.h"

namespace cv::cli {

class Command;

using ArgList = std::vector<std::string>;
using RunFunc = std::function<void(Command& cmd, const ArgList& args)>;
using RunEFunc = std::function<Result<void>(Command& cmd, const ArgList& args)>;
using PositionalArgs = std::function<Result<void>(const Command& cmd, const ArgList& args)>;

// Shell completion directives (bit set), as the completion scripts read them.
enum CompDirective : int {
  kCompDefault = 0,
  kCompError = 1,
  kCompNoSpace = 2,
  kCompNoFileComp = 4,
  kCompFilterFileExt = 8,
  kCompFilterDirs = 16,
  kCompKeepOrder = 32,
};
struct Completions {
  std::vector<std::string> items;  // "value" or "value\tdescription"
  int directive = kCompDefault;
};
using CompletionFunc = std::function<Completions(Command& cmd, const ArgList& args, std::string_view to_complete)>;

// Positional-argument checks.
PositionalArgs NoArgs();
PositionalArgs ArbitraryArgs();
PositionalArgs MinimumNArgs(int n);
PositionalArgs MaximumNArgs(int n);
PositionalArgs ExactArgs(int n);
PositionalArgs RangeArgs(int min, int max);
PositionalArgs OnlyValidArgs();  // every argument is one of ValidArgs
PositionalArgs MatchAll(std::vector<PositionalArgs> checks);

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // The use line: the command's name, then a free-form synopsis ("create -f FILENAME").
  std::string Use;
  std::vector<std::string> Aliases;
  std::vector<std::string> SuggestFor;
  std::string Short;
  std::string Long;
  std::string Example;
  std::string Deprecated;  // non-empty: hidden, and a notice when run
  bool Hidden = false;
  std::vector<std::string> ValidArgs;
  CompletionFunc ValidArgsFunction;
  PositionalArgs Args;  // unset: any arguments (a root with sub-commands refuses unknown ones)

  // Steps of a run, in order. The nearest persistent step of the command or
  // its parents runs; the E forms win over the plain ones.
  RunEFunc PersistentPreRunE;
  RunFunc PersistentPreRun;
  RunEFunc PreRunE;
  RunFunc PreRun;
  RunEFunc RunE;
  RunFunc Run;
  RunEFunc PostRunE;
  RunFunc PostRun;
  RunEFunc PersistentPostRunE;
  RunFunc PersistentPostRun;
  // Runs (the nearest of the command and its parents) once the completed
  // line's flags are parsed, before a completion function is asked.
  RunEFunc PersistentPreCompleteE;

  bool DisableFlagParsing = false;
  bool DisableFlagsInUseLine = false;
  bool DisableSuggestions = false;
  bool SilenceErrors = false;
  bool SilenceUsage = false;
  int SuggestionsMinimumDistance = 2;

  // Tree.
  Command* AddCommand(std::unique_ptr<Command> child);
  // A child built when first needed: when the command line names it (or an
  // alias), or when the children are listed (help, usage, suggestions,
  // completion). `name` and `aliases` are the built command's own.
  void AddLazyCommand(std::string name, std::vector<std::string> aliases,
                      std::function<std::unique_ptr<Command>()> make);
  void RemoveCommand(Command* child);
  Command* Parent() const { return parent_; }
  Command* Root();
  const Command* Root() const;
  bool HasParent() const { return parent_ != nullptr; }
  // Children sorted by name.
  std::vector<Command*> Commands() const;
  bool HasSubCommands() const { return !children_.empty(); }
  bool HasAvailableSubCommands() const;

  std::string Name() const;
  std::string CommandPath() const;
  std::string UseLine() const;
  std::string NameAndAliases() const;
  bool HasAlias(std::string_view s) const;
  bool Runnable() const { return static_cast<bool>(Run) || static_cast<bool>(RunE); }
  bool IsAvailableCommand() const;
  bool HasExample() const { return !Example.empty(); }

  // Flags. Flags() holds the command's own flags and, once merged, the
  // persistent flags of the command and its parents (nearest first).
  FlagSet& Flags();
  FlagSet& PersistentFlags() { return pflags_; }
  FlagSet LocalFlags();
  FlagSet InheritedFlags();
  FlagSet NonInheritedFlags() { return LocalFlags(); }
  Result<void> MarkFlagRequired(std::string_view name);
  Result<void> MarkPersistentFlagRequired(std::string_view name);
  // Removes every flag the command declared itself.
  void ResetFlags();
  // Adds the -h/--help flag when the command has none.
  void InitDefaultHelpFlag();

  // Streams: set on the root (or any command); children use the nearest.
  void SetStreams(const IOStreams& s);
  const IOStreams& Streams() const;
  std::ostream& OutOrStdout() const { return Streams().Out(); }
  std::ostream& ErrOrStderr() const { return Streams().Err(); }
  std::istream& InOrStdin() const { return Streams().In(); }

  // Help (on the output stream) and usage (on the error stream).
  std::string HelpString();
  std::string UsageString();
  Result<void> Help();
  Result<void> Usage();

  // Keeps an object (an option record the steps capture) alive as long as the command.
  void Retain(std::shared_ptr<void> p) { retained_.push_back(std::move(p)); }

  // Running. The arguments exclude the program name. Errors of the tree are
  // printed the usual way ("Error: ..." and usage on the error stream) and
  // also returned; help requests succeed.
  void SetArgs(std::vector<std::string> args) { args_ = std::move(args); has_args_ = true; }
  Result<void> Execute();
  // As Execute, and gives the command that ran (or failed).
  Result<void> ExecuteC(Command** ran);

  // The command named by `args` and the arguments left for it.
  Result<Command*> Find(const std::vector<std::string>& args, std::vector<std::string>* rest);
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

  // Called as the command was found on the command line (its name or alias).
  const std::string& CalledAs() const { return called_as_; }

  // A completion function for the values of one of the command's flags.
  Result<void> RegisterFlagCompletionFunc(std::string_view flag_name, CompletionFunc fn);
  const CompletionFunc* FlagCompletionFunc(const Flag* f) const;

  // Internal, for the completion machinery.
  Command* HelpCommand() const { return help_command_; }
  Result<void> ParseFlags(const std::vector<std::string>& args);

 private:
  friend class CommandTest;
  Result<void> ExecuteSelf(const std::vector<std::string>& args);
  void MergePersistentFlags();
  void InitDefaultHelpCmd();
  void InitDefaultCompletionCmd();
  void InitCompleteCmd(const std::vector<std::string>& args);
  Command* FindNext(std::string_view next);
  std::string FindSuggestions(std::string_view arg) const;
  size_t NamePadding() const;
  // The children, every lazy one built.
  const std::vector<std::unique_ptr<Command>>& Children() const;
  // Builds the lazy child at `i` in its place.
  void Build(size_t i) const;
  Result<void> ValidateRequiredFlags();

  Command* parent_ = nullptr;
  // In the order added; lazy ones are stand-ins (Use, Aliases, make_) until built.
  mutable std::vector<std::unique_ptr<Command>> children_;
  std::function<std::unique_ptr<Command>()> make_;
  FlagSet flags_;
  FlagSet pflags_;
  FlagSet parents_pflags_;
  bool flags_named_ = false;
  bool has_streams_ = false;
  IOStreams streams_;
  std::vector<std::string> args_;
  bool has_args_ = false;
  Command* help_command_ = nullptr;
  std::string called_as_;
  std::vector<std::shared_ptr<void>> retained_;
  std::vector<std::pair<const Flag*, CompletionFunc>> flag_completions_;
};

// Shows the command's help on its output stream: the run step of groups.
RunFunc ShowHelp();

}  // namespace cv::cli
