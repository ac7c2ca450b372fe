// Go's fmt over go-template values.
#include "platform/kubectl/printers/template_value.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/base/base64.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/kubectl/printers/template.h"

namespace cv::kubectl::gotemplate {

Val FromData(const json& j, bool iface) {
  Val v;
  v.iface = iface;
  v.ref = &j;
  switch (j.type()) {
    case json::value_t::null: v.k = VK::kNil; break;
    case json::value_t::boolean: v.k = VK::kBool; v.b = j.get<bool>(); break;
    case json::value_t::number_integer: v.k = VK::kInt; v.i = j.get<int64_t>(); break;
    case json::value_t::number_unsigned:
      if (j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        v.k = VK::kInt;
        v.i = static_cast<int64_t>(j.get<uint64_t>());
      } else {
        v.k = VK::kFloat;
        v.f = j.get<double>();
      }
      break;
    case json::value_t::number_float: v.k = VK::kFloat; v.f = j.get<double>(); break;
    case json::value_t::string: v.k = VK::kString; break;
    case json::value_t::array: v.k = VK::kSlice; break;
    case json::value_t::object: v.k = VK::kMap; break;
    default: v.k = VK::kNil; break;
  }
  return v;
}

Val OwnData(json j) {
  auto p = std::make_shared<const json>(std::move(j));
  Val v = FromData(*p, false);
  v.own = p;
  return v;
}

Val MakeString(std::string s) {
  Val v;
  v.k = VK::kString;
  v.s = std::move(s);
  return v;
}
Val MakeBool(bool b) {
  Val v;
  v.k = VK::kBool;
  v.b = b;
  return v;
}
Val MakeInt(int64_t i, std::string type) {
  Val v;
  v.k = VK::kInt;
  v.i = i;
  v.type = std::move(type);
  return v;
}
Val MakeFloat(double f) {
  Val v;
  v.k = VK::kFloat;
  v.f = f;
  return v;
}

Val Unwrap(Val v) {
  if (v.iface) {
    v.iface = false;
    if (v.k == VK::kNil) v.k = VK::kInvalid;
  }
  return v;
}

std::string Sprint(const Val& v) {
  switch (v.k) {
    case VK::kInvalid: case VK::kNil: return "<nil>";
    case VK::kBool: return v.b ? "true" : "false";
    case VK::kInt: return std::to_string(v.i);
    case VK::kFloat: return GoFormatFloat(v.f);
    case VK::kString: return std::string(v.Str());
    case VK::kMap: case VK::kSlice: return GoSprint(*v.ref);
  }
  return "";
}

std::pair<bool, bool> IsTrue(const Val& v) {
  switch (v.k) {
    case VK::kInvalid: return {false, true};
    case VK::kNil: return {false, true};
    case VK::kBool: return {v.b, true};
    case VK::kInt: return {v.i != 0, true};
    case VK::kFloat: return {v.f != 0, true};
    case VK::kString: return {!v.Str().empty(), true};
    case VK::kMap: case VK::kSlice: return {!v.ref->empty(), true};
  }
  return {false, false};
}

namespace {

// The flags, width and precision of one verb.
struct Flags {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  bool sharp_v = false;  // %#v: Go syntax
  bool wid_present = false, prec_present = false;
  size_t wid = 0, prec = 0;
};

constexpr char kLowerHex[] = "0123456789abcdefx";
constexpr char kUpperHex[] = "0123456789ABCDEFX";
constexpr uint64_t kMaxRune = 0x10FFFF;

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += static_cast<size_t>(DecodeRune(s, i).second)) ++n;
  return n;
}

struct Float64Parts {
  bool neg;
  uint64_t mant;  // with the leading bit of normal numbers
  int exp;        // unbiased: the value is mant * 2^(exp - 52)
};

Float64Parts Split(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Float64Parts p{(bits >> 63) != 0, bits & ((uint64_t{1} << 52) - 1), static_cast<int>((bits >> 52) & 0x7FF)};
  if (p.exp == 0) {
    ++p.exp;
  } else {
    p.mant |= uint64_t{1} << 52;
  }
  p.exp -= 1023;
  return p;
}

// strconv's %b: -ddddp±dd.
std::string FormatB(double v) {
  Float64Parts p = Split(v);
  int exp = p.exp - 52;
  return fmt::format("{}{}p{}{}", p.neg ? "-" : "", p.mant, exp >= 0 ? "+" : "", exp);
}

// strconv's %x: -0x1.yyyyp±dd, rounded to `prec` hex digits (all needed when
// none).
std::string FormatX(double v, std::optional<size_t> prec, char verb) {
  Float64Parts p = Split(v);
  uint64_t mant = p.mant;
  int exp = mant == 0 ? 0 : p.exp;
  // The leading 1 (if any) at bit 60.
  mant <<= 60 - 52;
  while (mant != 0 && (mant & (uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec && *prec < 15) {
    auto shift = static_cast<unsigned>(*prec) * 4;
    uint64_t extra = (mant << shift) & ((uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (uint64_t{1} << 59)) ++mant;
    mant <<= 60 - shift;
    if ((mant & (uint64_t{1} << 61)) != 0) {
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = verb == 'X' ? kUpperHex : kLowerHex;
  std::string out = p.neg ? "-" : "";
  out += '0';
  out += verb;
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;
  if (!prec && mant != 0) {
    out += '.';
    for (; mant != 0; mant <<= 4) out += hex[(mant >> 60) & 15];
  } else if (prec && *prec > 0) {
    out += '.';
    for (size_t i = 0; i < *prec; ++i, mant <<= 4) out += hex[(mant >> 60) & 15];
  }
  out += verb == 'X' ? 'P' : 'p';
  out += exp < 0 ? '-' : '+';
  out += fmt::format("{:02}", exp < 0 ? -exp : exp);
  return out;
}

// strconv.FormatFloat(v, verb, prec, 64), without a precision the shortest
// (only %b, %g, %G, %x and %X come without one). The digits are the exact
// decimal ones, rounded half to even, whatever the C locale says.
std::string StrconvFloat(double v, char verb, std::optional<size_t> prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (verb == 'b') return FormatB(v);
  if (verb == 'x' || verb == 'X') return FormatX(v, prec, verb);
  if (!prec) return verb == 'G' ? AsciiUpper(GoFormatFloat(v)) : GoFormatFloat(v);
  std::chars_format format = verb == 'e' || verb == 'E' ? std::chars_format::scientific
                             : verb == 'f'              ? std::chars_format::fixed
                                                        : std::chars_format::general;
  // Room for the sign, 309 integer digits, the point, the precision's digits
  // and an exponent.
  std::string out(*prec + 320, '\0');
  auto r = std::to_chars(out.data(), out.data() + out.size(), v, format, static_cast<int>(*prec));
  out.resize(static_cast<size_t>(r.ptr - out.data()));
  return verb == 'E' || verb == 'G' ? AsciiUpper(out) : out;
}

// Go's fmt printer: the text so far and the state of the current verb.
class Printer {
 public:
  std::string buf;
  Flags f;

  void PrintArg(const Val& a, char32_t verb) {
    if (a.k == VK::kInvalid || a.k == VK::kNil) {
      if (verb == 'T' || verb == 'v') {
        Pad("<nil>");
      } else {
        BadVerb(a, verb);
      }
      return;
    }
    if (verb == 'T') {
      Pad(Truncate(a.TypeName()));
      return;
    }
    switch (a.k) {
      case VK::kBool:
        if (verb == 't' || verb == 'v') {
          Pad(a.b ? "true" : "false");
        } else {
          BadVerb(a, verb);
        }
        return;
      case VK::kInt: FmtInteger(a, verb); return;
      case VK::kFloat: FmtFloat(a, verb); return;
      case VK::kString: FmtString(a, verb); return;
      default:
        // %w wants an error, which no value here is.
        if (verb == 'w') {
          BadVerb(a, verb);
        } else {
          PrintValue(*a.ref, verb);
        }
        return;
    }
  }

  void BadVerb(const Val& a, char32_t verb) {
    buf += "%!";
    AppendRune(buf, verb);
    buf += '(';
    if (a.k == VK::kInvalid || a.k == VK::kNil) {
      buf += "<nil>";
    } else {
      buf += a.TypeName();
      buf += '=';
      PrintArg(a, 'v');
    }
    buf += ')';
  }

 private:
  void WritePadding(size_t n) { buf.append(n, f.zero && !f.minus ? '0' : ' '); }
  void Pad(std::string_view s) {
    if (!f.wid_present || f.wid == 0) {
      buf += s;
      return;
    }
    size_t runes = RuneCount(s);
    size_t width = f.wid > runes ? f.wid - runes : 0;
    if (f.minus) {
      buf += s;
      WritePadding(width);
    } else {
      WritePadding(width);
      buf += s;
    }
  }
  // Pads with blanks whatever the zero flag says.
  void PadBlank(std::string_view s) {
    bool zero = f.zero;
    f.zero = false;
    Pad(s);
    f.zero = zero;
  }
  std::string_view Truncate(std::string_view s) const {
    if (!f.prec_present) return s;
    size_t n = f.prec;
    for (size_t i = 0; i < s.size(); i += static_cast<size_t>(DecodeRune(s, i).second), --n) {
      if (n == 0) return s.substr(0, i);
    }
    return s;
  }

  // Maps and slices print their elements with the same verb and flags.
  void PrintValue(const json& v, char32_t verb) {
    bool sharp_v = f.sharp_v;
    buf += v.is_object() ? (sharp_v ? "map[string]interface {}{" : "map[") : (sharp_v ? "[]interface {}{" : "[");
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) buf += sharp_v ? ", " : " ";
      first = false;
      if (v.is_object()) {
        FmtString(MakeString(it.key()), verb);
        buf += ':';
      }
      const json& e = it.value();
      if (e.is_null()) {
        buf += sharp_v ? "interface {}(nil)" : "<nil>";
      } else if (e.is_object() || e.is_array()) {
        EnsureStack([&] { PrintValue(e, verb); });
      } else {
        PrintArg(FromData(e, false), verb);
      }
    }
    buf += sharp_v ? '}' : ']';
  }

  void FmtInteger(const Val& a, char32_t verb) {
    bool is_signed = a.type != "uint8";
    auto u = static_cast<uint64_t>(a.i);
    switch (verb) {
      case 'v':
        if (f.sharp_v && !is_signed) {
          bool sharp = f.sharp;
          f.sharp = true;
          FmtIntegerBase(u, 16, false, verb, kLowerHex);
          f.sharp = sharp;
        } else {
          FmtIntegerBase(u, 10, is_signed, verb, kLowerHex);
        }
        return;
      case 'd': FmtIntegerBase(u, 10, is_signed, verb, kLowerHex); return;
      case 'b': FmtIntegerBase(u, 2, is_signed, verb, kLowerHex); return;
      case 'o': case 'O': FmtIntegerBase(u, 8, is_signed, verb, kLowerHex); return;
      case 'x': FmtIntegerBase(u, 16, is_signed, verb, kLowerHex); return;
      case 'X': FmtIntegerBase(u, 16, is_signed, verb, kUpperHex); return;
      case 'c': {
        std::string s;
        AppendRune(s, u > kMaxRune ? 0xFFFD : static_cast<int64_t>(u));
        Pad(s);
        return;
      }
      case 'q': Pad(GoQuoteRune(u > kMaxRune ? 0xFFFD : static_cast<int64_t>(u), f.plus)); return;
      case 'U': FmtUnicode(u); return;
      default: BadVerb(a, verb); return;
    }
  }

  void FmtIntegerBase(uint64_t u, unsigned base, bool is_signed, char32_t verb, const char* digits) {
    bool negative = is_signed && static_cast<int64_t>(u) < 0;
    if (negative) u = 0 - u;
    // %.3d and %03d both ask for leading zeros; with both, the zero flag is
    // ignored and the padding is blank.
    size_t prec = 0;
    if (f.prec_present) {
      prec = f.prec;
      if (prec == 0 && u == 0) {
        PadBlank("");
        return;
      }
    } else if (f.zero && !f.minus && f.wid_present) {
      prec = f.wid;
      if ((negative || f.plus || f.space) && prec > 0) --prec;
    }
    std::string s;  // backwards
    do {
      s += digits[u % base];
      u /= base;
    } while (u != 0);
    if (s.size() < prec) s.append(prec - s.size(), '0');
    if (f.sharp) {
      if (base == 2) s += "b0";
      if (base == 8 && s.back() != '0') s += '0';
      if (base == 16) {
        s += digits[16];
        s += '0';
      }
    }
    if (verb == 'O') s += "o0";
    if (negative) {
      s += '-';
    } else if (f.plus) {
      s += '+';
    } else if (f.space) {
      s += ' ';
    }
    std::reverse(s.begin(), s.end());
    PadBlank(s);
  }

  void FmtUnicode(uint64_t u) {
    size_t prec = f.prec_present && f.prec > 4 ? f.prec : 4;
    std::string hex = fmt::format("{:X}", u);
    std::string s = "U+";
    if (hex.size() < prec) s.append(prec - hex.size(), '0');
    s += hex;
    if (f.sharp && u <= kMaxRune && GoIsPrint(static_cast<int32_t>(u))) {
      s += " '";
      AppendRune(s, static_cast<int64_t>(u));
      s += '\'';
    }
    PadBlank(s);
  }

  void FmtFloat(const Val& a, char32_t verb) {
    switch (verb) {
      case 'v': FmtFloatAs(a.f, 'g', std::nullopt); return;
      case 'b': case 'g': case 'G': case 'x': case 'X': FmtFloatAs(a.f, static_cast<char>(verb), std::nullopt); return;
      case 'f': case 'e': case 'E': FmtFloatAs(a.f, static_cast<char>(verb), 6); return;
      case 'F': FmtFloatAs(a.f, 'f', 6); return;
      default: BadVerb(a, verb); return;
    }
  }

  void FmtFloatAs(double v, char verb, std::optional<size_t> prec) {
    if (f.prec_present) prec = f.prec;
    // A sign always leads: "+" stands in until it is known to be wanted.
    std::string num = StrconvFloat(v, verb, prec);
    if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    // Infinities and NaN are not padded with zeros.
    if (num[1] == 'I' || num[1] == 'N') {
      if (num[1] == 'N' && !f.space && !f.plus) num.erase(0, 1);
      PadBlank(num);
      return;
    }
    // The sharp flag keeps the decimal point, and with %g and %x the
    // trailing zeros up to the precision (6 when none is given).
    if (f.sharp && verb != 'b') {
      size_t digits = verb == 'g' || verb == 'G' || verb == 'x' ? prec.value_or(6) : 0;
      size_t seen = 0;  // digits from the first nonzero one on
      std::string tail;
      bool point = false, nonzero = false;
      for (size_t i = 1; i < num.size(); ++i) {
        char c = num[i];
        if (c == '.') {
          point = true;
        } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
          tail = num.substr(i);
          num.resize(i);
        } else {
          if (c != '0') nonzero = true;
          if (nonzero) ++seen;
        }
      }
      if (!point) {
        if (num.size() == 2 && num[1] == '0') ++seen;
        num += '.';
      }
      if (digits > seen) num.append(digits - seen, '0');
      num += tail;
    }
    if (f.plus || num[0] != '+') {
      // Zero padding goes between the sign and the number.
      if (f.zero && !f.minus && f.wid_present && f.wid > num.size()) {
        buf += num[0];
        WritePadding(f.wid - num.size());
        buf.append(num, 1);
        return;
      }
      Pad(num);
      return;
    }
    Pad(std::string_view(num).substr(1));
  }

  void FmtString(const Val& a, char32_t verb) {
    std::string_view s = a.Str();
    switch (verb) {
      case 'v':
        if (f.sharp_v) {
          FmtQ(s);
        } else {
          Pad(Truncate(s));
        }
        return;
      case 's': Pad(Truncate(s)); return;
      case 'x': FmtSx(s, kLowerHex); return;
      case 'X': FmtSx(s, kUpperHex); return;
      case 'q': FmtQ(s); return;
      default: BadVerb(a, verb); return;
    }
  }

  void FmtQ(std::string_view s) {
    s = Truncate(s);
    if (f.sharp && GoCanBackquote(s)) {
      Pad("`" + std::string(s) + "`");
    } else {
      Pad(f.plus ? GoQuoteASCII(s) : GoQuote(s));
    }
  }

  // Hex of the bytes of `s`: "% x" separates them, "%#x" prefixes 0x once
  // or, with a blank, to each.
  void FmtSx(std::string_view s, const char* digits) {
    size_t length = s.size();
    if (f.prec_present && f.prec < length) length = f.prec;
    size_t width = 2 * length;
    if (width == 0) {
      if (f.wid_present) WritePadding(f.wid);
      return;
    }
    if (f.space) {
      if (f.sharp) width *= 2;
      width += length - 1;
    } else if (f.sharp) {
      width += 2;
    }
    if (f.wid_present && f.wid > width && !f.minus) WritePadding(f.wid - width);
    if (f.sharp) {
      buf += '0';
      buf += digits[16];
    }
    for (size_t i = 0; i < length; ++i) {
      if (f.space && i > 0) {
        buf += ' ';
        if (f.sharp) {
          buf += '0';
          buf += digits[16];
        }
      }
      auto c = static_cast<unsigned char>(s[i]);
      buf += digits[c >> 4];
      buf += digits[c & 15];
    }
    if (f.wid_present && f.wid > width && f.minus) WritePadding(f.wid - width);
  }
};

struct Num {
  size_t num = 0;
  bool isnum = false;
  size_t next;
};

// The decimal number at s[start, end); a huge one (a width or precision
// beyond 1e6) reads as none and consumes the rest.
Num ParseNum(std::string_view s, size_t start, size_t end) {
  if (start >= end) return {0, false, end};
  Num n{0, false, start};
  for (; n.next < end && s[n.next] >= '0' && s[n.next] <= '9'; ++n.next) {
    if (n.num > 1000000) return {0, false, end};
    n.num = n.num * 10 + static_cast<size_t>(s[n.next] - '0');
    n.isnum = true;
  }
  return n;
}

// %v and %w: # asks for Go syntax, + for field names (of which the data
// has none).
void VerbV(Flags& f) {
  f.sharp_v = f.sharp;
  f.sharp = false;
  f.plus = false;
}

}  // namespace

std::string Sprintf(std::string_view format, const std::vector<Val>& a) {
  Printer p;
  const size_t end = format.size();
  size_t arg_num = 0;
  bool reordered = false;
  bool good_arg_num = true;
  // An explicit argument index "[n]" at i: moves to argument n when it is
  // one; whether one was read.
  auto arg_index = [&](size_t& i) {
    if (i >= end || format[i] != '[') return false;
    reordered = true;
    size_t wid = 1;
    bool ok = false;
    size_t index = 0;  // one past the argument
    if (end - i >= 3) {
      for (size_t k = i + 1; k < end; ++k) {
        if (format[k] != ']') continue;
        Num n = ParseNum(format, i + 1, k);
        wid = k + 1 - i;
        ok = n.isnum && n.next == k;
        index = n.num;
        break;
      }
    }
    i += wid;
    if (ok && index >= 1 && index <= a.size()) {
      arg_num = index - 1;
      return true;
    }
    good_arg_num = false;
    return ok;
  };
  // A width or precision from the argument list: an int of at most 1e6 in
  // either direction.
  auto int_arg = [&]() -> std::optional<int64_t> {
    if (arg_num >= a.size()) return std::nullopt;
    const Val& v = a[arg_num++];
    if (v.k == VK::kInt && v.i >= -1000000 && v.i <= 1000000) return v.i;
    return std::nullopt;
  };
  for (size_t i = 0; i < end;) {
    good_arg_num = true;
    size_t text = i;
    while (i < end && format[i] != '%') ++i;
    p.buf.append(format.substr(text, i - text));
    if (i >= end) break;
    ++i;
    p.f = Flags{};
    Flags& f = p.f;
    bool printed = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f.sharp = true;
      } else if (c == '0') {
        f.zero = !f.minus;
      } else if (c == '+') {
        f.plus = true;
      } else if (c == '-') {
        f.minus = true;
        f.zero = false;
      } else if (c == ' ') {
        f.space = true;
      } else {
        // A lower-case verb right after the flags takes the next argument.
        if (c >= 'a' && c <= 'z' && arg_num < a.size()) {
          if (c == 'v' || c == 'w') VerbV(f);
          p.PrintArg(a[arg_num++], static_cast<char32_t>(c));
          ++i;
          printed = true;
        }
        break;
      }
    }
    if (printed) continue;

    bool after_index = arg_index(i);
    if (i < end && format[i] == '*') {
      ++i;
      std::optional<int64_t> wid = int_arg();
      f.wid_present = wid.has_value();
      if (!f.wid_present) p.buf += "%!(BADWIDTH)";
      // A negative width pads on the right.
      if (wid && *wid < 0) {
        wid = -*wid;
        f.minus = true;
        f.zero = false;
      }
      f.wid = static_cast<size_t>(wid.value_or(0));
      after_index = false;
    } else {
      Num n = ParseNum(format, i, end);
      f.wid = n.num;
      f.wid_present = n.isnum;
      i = n.next;
      if (after_index && f.wid_present) good_arg_num = false;  // "%[3]2d"
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num = false;  // "%[3].2d"
      after_index = arg_index(i);
      if (i < end && format[i] == '*') {
        ++i;
        // A negative precision is none.
        std::optional<int64_t> prec = int_arg();
        f.prec_present = prec && *prec >= 0;
        f.prec = f.prec_present ? static_cast<size_t>(*prec) : 0;
        if (!f.prec_present) p.buf += "%!(BADPREC)";
        after_index = false;
      } else {
        Num n = ParseNum(format, i, end);
        f.prec = n.num;
        f.prec_present = true;
        i = n.next;
      }
    }
    if (!after_index) after_index = arg_index(i);
    if (i >= end) {
      p.buf += "%!(NOVERB)";
      break;
    }
    auto [r, size] = DecodeRune(format, i);
    char32_t verb = r < 0 ? 0xFFFD : static_cast<char32_t>(r);
    i += static_cast<size_t>(size);
    if (verb == '%') {
      p.buf += '%';
    } else if (!good_arg_num || arg_num >= a.size()) {
      p.buf += "%!";
      AppendRune(p.buf, verb);
      p.buf += good_arg_num ? "(MISSING)" : "(BADINDEX)";
    } else {
      if (verb == 'v' || verb == 'w') VerbV(f);
      p.PrintArg(a[arg_num++], verb);
    }
  }
  // Arguments taken out of order may be left unused without complaint.
  if (!reordered && arg_num < a.size()) {
    p.f = Flags{};
    p.buf += "%!(EXTRA ";
    for (size_t k = arg_num; k < a.size(); ++k) {
      if (k > arg_num) p.buf += ", ";
      if (a[k].k == VK::kInvalid || a[k].k == VK::kNil) {
        p.buf += "<nil>";
      } else {
        p.buf += a[k].TypeName();
        p.buf += '=';
        p.PrintArg(a[k], 'v');
      }
    }
    p.buf += ')';
  }
  return std::move(p.buf);
}

std::string SprintArgs(const std::vector<Val>& args, bool ln) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_string = args[i].k == VK::kString;
    if (i > 0 && (ln || (!is_string && args[i - 1].k != VK::kString))) out += ' ';
    out += Sprint(args[i]);
  }
  if (ln) out += '\n';
  return out;
}

std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JSEscape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    unsigned char c = ch;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '<': out += "\\u003C"; break;
      case '>': out += "\\u003E"; break;
      case '&': out += "\\u0026"; break;
      case '=': out += "\\u003D"; break;
      default:
        if (c < ' ') {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string EvalArgs(const std::vector<Val>& args) {
  if (args.size() == 1 && args[0].k == VK::kString) return std::string(args[0].Str());
  // A missing value or nil is printed as the text "<no value>".
  std::vector<Val> printable = args;
  for (Val& v : printable) {
    const VK k = Unwrap(v).k;
    if (k == VK::kInvalid || k == VK::kNil) v = MakeString("<no value>");
  }
  return SprintArgs(printable, false);
}

Result<std::string> Base64Decode(std::string_view in) {
  auto r = cv::Base64Decode(in);
  if (!r) return Fail(fmt::format("base64 decode failed: {}", r.error().message()));
  return r;
}

}  // namespace cv::kubectl::gotemplate
