#pragma once
// Bytes as hex text and back, for tests of wire encodings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"

namespace cv::proto::testing {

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

// The bytes of hex text with blanks between the bytes ("0a 00").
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

}  // namespace cv::proto::testing
