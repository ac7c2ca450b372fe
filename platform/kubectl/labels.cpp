/*
 * Turns selector text into a list of requirements and tests a label map against them. Scan splits
 * the text into tokens up front, then Parser walks them with one token of lookahead and validates
 * each requirement as it builds it. Parsing stops at the first requirement that fails, while the
 * checks on one key or one value list gather their errors into a single message. Requirement
 * values leave the parser sorted and without duplicates, and Matches relies on that order for its
 * binary search.
 */
#include "platform/kubectl/labels.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/base/text.h"

namespace cv::kubectl {

namespace {

// ---- the validation texts of label keys and values ----

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]
bool IsQualifiedNamePart(std::string_view s) {
  if (s.empty() || !IsAlnum(s.front()) || !IsAlnum(s.back())) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return IsAlnum(c) || c == '-' || c == '_' || c == '.'; });
}

// [a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*
bool IsSubdomain(std::string_view s) {
  // Walks the dot-separated labels in turn. In "a..b" the second label is empty, and in "a." the
  // last one starts at s.size(), where substr gives an empty view, so both are refused.
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || !IsLowerAlnum(label.front()) || !IsLowerAlnum(label.back())) return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return IsLowerAlnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Each example carries a trailing comma and space, and each later one a leading " or ", so two
// examples give "(e.g. 'a',  or 'b', regex used for validation is '...')" with a doubled space.
// The last fragment closes the parenthesis that the first one opens.
std::string RegexError(std::string_view msg, std::string_view regex, std::initializer_list<std::string_view> examples) {
  std::string out(msg);
  out += " (e.g. ";
  bool first = true;
  for (auto e : examples) {
    if (!first) out += " or ";
    first = false;
    out += fmt::format("'{}', ", e);
  }
  return out + fmt::format("regex used for validation is '{}')", regex);
}

std::string MaxLenError(size_t n) { return fmt::format("must be no more than {} characters", n); }

// The regex strings only go into messages. The checks are the hand-written functions above, so a
// change to one side needs the same change to the other.
constexpr std::string_view kQualifiedNameRegex = "([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]";
constexpr std::string_view kQualifiedNameMsg =
    "must consist of alphanumeric characters, '-', '_' or '.', and must start and end with an alphanumeric character";
constexpr size_t kMaxNameLength = 63;

std::vector<std::string> QualifiedNameErrors(std::string_view value) {
  std::vector<std::string> errs;
  std::string_view name = value;
  size_t slashes = std::count(value.begin(), value.end(), '/');
  // With two or more slashes prefix and name cannot be told apart, so one error covers the whole
  // key and the checks of the parts are skipped.
  if (slashes > 1) {
    errs.push_back("a qualified name " +
                   RegexError(kQualifiedNameMsg, kQualifiedNameRegex, {"MyName", "my.name", "123-abc"}) +
                   " with an optional DNS subdomain prefix and '/' (e.g. 'example.com/MyName')");
    return errs;
  }
  if (slashes == 1) {
    size_t slash = value.find('/');
    std::string_view prefix = value.substr(0, slash);
    name = value.substr(slash + 1);
    if (prefix.empty()) {
      errs.emplace_back("prefix part must be non-empty");
    } else {
      if (prefix.size() > 253) errs.push_back("prefix part " + MaxLenError(253));
      if (!IsSubdomain(prefix)) {
        errs.push_back("prefix part " +
                       RegexError("a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, "
                                  "'-' or '.', and must start and end with an alphanumeric character",
                                  "[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*", {"example.com"}));
      }
    }
  }
  if (name.empty()) {
    errs.emplace_back("name part must be non-empty");
  } else if (name.size() > kMaxNameLength) {
    errs.push_back("name part " + MaxLenError(kMaxNameLength));
  }
  // Not an else branch: an empty name fails here too, so "x.com/" reports both the non-empty rule
  // and the character rule, while 64 letters report only the length.
  if (!IsQualifiedNamePart(name)) {
    errs.push_back("name part " + RegexError(kQualifiedNameMsg, kQualifiedNameRegex, {"MyName", "my.name", "123-abc"}));
  }
  return errs;
}

std::vector<std::string> LabelValueErrors(std::string_view value) {
  std::vector<std::string> errs;
  if (value.size() > kMaxNameLength) errs.push_back(MaxLenError(kMaxNameLength));
  // An empty label value is valid, so it has to bypass the pattern check, which refuses empty
  // input.
  if (!value.empty() && !IsQualifiedNamePart(value)) {
    errs.push_back(RegexError(
        "a valid label must be an empty string or consist of alphanumeric characters, '-', '_' or '.', and must "
        "start and end with an alphanumeric character",
        "(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?", {"MyValue", "my_value", "12345"}));
  }
  return errs;
}

// A field error of kind "Invalid value" at `path`.
std::string InvalidValue(std::string_view path, std::string_view value, std::string_view detail) {
  return fmt::format("{}: Invalid value: {}: {}", path, GoQuote(value), detail);
}

// strconv.ParseInt(s, 10, 64) into `out`.
bool ParseInt64(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  // The magnitude may be one larger for negative numbers, because int64_t reaches down to -2^63
  // but up only to 2^63 - 1.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Tests for overflow before multiplying, by solving v * 10 + digit <= limit for v. With the
    // positive limit 9223372036854775807 and v at 922337203685477580, the digit 7 gives that same
    // bound and passes, while 8 gives 922337203685477579 and fails.
    if (v > (limit - static_cast<uint64_t>(c - '0')) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Negating while still unsigned keeps -2^63 in reach, since its magnitude does not fit in
  // int64_t. `out` is written only on success.
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// ---- lexer ----

enum class Tok { kError, kEnd, kClosedPar, kComma, kDoesNotExist, kDoubleEquals, kEquals, kGreaterThan, kIdentifier,
                 kIn, kLessThan, kNotEquals, kNotIn, kOpenPar };

std::optional<Tok> Keyword(std::string_view s) {
  static constexpr std::pair<std::string_view, Tok> kKeywords[] = {
      {")", Tok::kClosedPar}, {",", Tok::kComma},     {"!", Tok::kDoesNotExist}, {"==", Tok::kDoubleEquals},
      {"=", Tok::kEquals},    {">", Tok::kGreaterThan}, {"in", Tok::kIn},        {"<", Tok::kLessThan},
      {"!=", Tok::kNotEquals}, {"notin", Tok::kNotIn},  {"(", Tok::kOpenPar},
  };
  for (const auto& [text, tok] : kKeywords) {
    if (text == s) return tok;
  }
  return std::nullopt;
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSpecial(char c) { return std::string_view("=!(),><").find(c) != std::string_view::npos; }

struct Item {
  Tok tok;
  std::string lit;
};

// The tokens of `s`, up to and with the end (a NUL byte ends it too).
std::vector<Item> Scan(std::string_view s) {
  size_t pos = 0;
  auto read = [&]() -> char { return pos < s.size() ? s[pos++] : '\0'; };
  std::vector<Item> items;
  for (;;) {
    char ch = read();
    while (IsWhitespace(ch)) ch = read();
    if (ch == '\0') {
      items.push_back({Tok::kEnd, ""});
      return items;
    }
    // Gives back the first character so that the loops below read it again into `buf`.
    --pos;
    std::string buf;
    if (IsSpecial(ch)) {
      // The longest run of symbols that is a token.
      std::optional<Item> last;
      for (;;) {
        char c = read();
        if (c == '\0') break;
        if (!IsSpecial(c)) {
          --pos;
          break;
        }
        buf += c;
        // Grows the run as long as it is still a token: "!" matches, then "!=" does. In "=!b" the
        // "=" matches but "=!" does not, so the "!" is given back and starts the next token.
        if (auto t = Keyword(buf)) {
          last = Item{*t, buf};
        } else if (last) {
          --pos;
          break;
        }
      }
      items.push_back(last ? *last : Item{Tok::kError, fmt::format("error expected: keyword found '{}'", buf)});
      continue;
    }
    // A word runs to the next symbol or whitespace. Characters such as '/' and '$' are taken here
    // and judged later by the key and value checks.
    for (;;) {
      char c = read();
      if (c == '\0') break;
      if (IsSpecial(c) || IsWhitespace(c)) {
        --pos;
        break;
      }
      buf += c;
    }
    auto t = Keyword(buf);
    items.push_back({t ? *t : Tok::kIdentifier, std::move(buf)});
  }
}

// ---- parser ----

class Parser {
 public:
  explicit Parser(std::string_view s) : items_(Scan(s)) {}

  // Reads requirements separated by commas. The end is accepted as the very first token and gives
  // an empty list, but after a comma another requirement must follow, so "app=web," fails.
  Result<std::vector<LabelSelector::Requirement>> Parse() {
    std::vector<LabelSelector::Requirement> reqs;
    for (;;) {
      auto [tok, lit] = Lookahead(true);
      if (tok == Tok::kEnd) return reqs;
      if (tok != Tok::kIdentifier && tok != Tok::kDoesNotExist) {
        return Fail(fmt::format("found '{}', expected: !, identifier, or 'end of string'", lit));
      }
      auto r = ParseRequirement();
      if (!r) return Fail(fmt::format("unable to parse requirement: {}", r.error().message()));
      reqs.push_back(std::move(*r));
      auto [t, l] = Consume(true);
      if (t == Tok::kEnd) return reqs;
      if (t != Tok::kComma) return Fail(fmt::format("found '{}', expected: ',' or 'end of string'", l));
      auto [t2, l2] = Lookahead(true);
      if (t2 != Tok::kIdentifier && t2 != Tok::kDoesNotExist) {
        return Fail(fmt::format("found '{}', expected: identifier after ','", l2));
      }
    }
  }

 private:
  using Op = LabelSelector::Op;

  // "in" and "notin" are identifiers where a value is read.
  Item Lookahead(bool values) const {
    // Past the end there is only the end.
    Item it = items_[std::min(pos_, items_.size() - 1)];
    if (values && (it.tok == Tok::kIn || it.tok == Tok::kNotIn)) it.tok = Tok::kIdentifier;
    return it;
  }
  // `pos_` may move beyond the last item. Lookahead clamps the index, so further reads keep
  // returning the end token.
  Item Consume(bool values) {
    Item it = Lookahead(values);
    ++pos_;
    return it;
  }

  Result<LabelSelector::Requirement> ParseRequirement() {
    LabelSelector::Requirement r;
    std::optional<Op> op;
    Item key = Consume(true);
    // One "!" is taken at most; in "!!a" the second lands in `key` and fails the identifier test.
    if (key.tok == Tok::kDoesNotExist) {
      op = Op::kDoesNotExist;
      key = Consume(true);
    }
    if (key.tok != Tok::kIdentifier) return Fail(fmt::format("found '{}', expected: identifier", key.lit));
    if (auto errs = QualifiedNameErrors(key.lit); !errs.empty()) {
      return Fail(InvalidValue("<nil>", key.lit, fmt::format("{}", fmt::join(errs, "; "))));
    }
    r.key = key.lit;
    // A bare key asks for existence. The separator is only peeked at, because Parse consumes it.
    // After "!" the operator is already set, so "!a=b" returns just below and Parse then rejects
    // the "=".
    if (auto t = Lookahead(true).tok; !op && (t == Tok::kEnd || t == Tok::kComma)) op = Op::kExists;
    if (op) {
      r.op = *op;
      return r;
    }
    // Read with `false` so that "in" and "notin" keep their operator tokens. The key was read with
    // `true`, which lets "in in (a)" parse as the key "in" followed by the operator.
    auto [optok, oplit] = Consume(false);
    switch (optok) {
      case Tok::kIn: r.op = Op::kIn; break;
      case Tok::kNotIn: r.op = Op::kNotIn; break;
      case Tok::kEquals:
      case Tok::kDoubleEquals: r.op = Op::kEquals; break;
      case Tok::kNotEquals: r.op = Op::kNotEquals; break;
      case Tok::kGreaterThan: r.op = Op::kGreaterThan; break;
      case Tok::kLessThan: r.op = Op::kLessThan; break;
      default: return Fail(fmt::format("found '{}', expected: in, notin, =, ==, !=, gt, lt", oplit));
    }
    std::vector<std::string> values;
    if (r.op == Op::kIn || r.op == Op::kNotIn) {
      CV_ASSIGN_OR_RETURN(values, ParseValues());
    } else {
      CV_ASSIGN_OR_RETURN(values, ParseExactValue());
    }
    // Matches needs this order for binary_search. Sorting also precedes the checks, so error
    // indexes are positions in the sorted list: "a in (z$,b)" reports values[1], not values[0].
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    r.values = std::move(values);
    // What the requirement's own checks find, together.
    std::vector<std::string> errs;
    // An empty operand, as in "a>", fails because ParseInt64 refuses empty text. The label check
    // below applies as well, so the operand of "a>-1" is an integer yet is refused for its leading
    // '-'.
    if (r.op == Op::kGreaterThan || r.op == Op::kLessThan) {
      for (size_t i = 0; i < r.values.size(); ++i) {
        if (int64_t v = 0; !ParseInt64(r.values[i], v)) {
          errs.push_back(InvalidValue(fmt::format("values[{}]", i), r.values[i],
                                      "for 'Gt', 'Lt' operators, the value must be an integer"));
        }
      }
    }
    for (size_t i = 0; i < r.values.size(); ++i) {
      if (auto v = LabelValueErrors(r.values[i]); !v.empty()) {
        errs.push_back(InvalidValue(fmt::format("values[{}][{}]", i, r.key), r.values[i],
                                    fmt::format("{}", fmt::join(v, "; "))));
      }
    }
    if (errs.size() == 1) return Fail(errs[0]);
    if (!errs.empty()) {
      std::vector<std::string> distinct;
      for (auto& e : errs) {
        if (std::find(distinct.begin(), distinct.end(), e) == distinct.end()) distinct.push_back(std::move(e));
      }
      return Fail(distinct.size() == 1 ? distinct[0] : fmt::format("[{}]", fmt::join(distinct, ", ")));
    }
    return r;
  }

  Result<std::vector<std::string>> ParseValues() {
    if (Item open = Consume(true); open.tok != Tok::kOpenPar) {
      return Fail(fmt::format("found '{}' expected: '('", open.lit));
    }
    Item first = Lookahead(true);
    // An empty list stands for one empty value, so "a in ()" matches a label `a` whose value is
    // empty.
    if (first.tok == Tok::kClosedPar) {
      Consume(true);
      return std::vector<std::string>{""};
    }
    if (first.tok != Tok::kIdentifier && first.tok != Tok::kComma) {
      return Fail(fmt::format("found '{}', expected: ',', ')' or identifier", first.lit));
    }
    // A list ends only at ")".
    std::vector<std::string> values;
    // Each pass consumes an identifier or a comma. For "(a,,b)" it stores "a", takes the first
    // comma, sees the second and stores "" for the gap, then reads "b". For "(,)" it stores ""
    // twice, which the caller reduces to one.
    for (;;) {
      auto [t, l] = Consume(true);
      if (t == Tok::kIdentifier) {
        values.push_back(l);
        auto [t2, l2] = Lookahead(true);
        if (t2 == Tok::kComma) continue;
        if (t2 == Tok::kClosedPar) break;
        return Fail(fmt::format("found '{}', expected: ',' or ')'", l2));
      }
      if (t != Tok::kComma) return Fail(fmt::format("found '{}', expected: ',', or identifier", l));
      // "(,", ",)" and ",," hold the empty value.
      if (values.empty()) values.emplace_back();
      auto t2 = Lookahead(true).tok;
      if (t2 == Tok::kClosedPar) {
        values.emplace_back();
        break;
      }
      if (t2 == Tok::kComma) {
        Consume(true);
        values.emplace_back();
      }
    }
    // Both breaks leave ")" as the next token, so it is consumed here.
    Consume(true);
    return values;
  }

  // The value may be missing: "a=" and "a=,b" both give the empty value, and the comma is left for
  // Parse. Reading with `true` lets "app=in" take "in" as a plain value.
  Result<std::vector<std::string>> ParseExactValue() {
    auto t = Lookahead(true).tok;
    if (t == Tok::kEnd || t == Tok::kComma) return std::vector<std::string>{""};
    auto [tok, lit] = Consume(true);
    if (tok == Tok::kIdentifier) return std::vector<std::string>{lit};
    return Fail(fmt::format("found '{}', expected: identifier", lit));
  }

  // Never empty, because Scan finishes with the end token, so size() - 1 in Lookahead cannot wrap.
  std::vector<Item> items_;
  size_t pos_ = 0;
};

}  // namespace

Result<LabelSelector> LabelSelector::Parse(std::string_view text) {
  CV_ASSIGN_OR_RETURN(auto reqs, Parser(text).Parse());
  LabelSelector sel;
  sel.reqs_ = std::move(reqs);
  return sel;
}

// The requirements are joined by "and": the first that fails decides, and with none the result is
// true for any labels.
bool LabelSelector::Matches(const std::map<std::string, std::string>& labels) const {
  for (const auto& r : reqs_) {
    auto it = labels.find(r.key);
    bool has = it != labels.end();
    bool in = has && std::binary_search(r.values.begin(), r.values.end(), it->second);
    bool ok = true;
    switch (r.op) {
      case Op::kEquals:
      case Op::kIn: ok = in; break;
      // `in` is false when the label is absent, so != and notin also hold for a missing key.
      case Op::kNotEquals:
      case Op::kNotIn: ok = !in; break;
      case Op::kExists: ok = has; break;
      case Op::kDoesNotExist: ok = !has; break;
      case Op::kGreaterThan:
      case Op::kLessThan: {
        // A label or a value that is no integer matches nothing.
        int64_t have = 0, want = 0;
        // `has` comes first because `it` must not be dereferenced at the end of the map. The
        // comparison is strict and numeric: "rank>7" fails for "7", and "10" is greater than "9".
        ok = has && r.values.size() == 1 && ParseInt64(it->second, have) && ParseInt64(r.values[0], want) &&
             (r.op == Op::kGreaterThan ? have > want : have < want);
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace cv::kubectl
