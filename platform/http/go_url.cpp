/*
 * Parses URL text by Go's rules and with Go's error messages, without libcurl. ParseGoURL and
 * ParseGoRequestURI both run Parse, which splits off the scheme, the query and the authority and
 * decodes what is left as the path. The authority is checked by CheckAuthority and CheckHost but
 * not kept, as GoURL has no host. Unescape does the decoding, with a Mode that decides what a part
 * may hold, and ParseError puts the quoted text before a failure.
 */
#include "platform/http/go_url.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/text.h"

namespace cv::http {

namespace {

// The parts of a URI that Go's url package reads.
enum class Mode { kPath, kHost, kZone, kUserPassword, kQueryComponent };

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that IsHex accepts. Setting bit 0x20 lowers a letter: 'B' becomes 'b', which
// gives 11.
int Unhex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Go's shouldEscape for the modes above.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(static_cast<char>(c))) return false;
  if (mode == Mode::kHost || mode == Mode::kZone) {
    if (std::string_view("!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  if (std::string_view("-_.~").find(static_cast<char>(c)) != std::string_view::npos) return false;
  // What these reserved characters mean depends on the part: a path keeps "/" and ":" but escapes
  // "?", a query component escapes them all. In host mode "/", "?" and "@" get this far and take
  // the default.
  if (std::string_view("$&+,/:;=?@").find(static_cast<char>(c)) != std::string_view::npos) {
    switch (mode) {
      case Mode::kPath: return c == '?';
      case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
      default: return true;
    }
  }
  return true;
}

// Go's unescape: `s` with its %XX decoded, or why not.
Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      // Two characters must follow the "%": "a%4" fails, as i is 1 and i + 2 reaches the size 3.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Fail(fmt::format("invalid URL escape {}", GoQuote(s.substr(i, 3))));
      }
      // A host %-encodes only bytes beyond ASCII ("%25" for a zone's "%"); a
      // zone only bytes it could hold as they are, and a blank.
      const unsigned char v = static_cast<unsigned char>(Unhex(s[i + 1]) * 16 + Unhex(s[i + 2]));
      const bool percent = s.substr(i, 3) == "%25";
      // In a host "%41" is refused, since its high digit 4 is below 8, while "%C3" passes.
      if ((mode == Mode::kHost && Unhex(s[i + 1]) < 8 && !percent) ||
          (mode == Mode::kZone && !percent && v != ' ' && ShouldEscape(v, Mode::kHost))) {
        return Fail(fmt::format("invalid URL escape {}", GoQuote(s.substr(i, 3))));
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    // Bytes from 0x80 up are let through in a host as they are.
    if ((mode == Mode::kHost || mode == Mode::kZone) && static_cast<unsigned char>(c) < 0x80 &&
        ShouldEscape(static_cast<unsigned char>(c), mode)) {
      return Fail(fmt::format("invalid character {} in host name", GoQuote(s.substr(i, 1))));
    }
    out += (c == '+' && mode == Mode::kQueryComponent) ? ' ' : c;
    ++i;
  }
  return out;
}

// A bare ":" passes, and there is no upper bound, so ":99999" is valid here.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<void> CheckHost(std::string_view host) {
  auto bad_port = [](std::string_view p) { return Fail(fmt::format("invalid port {} after host", GoQuote(p))); };
  if (host.starts_with("[")) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    if (!ValidOptionalPort(host.substr(close + 1))) return bad_port(host.substr(close + 1));
    // For "[::1%25en0]:80" the pieces are "[::1", "%25en0" and "]:80", so that the zone's rules
    // apply to the middle one alone. The decoded text is dropped; the calls serve for their
    // errors.
    if (size_t zone = host.substr(0, close).find("%25"); zone != std::string_view::npos) {
      CV_RETURN_IF_ERROR(Unescape(host.substr(0, zone), Mode::kHost));
      CV_RETURN_IF_ERROR(Unescape(host.substr(zone, close - zone), Mode::kZone));
      CV_RETURN_IF_ERROR(Unescape(host.substr(close), Mode::kHost));
      return {};
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return bad_port(host.substr(colon));
  }
  CV_RETURN_IF_ERROR(Unescape(host, Mode::kHost));
  return {};
}

Result<void> CheckAuthority(std::string_view authority) {
  // The last "@" ends the user information, so "a@b@h" has the host "h". The host is checked
  // first, and its failure is the one reported when both are bad.
  size_t at = authority.rfind('@');
  CV_RETURN_IF_ERROR(CheckHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
  if (at == std::string_view::npos) return {};
  std::string_view user = authority.substr(0, at);
  for (char c : user) {
    if (!IsAlnum(c) && std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) {
      return Fail("net/url: invalid userinfo");
    }
  }
  size_t colon = user.find(':');
  CV_RETURN_IF_ERROR(Unescape(user.substr(0, colon), Mode::kUserPassword));
  if (colon != std::string_view::npos) CV_RETURN_IF_ERROR(Unescape(user.substr(colon + 1), Mode::kUserPassword));
  return {};
}

// Go's url parse of `raw` (a request URI when `via_request`), without the
// "parse" text around a failure; the fragment is cut off by the caller.
Result<GoURL> Parse(std::string_view raw, bool via_request) {
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return Fail("net/url: invalid control character in URL");
  }
  if (raw.empty() && via_request) return Fail("empty url");
  GoURL out;
  if (raw == "*") {
    out.path = "*";
    return out;
  }
  std::string_view rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      out.scheme = std::string(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  // A lone "?" at the end is dropped; "/a?b?" has two, so it is cut at the first and the query is
  // "b?".
  if (rest.ends_with("?") && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    out.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("/")) {
    if (!out.scheme.empty()) return out;  // opaque: no path
    if (via_request) return Fail("invalid URI for request");
    // Without this "1a:b", which has no valid scheme, would pass as a relative path.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Fail("first path segment in URL cannot contain colon");
    }
  }
  // "//h/p" has an authority without a scheme and "///p" has none. A request URI needs the scheme
  // for one: there "//h/p" is all path.
  if ((!out.scheme.empty() || (!via_request && !rest.starts_with("///"))) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    CV_RETURN_IF_ERROR(CheckAuthority(authority.substr(0, slash)));
  }
  CV_ASSIGN_OR_RETURN(out.path, Unescape(rest, Mode::kPath));
  return out;
}

Error ParseError(std::string_view raw, const Error& why) {
  return Error(fmt::format("parse {}: {}", GoQuote(raw), why.message()));
}

}  // namespace

Result<GoURL> ParseGoURL(std::string_view raw) {
  const size_t hash = raw.find('#');
  const std::string_view uri = raw.substr(0, hash);
  auto parsed = Parse(uri, false);
  if (!parsed) return Fail(ParseError(uri, parsed.error()));
  if (hash != std::string_view::npos) {
    if (auto frag = Unescape(raw.substr(hash + 1), Mode::kPath); !frag) return Fail(ParseError(raw, frag.error()));
  }
  return parsed;
}

Result<GoURL> ParseGoRequestURI(std::string_view raw) {
  auto parsed = Parse(raw, true);
  if (!parsed) return Fail(ParseError(raw, parsed.error()));
  return parsed;
}

std::string EscapeGoPath(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // c is unsigned so that c >> 4 stays within 0 to 15 for bytes from 0x80 up. "a b?" gives
  // "a%20b%3F".
  for (unsigned char c : s) {
    if (!ShouldEscape(c, Mode::kPath)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> GoQueryUnescape(std::string_view s) { return Unescape(s, Mode::kQueryComponent); }

}  // namespace cv::http
