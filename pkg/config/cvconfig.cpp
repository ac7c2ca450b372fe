#include "pkg/config/cvconfig.h"

#include <nlohmann/json.hpp>

#include "pkg/auth/retriever.h"

#include "platform/yaml/yaml.h"

namespace cv::config {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int Unhex(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Percent escapes are well formed; in a host only "%25" and escapes of
// non-ASCII bytes are allowed, and only the characters a host may hold.
bool ValidEscapes(std::string_view s, bool host) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      if (host && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") return false;
      i += 2;
      continue;
    }
    if (host && static_cast<unsigned char>(c) < 0x80 && !IsAlpha(c) && !IsDigit(c)) {
      static constexpr std::string_view kHostOk = "!$&'()*+,;=:[]<>\"-_.~";
      if (kHostOk.find(c) == std::string_view::npos) return false;
    }
  }
  return true;
}

// ":" followed by digits only, or nothing.
bool ValidOptionalPort(std::string_view p) {
  if (p.empty()) return true;
  if (p[0] != ':') return false;
  for (char c : p.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool ValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    static constexpr std::string_view kUserOk = "-._:~!$&'()*+,;=%@";
    for (char c : userinfo) {
      if (!IsAlpha(c) && !IsDigit(c) && kUserOk.find(c) == std::string_view::npos) return false;
    }
    if (!ValidEscapes(userinfo, false)) return false;
    host = authority.substr(at + 1);
  }
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!ValidOptionalPort(host.substr(close + 1))) return false;
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return false;
    host = host.substr(0, colon);
  }
  return ValidEscapes(host, true);
}

}  // namespace

bool isValidIssuer(std::string_view issuer) {
  if (issuer.empty()) return false;
  for (char c : issuer) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  std::string_view rest = issuer;
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (!ValidEscapes(rest.substr(hash + 1), false)) return false;
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-", "."; then ":".
  size_t i = 0;
  for (; i < rest.size(); ++i) {
    char c = rest[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return false;
      continue;
    }
    if (c == ':') break;
    return false;
  }
  if (i == 0 || i == rest.size()) return false;
  rest = rest.substr(i + 1);
  rest = rest.substr(0, rest.find('?'));
  if (rest.empty() || rest[0] != '/') return true;  // opaque
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    if (!ValidAuthority(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return ValidEscapes(rest, false);
}

std::vector<std::string_view> Auth::Faults() const {
  std::vector<std::string_view> keys;
  if (!isValidIssuer(IssuerEndpoint)) keys.push_back("issuer");
  if (Audience.empty()) keys.push_back("audience");
  if (ClientID.empty()) keys.push_back("client-id");
  return keys;
}

Result<void> Auth::Validate() const {
  if (!Faults().empty()) return Fail(std::string(kAuthInvalid));
  return {};
}

auth::Issuer Auth::Issuer() const {
  return auth::Issuer{IssuerEndpoint, ClientID, Audience};
}

Result<CvConfig> ParseConfig(std::string_view text) {
  CV_ASSIGN_OR_RETURN(yaml::Node doc, yaml::Load(text));
  CvConfig cfg;
  using yaml::Node;
  using yaml::StrictDecoder;
  using Field = StrictDecoder::Field;
  auto text_field = [](std::string_view key, std::string& out) {
    return Field{key, [&out](StrictDecoder& d, const Node& n) { d.String(n, out); }};
  };
  const Field auth[] = {
      text_field("issuer", cfg.Auth.IssuerEndpoint),
      text_field("audience", cfg.Auth.Audience),
      text_field("client-id", cfg.Auth.ClientID),
  };
  const Field context[] = {
      text_field("namespace", cfg.Context.Namespace),
  };
  const Field logs[] = {
      text_field("service-url", cfg.Logs.ServiceURL),
      text_field("instance", cfg.Logs.Instance),
      text_field("cluster", cfg.Logs.Cluster),
  };
  const Field top[] = {
      text_field("server", cfg.Server),
      text_field("certificate-authority-data", cfg.CertificateAuthorityData),
      {"insecure-skip-tls-verify",
       [&cfg](StrictDecoder& d, const Node& n) { d.Bool(n, cfg.InsecureSkipTLSVerify); }},
      {"auth", [&auth](StrictDecoder& d, const Node& n) { d.Record(n, "config.Auth", auth); }},
      {"context",
       [&context](StrictDecoder& d, const Node& n) { d.Record(n, "config.Context", context); }},
      {"logs", [&logs](StrictDecoder& d, const Node& n) { d.Record(n, "config.LogsContext", logs); }},
  };
  StrictDecoder d;
  d.Record(doc, "config.CvConfig", top);
  if (!d.ok()) return Fail(d.Err());
  return cfg;
}

std::string EncodeConfig(const CvConfig& cfg) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["server"] = cfg.Server;
  doc["certificate-authority-data"] = cfg.CertificateAuthorityData;
  doc["insecure-skip-tls-verify"] = cfg.InsecureSkipTLSVerify;
  nlohmann::ordered_json& auth = doc["auth"] = nlohmann::ordered_json::object();
  auth["issuer"] = cfg.Auth.IssuerEndpoint;
  auth["audience"] = cfg.Auth.Audience;
  auth["client-id"] = cfg.Auth.ClientID;
  nlohmann::ordered_json& context = doc["context"] = nlohmann::ordered_json::object();
  if (!cfg.Context.Namespace.empty()) context["namespace"] = cfg.Context.Namespace;
  nlohmann::ordered_json& logs = doc["logs"] = nlohmann::ordered_json::object();
  if (!cfg.Logs.ServiceURL.empty()) logs["service-url"] = cfg.Logs.ServiceURL;
  if (!cfg.Logs.Instance.empty()) logs["instance"] = cfg.Logs.Instance;
  if (!cfg.Logs.Cluster.empty()) logs["cluster"] = cfg.Logs.Cluster;
  return yaml::Marshal(doc);
}

}  // namespace cv::config
