/*
 * Converts durations between signed nanoseconds and text such as "1m30s". String fills a buffer
 * from its end towards its start, with FmtFrac and FmtInt each returning the new start. Parse adds
 * up number and unit pairs in 128-bit arithmetic and checks the magnitude against 2^63 before
 * narrowing it.
 */
#include "platform/meta/duration.h"

#include <fmt/format.h>

namespace cv::meta {
namespace {

// Writes the fraction of v/10^prec into the tail of buf (trailing zeros and
// a zero fraction left out); returns the new start and v/10^prec.
size_t FmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come out lowest first, and print turns on at the first nonzero one. With 1500000000 and
  // prec 9, eight zeros are skipped, then "5" and "." are written and v is left at 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t FmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::string Duration::String() const {
  char buf[40];
  size_t w = sizeof buf;
  uint64_t u = static_cast<uint64_t>(ns_);
  bool neg = ns_ < 0;
  // Negating the unsigned value gives 2^63 for the lowest int64, whose magnitude does not fit the
  // signed type.
  if (neg) u = -u;
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < 1000ULL) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000ULL) {
      prec = 3;
      // The two UTF-8 bytes of the micro sign go in last byte first, as the buffer fills
      // backwards.
      buf[--w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = FmtFrac(buf, w, u, prec);
    w = FmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FmtFrac(buf, w, u, 9);
    // FmtFrac has reduced u to whole seconds. For 90s this writes 30, then u becomes 1 and gives
    // "1m"; hours are not split into days.
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

Result<Duration> Duration::Parse(std::string_view s) {
  const std::string orig(s);
  auto invalid = [&]() { return Fail(fmt::format("time: invalid duration \"{}\"", orig)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  // The limit is 2^63 rather than 2^63-1, so that the lowest int64 can be read; the positive case
  // is narrowed at the end.
  constexpr unsigned __int128 kMax = static_cast<unsigned __int128>(1) << 63;
  unsigned __int128 total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    unsigned __int128 v = 0;
    size_t i = 0;
    bool pre = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
      if (v > kMax) return invalid();
      ++i;
      pre = true;
    }
    unsigned __int128 f = 0;
    unsigned __int128 scale = 1;
    bool post = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Digits after the nineteenth are consumed but ignored, which bounds f and scale.
        if (scale < static_cast<unsigned __int128>(1000000000000000000ULL) * 10) {
          f = f * 10 + static_cast<unsigned>(s[i] - '0');
          scale *= 10;
        }
        ++i;
        post = true;
      }
    }
    if (!pre && !post) return invalid();
    size_t u = i;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    std::string_view unit = s.substr(i, u - i);
    uint64_t mult;
    if (unit == "ns") mult = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") mult = 1000;
    else if (unit == "ms") mult = 1000000;
    else if (unit == "s") mult = 1000000000ULL;
    else if (unit == "m") mult = 60ULL * 1000000000ULL;
    else if (unit == "h") mult = 3600ULL * 1000000000ULL;
    else if (unit.empty()) return Fail(fmt::format("time: missing unit in duration \"{}\"", orig));
    else return Fail(fmt::format("time: unknown unit \"{}\" in duration \"{}\"", unit, orig));
    // v is at most 2^63 here, so even the hour multiplier cannot overflow 128 bits.
    v *= mult;
    if (v > kMax) return invalid();
    if (f > 0) {
      // The cast drops what is below a nanosecond. For "1.5h", f is 5 and scale 10, adding
      // 1800000000000 to the 3600000000000 already in v.
      v += static_cast<unsigned __int128>(static_cast<long double>(f) *
                                          (static_cast<long double>(mult) / static_cast<long double>(scale)));
      if (v > kMax) return invalid();
    }
    total += v;
    if (total > kMax) return invalid();
    s.remove_prefix(u);
  }
  if (!neg && total > kMax - 1) return invalid();
  int64_t ns = neg ? static_cast<int64_t>(-static_cast<__int128>(total)) : static_cast<int64_t>(total);
  return Duration(ns);
}

}  // namespace cv::meta
