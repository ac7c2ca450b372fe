/*
 * Moves text between raw bytes, UTF-8, UTF-16 and runes, and builds quoting, escaping and number
 * parsing on top. DecodeRune is the strict UTF-8 reader: the quoting, stripping and replacing
 * functions walk their input with it, directly or through Utf8Len, and still move on by one byte
 * where a sequence is ill-formed. AppendRune is its counterpart for writing. TextDecoder alone
 * carries state between calls: a mode settled by the first bytes, and the bytes of a character
 * that a part has cut. Its final Decode call must set `last`, or the held bytes are never written
 * out.
 */
#include "platform/base/text.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

#include "platform/base/text_tables.h"

namespace cv {

namespace {
// Compares with the ASCII range itself, so the result depends on no locale and bytes from 0x80 up,
// the parts of longer UTF-8 sequences, pass through.
char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerByte(c);
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperByte(c);
  return out;
}

// The result points into the storage behind `s` and lives no longer than that storage.
std::string_view TrimAsciiSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = s.find_first_not_of(kSpace);
  // With nothing but white space `begin` is npos, and substr would throw on it.
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  }
  return true;
}

// Zero tells a bad byte apart from a sequence of length 1, so a caller that steps by the result
// must handle it or never move on.
size_t Utf8Len(std::string_view s, size_t i) {
  auto [r, n] = DecodeRune(s, i);
  return r < 0 ? 0 : static_cast<size_t>(n);
}

// Reads s[i] unchecked, so i must be below s.size(). The lead byte gives the length and the top
// bits, then each continuation byte adds six: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
std::pair<int32_t, int> DecodeRune(std::string_view s, size_t i) {
  unsigned char c = s[i];
  if (c < 0x80) return {c, 1};
  int n = 0;
  int32_t r = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    r = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    r = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    r = c & 0x07;
  } else {
    // A continuation byte without a lead (0x80-0xBF), or a byte from 0xF8 up.
    return {-1, 1};
  }
  if (i + n > s.size()) return {-1, 1};
  for (int k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return {-1, 1};
    r = (r << 6) | (cc & 0x3F);
  }
  // The smallest rune for each length, indexed by that length. It refuses overlong forms: C0 80
  // gives 0, below the 0x80 that two bytes must reach.
  static const int32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {-1, 1};
  return {r, n};
}

namespace {

// The length of the ill-formed UTF-8 sequence at s[i] that one U+FFFD
// replaces (its maximal subpart), or 0 when a valid sequence starts there.
size_t IllFormedLength(std::string_view s, size_t i) {
  // Past the end a byte reads as 0, which lies below every allowed range, so a cut sequence counts
  // as ill-formed with the length that is there.
  auto byte = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  unsigned char c = byte(0);
  size_t size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // Continuation bytes, C0 and C1 (overlong only) and bytes above F4 can start nothing, so each
  // stands alone.
  if (c < 0xC2 || c > 0xF4) return 1;
  // The range of the second byte.
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  // The narrowed second byte keeps out what a plain 80-BF check would let by: overlong forms after
  // E0 and F0, surrogates after ED, and runes above U+10FFFF after F4.
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  for (size_t k = 1; k < size; ++k) {
    unsigned char b = byte(k);
    if (k > 1) {
      lo = 0x80;
      hi = 0xBF;
    }
    // The k bytes before the failing one form the subpart. E2 82 41 gives 2, and the 41 is then
    // read by itself; ED A0 80 gives 1.
    if (b < lo || b > hi) return k;
  }
  return 0;
}

// UTF-16 text as UTF-8, a lone surrogate and an odd last byte as U+FFFD;
// what a later part may complete is left in `held` unless `last`.
void AppendUtf16(std::string_view raw, bool little, bool last, std::string& out, std::string& held) {
  // Reads two bytes, so the caller must have checked that i + 1 is inside `raw`.
  auto unit = [&](size_t i) {
    auto a = static_cast<unsigned char>(raw[i]);
    auto b = static_cast<unsigned char>(raw[i + 1]);
    return little ? static_cast<uint32_t>(a | (b << 8)) : static_cast<uint32_t>((a << 8) | b);
  };
  size_t i = 0;
  for (; i + 1 < raw.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 < raw.size()) {
        uint32_t v = unit(i + 2);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
          AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          i += 2;
          continue;
        }
      } else if (!last) {
        // The second half may come with the next part, so i stays on the high surrogate and the
        // assignment to `held` below keeps it, with an odd byte if there is one.
        break;
      }
    }
    AppendRune(out, u);  // a lone surrogate becomes U+FFFD
  }
  if (!last) {
    held.assign(raw.substr(i));
  } else if (i < raw.size()) {
    AppendRune(out, 0xFFFD);
  }
}

// UTF-8 with one U+FFFD for each maximal ill-formed subpart; a sequence cut
// by the end is left in `held` unless `last`.
void AppendMended(std::string_view raw, bool last, std::string& out, std::string& held) {
  for (size_t i = 0; i < raw.size();) {
    size_t ascii = i;
    while (ascii < raw.size() && static_cast<unsigned char>(raw[ascii]) < 0x80) ++ascii;
    out.append(raw.substr(i, ascii - i));
    i = ascii;
    if (i == raw.size()) break;
    if (size_t bad = IllFormedLength(raw, i)) {
      auto lead = static_cast<unsigned char>(raw[i]);
      // An ill-formed part that reaches the end is a cut sequence if its lead byte is a possible
      // one. A stray byte at the end is replaced at once, since nothing that follows could
      // complete it.
      if (!last && i + bad == raw.size() && lead >= 0xC2 && lead <= 0xF4) {
        held.assign(raw.substr(i));
        return;
      }
      out += "\xEF\xBF\xBD";
      i += bad;
      continue;
    }
    // Never 0 here, because IllFormedLength and DecodeRune accept the same sequences; if they
    // differed, the loop would stand still.
    size_t n = Utf8Len(raw, i);
    out.append(raw.substr(i, n));
    i += n;
  }
}

}  // namespace

void TextDecoder::Decode(std::string_view raw, bool last, std::string& out) {
  std::string joined;
  if (!held_.empty()) {
    joined = std::move(held_);
    // A moved-from string has unspecified content, so it is emptied explicitly. From here `raw`
    // views the local `joined`, which lets held_ be assigned from it again.
    held_.clear();
    joined.append(raw);
    raw = joined;
  }
  if (mode_ == Mode::kStart) {
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF", kLE = "\xFF\xFE", kBE = "\xFE\xFF";
    // A byte order mark at the start selects the decoding.
    if (raw.starts_with(kLE) || raw.starts_with(kBE)) {
      mode_ = raw[0] == '\xFF' ? Mode::kUtf16LE : Mode::kUtf16BE;
      raw.remove_prefix(2);
    } else if (raw.starts_with(kUtf8Bom)) {
      mode_ = Mode::kAsIs;
      raw.remove_prefix(3);
    } else if (!last && (kUtf8Bom.starts_with(raw) || kLE.starts_with(raw) || kBE.starts_with(raw))) {
      held_.assign(raw);
      return;
    } else {
      mode_ = Mode::kUtf8;
    }
  }
  switch (mode_) {
    case Mode::kAsIs: out.append(raw); break;
    case Mode::kUtf16LE:
    case Mode::kUtf16BE: AppendUtf16(raw, mode_ == Mode::kUtf16LE, last, out, held_); break;
    default: AppendMended(raw, last, out, held_); break;
  }
}

std::string DecodeText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  TextDecoder().Decode(raw, true, out);
  return out;
}

std::string ReplaceInvalidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8Len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // One byte at a time, so E2 82 41 gives two U+FFFD before the A, where DecodeText gives one.
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

namespace {

// Writes exactly `width` digits, high one first: 0x7F with width 2 takes shifts 4 and 0 and gives
// 7f.
void AppendHex(std::string& out, uint32_t v, int width) {
  static const char* kHex = "0123456789abcdef";
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

bool GoIsPrint(int32_t r) {
  // Negative values end here too and are not printable.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  auto in = [](auto ranges, uint32_t u) {
    // Finds the first range that starts after u; the ranges are sorted and disjoint, so only the
    // one before it can hold u.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), u, [](uint32_t v, const auto& range) { return v < range.lo; });
    return it != ranges.begin() && u <= std::prev(it)->hi;
  };
  auto u = static_cast<uint32_t>(r);
  return u < 0x10000 ? in(unicode::kPrint16, u) : in(unicode::kPrint32, u);
}

namespace {

// strconv's appendQuotedWith: `s` between `quote`s; with `ascii`, every rune
// from U+0080 up as \u.... or \U.........
std::string QuoteWith(std::string_view s, char quote, bool ascii) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (r < 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    // Only the quote in use is escaped, so a double quote inside '...' stays bare.
    if (r == quote || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (ascii ? r < 0x80 && GoIsPrint(r) : GoIsPrint(r)) {
      out.append(s.substr(i, n));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            AppendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            AppendHex(out, r, 4);
          } else {
            out += "\\U";
            AppendHex(out, r, 8);
          }
      }
    }
    i += n;
  }
  out += quote;
  return out;
}

}  // namespace

std::string GoQuote(std::string_view s) { return QuoteWith(s, '"', false); }
std::string GoQuoteASCII(std::string_view s) { return QuoteWith(s, '"', true); }

std::string GoQuoteRune(int64_t r, bool ascii) {
  std::string s;
  AppendRune(s, r);
  return QuoteWith(s, '\'', ascii);
}

bool GoCanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (r < 0 || r == 0xFEFF || (r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
    i += n;
  }
  return true;
}

std::string StripControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = DecodeRune(text, i);
    // A byte that starts no valid sequence counts as itself: 0x80-0x9F are
    // the C1 controls of an 8-bit terminal.
    if (r < 0) r = static_cast<unsigned char>(text[i]);
    // C2 9B and a stray 9B both come out as 0x9B and go, while a stray E9 is kept. Tab and
    // carriage return go as well.
    bool control = (r < 0x20 && r != '\n') || (r >= 0x7f && r < 0xa0);
    if (!control) out.append(text.substr(i, static_cast<size_t>(n)));
    i += static_cast<size_t>(n);
  }
  return out;
}

bool ValidRune(int64_t r) { return r >= 0 && r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF); }

void AppendRune(std::string& out, int64_t r) {
  if (!ValidRune(r)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

namespace {

// Where a decimal number out of a double's range lies: whether its first
// significant digit comes at or after the 309th place before the point (an
// overflow) rather than beyond the 323rd after it (an underflow).
bool AboveOne(std::string_view s) {
  // Expects text without a sign that from_chars has already found out of range. For 123 `place` is
  // 3, for 0.05 it is -1.
  size_t i = 0;
  auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  int64_t place = 0;  // the power of ten of the first significant digit, plus one
  bool significant = false;
  for (; digit(i); ++i) {
    significant = significant || s[i] != '0';
    if (significant) ++place;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; digit(i); ++i) {
      if (significant) continue;
      if (s[i] != '0') {
        significant = true;
      } else {
        --place;
      }
    }
  }
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // The cap keeps an exponent of any number of digits from overflowing.
    for (; digit(i); ++i) exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (negative) exp = -exp;
  }
  return place + exp > 0;
}

}  // namespace

std::optional<double> ParseDouble(std::string_view s) {
  // from_chars takes no plus sign.
  if (s.starts_with('+') && !s.starts_with("+-")) s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up. An empty `s` passes this test and is refused by the error
  // check further down.
  if (end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    bool negative = s.starts_with('-');
    if (negative) s.remove_prefix(1);
    // from_chars leaves v untouched when out of range, so the side is worked out from the text:
    // 1e999 gives 1 + 999 > 0, an infinity, and 1e-999 gives a zero.
    v = AboveOne(s) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so that c >> 4 stays within 0-15 as an index for bytes from 0x80 up.
  for (unsigned char c : s) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // A literal plus sign is escaped too, as %2B, which keeps it apart from a blank.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace cv
