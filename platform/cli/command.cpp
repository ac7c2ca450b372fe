#include "platform/cli/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/base/text.h"
#include "platform/cli/completion.h"

namespace cv::cli {
namespace {

// Least column widths in the usage text, so that descriptions line up under short names too; a
// longer sibling widens the column.
constexpr size_t kMinNamePadding = 11;
constexpr size_t kMinCommandPathPadding = 11;

// isspace is undefined for a negative char, hence the cast for bytes from 0x80 up.
std::string TrimRight(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Counts bytes, and returns text that is already wide enough unchanged rather than cutting it.
std::string RPad(const std::string& s, size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}


// Levenshtein distance, case-insensitive.
size_t Distance(std::string_view a0, std::string_view b0) {
  std::string a = AsciiLower(a0), b = AsciiLower(b0);
  // Two rows are enough: prev[j] is the distance from the first i - 1 characters of `a` to the
  // first j of `b`, and `cur` is the row being filled.
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The last row was swapped into `prev`. With an empty `a` it is still the starting row, which
  // gives b.size(). Swapped letters cost two changes, so hlep to help is 2.
  return prev[b.size()];
}

// Tells whether the flag may stand without a value. An unknown flag gives false and is therefore
// taken to need one.
bool HasNoOptDefVal(std::string_view name, FlagSet& fs) {
  Flag* f = fs.Lookup(name);
  return f != nullptr && !f->NoOptDefVal.empty();
}

bool ShortHasNoOptDefVal(std::string_view name, FlagSet& fs) {
  if (name.empty()) return false;
  Flag* f = fs.ShorthandLookup(name.substr(0, 1));
  return f != nullptr && !f->NoOptDefVal.empty();
}

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A flag word that consumes the next word as its value.
bool TakesNextWord(std::string_view s, FlagSet& fs) {
  // --name takes the next word, --name=x carries its value, and of the short forms only a lone -n
  // takes one, not a group such as -abc. Callers deal with a bare "--" first, as it would pass for
  // a long flag here.
  if (StartsWith(s, "--") && !Contains(s, '=') && !HasNoOptDefVal(s.substr(2), fs)) return true;
  return StartsWith(s, "-") && !Contains(s, '=') && s.size() == 2 && !ShortHasNoOptDefVal(s.substr(1), fs);
}

// The words of `args` that are not flags or flag values.
std::vector<std::string> StripFlags(const std::vector<std::string>& in, FlagSet& fs) {
  std::vector<std::string> commands;
  size_t i = 0;
  while (i < in.size()) {
    const std::string& s = in[i++];
    // Words after "--" are plain arguments and must not choose a command.
    if (s == "--") break;
    if (TakesNextWord(s, fs)) {
      // At most the flag's value is left, so no command word can follow.
      if (in.size() - i <= 1) break;
      ++i;
      continue;
    }
    // A lone "-" and an empty word are dropped as well; neither can name a command.
    if (!s.empty() && s[0] != '-') commands.push_back(s);
  }
  return commands;
}

// Skips flag values just as StripFlags does, so that the word removed is the one found there. For
// --name get get, where --name takes a value, the second get goes and the value stays.
std::vector<std::string> ArgsMinusFirstX(const std::vector<std::string>& args, std::string_view x, FlagSet& fs) {
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (TakesNextWord(s, fs)) {
      ++pos;
      continue;
    }
    if (!StartsWith(s, "-") && s == x) {
      std::vector<std::string> ret(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      ret.insert(ret.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return ret;
    }
  }
  return args;
}

// Unlike GoCanBackquote this looks at bytes without decoding, so bytes from 0x80 up are accepted
// whether they form valid UTF-8 or not.
bool CanBackquote(std::string_view s) {
  for (char c : s) {
    if (c == '`' || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Go's %#q of a list of texts.
std::string QuoteList(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    // The words a and b`c come out as [`a` "b`c"].
    out += CanBackquote(v[i]) ? "`" + v[i] + "`" : GoQuote(v[i]);
  }
  return out + "]";
}

}  // namespace

// ---- positional-argument checks ----

PositionalArgs NoArgs() {
  return [](const Command& cmd, const ArgList& args) -> Result<void> {
    if (!args.empty()) {
      return Fail(fmt::format("unknown command {} for {}", GoQuote(args[0]), GoQuote(cmd.CommandPath())));
    }
    return {};
  };
}

PositionalArgs ArbitraryArgs() {
  return [](const Command&, const ArgList&) -> Result<void> { return {}; };
}

PositionalArgs MinimumNArgs(int n) {
  return [n](const Command&, const ArgList& args) -> Result<void> {
    // The cast keeps the comparison signed; against a size_t a negative n would turn into a huge
    // number and refuse every count.
    if (static_cast<int>(args.size()) < n) {
      return Fail(fmt::format("requires at least {} arg(s), only received {}", n, args.size()));
    }
    return {};
  };
}

PositionalArgs MaximumNArgs(int n) {
  return [n](const Command&, const ArgList& args) -> Result<void> {
    if (static_cast<int>(args.size()) > n) {
      return Fail(fmt::format("accepts at most {} arg(s), received {}", n, args.size()));
    }
    return {};
  };
}

PositionalArgs ExactArgs(int n) {
  return [n](const Command&, const ArgList& args) -> Result<void> {
    if (static_cast<int>(args.size()) != n) {
      return Fail(fmt::format("accepts {} arg(s), received {}", n, args.size()));
    }
    return {};
  };
}

PositionalArgs RangeArgs(int min, int max) {
  return [min, max](const Command&, const ArgList& args) -> Result<void> {
    int n = static_cast<int>(args.size());
    // Both bounds are inclusive.
    if (n < min || n > max) {
      return Fail(fmt::format("accepts between {} and {} arg(s), received {}", min, max, n));
    }
    return {};
  };
}

PositionalArgs OnlyValidArgs() {
  return [](const Command& cmd, const ArgList& args) -> Result<void> {
    // Without a list there is nothing to check against, so every argument passes.
    if (cmd.ValidArgs.empty()) return {};
    for (const std::string& a : args) {
      bool ok = false;
      for (const std::string& v : cmd.ValidArgs) {
        // A valid argument may carry a description after a tab.
        if (v.substr(0, v.find('\t')) == a) ok = true;
      }
      if (!ok) return Fail(fmt::format("invalid argument {} for {}", GoQuote(a), GoQuote(cmd.CommandPath())));
    }
    return {};
  };
}

PositionalArgs MatchAll(std::vector<PositionalArgs> checks) {
  // The closure owns the checks, so the caller's vector need not live on. They run in the given
  // order up to the first error, and an empty list accepts everything.
  return [checks = std::move(checks)](const Command& cmd, const ArgList& args) -> Result<void> {
    for (const auto& c : checks) CV_RETURN_IF_ERROR(c(cmd, args));
    return {};
  };
}

RunFunc ShowHelp() {
  return [](Command& cmd, const ArgList&) { (void)cmd.Help(); };
}

// ---- tree ----

Command::~Command() = default;

Command* Command::AddCommand(std::unique_ptr<Command> child) {
  // A command that is its own parent would make the walks up parent_ endless. The child must not
  // be null, as it is dereferenced below.
  if (child.get() == this) {
    std::fprintf(stderr, "command can't be a child of itself\n");
    std::abort();
  }
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

void Command::AddLazyCommand(std::string name, std::vector<std::string> aliases,
                             std::function<std::unique_ptr<Command>()> make) {
  auto stand_in = std::make_unique<Command>();
  stand_in->Use = std::move(name);
  stand_in->Aliases = std::move(aliases);
  stand_in->make_ = std::move(make);
  AddCommand(std::move(stand_in));
}

void Command::Build(size_t i) const {
  auto& slot = children_[i];
  if (!slot->make_) return;
  auto make = std::move(slot->make_);
  std::unique_ptr<Command> built = make();
  // AddCommand never saw the built command, so its link to the parent is set here; without it the
  // command would count as a root.
  built->parent_ = slot->parent_;
  slot = std::move(built);
}

// Builds every lazy child, since callers look past the name. Code that needs only names reads
// children_ directly and spares that work.
const std::vector<std::unique_ptr<Command>>& Command::Children() const {
  for (size_t i = 0; i < children_.size(); ++i) Build(i);
  return children_;
}

void Command::RemoveCommand(Command* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == child) {
      // help_command_ does not own the command, so it is cleared before the erase destroys it.
      if (help_command_ == child) help_command_ = nullptr;
      children_.erase(it);
      return;
    }
  }
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

const Command* Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> v;
  v.reserve(children_.size());
  for (const auto& c : Children()) v.push_back(c.get());
  // Sorts a list of pointers; children_ keeps its own order, and equal names stay in the order
  // they were added.
  std::stable_sort(v.begin(), v.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
  return v;
}

// Works together with IsAvailableCommand: each asks the other one level further down, so a group
// counts only if something below it can be used. Lazy children are built on the way.
bool Command::HasAvailableSubCommands() const {
  for (const auto& c : Children()) {
    if (c->IsAvailableCommand()) return true;
  }
  return false;
}

// The first word of Use, so "help [command]" gives help.
std::string Command::Name() const {
  auto sp = Use.find(' ');
  return sp == std::string::npos ? Use : Use.substr(0, sp);
}

std::string Command::CommandPath() const {
  // Recursion puts the root first: app, remote and "add [name]" give app remote add.
  if (parent_ != nullptr) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ != nullptr ? parent_->CommandPath() + " " + Use : Use;
  if (DisableFlagsInUseLine) return line;
  // Flags() is not const because its first call names the set.
  auto* self = const_cast<Command*>(this);
  if (self->Flags().HasAvailableFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::NameAndAliases() const {
  std::string s = Name();
  for (const auto& a : Aliases) s += ", " + a;
  return s;
}

bool Command::HasAlias(std::string_view s) const {
  return std::find(Aliases.begin(), Aliases.end(), s) != Aliases.end();
}

bool Command::IsAvailableCommand() const {
  if (!Deprecated.empty() || Hidden) return false;
  // The default help command does not count as available, or its presence alone would make a group
  // look useful. Listings that want it ask for it separately.
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

size_t Command::NamePadding() const {
  size_t max = 0;
  if (parent_ != nullptr) {
    // The width covers all siblings, hidden ones too, and reads children_ so that nothing is built
    // for it.
    for (const auto& c : parent_->children_) max = std::max(max, c->Name().size());
  }
  return std::max(max, kMinNamePadding);
}

// ---- flags ----

FlagSet& Command::Flags() {
  // The set gets its name on first use, because Use is filled in after the command is constructed.
  // Later calls must not repeat the assignment, which would throw away the flags defined so far.
  if (!flags_named_) {
    flags_named_ = true;
    flags_ = FlagSet(Name());
  }
  return flags_;
}

void Command::MergePersistentFlags() {
  // Goes from the nearest ancestor to the root. This runs many times for one command, so it relies
  // on AddFlagSet to cope with flags that an earlier call put there.
  for (Command* p = parent_; p != nullptr; p = p->parent_) parents_pflags_.AddFlagSet(p->pflags_);
  Flags().AddFlagSet(pflags_);
  Flags().AddFlagSet(parents_pflags_);
}

FlagSet Command::LocalFlags() {
  MergePersistentFlags();
  FlagSet local(Name());
  auto add = [&](const FlagSet& from) {
    for (Flag* f : from.Sorted()) {
      // Compares flag objects, not names: a flag that redefines an ancestor's name is a different
      // object and stays local, while one merged from an ancestor is the same object and is left
      // out.
      if (local.Lookup(f->Name) == nullptr && f != parents_pflags_.Lookup(f->Name)) {
        local.AddFlag(from.Shared(f->Name));
      }
    }
  };
  add(flags_);
  add(pflags_);
  return local;
}

FlagSet Command::InheritedFlags() {
  MergePersistentFlags();
  FlagSet local = LocalFlags();
  FlagSet inherited(Name());
  for (Flag* f : parents_pflags_.Sorted()) {
    // An ancestor's flag whose name this command redefines is dropped, so a name shows up under
    // one heading of the usage text, not both.
    if (local.Lookup(f->Name) == nullptr) inherited.AddFlag(parents_pflags_.Shared(f->Name));
  }
  return inherited;
}

Result<void> Command::MarkFlagRequired(std::string_view name) { return Flags().MarkRequired(name); }

Result<void> Command::MarkPersistentFlagRequired(std::string_view name) { return pflags_.MarkRequired(name); }

void Command::ResetFlags() {
  flags_ = FlagSet(Name());
  flags_named_ = true;
  pflags_ = FlagSet(Name());
  parents_pflags_ = FlagSet(Name());
}

void Command::InitDefaultHelpFlag() {
  MergePersistentFlags();
  // A "help" flag of the command itself or of an ancestor takes precedence.
  if (Flags().Lookup("help") == nullptr) {
    // Each command has its own value; the command keeps the variable alive.
    auto holder = std::make_shared<bool>(false);
    Retain(holder);
    std::string name = Name();
    std::string usage = "help for " + (name.empty() ? std::string("this command") : name);
    // The shorthand is given up when another flag already uses h.
    std::string shorthand = Flags().ShorthandLookup("h") == nullptr ? "h" : "";
    Flags().BoolVarP(holder.get(), "help", shorthand, false, usage);
  }
}

Result<void> Command::RegisterFlagCompletionFunc(std::string_view flag_name, CompletionFunc fn) {
  Flag* f = Flags().Lookup(flag_name);
  // A persistent flag may not have been merged into Flags() yet, so its own set is asked too.
  if (f == nullptr) f = pflags_.Lookup(flag_name);
  if (f == nullptr) return Fail(fmt::format("RegisterFlagCompletionFunc: flag '{}' does not exist", flag_name));
  flag_completions_.emplace_back(f, std::move(fn));
  return {};
}

const CompletionFunc* Command::FlagCompletionFunc(const Flag* f) const {
  // The function is registered on the command that defines the flag, perhaps an ancestor, so the
  // search climbs and matches by flag object. The pointer returned leads into the stored list and
  // should not be kept across another registration.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    for (const auto& [flag, fn] : c->flag_completions_) {
      if (flag == f) return &fn;
    }
  }
  return nullptr;
}

// ---- streams ----

void Command::SetStreams(const IOStreams& s) {
  streams_ = s;
  has_streams_ = true;
}

const IOStreams& Command::Streams() const {
  // The nearest command with streams of its own decides. The lookup happens on each call, so
  // streams set on a parent later also reach its children.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->has_streams_) return c->streams_;
  }
  static const IOStreams std_streams;
  return std_streams;
}

// ---- help and usage ----

std::string Command::UsageString() {
  MergePersistentFlags();
  std::string u = "Usage:";
  if (Runnable()) u += "\n  " + UseLine();
  const bool subs = HasAvailableSubCommands();
  if (subs) u += "\n  " + CommandPath() + " [command]";
  if (!Aliases.empty()) u += "\n\nAliases:\n  " + NameAndAliases();
  if (HasExample()) u += "\n\nExamples:\n" + Example;
  if (subs) {
    u += "\n\nAvailable Commands:";
    for (Command* c : Commands()) {
      // Help is asked for by name because IsAvailableCommand refuses the default help command.
      if (c->IsAvailableCommand() || c->Name() == "help") {
        u += "\n  " + RPad(c->Name(), c->NamePadding()) + " " + c->Short;
      }
    }
  }
  FlagSet local = LocalFlags();
  if (local.HasAvailableFlags()) u += "\n\nFlags:\n" + TrimRight(local.FlagUsages());
  FlagSet inherited = InheritedFlags();
  if (inherited.HasAvailableFlags()) u += "\n\nGlobal Flags:\n" + TrimRight(inherited.FlagUsages());
  // Children that are only help topics (no run step, no sub-commands that run).
  std::function<bool(const Command&)> topic = [&](const Command& c) {
    // A topic has nothing to run, and neither has anything below it: one child that is no topic
    // makes the whole branch an ordinary command. A childless command without a run step is a
    // topic.
    if (c.Runnable() || !c.Deprecated.empty() || c.Hidden) return false;
    for (const auto& s : c.Children()) {
      if (!topic(*s)) return false;
    }
    return true;
  };
  std::vector<Command*> topics;
  size_t path_pad = kMinCommandPathPadding;
  for (Command* c : Commands()) {
    // Measured over all children, not just the topics, so the column can be wider than the longest
    // topic shown.
    path_pad = std::max(path_pad, c->CommandPath().size());
    if (topic(*c)) topics.push_back(c);
  }
  if (!topics.empty()) {
    u += "\n\nAdditional help topics:";
    for (Command* c : topics) u += "\n  " + RPad(c->CommandPath(), path_pad) + " " + c->Short;
  }
  if (subs) u += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  u += "\n";
  return u;
}

std::string Command::HelpString() {
  MergePersistentFlags();
  std::string out;
  const std::string& text = !Long.empty() ? Long : Short;
  if (!text.empty()) out += TrimRight(text) + "\n\n";
  // A group without a run step of its own still gets its usage, since that lists its sub-commands.
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

Result<void> Command::Help() {
  OutOrStdout() << HelpString();
  OutOrStdout().flush();
  return {};
}

Result<void> Command::Usage() {
  // Usage goes to the error stream, unlike Help, so it does not mix with output that is piped on.
  ErrOrStderr() << UsageString();
  return {};
}

// ---- finding ----

Command* Command::FindNext(std::string_view next) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->Name() == next || children_[i]->HasAlias(next)) {
      Build(i);
      // Set after Build, which replaces the object and would lose it. It keeps the alias actually
      // typed, which the completion command depends on.
      children_[i]->called_as_ = std::string(next);
      return children_[i].get();
    }
  }
  return nullptr;
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  std::vector<std::string> out;
  // Zero or a negative setting means the default of 2.
  const size_t min_distance = SuggestionsMinimumDistance <= 0 ? 2 : static_cast<size_t>(SuggestionsMinimumDistance);
  for (const auto& c : Children()) {
    if (!c->IsAvailableCommand()) continue;
    const std::string name = c->Name();
    // Near misses and unfinished names both count: hlep is two changes from help, and comp is a
    // prefix of completion.
    if (Distance(typed, name) <= min_distance || StartsWith(AsciiLower(name), AsciiLower(typed))) {
      out.push_back(name);
    }
    for (const auto& s : c->SuggestFor) {
      if (AsciiLower(s) == AsciiLower(typed)) out.push_back(name);
    }
  }
  return out;
}

std::string Command::FindSuggestions(std::string_view arg) const {
  if (DisableSuggestions) return "";
  std::vector<std::string> s = SuggestionsFor(arg);
  if (s.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& x : s) out += "\t" + x + "\n";
  return out;
}

Result<Command*> Command::Find(const std::vector<std::string>& args, std::vector<std::string>* rest) {
  Command* c = this;
  std::vector<std::string> a = args;
  while (true) {
    // The flags of this level must be known before the words are split, since they tell which
    // words are flag values.
    c->MergePersistentFlags();
    std::vector<std::string> words = StripFlags(a, c->Flags());
    if (words.empty()) break;
    Command* next = c->FindNext(words[0]);
    if (next == nullptr) break;
    // Uses the flags of `c`, the same ones that found the word, so it has to come before `c` moves
    // on. With --name v remote add x, where --name takes a value, the rest shrinks to --name v add
    // x and then to --name v x.
    a = ArgsMinusFirstX(a, words[0], c->Flags());
    c = next;
  }
  if (rest != nullptr) *rest = a;
  if (!c->Args) {
    // Without a declared check only the root refuses words that name no child.
    c->MergePersistentFlags();
    std::vector<std::string> words = StripFlags(a, c->Flags());
    // Below the root such words are left in the rest and reach the command as arguments.
    if (c->HasSubCommands() && !c->HasParent() && !words.empty()) {
      return Fail(fmt::format("unknown command {} for {}{}", GoQuote(words[0]), GoQuote(c->CommandPath()),
                              c->FindSuggestions(words[0])));
    }
  }
  return c;
}

// ---- running ----

Result<void> Command::ParseFlags(const std::vector<std::string>& args) {
  if (DisableFlagParsing) return {};
  MergePersistentFlags();
  std::string warnings;
  auto r = Flags().Parse(args, &warnings);
  // Warnings are printed only when parsing succeeded; otherwise the error alone is reported.
  if (!warnings.empty() && r) ErrOrStderr() << warnings;
  return r;
}

Result<void> Command::ValidateRequiredFlags() {
  // With parsing disabled no flag is ever set from the words, so each required one would count as
  // missing.
  if (DisableFlagParsing) return {};
  std::vector<std::string> missing;
  Flags().VisitAll([&](Flag& f) {
    if (f.Required() && !f.Changed) missing.push_back(f.Name);
  });
  if (missing.empty()) return {};
  std::string names;
  // Puts the inner quotes between the names, and the format string adds the outer pair: a and b
  // give "a", "b".
  for (size_t i = 0; i < missing.size(); ++i) names += (i ? "\", \"" : "") + missing[i];
  return Fail(fmt::format("required flag(s) \"{}\" not set", names));
}

Result<void> Command::ExecuteSelf(const std::vector<std::string>& a) {
  if (!Deprecated.empty()) {
    ErrOrStderr() << fmt::format("Command {} is deprecated, {}\n", GoQuote(Name()), Deprecated);
  }
  // Must come before parsing, or --help would be an unknown flag.
  InitDefaultHelpFlag();
  CV_RETURN_IF_ERROR(ParseFlags(a));
  // Tested before the argument checks and required flags, so help is shown even for an incomplete
  // command line. The type test leaves alone a "help" flag that a command defines with another
  // meaning.
  if (Flag* h = Flags().Lookup("help"); h != nullptr && h->Value->Type() == "bool" && h->Value->String() == "true") {
    return Fail(kErrHelp);
  }
  if (!Runnable()) return Fail(kErrHelp);
  const ArgList args = DisableFlagParsing ? a : Flags().Args();
  if (Args) CV_RETURN_IF_ERROR(Args(*this, args));
  // Only the nearest persistent hook up the chain runs, and the form that returns an error is
  // preferred to the plain one. It receives the command being run, not the one that defines it.
  for (Command* p = this; p != nullptr; p = p->parent_) {
    if (p->PersistentPreRunE) {
      CV_RETURN_IF_ERROR(p->PersistentPreRunE(*this, args));
      break;
    }
    if (p->PersistentPreRun) {
      p->PersistentPreRun(*this, args);
      break;
    }
  }
  if (PreRunE) {
    CV_RETURN_IF_ERROR(PreRunE(*this, args));
  } else if (PreRun) {
    PreRun(*this, args);
  }
  // Comes after the pre-run hooks, so a flag that a hook sets still counts as given.
  CV_RETURN_IF_ERROR(ValidateRequiredFlags());
  if (RunE) {
    CV_RETURN_IF_ERROR(RunE(*this, args));
  } else {
    Run(*this, args);
  }
  if (PostRunE) {
    CV_RETURN_IF_ERROR(PostRunE(*this, args));
  } else if (PostRun) {
    PostRun(*this, args);
  }
  // Reached only when every earlier step succeeded: a failing run skips the post-run hooks, so
  // they cannot be relied on for clean-up.
  for (Command* p = this; p != nullptr; p = p->parent_) {
    if (p->PersistentPostRunE) {
      CV_RETURN_IF_ERROR(p->PersistentPostRunE(*this, args));
      break;
    }
    if (p->PersistentPostRun) {
      p->PersistentPostRun(*this, args);
      break;
    }
  }
  return {};
}

void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands()) return;
  if (help_command_ == nullptr) {
    auto help = std::make_unique<Command>();
    help->Use = "help [command]";
    help->Short = "Help about any command";
    help->Long = "Help provides help for any command in the application.\nSimply type " + Name() +
                 " help [path to command] for full details.";
    help->ValidArgsFunction = [](Command& c, const ArgList& args, std::string_view to_complete) {
      Completions out;
      out.directive = kCompNoFileComp;
      auto found = c.Root()->Find(args, nullptr);
      if (!found) return out;
      Command* cmd = *found;
      for (Command* sub : cmd->Commands()) {
        // The help command is offered too, although it does not count as available.
        if (sub->IsAvailableCommand() || sub == cmd->help_command_) {
          if (StartsWith(sub->Name(), to_complete)) out.items.push_back(sub->Name() + "\t" + sub->Short);
        }
      }
      return out;
    };
    help->Run = [](Command& c, const ArgList& args) {
      // Resolves the topic from the root with the same walk as a real command line, so aliases and
      // nested paths work.
      auto found = c.Root()->Find(args, nullptr);
      if (!found) {
        c.ErrOrStderr() << "Unknown help topic " << QuoteList(args) << "\n";
        (void)c.Root()->Usage();
        return;
      }
      (*found)->InitDefaultHelpFlag();
      (void)(*found)->Help();
    };
    auto owned = std::move(help);
    // The raw pointer is taken before ownership passes to the tree; the object itself does not
    // move.
    help_command_ = owned.get();
    AddCommand(std::move(owned));
  } else {
    // Keep the help command last among the children.
    for (auto it = children_.begin(); it != children_.end(); ++it) {
      if (it->get() == help_command_) {
        // Ownership is taken out first, or the erase would destroy the command. The loop ends
        // right after, as the erase makes `it` invalid.
        auto keep = std::move(*it);
        children_.erase(it);
        children_.push_back(std::move(keep));
        break;
      }
    }
  }
}

void Command::InitDefaultCompletionCmd() {
  if (!HasSubCommands()) return;
  // A completion command or alias that the program defines itself wins. Reading children_ keeps
  // lazy commands unbuilt.
  for (const auto& c : children_) {
    if (c->Name() == "completion" || c->HasAlias("completion")) return;
  }
  const std::string root = Root()->Name();
  auto no_files = [](Command&, const ArgList&, std::string_view) { return Completions{{}, kCompNoFileComp}; };
  auto comp = std::make_unique<Command>();
  comp->Use = "completion";
  comp->Short = "Generate the autocompletion script for the specified shell";
  comp->Long = fmt::format(
      "Generate the autocompletion script for {0} for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n",
      root);
  comp->Args = NoArgs();
  comp->ValidArgsFunction = no_files;

  struct Shell {
    const char* name;
    std::string long_text;
    // Takes the program's name and whether to include descriptions.
    std::string (*script)(std::string_view, bool);
  };
  const Shell shells[] = {
      {"bash",
       fmt::format("Generate the autocompletion script for the bash shell.\n\n"
                   "This script depends on the 'bash-completion' package.\n"
                   "If it is not installed already, you can install it via your OS's package manager.\n\n"
                   "To load completions in your current shell session:\n\n"
                   "\tsource <({0} completion bash)\n\n"
                   "To load completions for every new session, execute once:\n\n"
                   "#### Linux:\n\n"
                   "\t{0} completion bash > /etc/bash_completion.d/{0}\n\n"
                   "#### macOS:\n\n"
                   "\t{0} completion bash > $(brew --prefix)/etc/bash_completion.d/{0}\n\n"
                   "You will need to start a new shell for this setup to take effect.\n",
                   root),
       &BashCompletionScript},
      {"zsh",
       fmt::format("Generate the autocompletion script for the zsh shell.\n\n"
                   "If shell completion is not already enabled in your environment you will need\n"
                   "to enable it.  You can execute the following once:\n\n"
                   "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
                   "To load completions in your current shell session:\n\n"
                   "\tsource <({0} completion zsh)\n\n"
                   "To load completions for every new session, execute once:\n\n"
                   "#### Linux:\n\n"
                   "\t{0} completion zsh > \"${{fpath[1]}}/_{0}\"\n\n"
                   "#### macOS:\n\n"
                   "\t{0} completion zsh > $(brew --prefix)/share/zsh/site-functions/_{0}\n\n"
                   "You will need to start a new shell for this setup to take effect.\n",
                   root),
       &ZshCompletionScript},
      {"fish",
       fmt::format("Generate the autocompletion script for the fish shell.\n\n"
                   "To load completions in your current shell session:\n\n"
                   "\t{0} completion fish | source\n\n"
                   "To load completions for every new session, execute once:\n\n"
                   "\t{0} completion fish > ~/.config/fish/completions/{0}.fish\n\n"
                   "You will need to start a new shell for this setup to take effect.\n",
                   root),
       &FishCompletionScript},
      {"powershell",
       fmt::format("Generate the autocompletion script for powershell.\n\n"
                   "To load completions in your current shell session:\n\n"
                   "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
                   "To load completions for every new session, add the output of the above command\n"
                   "to your powershell profile.\n",
                   root),
       &PowerShellCompletionScript},
  };
  for (const Shell& sh : shells) {
    auto c = std::make_unique<Command>();
    c->Use = sh.name;
    c->Short = fmt::format("Generate the autocompletion script for {}", sh.name);
    c->Long = sh.long_text;
    c->Args = NoArgs();
    c->DisableFlagsInUseLine = true;
    c->ValidArgsFunction = no_files;
    // Each shell's command has its own switch, since one shared variable would tie their flags
    // together.
    auto no_desc = std::make_shared<bool>(false);
    c->Retain(no_desc);
    c->Flags().BoolVar(no_desc.get(), "no-descriptions", false, "disable completion descriptions");
    // Copied out because `shells` is gone when the command runs.
    auto script = sh.script;
    c->RunE = [no_desc, script](Command& cmd, const ArgList&) -> Result<void> {
      // The switch is read when the command runs, after parsing has set it.
      cmd.OutOrStdout() << script(cmd.Root()->Name(), !*no_desc);
      cmd.OutOrStdout().flush();
      return {};
    };
    comp->AddCommand(std::move(c));
  }
  AddCommand(std::move(comp));
}

void Command::InitCompleteCmd(const std::vector<std::string>& args) {
  auto c = std::make_unique<Command>();
  c->Use = fmt::format("{} [command-line]", kCompleteCmdName);
  c->Aliases = {std::string(kCompleteNoDescCmdName)};
  c->DisableFlagsInUseLine = true;
  c->Hidden = true;
  // The line being completed arrives as arguments, and its flags belong to another command, so
  // they must not be parsed here.
  c->DisableFlagParsing = true;
  c->Args = MinimumNArgs(1);
  c->Short = "Request shell completion choices for the specified command-line";
  c->Long = fmt::format(
      "{} is a special command that is used by the shell completion logic\n"
      "to request completion choices for the specified command-line.",
      kCompleteCmdName);
  c->Run = [](Command& cmd, const ArgList& args) {
    Completions comps = GetCompletions(*cmd.Root(), args);
    // The alias is the same command with descriptions left out, told apart by the name it was
    // called with.
    const bool no_desc = cmd.CalledAs() == kCompleteNoDescCmdName;
    std::ostream& out = cmd.OutOrStdout();
    for (std::string item : comps.items) {
      // A description follows the tab. The next step keeps the first line only, because the output
      // holds one choice a line.
      if (no_desc) item = item.substr(0, item.find('\t'));
      item = item.substr(0, item.find('\n'));
      out << TrimRight(item) << "\n";
    }
    // The directive ends the output as a number after a colon, so the reader can tell it from the
    // choices.
    out << ":" << comps.directive << "\n";
    out.flush();
    cmd.ErrOrStderr() << "Completion ended with directive: " << DirectiveName(comps.directive) << "\n";
  };
  Command* added = AddCommand(std::move(c));
  auto found = Find(args, nullptr);
  // Added on trial to see whether this command line calls it. If not, it is taken out again, so it
  // takes no part in an ordinary run.
  if (!found || (*found)->Name() != kCompleteCmdName) RemoveCommand(added);
}

Result<void> Command::Execute() { return ExecuteC(nullptr); }

Result<void> Command::ExecuteC(Command** ran) {
  // Any node may be asked to execute, but the words are always read from the root.
  if (parent_ != nullptr) return Root()->ExecuteC(ran);
  // The default commands must be in the tree before Find runs, or their names would be unknown
  // commands.
  InitDefaultHelpCmd();
  InitDefaultCompletionCmd();
  const std::vector<std::string> args = has_args_ ? args_ : std::vector<std::string>{};
  InitCompleteCmd(args);

  std::vector<std::string> flags;
  auto found = Find(args, &flags);
  if (!found) {
    // Nothing was found to run, so the caller is given the root.
    if (ran != nullptr) *ran = this;
    if (!SilenceErrors) {
      ErrOrStderr() << "Error: " << found.error().message() << "\n";
      ErrOrStderr() << "Run '" << CommandPath() << " --help' for usage.\n";
    }
    return std::unexpected(found.error());
  }
  Command* cmd = *found;
  if (ran != nullptr) *ran = cmd;
  // FindNext records the name for children; the root is not found that way and uses its own.
  if (cmd->called_as_.empty()) cmd->called_as_ = cmd->Name();
  auto r = cmd->ExecuteSelf(flags);
  if (!r) {
    // A request for help is no failure, so the caller sees success.
    if (r.error().Is(kErrHelp)) {
      (void)cmd->Help();
      return {};
    }
    // Either the command or the root can silence the error, and likewise the usage text. The error
    // is still returned.
    if (!cmd->SilenceErrors && !SilenceErrors) ErrOrStderr() << "Error: " << r.error().message() << "\n";
    if (!cmd->SilenceUsage && !SilenceUsage) ErrOrStderr() << cmd->UsageString() << "\n";
    ErrOrStderr().flush();
  }
  return r;
}

}  // namespace cv::cli
