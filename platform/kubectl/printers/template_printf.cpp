// Go's fmt over go-template values.
#include "platform/kubectl/printers/template_value.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/base/base64.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"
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

struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1, prec = -1;
};

std::string Pad(std::string s, const Spec& sp, bool number) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  if (sp.width < 0 || n >= sp.width) return s;
  size_t fill = sp.width - n;
  if (sp.minus) return s + std::string(fill, ' ');
  if (sp.zero && number) {
    size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return s.substr(0, sign) + std::string(fill, '0') + s.substr(sign);
  }
  if (sp.zero) return std::string(fill, '0') + s;
  return std::string(fill, ' ') + s;
}

std::string FormatInt(int64_t v, char verb, const Spec& sp) {
  bool neg = v < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits;
  int base = verb == 'x' || verb == 'X' ? 16 : verb == 'o' || verb == 'O' ? 8 : verb == 'b' ? 2 : 10;
  const char* set = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (u == 0) digits = "0";
  while (u > 0) {
    digits.insert(digits.begin(), set[u % base]);
    u /= base;
  }
  if (sp.prec >= 0 && static_cast<int>(digits.size()) < sp.prec) digits.insert(0, sp.prec - digits.size(), '0');
  if (sp.sharp) {
    if (base == 16) digits.insert(0, verb == 'X' ? "0X" : "0x");
    if (base == 8 && digits[0] != '0') digits.insert(0, "0");
    if (base == 2) digits.insert(0, "0b");
  }
  if (verb == 'O') digits.insert(0, "0o");
  std::string sign = neg ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  Spec s2 = sp;
  if (sp.prec >= 0) s2.zero = false;
  return Pad(sign + digits, s2, true);
}

std::string FormatFloat(double v, char verb, const Spec& sp) {
  std::string out;
  if ((verb == 'v' || verb == 'g' || verb == 'G') && sp.prec < 0) {
    out = GoFormatFloat(v);
    if (verb == 'G') {
      out = AsciiUpper(out);
    }
    if (sp.plus && v >= 0) out = "+" + out;
  } else {
    char f = verb == 'v' ? 'g' : verb == 'F' ? 'f' : verb;
    std::string fmtspec = "%";
    if (sp.plus) fmtspec += '+';
    if (sp.sharp) fmtspec += '#';
    fmtspec += '.';
    fmtspec += std::to_string(sp.prec < 0 ? 6 : sp.prec);
    fmtspec += f;
    char buf[512];
    std::snprintf(buf, sizeof buf, fmtspec.c_str(), v);
    out = buf;
    if (std::isinf(v)) out = v > 0 ? (sp.plus ? "+Inf" : "+Inf") : "-Inf";
    if (std::isnan(v)) out = "NaN";
  }
  return Pad(out, sp, true);
}

std::string Hex(std::string_view s, bool upper, bool space) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (space && i > 0) out += ' ';
    unsigned char c = s[i];
    out += set[c >> 4];
    out += set[c & 15];
  }
  return out;
}

std::string EncodeRune(int64_t r) {
  std::string out;
  AppendRune(out, r);
  return out;
}

std::string QuoteRune(int64_t r) {
  std::string q = GoQuote(EncodeRune(r));
  std::string inner = q.substr(1, q.size() - 2);
  if (inner == "\\\"") inner = "\"";
  if (inner == "'") inner = "\\'";
  return "'" + inner + "'";
}

std::string FormatOne(const Val& v, char verb, const Spec& sp);

std::string BadVerb(const Val& v, char verb, const Spec& sp) {
  if (v.k == VK::kInvalid || v.k == VK::kNil) return std::string("%!") + verb + "(<nil>)";
  return std::string("%!") + verb + "(" + v.TypeName() + "=" + FormatOne(v, 'v', sp) + ")";
}

// Elements of containers format with the same verb.
std::string FormatJSON(const json& j, char verb, const Spec& sp, bool top) {
  Val v = FromData(j, false);
  if (v.k == VK::kMap) {
    std::string out = "map[";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!first) out += ' ';
      first = false;
      out += FormatOne(MakeString(it.key()), verb, Spec{});
      out += ':';
      out += FormatJSON(it.value(), verb, Spec{}, false);
    }
    out += ']';
    return top ? Pad(out, sp, false) : out;
  }
  if (v.k == VK::kSlice) {
    std::string out = "[";
    bool first = true;
    for (const json& e : j) {
      if (!first) out += ' ';
      first = false;
      out += FormatJSON(e, verb, Spec{}, false);
    }
    out += ']';
    return top ? Pad(out, sp, false) : out;
  }
  return FormatOne(v, verb, top ? sp : Spec{});
}

std::string FormatOne(const Val& v, char verb, const Spec& sp) {
  if (verb == 'T') return Pad(v.TypeName(), sp, false);
  if (verb == 'v' && sp.sharp) {
    if (v.k == VK::kString) return Pad(GoQuote(v.Str()), sp, false);
    if (v.k == VK::kMap || v.k == VK::kSlice) return Pad(GoSprintSharp(*v.ref), sp, false);
    if (v.k == VK::kInvalid || v.k == VK::kNil) return Pad("<nil>", sp, false);
  }
  switch (v.k) {
    case VK::kInvalid: case VK::kNil:
      if (verb == 'v') return Pad("<nil>", sp, false);
      return BadVerb(v, verb, sp);
    case VK::kBool:
      if (verb == 'v' || verb == 't') return Pad(v.b ? "true" : "false", sp, false);
      return BadVerb(v, verb, sp);
    case VK::kInt:
      switch (verb) {
        case 'v': case 'd': return FormatInt(v.i, 'd', sp);
        case 'x': case 'X': case 'o': case 'O': case 'b': return FormatInt(v.i, verb, sp);
        case 'c': return Pad(EncodeRune(v.i), sp, false);
        case 'q': return Pad(QuoteRune(v.i), sp, false);
        case 'U': {
          std::string out = fmt::format("U+{:04X}", static_cast<uint64_t>(v.i));
          if (sp.sharp) out += " '" + EncodeRune(v.i) + "'";
          return Pad(out, sp, false);
        }
        default: return BadVerb(v, verb, sp);
      }
    case VK::kFloat:
      switch (verb) {
        case 'v': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': return FormatFloat(v.f, verb, sp);
        default: return BadVerb(v, verb, sp);
      }
    case VK::kString: {
      std::string_view s = v.Str();
      switch (verb) {
        case 'v': case 's': {
          std::string t(s);
          if (sp.prec >= 0) {
            size_t n = 0, i = 0;
            while (i < t.size() && n < static_cast<size_t>(sp.prec)) {
              ++i;
              while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
              ++n;
            }
            t.resize(i);
          }
          return Pad(t, sp, false);
        }
        case 'q': return Pad(GoQuote(s), sp, false);
        case 'x': case 'X': return Pad((sp.sharp ? std::string(verb == 'X' ? "0X" : "0x") : "") + Hex(s, verb == 'X', sp.space), sp, false);
        default: return BadVerb(v, verb, sp);
      }
    }
    case VK::kMap: case VK::kSlice:
      return FormatJSON(*v.ref, verb, sp, true);
  }
  return "";
}

}  // namespace

std::string Sprintf(std::string_view format, const std::vector<Val>& args) {
  std::string out;
  size_t argi = 0;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    Spec sp;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') sp.minus = true, sp.zero = false;
      else if (f == '+') sp.plus = true;
      else if (f == '#') sp.sharp = true;
      else if (f == ' ') sp.space = true;
      else if (f == '0') sp.zero = !sp.minus;
      else break;
    }
    auto read_num = [&](int& out_n) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (argi < args.size() && args[argi].k == VK::kInt) {
          out_n = static_cast<int>(args[argi].i);
          ++argi;
        } else {
          out += "%!(BADWIDTH)";
          ++argi;
        }
        return;
      }
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        out_n = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') out_n = out_n * 10 + (format[i++] - '0');
      }
    };
    read_num(sp.width);
    if (sp.width < -1) {
      sp.minus = true;
      sp.width = -sp.width;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      sp.prec = 0;
      read_num(sp.prec);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // the verb (one UTF-8 sequence)
    size_t vb = i++;
    while (i < format.size() && (static_cast<unsigned char>(format[i]) & 0xC0) == 0x80) ++i;
    std::string verb(format.substr(vb, i - vb));
    if (verb == "%") {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!" + verb + "(MISSING)";
      continue;
    }
    const Val& a = args[argi++];
    if (verb.size() != 1) {
      out += "%!" + verb + "(" + a.TypeName() + "=" + FormatOne(a, 'v', Spec{}) + ")";
      continue;
    }
    if (verb[0] == 'w') {
      out += BadVerb(a, 'w', sp);
      continue;
    }
    out += FormatOne(a, verb[0], sp);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      const Val& a = args[k];
      if (a.k == VK::kInvalid || a.k == VK::kNil) {
        out += "<nil>";
      } else {
        out += a.TypeName() + "=" + Sprint(a);
      }
    }
    out += ")";
  }
  return out;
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
  return SprintArgs(args, false);
}

Result<std::string> Base64Decode(std::string_view in) {
  auto r = cv::Base64Decode(in);
  if (!r) return Fail(fmt::format("base64 decode failed: {}", r.error().message()));
  return r;
}

}  // namespace cv::kubectl::gotemplate
