/*
 * Converts between bytes and base64 text by packing three bytes, or four 6-bit digits, into one
 * 24-bit number. The encoding picks the alphabet and whether '=' fills the last group. Decoding
 * stops at the first bad input and reports an offset instead of partial output.
 */
#include "platform/base/base64.h"

#include <fmt/format.h>

#include <cstdint>

namespace cv {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for '=' and line breaks too; the decoder sorts those out afterwards.
int Value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

Error Corrupt(size_t at) { return Error(fmt::format("illegal base64 data at input byte {}", at)); }

bool LineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::string Base64Encode(std::string_view bytes, Base64Encoding enc) {
  const char* a = enc.url ? kURL : kStd;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Goes through unsigned char because a negative char would sign-extend and spoil the higher bits
  // of the group.
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One leftover byte makes two digits, two make three, with zero bits filling the last: 0xfe
  // becomes "/g", then "==" if padded.
  uint32_t v = b(i) << 16;
  if (rest == 2) v |= b(i + 1) << 8;
  out += a[v >> 18];
  out += a[(v >> 12) & 63];
  if (rest == 2) out += a[(v >> 6) & 63];
  if (enc.padded) out.append(rest == 1 ? "==" : "=");
  return out;
}

// Quantum by quantum, as Go's decoder reads: a quantum cut short by the end
// is an error where the encoding pads; after padding only line breaks may follow.
Result<std::string> Base64Decode(std::string_view src, Base64Encoding enc) {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  size_t si = 0;
  while (true) {
    uint32_t q[4] = {0, 0, 0, 0};
    size_t j = 0;
    bool done = false;
    for (; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        // A single digit carries 6 bits, less than a byte, so it fails even without padding.
        // Counting back j gives the offset: "aGVsbG8" ends at 7 with j = 3 and reports 4.
        if (j == 1 || enc.padded) return std::unexpected(Corrupt(si - j));
        done = true;
        break;
      }
      const char c = src[si++];
      if (int v = Value(c, enc.url); v >= 0) {
        q[j] = static_cast<uint32_t>(v);
        continue;
      }
      if (LineBreak(c)) {
        // Cancels the loop's ++j so a line break fills no slot; at j = 0 the unsigned value wraps
        // and comes back to 0.
        --j;
        continue;
      }
      if (c != '=' || !enc.padded) return std::unexpected(Corrupt(si - 1));
      // Padding needs two digits before it, the fewest that hold a whole byte.
      if (j < 2) return std::unexpected(Corrupt(si - 1));
      if (j == 2) {
        // "==" expected; the first is read.
        while (si < src.size() && LineBreak(src[si])) ++si;
        if (si == src.size()) return std::unexpected(Corrupt(src.size()));
        if (src[si] != '=') return std::unexpected(Corrupt(si - 1));
        ++si;
      }
      while (si < src.size() && LineBreak(src[si])) ++si;
      if (si < src.size()) return std::unexpected(Corrupt(si));
      done = true;
      break;
    }
    const uint32_t v = (q[0] << 18) | (q[1] << 12) | (q[2] << 6) | q[3];
    // Here j counts the digits read: 2, 3 or 4 give 1, 2 or 3 bytes. Spare low bits are dropped
    // unchecked, so "bA==" and "bB==" both decode to "l".
    out += static_cast<char>(v >> 16);
    if (j >= 3) out += static_cast<char>((v >> 8) & 0xff);
    if (j >= 4) out += static_cast<char>(v & 0xff);
    if (done) return out;
  }
}

}  // namespace cv
