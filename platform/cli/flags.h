#pragma once
// Command-line flags: typed values bound to variables, flag sets with long and
// one-letter forms, parsing with interspersed positional arguments, and the
// usage lines of the help text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace cv::cli {

// A flag's value. Set parses one command-line value; its error message is the
// bare reason (the flag set adds "invalid argument ... for ... flag: ").
class Value {
 public:
  virtual ~Value() = default;
  virtual std::string String() const = 0;
  virtual Result<void> Set(std::string_view v) = 0;
  // Type name shown in usage lines: "string", "bool", "int", "stringSlice", ...
  virtual std::string Type() const = 0;
};

// Returned by Parse for --help when the set has no such flag.
inline constexpr ErrorId kErrHelp{"pflag: help requested"};

// Annotation key of required flags (its value is {"true"}).
inline constexpr std::string_view kRequiredAnnotation = "cobra_annotation_bash_completion_one_required_flag";

struct Flag {
  std::string Name;
  std::string Shorthand;  // one letter or empty
  std::string Usage;
  std::unique_ptr<cli::Value> Value;
  std::string DefValue;  // String() of the value when declared
  bool Changed = false;  // set on the command line
  std::string NoOptDefVal;  // value taken when the flag is given without one ("true" for bools)
  std::string Deprecated;  // non-empty: deprecated with this message (and hidden)
  bool Hidden = false;
  std::string ShorthandDeprecated;
  std::map<std::string, std::vector<std::string>, std::less<>> Annotations;

  bool Required() const;
};

class FlagSet {
 public:
  explicit FlagSet(std::string name = "") : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  FlagSet(FlagSet&&) = default;
  FlagSet& operator=(FlagSet&&) = default;

  // Declarations. `p` must outlive the flag set; it receives the default at once.
  Flag* StringVar(std::string* p, std::string_view name, std::string_view value, std::string_view usage);
  Flag* StringVarP(std::string* p, std::string_view name, std::string_view shorthand,
                   std::string_view value, std::string_view usage);
  Flag* BoolVar(bool* p, std::string_view name, bool value, std::string_view usage);
  Flag* BoolVarP(bool* p, std::string_view name, std::string_view shorthand, bool value,
                 std::string_view usage);
  Flag* IntVar(int* p, std::string_view name, int value, std::string_view usage);
  Flag* IntVarP(int* p, std::string_view name, std::string_view shorthand, int value,
                std::string_view usage);
  Flag* Int64Var(std::int64_t* p, std::string_view name, std::int64_t value, std::string_view usage);
  Flag* Int64VarP(std::int64_t* p, std::string_view name, std::string_view shorthand, std::int64_t value,
                  std::string_view usage);
  // Go duration syntax ("1h2m3.5s", "300ms"); shown as Go prints durations.
  Flag* DurationVar(std::chrono::nanoseconds* p, std::string_view name, std::chrono::nanoseconds value,
                    std::string_view usage);
  Flag* DurationVarP(std::chrono::nanoseconds* p, std::string_view name, std::string_view shorthand,
                     std::chrono::nanoseconds value, std::string_view usage);
  // Repeatable; each value is also split at commas (CSV quoting honoured).
  // The first value given replaces the default.
  Flag* StringSliceVar(std::vector<std::string>* p, std::string_view name,
                       std::vector<std::string> value, std::string_view usage);
  Flag* StringSliceVarP(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                        std::vector<std::string> value, std::string_view usage);
  // Repeatable; values are taken whole.
  Flag* StringArrayVar(std::vector<std::string>* p, std::string_view name,
                       std::vector<std::string> value, std::string_view usage);
  Flag* StringArrayVarP(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                        std::vector<std::string> value, std::string_view usage);
  // A value of one's own type.
  Flag* Var(std::unique_ptr<cli::Value> value, std::string_view name, std::string_view shorthand,
            std::string_view usage);

  // Adds a flag shared with another set (persistent flags). A flag whose name
  // is already here is skipped.
  void AddFlag(std::shared_ptr<Flag> f);
  void AddFlagSet(const FlagSet& other);
  // Removes a flag of this set; false when there is none.
  bool RemoveFlag(std::string_view name);

  Flag* Lookup(std::string_view name) const;
  std::shared_ptr<Flag> Shared(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view shorthand) const;
  bool Changed(std::string_view name) const;

  Result<void> MarkHidden(std::string_view name);
  Result<void> MarkDeprecated(std::string_view name, std::string_view message);
  Result<void> MarkShorthandDeprecated(std::string_view name, std::string_view message);
  Result<void> MarkRequired(std::string_view name);
  Result<void> SetUsage(std::string_view name, std::string_view usage);
  Result<void> SetAnnotation(std::string_view name, std::string_view key, std::vector<std::string> values);

  // Sets a flag as the command line would (marks it changed).
  Result<void> Set(std::string_view name, std::string_view value);

  // Flags in the order of their names.
  void VisitAll(const std::function<void(Flag&)>& fn) const;
  // Only the flags set on the command line, in the order of their names.
  void Visit(const std::function<void(Flag&)>& fn) const;

  bool HasFlags() const { return !formal_.empty(); }
  bool HasAvailableFlags() const;  // any flag that is not hidden

  // Parses `args`; positional arguments are kept in Args(). Deprecation
  // notices are appended to `warnings` when it is given.
  Result<void> Parse(const std::vector<std::string>& args, std::string* warnings = nullptr);
  bool Parsed() const { return parsed_; }
  const std::vector<std::string>& Args() const { return args_; }
  // The flags the last Parse set, in command-line order, with the values given.
  const std::vector<std::pair<std::string, std::string>>& ParsedInOrder() const { return parsed_in_order_; }
  // Number of positional arguments before "--", -1 when there was none.
  int ArgsLenAtDash() const { return args_len_at_dash_; }

  // The flag lines of a help text: "  -n, --namespace string   help".
  std::string FlagUsages() const;

  const std::string& name() const { return name_; }
  // All flags, sorted by name.
  std::vector<Flag*> Sorted() const;

 private:
  Flag* Add(std::shared_ptr<Flag> f);
  Result<void> SetFlag(Flag& f, std::string_view value, std::string* warnings);
  Result<void> ParseLong(std::string_view s, std::vector<std::string>& rest, size_t& i, std::string* warnings);
  Result<void> ParseShort(std::string_view s, std::vector<std::string>& rest, size_t& i, std::string* warnings);

  std::string name_;
  std::map<std::string, std::shared_ptr<Flag>, std::less<>> formal_;
  std::map<std::string, Flag*, std::less<>> shorthands_;
  std::map<std::string, Flag*, std::less<>> actual_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::string>> parsed_in_order_;
  int args_len_at_dash_ = -1;
  bool parsed_ = false;
};

using ::cv::GoQuote;

// Go's duration forms.
Result<std::chrono::nanoseconds> ParseGoDuration(std::string_view s);
std::string FormatGoDuration(std::chrono::nanoseconds d);

}  // namespace cv::cli
