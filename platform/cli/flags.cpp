/*
 * Holds flags and their typed values, parses command lines into them, renders their help text, and
 * reads and writes durations in Go's notation. A typed declaration stores the default in the
 * caller's variable, wraps a pointer to it in a value object and registers the flag by name and
 * shorthand. Parse walks the words and hands flags to ParseLong or ParseShort, and these go
 * through SetFlag, which converts the text and records the change. The caller owns the variables,
 * so they must outlive the flags. Mistakes in declarations abort the program, while bad user input
 * comes back as a failed Result.
 */
#include "platform/cli/flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace cv::cli {
namespace {

[[noreturn]] void Die(const std::string& msg) {
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::abort();
}

// ---- number and boolean syntax (Go's strconv) ----

std::string SyntaxError(std::string_view fn, std::string_view s) {
  return fmt::format("strconv.{}: parsing {}: invalid syntax", fn, GoQuote(s));
}
std::string RangeError(std::string_view fn, std::string_view s) {
  return fmt::format("strconv.{}: parsing {}: value out of range", fn, GoQuote(s));
}

// ParseInt(s, 0, 64).
Result<std::int64_t> ParseInt64(std::string_view s0) {
  // s is eaten from the front while s0 stays whole for the error texts. The prefix picks the base:
  // 0x1F is 31, 0b101 is 5, 0o17 and 017 are both 15, and a number without a prefix is decimal.
  std::string_view s = s0;
  if (s.empty()) return Fail(SyntaxError("ParseInt", s0));
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return Fail(SyntaxError("ParseInt", s0));
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x') base = 16, s.remove_prefix(2), prefixed = true;
    else if (c == 'b') base = 2, s.remove_prefix(2), prefixed = true;
    else if (c == 'o') base = 8, s.remove_prefix(2), prefixed = true;
    else base = 8, s.remove_prefix(1), prefixed = true;
  }
  if (s.empty() && !(prefixed && base == 8)) return Fail(SyntaxError("ParseInt", s0));
  if (s.find('_') != std::string_view::npos) {
    // Underscores only with a base prefix, each between digits or after the prefix.
    if (!prefixed || s.back() == '_' || s.find("__") != std::string_view::npos) {
      return Fail(SyntaxError("ParseInt", s0));
    }
  }
  // 128 bits leave room for one more multiplication before the range check. v is held at 2^64 once
  // it passes that, so long input cannot wrap, and scanning goes on so that a bad character
  // further right is still reported as a syntax error rather than a range error.
  unsigned __int128 v = 0;
  bool overflow = false;
  for (char ch : s) {
    if (ch == '_') continue;
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') d = (ch | 0x20) - 'a' + 10;
    else return Fail(SyntaxError("ParseInt", s0));
    // Catches a digit too large for the base, so 09 fails because its leading zero made it octal.
    if (d >= base) return Fail(SyntaxError("ParseInt", s0));
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (v > (static_cast<unsigned __int128>(1) << 64)) overflow = true, v = static_cast<unsigned __int128>(1) << 64;
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
  // is not. That is also why the negation below is done in 128 bits.
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  if (overflow || (!neg && v >= limit) || (neg && v > limit)) return Fail(RangeError("ParseInt", s0));
  if (neg) return static_cast<std::int64_t>(-static_cast<__int128>(v));
  return static_cast<std::int64_t>(v);
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return Fail(SyntaxError("ParseBool", s));
}

// ---- comma-separated values (Go's encoding/csv, one record) ----

Result<std::vector<std::string>> ReadAsCSV(std::string_view s) {
  std::vector<std::string> out;
  // Empty input means no fields, not one empty field, so an empty flag value yields an empty list.
  if (s.empty()) return out;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    std::string field;
    if (i < n && s[i] == '"') {
      ++i;
      while (true) {
        if (i >= n) return Fail(fmt::format("parse error on line 1, column {}: extraneous or missing \" in quoted-field", i + 1));
        if (s[i] == '"') {
          // Inside quotes a doubled quote stands for one quote character, so "a""b" reads as a"b.
          if (i + 1 < n && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      if (i < n && s[i] != ',' && s[i] != '\n' && s[i] != '\r') {
        return Fail(fmt::format("parse error on line 1, column {}: extraneous or missing \" in quoted-field", i + 1));
      }
    } else {
      while (i < n && s[i] != ',' && s[i] != '\n') {
        if (s[i] == '"') return Fail(fmt::format("parse error on line 1, column {}: bare \" in non-quoted-field", i + 1));
        field += s[i++];
      }
      if (!field.empty() && field.back() == '\r' && (i >= n || s[i] == '\n')) field.pop_back();
    }
    out.push_back(std::move(field));
    // A comma promises another field, so a trailing one adds an empty string: a, reads as a and an
    // empty field. A newline ends the reading, as only one record is taken.
    if (i < n && s[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  return out;
}

// Quotes a field only where needed: the list a and b,c becomes a,"b,c". Fields with a leading
// blank are quoted as well, and empty fields are written bare.
std::string WriteAsCSV(const std::vector<std::string>& v) {
  std::string out;
  for (size_t k = 0; k < v.size(); ++k) {
    if (k) out += ',';
    const std::string& f = v[k];
    bool quote = !f.empty() && (f.find_first_of(",\"\r\n") != std::string::npos || f[0] == ' ' || f[0] == '\t');
    if (f == "\\.") quote = true;
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += "\"\"";
      else out += c;
    }
    out += '"';
  }
  return out;
}

// ---- value types ----

class StringValue : public Value {
 public:
  // The pointer is borrowed, here and in the value classes below: Set writes straight into the
  // caller's variable and String reads it back, so a change made to the variable directly shows up
  // too.
  explicit StringValue(std::string* p) : p_(p) {}
  std::string String() const override { return *p_; }
  Result<void> Set(std::string_view v) override {
    p_->assign(v);
    return {};
  }
  std::string Type() const override { return "string"; }

 private:
  std::string* p_;
};

class BoolValue : public Value {
 public:
  explicit BoolValue(bool* p) : p_(p) {}
  std::string String() const override { return *p_ ? "true" : "false"; }
  Result<void> Set(std::string_view v) override {
    CV_ASSIGN_OR_RETURN(*p_, ParseBool(v));
    return {};
  }
  std::string Type() const override { return "bool"; }

 private:
  bool* p_;
};

// The number is parsed as 64 bits into a local first, so a value outside the int range is reported
// and the variable keeps what it had.
class IntValue : public Value {
 public:
  explicit IntValue(int* p) : p_(p) {}
  std::string String() const override { return std::to_string(*p_); }
  Result<void> Set(std::string_view v) override {
    CV_ASSIGN_OR_RETURN(std::int64_t x, ParseInt64(v));
    if (x < INT_MIN || x > INT_MAX) return Fail(RangeError("ParseInt", v));
    *p_ = static_cast<int>(x);
    return {};
  }
  std::string Type() const override { return "int"; }

 private:
  int* p_;
};

class Int64Value : public Value {
 public:
  explicit Int64Value(std::int64_t* p) : p_(p) {}
  std::string String() const override { return std::to_string(*p_); }
  Result<void> Set(std::string_view v) override {
    CV_ASSIGN_OR_RETURN(*p_, ParseInt64(v));
    return {};
  }
  std::string Type() const override { return "int64"; }

 private:
  std::int64_t* p_;
};

class DurationValue : public Value {
 public:
  explicit DurationValue(std::chrono::nanoseconds* p) : p_(p) {}
  std::string String() const override { return FormatGoDuration(*p_); }
  Result<void> Set(std::string_view v) override {
    CV_ASSIGN_OR_RETURN(*p_, ParseGoDuration(v));
    return {};
  }
  std::string Type() const override { return "duration"; }

 private:
  std::chrono::nanoseconds* p_;
};

// A list flag whose elements are split at commas. The first Set drops the default and later ones
// append: with default x, setting a,b and then c ends as a, b, c.
class StringSliceValue : public Value {
 public:
  explicit StringSliceValue(std::vector<std::string>* p) : p_(p) {}
  std::string String() const override { return "[" + WriteAsCSV(*p_) + "]"; }
  Result<void> Set(std::string_view v) override {
    CV_ASSIGN_OR_RETURN(std::vector<std::string> parts, ReadAsCSV(v));
    if (!changed_) {
      *p_ = std::move(parts);
    } else {
      p_->insert(p_->end(), parts.begin(), parts.end());
    }
    changed_ = true;
    return {};
  }
  std::string Type() const override { return "stringSlice"; }

 private:
  std::vector<std::string>* p_;
  bool changed_ = false;
};

// Works like StringSliceValue but takes each value whole: a,b is a single element, which String
// then shows in quotes.
class StringArrayValue : public Value {
 public:
  explicit StringArrayValue(std::vector<std::string>* p) : p_(p) {}
  std::string String() const override { return "[" + WriteAsCSV(*p_) + "]"; }
  Result<void> Set(std::string_view v) override {
    if (!changed_) {
      *p_ = {std::string(v)};
    } else {
      p_->emplace_back(v);
    }
    changed_ = true;
    return {};
  }
  std::string Type() const override { return "stringArray"; }

 private:
  std::vector<std::string>* p_;
  bool changed_ = false;
};

// Decides whether the help line leaves out the default. It compares the text in DefValue, not the
// current value, so the answer does not change once the flag is set; only a type not named here
// falls back to the current text.
bool DefaultIsZero(const Flag& f) {
  const std::string t = f.Value->Type();
  const std::string& d = f.DefValue;
  if (t == "bool") return d == "false";
  if (t == "duration") return d == "0" || d == "0s";
  if (t == "int" || t == "int8" || t == "int16" || t == "int32" || t == "int64" || t == "uint" ||
      t == "uint8" || t == "uint16" || t == "uint32" || t == "uint64" || t == "count" || t == "float32" ||
      t == "float64") {
    return d == "0";
  }
  if (t == "string") return d.empty();
  if (t == "stringSlice" || t == "stringArray" || t == "intSlice" || t == "boolSlice") return d == "[]";
  const std::string s = f.Value->String();
  return s == "false" || s == "<nil>" || s.empty() || s == "0";
}

// The type word of a usage line, or the name in back quotes inside the help text.
std::pair<std::string, std::string> UnquoteUsage(const Flag& f) {
  // If file stands in back quotes in the help text, file becomes the type word and the quotes
  // disappear from the text. Only the first pair counts, and a lone back quote is left as it is.
  std::string usage = f.Usage;
  auto i = usage.find('`');
  if (i != std::string::npos) {
    auto j = usage.find('`', i + 1);
    if (j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      usage = usage.substr(0, i) + name + usage.substr(j + 1);
      return {name, usage};
    }
  }
  std::string name = f.Value->Type();
  if (name == "bool") name = "";
  else if (name == "float64") name = "float";
  else if (name == "int64") name = "int";
  else if (name == "uint64") name = "uint";
  else if (name == "stringSlice") name = "strings";
  else if (name == "intSlice") name = "ints";
  else if (name == "uintSlice") name = "uints";
  else if (name == "boolSlice") name = "bools";
  return {name, usage};
}

std::string ShortName(std::string_view shorthand) {
  if (shorthand.size() > 1) {
    Die(fmt::format("{} shorthand is more than one ASCII character", GoQuote(shorthand)));
  }
  return std::string(shorthand);
}

}  // namespace

// Needs the first annotation value to be exactly true, which is what MarkRequired stores; the key
// alone does not count.
bool Flag::Required() const {
  auto it = Annotations.find(kRequiredAnnotation);
  return it != Annotations.end() && !it->second.empty() && it->second[0] == "true";
}

// ---- declarations ----

Flag* FlagSet::Add(std::shared_ptr<Flag> f) {
  if (formal_.contains(f->Name)) {
    Die(fmt::format("{} flag redefined: {}", name_, f->Name));
  }
  if (!f->Shorthand.empty()) {
    auto it = shorthands_.find(f->Shorthand);
    if (it != shorthands_.end()) {
      Die(fmt::format("unable to redefine {} shorthand in {} flagset: it's already used for {} flag",
                      GoQuote(f->Shorthand), GoQuote(name_), GoQuote(it->second->Name)));
    }
    // This map holds a plain pointer, while formal_ shares ownership, so an entry here must go
    // before its flag leaves formal_.
    shorthands_[f->Shorthand] = f.get();
  }
  Flag* raw = f.get();
  formal_.emplace(f->Name, std::move(f));
  return raw;
}

Flag* FlagSet::Var(std::unique_ptr<cli::Value> value, std::string_view name, std::string_view shorthand,
                   std::string_view usage) {
  auto f = std::make_shared<Flag>();
  f->Name = std::string(name);
  f->Shorthand = ShortName(shorthand);
  f->Usage = std::string(usage);
  f->DefValue = value->String();
  // A bool flag stands alone: --verbose means true, and --verbose false leaves false as a
  // positional argument. Turning it off takes --verbose=false.
  if (value->Type() == "bool") f->NoOptDefVal = "true";
  f->Value = std::move(value);
  return Add(std::move(f));
}

Flag* FlagSet::StringVar(std::string* p, std::string_view name, std::string_view value, std::string_view usage) {
  return StringVarP(p, name, "", value, usage);
}
Flag* FlagSet::StringVarP(std::string* p, std::string_view name, std::string_view shorthand,
                          std::string_view value, std::string_view usage) {
  // The order matters in all the P variants: the default goes into the variable first, because Var
  // reads it back through the value object to fill DefValue.
  p->assign(value);
  return Var(std::make_unique<StringValue>(p), name, shorthand, usage);
}
Flag* FlagSet::BoolVar(bool* p, std::string_view name, bool value, std::string_view usage) {
  return BoolVarP(p, name, "", value, usage);
}
Flag* FlagSet::BoolVarP(bool* p, std::string_view name, std::string_view shorthand, bool value,
                        std::string_view usage) {
  *p = value;
  return Var(std::make_unique<BoolValue>(p), name, shorthand, usage);
}
Flag* FlagSet::IntVar(int* p, std::string_view name, int value, std::string_view usage) {
  return IntVarP(p, name, "", value, usage);
}
Flag* FlagSet::IntVarP(int* p, std::string_view name, std::string_view shorthand, int value,
                       std::string_view usage) {
  *p = value;
  return Var(std::make_unique<IntValue>(p), name, shorthand, usage);
}
Flag* FlagSet::Int64Var(std::int64_t* p, std::string_view name, std::int64_t value, std::string_view usage) {
  return Int64VarP(p, name, "", value, usage);
}
Flag* FlagSet::Int64VarP(std::int64_t* p, std::string_view name, std::string_view shorthand,
                         std::int64_t value, std::string_view usage) {
  *p = value;
  return Var(std::make_unique<Int64Value>(p), name, shorthand, usage);
}
Flag* FlagSet::DurationVar(std::chrono::nanoseconds* p, std::string_view name, std::chrono::nanoseconds value,
                           std::string_view usage) {
  return DurationVarP(p, name, "", value, usage);
}
Flag* FlagSet::DurationVarP(std::chrono::nanoseconds* p, std::string_view name, std::string_view shorthand,
                            std::chrono::nanoseconds value, std::string_view usage) {
  *p = value;
  return Var(std::make_unique<DurationValue>(p), name, shorthand, usage);
}
Flag* FlagSet::StringSliceVar(std::vector<std::string>* p, std::string_view name,
                              std::vector<std::string> value, std::string_view usage) {
  return StringSliceVarP(p, name, "", std::move(value), usage);
}
Flag* FlagSet::StringSliceVarP(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                               std::vector<std::string> value, std::string_view usage) {
  *p = std::move(value);
  // The new value object has not been set yet, so this default stays until the first Set and is
  // then replaced, not extended.
  return Var(std::make_unique<StringSliceValue>(p), name, shorthand, usage);
}
Flag* FlagSet::StringArrayVar(std::vector<std::string>* p, std::string_view name,
                              std::vector<std::string> value, std::string_view usage) {
  return StringArrayVarP(p, name, "", std::move(value), usage);
}
Flag* FlagSet::StringArrayVarP(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                               std::vector<std::string> value, std::string_view usage) {
  *p = std::move(value);
  return Var(std::make_unique<StringArrayValue>(p), name, shorthand, usage);
}

// Unlike Add, a name already present is skipped and the existing flag wins. A shorthand clash
// under a new name still aborts.
void FlagSet::AddFlag(std::shared_ptr<Flag> f) {
  if (formal_.contains(f->Name)) return;
  Add(std::move(f));
}

void FlagSet::AddFlagSet(const FlagSet& other) {
  // The pointer is copied, not the flag: both sets see the same value and Changed mark, while each
  // keeps its own record of the flags set through it.
  for (const auto& [name, f] : other.formal_) AddFlag(f);
}

bool FlagSet::RemoveFlag(std::string_view name) {
  auto it = formal_.find(name);
  if (it == formal_.end()) return false;
  if (!it->second->Shorthand.empty()) {
    auto s = shorthands_.find(it->second->Shorthand);
    if (s != shorthands_.end() && s->second == it->second.get()) shorthands_.erase(s);
  }
  // Erased before formal_, since actual_ holds a plain pointer that would dangle if this set was
  // the last owner.
  if (auto a = actual_.find(name); a != actual_.end()) actual_.erase(a);
  formal_.erase(it);
  return true;
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : it->second.get();
}

std::shared_ptr<Flag> FlagSet::Shared(std::string_view name) const {
  auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : it->second;
}

Flag* FlagSet::ShorthandLookup(std::string_view shorthand) const {
  if (shorthand.empty()) return nullptr;
  if (shorthand.size() > 1) {
    Die(fmt::format("can not look up shorthand which is more than one ASCII character: {}", GoQuote(shorthand)));
  }
  auto it = shorthands_.find(shorthand);
  return it == shorthands_.end() ? nullptr : it->second;
}

bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  return f != nullptr && f->Changed;
}

Result<void> FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail(fmt::format("flag {} does not exist", GoQuote(name)));
  f->Hidden = true;
  return {};
}

Result<void> FlagSet::MarkDeprecated(std::string_view name, std::string_view message) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail(fmt::format("flag {} does not exist", GoQuote(name)));
  if (message.empty()) return Fail(fmt::format("deprecated message for flag {} must be set", GoQuote(name)));
  f->Deprecated = std::string(message);
  // Hidden from help and completion, but the flag still parses, and SetFlag then adds the message
  // to the warnings.
  f->Hidden = true;
  return {};
}

Result<void> FlagSet::MarkShorthandDeprecated(std::string_view name, std::string_view message) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail(fmt::format("flag {} does not exist", GoQuote(name)));
  if (message.empty()) return Fail(fmt::format("deprecated message for flag {} must be set", GoQuote(name)));
  // The long name stays in use; the help text stops showing the shorthand and ParseShort warns
  // when it is used.
  f->ShorthandDeprecated = std::string(message);
  return {};
}

Result<void> FlagSet::SetAnnotation(std::string_view name, std::string_view key, std::vector<std::string> values) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail(fmt::format("no such flag -{}", name));
  f->Annotations[std::string(key)] = std::move(values);
  return {};
}

Result<void> FlagSet::MarkRequired(std::string_view name) {
  return SetAnnotation(name, kRequiredAnnotation, {"true"});
}

Result<void> FlagSet::SetUsage(std::string_view name, std::string_view usage) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail(fmt::format("flag {} does not exist", GoQuote(name)));
  f->Usage = std::string(usage);
  return {};
}

std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> v;
  v.reserve(formal_.size());
  for (const auto& [name, f] : formal_) v.push_back(f.get());
  return v;
}

// Works on a list of pointers taken beforehand, so fn may add flags without disturbing the loop.
// Removing one not yet visited can leave a dangling pointer.
void FlagSet::VisitAll(const std::function<void(Flag&)>& fn) const {
  for (Flag* f : Sorted()) fn(*f);
}

// Covers only the flags set through this set, also from a list taken beforehand, so fn may set
// further flags.
void FlagSet::Visit(const std::function<void(Flag&)>& fn) const {
  std::vector<Flag*> v;
  for (const auto& [name, f] : actual_) v.push_back(f);
  for (Flag* f : v) fn(*f);
}

bool FlagSet::HasAvailableFlags() const {
  for (const auto& [name, f] : formal_) {
    if (!f->Hidden) return true;
  }
  return false;
}

// ---- parsing ----

Result<void> FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* f = Lookup(name);
  if (f == nullptr) return Fail(fmt::format("no such flag -{}", name));
  // No warning text is collected here, so setting a deprecated flag from code is silent. The flag
  // counts as changed but is not entered in parsed_in_order_.
  return SetFlag(*f, value, nullptr);
}

Result<void> FlagSet::SetFlag(Flag& f, std::string_view value, std::string* warnings) {
  if (auto r = f.Value->Set(value); !r) {
    std::string flag_name = !f.Shorthand.empty() && f.ShorthandDeprecated.empty()
                                ? fmt::format("-{}, --{}", f.Shorthand, f.Name)
                                : fmt::format("--{}", f.Name);
    return Fail(fmt::format("invalid argument {} for {} flag: {}", GoQuote(value), GoQuote(flag_name),
                            r.error().message()));
  }
  if (!f.Changed) {
    actual_[f.Name] = &f;
    f.Changed = true;
  } else {
    // The flag may be shared and already changed through another set; it still has to be listed in
    // this one.
    actual_.try_emplace(f.Name, &f);
  }
  if (!f.Deprecated.empty() && warnings != nullptr) {
    *warnings += fmt::format("Flag --{} has been deprecated, {}\n", f.Name, f.Deprecated);
  }
  return {};
}

// i already points behind s; a value taken from the next word moves it on, so Parse does not see
// that word again.
Result<void> FlagSet::ParseLong(std::string_view s, std::vector<std::string>& args, size_t& i,
                                std::string* warnings) {
  std::string_view name = s.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Fail(fmt::format("bad flag syntax: {}", s));
  }
  std::string_view value;
  bool has_value = false;
  // Only the first equals sign splits, so --set=a=b gives a=b. has_value keeps --name= with its
  // explicit empty value apart from --name alone.
  if (auto eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  Flag* f = Lookup(name);
  if (f == nullptr) {
    // Asking for help where no help flag is declared gets its own error, so callers can tell it
    // from an unknown flag.
    if (name == "help") return Fail(kErrHelp);
    return Fail(fmt::format("unknown flag: --{}", name));
  }
  std::string v;
  if (has_value) {
    v = std::string(value);
  } else if (!f->NoOptDefVal.empty()) {
    // Such a flag does not take the next word; a value has to be joined with an equals sign.
    v = f->NoOptDefVal;
  } else if (i < args.size()) {
    // The next word is taken whatever it looks like, so --name --other sets name to --other.
    v = args[i++];
  } else {
    return Fail(fmt::format("flag needs an argument: {}", s));
  }
  CV_RETURN_IF_ERROR(SetFlag(*f, v, warnings));
  parsed_in_order_.emplace_back(f->Name, std::move(v));
  return {};
}

// Reads a group letter by letter. With v a bool and o a string, -vofile first sets v, then o takes
// the rest, file, as its value.
Result<void> FlagSet::ParseShort(std::string_view s, std::vector<std::string>& args, size_t& i,
                                 std::string* warnings) {
  std::string_view shorthands = s.substr(1);
  while (!shorthands.empty()) {
    std::string c(1, shorthands[0]);
    Flag* f = ShorthandLookup(c);
    std::string_view rest = shorthands.substr(1);
    if (f == nullptr) {
      if (c == "h") return Fail(kErrHelp);
      return Fail(fmt::format("unknown shorthand flag: '{}' in -{}", c == "'" ? "\\'" : c, shorthands));
    }
    std::string v;
    // An explicit value wins even for a flag that needs none, as in -v=false. More than two
    // characters are required, so -o= does not match here and a string flag o gets the value =.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      v = std::string(shorthands.substr(2));
      rest = {};
    } else if (!f->NoOptDefVal.empty()) {
      v = f->NoOptDefVal;
    } else if (shorthands.size() > 1) {
      v = std::string(shorthands.substr(1));
      rest = {};
    } else if (i < args.size()) {
      v = args[i++];
    } else {
      return Fail(fmt::format("flag needs an argument: '{}' in -{}", c, shorthands));
    }
    if (!f->ShorthandDeprecated.empty() && warnings != nullptr) {
      *warnings += fmt::format("Flag shorthand -{} has been deprecated, {}\n", f->Shorthand, f->ShorthandDeprecated);
    }
    CV_RETURN_IF_ERROR(SetFlag(*f, v, warnings));
    parsed_in_order_.emplace_back(f->Name, std::move(v));
    shorthands = rest;
  }
  return {};
}

Result<void> FlagSet::Parse(const std::vector<std::string>& in, std::string* warnings) {
  // A new parse forgets the earlier arguments but not the values, the Changed marks or the record
  // of flags set, so these carry over.
  parsed_ = true;
  args_.clear();
  parsed_in_order_.clear();
  args_len_at_dash_ = -1;
  std::vector<std::string> args = in;
  size_t i = 0;
  while (i < args.size()) {
    std::string s = args[i++];
    // An empty word and a lone dash are arguments. Flags may still follow them, so arguments and
    // flags can be mixed.
    if (s.size() < 2 || s[0] != '-') {
      args_.push_back(std::move(s));
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {
        // For a -- b c this is 1, the number of arguments in front, and all three end up in args_.
        // The words behind are copied without being looked at, even if they start with a dash.
        args_len_at_dash_ = static_cast<int>(args_.size());
        args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        break;
      }
      CV_RETURN_IF_ERROR(ParseLong(s, args, i, warnings));
    } else {
      CV_RETURN_IF_ERROR(ParseShort(s, args, i, warnings));
    }
  }
  return {};
}

// ---- usage lines ----

std::string FlagSet::FlagUsages() const {
  // Two passes: the first builds the lines and measures the widest left part, the second pads them
  // to a common column.
  std::vector<std::string> lines;
  size_t maxlen = 0;
  for (Flag* f : Sorted()) {
    if (f->Hidden) continue;
    std::string line;
    if (!f->Shorthand.empty() && f->ShorthandDeprecated.empty()) {
      line = fmt::format("  -{}, --{}", f->Shorthand, f->Name);
    } else {
      line = fmt::format("      --{}", f->Name);
    }
    auto [varname, usage] = UnquoteUsage(*f);
    if (!varname.empty()) line += " " + varname;
    if (!f->NoOptDefVal.empty()) {
      const std::string t = f->Value->Type();
      if (t == "string") {
        line += fmt::format("[=\"{}\"]", f->NoOptDefVal);
      } else if (t == "bool") {
        if (f->NoOptDefVal != "true") line += fmt::format("[={}]", f->NoOptDefVal);
      } else if (t == "count") {
        if (f->NoOptDefVal != "+1") line += fmt::format("[={}]", f->NoOptDefVal);
      } else {
        line += fmt::format("[={}]", f->NoOptDefVal);
      }
    }
    // The zero character marks where the left part ends. It is counted in line.size(), so maxlen
    // is one more than the widest left part.
    line += '\0';
    maxlen = std::max(maxlen, line.size());
    line += usage;
    if (!DefaultIsZero(*f)) {
      if (f->Value->Type() == "string") {
        line += fmt::format(" (default {})", GoQuote(f->DefValue));
      } else {
        line += fmt::format(" (default {})", f->DefValue);
      }
    }
    if (!f->Deprecated.empty()) line += fmt::format(" (DEPRECATED: {})", f->Deprecated);
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const std::string& line : lines) {
    size_t sidx = line.find('\0');
    std::string tail = line.substr(sidx + 1);
    // Continuation lines of a multi-line help text line up under its first line.
    std::string wrapped;
    // Help starts at column maxlen + 2: with a widest left part of 20, maxlen is 21 and the text
    // begins after 23 characters; a left part of 14 gets 1 + 7 + 1 spaces.
    const std::string indent(maxlen + 2, ' ');
    for (char c : tail) {
      wrapped += c;
      if (c == '\n') wrapped += indent;
    }
    out += line.substr(0, sidx);
    out += ' ';
    out += std::string(maxlen - sidx, ' ');
    out += ' ';
    out += wrapped;
    out += '\n';
  }
  return out;
}

// ---- Go texts ----

Result<std::chrono::nanoseconds> ParseGoDuration(std::string_view s0) {
  auto invalid = [&] { return Fail(fmt::format("time: invalid duration {}", GoQuote(s0))); };
  std::string_view s = s0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The only number accepted without a unit, with or without a sign.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  long double total = 0;
  while (!s.empty()) {
    size_t k = 0;
    long double v = 0;
    bool digits = false;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') v = v * 10 + (s[k++] - '0'), digits = true;
    if (k < s.size() && s[k] == '.') {
      ++k;
      long double scale = 0.1L;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') v += (s[k++] - '0') * scale, scale /= 10, digits = true;
    }
    // One digit on either side of the point is enough: .5s and 5.s are accepted, .s is not.
    if (!digits) return invalid();
    size_t u = k;
    while (u < s.size() && s[u] != '.' && (s[u] < '0' || s[u] > '9')) ++u;
    std::string_view unit = s.substr(k, u - k);
    if (unit.empty()) return Fail(fmt::format("time: missing unit in duration {}", GoQuote(s0)));
    long double mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") mult = 1e3L;
    else if (unit == "ms") mult = 1e6L;
    else if (unit == "s") mult = 1e9L;
    else if (unit == "m") mult = 60e9L;
    else if (unit == "h") mult = 3600e9L;
    else return Fail(fmt::format("time: unknown unit {} in duration {}", GoQuote(unit), GoQuote(s0)));
    total += v * mult;
    // Checked after each part, because converting a number beyond the int64 range below would be
    // undefined.
    if (total > 9.223372036854775807e18L) return invalid();
    s = s.substr(u);
  }
  // Adding one half rounds to the nearest nanosecond, so 1.7ns becomes 2. The sign is applied
  // afterwards, so -1.7ns becomes -2.
  auto ns = static_cast<std::int64_t>(total + 0.5L);
  return std::chrono::nanoseconds(neg ? -ns : ns);
}

std::string FormatGoDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // The most negative count has no positive counterpart in int64, so one is added before negating
  // and again afterwards in unsigned arithmetic.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
  // Cuts prec decimal digits off v, puts them in front of tail without trailing zeros and returns
  // what is left. 1500000 with 6 digits and ms gives 1 and .5ms.
  auto frac = [](std::uint64_t v, int prec, std::string& tail) {
    std::string digits;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      unsigned digit = static_cast<unsigned>(v % 10);
      // Digits come from the right, so zeros are skipped until the first other digit; zeros after
      // that, as in 1.05, are kept.
      print = print || digit != 0;
      if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
      v /= 10;
    }
    if (print) tail = "." + digits + tail;
    return v;
  };
  std::string out;
  if (u < 1000000000ULL) {
    std::string tail;
    int prec;
    if (u < 1000ULL) prec = 0, tail = "ns";
    else if (u < 1000000ULL) prec = 3, tail = "\xc2\xb5s";
    else prec = 6, tail = "ms";
    u = frac(u, prec, tail);
    out = std::to_string(u) + tail;
  } else {
    std::string tail = "s";
    u = frac(u, 9, tail);
    // For 90.5 seconds this gives 30.5s, and the minute is put in front: 1m30.5s. Hours are not
    // grouped into days, and the lower units are written even when zero, so a full hour is 1h0m0s.
    out = std::to_string(u % 60) + tail;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace cv::cli
