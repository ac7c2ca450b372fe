/*
 * Turns nlohmann::json trees, or values handed over one by one, into JSON text, compact or
 * indented. Writer appends to one string, its own or the caller's; the stack of open containers
 * and after_key_ decide where commas and line breaks go, so the value methods call BeforeValue
 * before writing. Value drives those methods over a whole tree. With a sink set, Flush moves the
 * gathered text to the stream and has to be called at the end for the remainder.
 */
#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <vector>
#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/text.h"

namespace cv::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";


void AppendU(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

// Whether a byte is escaped, or starts a sequence to check: below 0x20,
// from 0x80 up, or one of " \ < > &.
bool Special(unsigned char c) {
  return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

// The place of the first special byte of `s` from `i` on, or its size.
size_t PlainEnd(std::string_view s, size_t i) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, those from 0x80 up are below
  // 0x20 too.
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
  for (; i + 16 <= s.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                             _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, lt)),
                                          _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, amp))));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first special byte.
    // Special handles the tail and must name the same bytes as this test.
    if (int mask = _mm_movemask_epi8(m); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < s.size() && !Special(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

// `start` marks the first byte not yet copied; plain runs and valid multi-byte characters stay
// pending until flush copies them together. A branch that writes an escape must flush first and
// then move `start` past the bytes replaced, or text would be doubled or lost.
void AppendQuoted(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0;
  size_t start = 0;
  auto flush = [&](size_t upto) { out.append(s.data() + start, upto - start); };
  while (i < s.size()) {
    i = PlainEnd(s, i);
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: AppendU(out, c); break;
      }
      start = ++i;
      continue;
    }
    size_t n = Utf8Len(s, i);
    if (n == 0) {
      flush(i);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9: the mask ignores the last bit to match both,
    // and that bit then picks the escape.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      flush(i);
      AppendU(out, 0x2028 | (static_cast<unsigned char>(s[i + 2]) & 1));
      start = i += 3;
      continue;
    }
    i += n;
  }
  flush(i);
  out += '"';
}

// `v` must be finite, which Writer::Double checks first. Zero and magnitudes from 1e-6 up to 1e16
// are printed fixed, those from there up to 1e21 as padded digits, and the rest with an exponent.
void AppendDouble(std::string& out, double v) {
  char buf[64];
  double a = std::fabs(v);
  std::to_chars_result r;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // Go writes e-07 as e-7 (but keeps e+21).
    size_t n = static_cast<size_t>(r.ptr - buf);
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      --r.ptr;
    }
  } else if (a >= 1e16) {
    // Go pads the shortest digits with zeros; fixed to_chars would print the
    // exact binary value (123456789012345683968 for 1.2345678901234568e20).
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    size_t e = sci.find('e');
    int exp = 0;
    // from_chars accepts no leading '+', so it is stepped over.
    size_t exp_at = e + 1 + (sci[e + 1] == '+' ? 1 : 0);
    std::from_chars(sci.data() + exp_at, sci.data() + sci.size(), exp);
    std::string digits;
    for (char c : sci.substr(0, e)) {
      if (c != '.') digits += c;
    }
    size_t lead = digits[0] == '-' ? 1 : 0;
    out += digits;
    // 1.2345678901234568e20 has 17 digits and exp 20, so 21 - 17 = 4 zeros follow. The count
    // cannot go negative: shortest digits number at most 17 and exp is at least 16 here. `lead`
    // keeps a minus sign out of the count.
    out.append(static_cast<size_t>(exp + 1) - (digits.size() - lead), '0');
    return;
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  }
  out.append(buf, r.ptr);
}

// Takes the shortest digits that read back as `v` and places the point itself: plain form for
// exponents -4 to 5, otherwise an exponent of at least two digits, so 1234567 gives 1.234567e+06.
std::string FormatFloatG(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  // The sign is already written, so negative zero gives "-0".
  if (v == 0) {
    out += '0';
    return out;
  }
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  int dp = exp + 1;  // digits before the point
  if (dp <= 0) {
    out += "0.";
    // 0.00012 has digits "12" and exp -4, so dp is -3 and three zeros follow the point.
    out.append(static_cast<size_t>(-dp), '0');
    out += digits;
    return out;
  }
  size_t udp = static_cast<size_t>(dp);
  // 120000 has digits "12" and dp 6, so four zeros are added; 12.5 has "125" and dp 2 and is split
  // below.
  if (digits.size() <= udp) {
    out += digits;
    out.append(udp - digits.size(), '0');
    return out;
  }
  out.append(digits, 0, udp);
  out += '.';
  out.append(digits, udp);
  return out;
}

Writer::Writer(std::string_view indent, std::string* out)
    : out_(out ? out : &own_), indent_(indent) {}

void Writer::Newline(size_t depth) {
  *out_ += '\n';
  for (size_t i = 0; i < depth; ++i) *out_ += indent_;
}

// A value after a key takes no comma or line break, because Key already called this for the pair.
void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (!f.empty) *out_ += ',';
  f.empty = false;
  if (!indent_.empty()) Newline(stack_.size());
}

void Writer::BeginObject() {
  // Has to precede the push, so that the comma and line break are the parent's.
  BeforeValue();
  *out_ += '{';
  stack_.push_back({false, true});
}

// Needs an open container. The depth is taken after the pop, so the brace lines up with the line
// that opened it; an empty object stays "{}".
void Writer::EndObject() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty && !indent_.empty()) Newline(stack_.size());
  *out_ += '}';
}

void Writer::BeginArray() {
  BeforeValue();
  *out_ += '[';
  stack_.push_back({true, true});
}

void Writer::EndArray() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty && !indent_.empty()) Newline(stack_.size());
  *out_ += ']';
}

void Writer::Key(std::string_view k) {
  BeforeValue();
  AppendQuoted(*out_, k);
  *out_ += ':';
  if (!indent_.empty()) *out_ += ' ';
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(*out_, s);
}

void Writer::Int(int64_t v) {
  BeforeValue();
  // The longest value, -9223372036854775808, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, r.ptr);
}

void Writer::Uint(uint64_t v) {
  BeforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, r.ptr);
}

void Writer::Double(double v) {
  BeforeValue();
  // JSON has no form for NaN or infinity; null keeps the text well formed and ok_ records the
  // loss.
  if (!std::isfinite(v)) {
    ok_ = false;
    *out_ += "null";
    return;
  }
  AppendDouble(*out_, v);
}

void Writer::Bool(bool b) {
  BeforeValue();
  *out_ += b ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  *out_ += "null";
}

void Writer::SpillTo(std::ostream* sink, size_t block) {
  sink_ = sink;
  block_ = block;
  // The extra quarter lets the text run somewhat past a block without reallocating.
  if (sink_ != nullptr) out_->reserve(block_ + block_ / 4);
}

void Writer::Flush() {
  if (sink_ == nullptr || out_->empty()) return;
  sink_->write(out_->data(), static_cast<std::streamsize>(out_->size()));
  // Keeps the next call from writing the same text again.
  out_->clear();
}

// Without recursion: the containers open around the value being written
// are kept with where each is at.
void Writer::Value(const nlohmann::json& root) {
  using T = nlohmann::json::value_t;
  // Points into the tree, which must not change while it is being written.
  struct Open {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  std::vector<Open> open;
  const nlohmann::json* v = &root;
  while (true) {
    bool opened = false;
    switch (v->type()) {
      case T::null:
      case T::discarded: Null(); break;
      case T::boolean: Bool(v->get<bool>()); break;
      case T::number_integer: Int(v->get<int64_t>()); break;
      case T::number_unsigned: Uint(v->get<uint64_t>()); break;
      case T::number_float: Double(v->get<double>()); break;
      case T::string: String(v->get_ref<const std::string&>()); break;
      case T::array:
        BeginArray();
        open.push_back({v, v->begin()});
        opened = true;
        break;
      case T::object:
        BeginObject();
        open.push_back({v, v->begin()});
        opened = true;
        break;
      case T::binary: Null(); break;
    }
    // The next value to write, closing the containers that end first.
    while (true) {
      // Reached at once for a scalar root, otherwise after the root container has closed.
      if (open.empty()) return;
      Open& o = open.back();
      // Skipped just after an opening bracket. The root's closing bracket returns before this
      // point, so the last text stays in the buffer.
      if (!opened) MaybeSpill();
      opened = false;
      if (o.next == o.container->end()) {
        if (o.container->is_array()) {
          EndArray();
        } else {
          EndObject();
        }
        open.pop_back();
        continue;
      }
      if (o.container->is_object()) Key(o.next.key());
      v = &*o.next;
      // Advanced before the value is written, so that when a nested container closes, its parent
      // already stands at the next entry.
      ++o.next;
      break;
    }
  }
}

std::string Marshal(const nlohmann::json& v) {
  Writer w;
  w.Value(v);
  return w.Take();
}

std::string MarshalIndent(const nlohmann::json& v, std::string_view indent) {
  Writer w(indent);
  w.Value(v);
  return w.Take();
}

void WriteIndent(std::ostream& out, const nlohmann::json& v, std::string_view indent) {
  Writer w(indent);
  w.SpillTo(&out);
  w.Value(v);
  // Writes what Value left in the buffer, at least the end of the document.
  w.Flush();
}

}  // namespace cv::json
