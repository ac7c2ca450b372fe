// Go's fmt forms of DOM values.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/printers/template_internal.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"

namespace cv::kubectl {

using nlohmann::json;

// Renders DOM values as Go's fmt package prints them, and decodes escaped characters of Go
// literals. GoSprint and GoSprintSharp each hand an empty string to Sprint, which appends to it;
// arrays recurse directly and objects go through SprintMap, with the sharp flag keeping one form,
// plain or Go-syntax, at every depth. GoFormatFloat spells NaN and the infinities itself and
// leaves finite numbers to FormatFloatG. UnquoteChar stands apart from these and walks its input
// through an index the caller owns.
std::string GoFormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return cv::json::FormatFloatG(v);
}

namespace {

void Sprint(std::string& out, const json& v, bool sharp, bool top);

// nlohmann::json iterates objects in key order, which matches Go's sorted map printing.
// {"a":1,"b":"x"} gives map[a:1 b:x] plain and map[string]interface {}{"a":1, "b":"x"} sharp.
void SprintMap(std::string& out, const json& v, bool sharp) {
  if (sharp) {
    out += "map[string]interface {}{";
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      out += GoQuote(it.key());
      out += ':';
      Sprint(out, it.value(), true, false);
    }
    out += '}';
    return;
  }
  out += "map[";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ' ';
    first = false;
    out += it.key();
    out += ':';
    Sprint(out, it.value(), false, false);
  }
  out += ']';
}

void Sprint(std::string& out, const json& v, bool sharp, bool top) {
  switch (v.type()) {
    case json::value_t::null:
      out += sharp ? "interface {}(nil)" : "<nil>";
      return;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    // Kept apart from the signed case so that values above the int64_t maximum do not print as
    // negative.
    case json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case json::value_t::number_float:
      out += GoFormatFloat(v.get<double>());
      return;
    case json::value_t::string:
      if (sharp) {
        out += GoQuote(v.get_ref<const std::string&>());
      } else {
        out += v.get_ref<const std::string&>();
      }
      return;
    case json::value_t::array:
      // Nesting depth comes from the data, so each container level recurses inside EnsureStack.
      // [1,"a",null] gives [1 a <nil>] in the plain form.
      EnsureStack([&] {
        out += sharp ? "[]interface {}{" : "[";
        bool first = true;
        for (const json& e : v) {
          if (!first) out += sharp ? ", " : " ";
          first = false;
          Sprint(out, e, sharp, false);
        }
        out += sharp ? '}' : ']';
      });
      return;
    case json::value_t::object:
      EnsureStack([&] { SprintMap(out, v, sharp); });
      return;
    default:
      (void)top;
      out += sharp ? "interface {}(nil)" : "<nil>";
      return;
  }
}

}  // namespace

// Go's strconv.UnquoteChar over `s` from `i`, for quote character `q`.
bool UnquoteChar(std::string_view s, size_t& i, char q, std::string& out) {
  // The caller must pass i below s.size().
  unsigned char c = s[i];
  // An unescaped closing quote returns false with i still on it and nothing appended.
  if (c == static_cast<unsigned char>(q)) return false;
  if (c != '\\') {
    out += static_cast<char>(c);
    ++i;
    return true;
  }
  if (i + 1 >= s.size()) return false;
  char e = s[i + 1];
  // The backslash and escape letter are consumed here, so a failure after this point leaves i
  // advanced.
  i += 2;
  auto append_rune = [&](uint32_t r) {
    if (!ValidRune(r)) return false;
    AppendRune(out, r);
    return true;
  };
  // Reads exactly n digits and moves i only once all are valid. For \x41, v goes 4, then 4 * 16 +
  // 1 = 65; eight digits just fill the uint32_t.
  auto hex = [&](int n, uint32_t& v) {
    if (i + n > s.size()) return false;
    v = 0;
    for (int k = 0; k < n; ++k) {
      char h = s[i + k];
      int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
              : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    i += n;
    return true;
  };
  switch (e) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case '\\': out += '\\'; return true;
    case '\'': case '"':
      // Only the active quote may be escaped: \' inside double quotes is a syntax error.
      if (e != q) return false;
      out += e;
      return true;
    case 'x': {
      uint32_t v;
      if (!hex(2, v)) return false;
      out += static_cast<char>(v);
      return true;
    }
    case 'u': {
      uint32_t v;
      return hex(4, v) && append_rune(v);
    }
    case 'U': {
      uint32_t v;
      return hex(8, v) && append_rune(v);
    }
    default:
      if (e >= '0' && e <= '7') {
        if (i + 2 > s.size()) return false;
        // The first octal digit is already in e and exactly two more must follow: \101 goes 1, 8,
        // 65. \400 reaches 256, which does not fit a byte and is refused.
        uint32_t v = e - '0';
        for (int k = 0; k < 2; ++k) {
          char o = s[i + k];
          if (o < '0' || o > '7') return false;
          v = v * 8 + (o - '0');
        }
        if (v > 255) return false;
        i += 2;
        out += static_cast<char>(v);
        return true;
      }
      return false;
  }
}


std::string GoSprint(const json& v) {
  std::string out;
  Sprint(out, v, false, true);
  return out;
}

std::string GoSprintSharp(const json& v) {
  std::string out;
  Sprint(out, v, true, true);
  return out;
}

}  // namespace cv::kubectl
