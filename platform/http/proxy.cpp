// The proxy rule of every transport: Go's http.ProxyFromEnvironment.

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/base/text.h"
#include "platform/http/http.h"

namespace cv::http {

namespace {

// The upper-case name wins when both are set. A variable set to the empty string counts as unset,
// so an empty HTTP_PROXY falls through to http_proxy.
std::string Env(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return v;
  }
  return "";
}

// An address in 16 bytes, IPv4 ones mapped (::ffff:a.b.c.d) and so marked.
struct IP {
  std::array<unsigned char, 16> b{};
  bool v4 = false;
};

bool IsV4Mapped(const std::array<unsigned char, 16>& b) {
  for (int i = 0; i < 10; ++i) {
    if (b[i] != 0) return false;
  }
  return b[10] == 0xff && b[11] == 0xff;
}

// As Go's net.ParseIP: dotted decimal without leading zeros, or IPv6
// without a zone.
std::optional<IP> ParseIP(std::string_view s) {
  std::string text(s);
  IP ip;
  in_addr a4{};
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
    ip.b[10] = ip.b[11] = 0xff;
    std::memcpy(&ip.b[12], &a4, 4);
    ip.v4 = true;
    return ip;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, text.c_str(), &a6) != 1) return std::nullopt;
  std::memcpy(ip.b.data(), &a6, 16);
  ip.v4 = IsV4Mapped(ip.b);
  return ip;
}

bool IsLoopback(const IP& ip) {
  if (ip.v4) return ip.b[12] == 127;
  static constexpr std::array<unsigned char, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip.b == kOne;
}

// A CIDR block, its prefix counted over the 16 bytes.
struct Block {
  IP base;
  int bits = 0;
  bool Contains(const IP& ip) const {
    // Without this test a zero-length prefix such as ::/0 would compare no bits and take in IPv4
    // addresses too.
    if (ip.v4 != base.v4) return false;
    for (int i = 0; i < bits; ++i) {
      // Bits run from the high end of each byte: i = 10 is byte 1, mask 0x20.
      unsigned char m = static_cast<unsigned char>(0x80 >> (i % 8));
      if ((ip.b[i / 8] & m) != (base.b[i / 8] & m)) return false;
    }
    return true;
  }
};

// As Go's net.ParseCIDR; the block's family is that of its masked base.
std::optional<Block> ParseBlock(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addr = s.substr(0, slash), mask = s.substr(slash + 1);
  auto ip = ParseIP(addr);
  int n = -1;
  auto [end, ec] = std::from_chars(mask.data(), mask.data() + mask.size(), n);
  // from_chars accepts a minus sign and stops at the first non-digit, so "-1" is caught by the
  // sign test and "24x" by the end test.
  if (!ip || mask.empty() || ec != std::errc() || end != mask.data() + mask.size() || n < 0) return std::nullopt;
  // Written as IPv4, the prefix counts the last four bytes.
  const bool dotted = addr.find(':') == std::string_view::npos;
  if (n > (dotted ? 32 : 128)) return std::nullopt;
  Block b;
  b.bits = dotted ? 96 + n : n;
  b.base.b = ip->b;
  for (int i = b.bits; i < 128; ++i) b.base.b[i / 8] &= static_cast<unsigned char>(~(0x80 >> (i % 8)));
  b.base.v4 = IsV4Mapped(b.base.b);
  return b;
}

// As Go's net.SplitHostPort; false, `host` and `port` untouched, where it
// fails.
bool SplitHostPort(std::string_view hp, std::string_view& host, std::string_view& port) {
  size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return false;
  size_t j = 0, k = 0;
  std::string_view h;
  if (hp[0] == '[') {
    size_t end = hp.find(']');
    // The closing bracket must sit right before the last colon, as in "[::1]:80", where end is 4
    // and i is 5.
    if (end == std::string_view::npos || end + 1 != i) return false;
    h = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    h = hp.substr(0, i);
    // A bare IPv6 address such as "::1" fails here, which lets NoProxyNames parse the entry whole.
    if (h.find(':') != std::string_view::npos) return false;
  }
  if (hp.substr(j).find('[') != std::string_view::npos || hp.substr(k).find(']') != std::string_view::npos) {
    return false;
  }
  host = h;
  port = hp.substr(i + 1);
  return true;
}

// Whether NO_PROXY names `host` (lower case, no brackets) at `port`.
bool NoProxyNames(std::string_view no_proxy, const std::string& host, std::string_view port) {
  const std::optional<IP> ip = ParseIP(host);
  // The last entry sets start to size + 1, which ends the loop. For "a,b" start goes 0, 2, 4.
  for (size_t start = 0; start <= no_proxy.size();) {
    size_t comma = std::min(no_proxy.find(',', start), no_proxy.size());
    const std::string entry = AsciiLower(TrimAsciiSpace(no_proxy.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (auto block = ParseBlock(entry)) {
      if (ip && block->Contains(*ip)) return true;
      // An entry that parses as a block is settled here and is not tried as a host name.
      continue;
    }
    // name starts as the whole entry and keeps that value when SplitHostPort fails; an empty
    // want_port then matches every port.
    std::string_view name = entry, want_port;
    if (SplitHostPort(entry, name, want_port) && name.empty()) continue;
    if (auto addr = ParseIP(name)) {
      if (ip && addr->b == ip->b && (want_port.empty() || want_port == port)) return true;
      continue;
    }
    // Past this point entries are domain names, which cannot match a host that is an IP address.
    if (ip || name.empty()) continue;
    // "d" names d and its subdomains; ".d" and "*.d" its subdomains.
    if (name.starts_with("*.")) name.remove_prefix(1);
    const bool itself = name[0] != '.';
    // The leading dot keeps "example.com" from matching "notexample.com".
    const std::string suffix = itself ? "." + std::string(name) : std::string(name);
    if ((host.ends_with(suffix) || (itself && host == name)) && (want_port.empty() || want_port == port)) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProxyEnvironment ProxyEnvironment::Read() {
  ProxyEnvironment env;
  env.http_proxy = Env("HTTP_PROXY", "http_proxy");
  env.https_proxy = Env("HTTPS_PROXY", "https_proxy");
  env.no_proxy = Env("NO_PROXY", "no_proxy");
  const char* cgi = std::getenv("REQUEST_METHOD");
  env.cgi = cgi != nullptr && *cgi != '\0';
  return env;
}

// An empty result means a direct connection, which is also what schemes other than http and https
// get.
Result<std::string> ProxyFor(const ProxyEnvironment& env, const URL& url) {
  std::string proxy;
  if (url.scheme == "https") {
    proxy = env.https_proxy;
  } else if (url.scheme == "http") {
    proxy = env.http_proxy;
    // A CGI server passes a request's Proxy header as HTTP_PROXY, so the client could choose the
    // value. This comes before the loopback and NO_PROXY checks, so those hosts fail too; https
    // URLs do not.
    if (!proxy.empty() && env.cgi) {
      return Fail("refusing to use HTTP_PROXY value in CGI environment; see golang.org/s/cgihttpproxy");
    }
  }
  if (proxy.empty()) return std::string();
  std::string host = url.host;
  // ParseIP and the NO_PROXY match take the bare address, so "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  host = AsciiLower(host);
  if (host == "localhost") return std::string();
  if (auto ip = ParseIP(host); ip && IsLoopback(*ip)) return std::string();
  std::string port = url.port;
  // With the default filled in, an entry "example.com:443" matches an https URL that names no
  // port.
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  if (NoProxyNames(env.no_proxy, host, port)) return std::string();
  return proxy;
}

}  // namespace cv::http
