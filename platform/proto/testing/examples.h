#pragma once
// Tests only: worked encodings of messages (bytes or sizes of given records)
// and hex helpers, shared by the codec tests of the served versions and the
// fuzz seed writer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/meta/types.h"
#include "platform/proto/message.h"

namespace cv::proto::testing {

struct WireExample {
  std::string name;
  const MessageInfo* info = nullptr;
  std::shared_ptr<const void> message;
  std::string hex;           // the whole encoding, when given
  int64_t expect_size = -1;  // the size, when given without the bytes
  std::string hex_prefix;    // the encoding's first and last bytes, for long ones
  std::string hex_suffix;

  int64_t size() const { return static_cast<int64_t>(info->size(message.get())); }
  Result<std::vector<uint8_t>> marshal() const {
    std::vector<uint8_t> out(info->size(message.get()));
    Writer w(out.data(), out.data() + out.size());
    if (!info->encode(message.get(), w)) return std::unexpected(w.error());
    return out;
  }
};

template <class Form, class T>
WireExample Make(std::string name, void (*set)(T&)) {
  auto m = std::make_shared<T>();
  set(*m);
  WireExample e;
  e.info = &Ops<T, Form>::Info();
  e.name = std::string(e.info->name) + ": " + name;
  e.message = std::move(m);
  return e;
}

// An example given as its bytes ("0a 00 12 00"; "ff*9" repeats a byte).
template <class Form, class T>
WireExample Bytes(std::string name, void (*set)(T&), std::string hex) {
  WireExample e = Make<Form, T>(std::move(name), set);
  e.hex = std::move(hex);
  return e;
}

// An example given as its size.
template <class Form, class T>
WireExample Sized(std::string name, void (*set)(T&), int64_t size) {
  WireExample e = Make<Form, T>(std::move(name), set);
  e.expect_size = size;
  return e;
}

// Lowercase hex with single blanks; "xx*n" stands for n copies of byte xx.
inline std::string NormalHex(std::string_view in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    while (i < in.size() && in[i] == ' ') ++i;
    if (i >= in.size()) break;
    size_t j = i;
    while (j < in.size() && in[j] != ' ') ++j;
    std::string tok(in.substr(i, j - i));
    int reps = 1;
    if (size_t star = tok.find('*'); star != std::string::npos) {
      reps = std::stoi(tok.substr(star + 1));
      tok = tok.substr(0, star);
    }
    tok = AsciiLower(tok);
    for (int r = 0; r < reps; ++r) {
      if (!out.empty()) out += ' ';
      out += tok;
    }
    i = j;
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The bytes of "0a 00 12 00" (blanks anywhere).
inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// `hex` n times, each followed by a blank.
inline std::string Repeat(std::string_view hex, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(hex).append(" ");
  return out;
}

// An object metadata record whose encoding takes exactly `size` bytes (16 or
// more): the empty record takes 16, the name fills the rest.
inline cv::meta::ObjectMeta MetaOfSize(size_t size) {
  cv::meta::ObjectMeta m;
  size_t name = size - 16;
  if (name > 127) --name;  // its length prefix takes a second byte
  m.Name.assign(name, 'n');
  return m;
}

}  // namespace cv::proto::testing
