/*
 * Holds the JSON code that needs no template: scalar readers and writers, the conversions between
 * text and DOM, the indenter, and the JSON forms of RawJson and Bytes. WriteValue and ReadValue in
 * json.h call in here once they have settled on a member's type. The scalar readers peek at the
 * kind, take null without touching their target, and leave failures in the decoder, from which
 * DecodeError builds the caller's Error.
 */
#include "platform/record/json.h"

#include <nlohmann/json.hpp>

#include "platform/base/base64.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace cv::record {
namespace json_detail {

void AppendString(std::string& out, std::string_view s) { cv::json::AppendQuoted(out, s); }
void AppendDouble(std::string& out, double v) { cv::json::AppendDouble(out, v); }

bool ReadDouble(JsonDecoder& d, double& v) {
  using K = JsonDecoder::Kind;
  K k = d.Peek();
  if (k == K::kNull) return d.ReadNull();
  if (k != K::kNumber) {
    d.TypeError(k, "float64");
    return false;
  }
  std::string_view lit;
  if (!d.ReadNumber(lit)) return false;
  double out = 0;
  // The literal must be used up to its last character and fit a double: 1e999 is out of range, so
  // it becomes a type error quoting the literal, and v keeps its old value.
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), out);
  if (r.ec != std::errc() || r.ptr != lit.data() + lit.size()) {
    d.TypeError(K::kNumber, "float64", lit);
    return false;
  }
  v = out;
  return true;
}

bool ReadStringValue(JsonDecoder& d, std::string& v) {
  using K = JsonDecoder::Kind;
  K k = d.Peek();
  if (k == K::kString) return d.ReadString(v);
  if (k == K::kNull) return d.ReadNull();
  d.TypeError(k, "string");
  return false;
}

bool ReadBoolValue(JsonDecoder& d, bool& v) {
  using K = JsonDecoder::Kind;
  K k = d.Peek();
  if (k == K::kTrue || k == K::kFalse) return d.ReadBool(v);
  if (k == K::kNull) return d.ReadNull();
  d.TypeError(k, "bool");
  return false;
}

Error DecodeError(const JsonDecoder& d) {
  // The fallback covers a reader that returns false without recording an error.
  return Error(d.error().empty() ? std::string("json: invalid input") : d.error());
}

Result<void> TextToDom(std::string_view text, nlohmann::json& out) {
  CV_ASSIGN_OR_RETURN(out, cv::json::Parse(text));
  return {};
}

std::string DomToText(const nlohmann::json& dom) { return cv::json::Marshal(dom); }

}  // namespace json_detail

// Depth grows when a container's first element arrives, not at its opening bracket. With a
// two-space indent and no prefix, {"a":[]} becomes three lines: the brace, "a": [] two spaces in,
// and the closing brace.
std::string IndentJson(std::string_view src, std::string_view prefix, std::string_view indent) {
  std::string out;
  out.reserve(src.size() * 2);
  size_t depth = 0;
  bool need_indent = false;  // a container was opened and its first element is pending
  auto newline = [&](size_t d) {
    out += '\n';
    out.append(prefix);
    for (size_t i = 0; i < d; ++i) out.append(indent);
  };
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (need_indent && c != ']' && c != '}') {
      need_indent = false;
      ++depth;
      newline(depth);
    }
    if (c == '"') {
      // A backslash takes the next byte with it, so an escaped quote does not end the string.
      size_t j = i + 1;
      while (j < src.size() && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      out.append(src.substr(i, j + 1 - i));
      i = j;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        out += c;
        need_indent = true;
        break;
      case ',':
        out += c;
        newline(depth);
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        // Still pending means nothing came since the opening bracket: depth was not raised for it
        // and must not be lowered.
        if (need_indent) {
          need_indent = false;  // empty container
        } else {
          --depth;
          newline(depth);
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Values.

void CvJsonWrite(std::string& out, const RawJson& v) {
  // A key must be followed by some value, so empty raw text is written as null.
  if (v.raw.empty()) {
    out.append("null");
  } else {
    out.append(v.raw);
  }
}

bool CvJsonRead(JsonDecoder& d, RawJson& v) {
  std::string_view raw;
  if (!d.ReadRaw(raw)) return false;
  v.raw.assign(raw);
  return true;
}

void CvJsonWrite(std::string& out, const Bytes& v) {
  out += '"';
  out += cv::Base64Encode(v.data);
  out += '"';
}

bool CvJsonRead(JsonDecoder& d, Bytes& v) {
  using K = JsonDecoder::Kind;
  K k = d.Peek();
  if (k == K::kNull) {
    // Null empties the bytes, while ReadStringValue leaves its target alone.
    v.data.clear();
    return d.ReadNull();
  }
  if (k != K::kString) {
    d.TypeError(k, "[]uint8");
    return false;
  }
  std::string text;
  if (!d.ReadString(text)) return false;
  auto bytes = cv::Base64Decode(text);
  if (!bytes) {
    d.Fail("illegal base64 data");
    return false;
  }
  v.data = std::move(*bytes);
  return true;
}

}  // namespace cv::record
