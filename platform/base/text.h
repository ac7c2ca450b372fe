#pragma once
// Text helpers shared by every layer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cv {

// ASCII case mapping; every other byte is kept.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
// Whether a and b are equal when ASCII letters are compared without case.
bool EqualFoldAscii(std::string_view a, std::string_view b);
// `s` without the ASCII white space (" \t\n\v\f\r") at either end.
std::string_view TrimAsciiSpace(std::string_view s);

// Decodes the UTF-8 sequence at s[i]: the rune and its length, or -1 and
// length 1 for a byte that starts no valid sequence.
std::pair<int32_t, int> DecodeRune(std::string_view s, size_t i);
// The length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
size_t Utf8Len(std::string_view s, size_t i);

// Text as a file reader takes it: a byte order mark at the start selects
// UTF-8 (dropped, the rest taken as it is, ill-formed or not) or UTF-16,
// little or big endian (turned into UTF-8); without one, ill-formed UTF-8
// becomes U+FFFD, one for each maximal ill-formed subpart.
std::string DecodeText(std::string_view raw);
// DecodeText a part at a time: the text of the parts, one after another, is
// what DecodeText gives of them together. A byte order mark or a character
// that a part cuts is held until the next part completes it.
class TextDecoder {
 public:
  // Appends the text of `raw`, the next bytes, to `out`; `last` when no more
  // come after them.
  void Decode(std::string_view raw, bool last, std::string& out);

 private:
  enum class Mode { kStart, kUtf8, kAsIs, kUtf16LE, kUtf16BE };
  Mode mode_ = Mode::kStart;
  std::string held_;
};
// `s` with each byte that starts no valid UTF-8 sequence replaced by U+FFFD,
// as Go's JSON encoding replaces it (one U+FFFD a byte, unlike DecodeText).
std::string ReplaceInvalidUtf8(std::string_view s);

// Go's strconv.Quote: "..." with Go's escapes; invalid UTF-8 as \x..; every
// rune that is not printable (GoIsPrint) as \x.., \u.... or \U........, so
// that no text shown in a message can hide or reorder what surrounds it.
std::string GoQuote(std::string_view s);
// strconv.QuoteToASCII: GoQuote with every rune from U+0080 up escaped as
// \u.... or \U.........
std::string GoQuoteASCII(std::string_view s);
// strconv.QuoteRune (QuoteRuneToASCII when `ascii`): 'x' with GoQuote's
// escapes, \' for the quote; U+FFFD in place of a value that is no rune.
std::string GoQuoteRune(int64_t r, bool ascii);
// Go's strconv.IsPrint, which tells whether GoQuote writes the rune as
// itself: letters, marks, numbers, punctuation and symbols of Unicode 15.0.0,
// and U+0020. Other spaces, controls, format characters (bidirectional and
// zero-width ones, the soft hyphen, the byte order mark), private use,
// surrogates and unassigned runes are not.
bool GoIsPrint(int32_t r);
// strconv.CanBackquote: whether `s` reads the same as a raw `...` string
// (valid UTF-8 without controls other than tab, without a back quote or BOM).
bool GoCanBackquote(std::string_view s);

// `text` without its control characters (newline kept): C0, DEL and the C1
// range U+0080-U+009F, whether UTF-8 encoded or a stray byte 0x80-0x9F.
// Outside text that is about to be shown on a terminal.
std::string StripControl(std::string_view text);

// Whether r is a Unicode scalar value: at most U+10FFFF and not a surrogate.
bool ValidRune(int64_t r);
// Appends the UTF-8 encoding of r to out; U+FFFD in place of a value that is
// not a valid rune.
void AppendRune(std::string& out, int64_t r);

// Unicode letter classes, as Go's unicode.IsUpper (Lu), IsLower (Ll) and
// IsLetter (the other letters: Lt, Lm, Lo) give them, for every rune of
// Unicode 15.0.0; any other rune counts as no letter.
enum class LetterClass { kNone, kUpper, kLower, kOther };
LetterClass LetterClassOf(int32_t r);
// Unicode's simple title-case mapping (Go's unicode.ToTitle): a rune without
// one maps to itself.
int32_t ToTitle(int32_t r);

// The decimal number that is all of `s` ([+|-]digits[.digits][(e|E)[+|-]digits],
// or inf, infinity, nan in any case) rounded to the nearest double, as strtod
// reads it in the C locale but whatever locale is set: beyond the largest
// double it is an infinity, below the smallest a zero, of its sign. Nullopt
// when `s` is anything else.
std::optional<double> ParseDouble(std::string_view s);

// Query-component escaping (application/x-www-form-urlencoded): unreserved
// bytes (letters, digits, "-_.~") kept, blank as "+", every other byte %XX in
// upper-case hex.
std::string QueryEscape(std::string_view s);

}  // namespace cv
