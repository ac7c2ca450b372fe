/*
 * Converts the configuration between YAML text and a CvConfig, and judges its auth section.
 * Reading walks tables that tie each key to the field it fills; writing builds an ordered document
 * and marshals it. Parsing and validation are separate steps: a text without an auth section
 * parses, and Validate then refuses the result.
 */
#include "pkg/config/cvconfig.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "pkg/auth/retriever.h"
#include "platform/http/go_url.h"
#include "platform/yaml/yaml.h"

namespace cv::config {

// `auth.example.com` fails for lack of a scheme, while `auth.example.com:443` passes because the
// part before the colon reads as one.
bool isValidIssuer(std::string_view issuer) {
  // Control bytes are refused in the fragment too.
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  // The test works on unsigned bytes: where char is signed, a UTF-8 byte such as 0xE2 would be
  // negative and count as below 0x20.
  if (std::any_of(issuer.begin(), issuer.end(), control)) return false;
  auto url = http::ParseGoURL(issuer);
  return url && !url->scheme.empty();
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
  // The closure holds a reference to the target string, so cfg must stay in place until decoding
  // is done.
  auto text_field = [](std::string_view key, std::string& out) {
    return Field{key, [&out](StrictDecoder& d, const Node& n) { d.String(n, out); }};
  };
  // The section tables are declared before `top`, whose closures refer to them. A new key needs an
  // entry here and a line in EncodeConfig.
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
  // The decoder gathers faults as it goes, so one error can report several lines. A partly filled
  // cfg is dropped.
  if (!d.ok()) return Fail(d.Err());
  return cfg;
}

// Uses ordered_json because plain nlohmann::json would sort the keys by name.
std::string EncodeConfig(const CvConfig& cfg) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["server"] = cfg.Server;
  doc["certificate-authority-data"] = cfg.CertificateAuthorityData;
  doc["insecure-skip-tls-verify"] = cfg.InsecureSkipTLSVerify;
  // Each section is filled before the next key is added to `doc`: ordered_json keeps its members
  // in a vector, so an insertion may move them and leave this reference dangling.
  nlohmann::ordered_json& auth = doc["auth"] = nlohmann::ordered_json::object();
  auth["issuer"] = cfg.Auth.IssuerEndpoint;
  auth["audience"] = cfg.Auth.Audience;
  auth["client-id"] = cfg.Auth.ClientID;
  nlohmann::ordered_json& context = doc["context"] = nlohmann::ordered_json::object();
  // Creating the section first and skipping empty values is what makes an unset context appear as
  // `{}`.
  if (!cfg.Context.Namespace.empty()) context["namespace"] = cfg.Context.Namespace;
  nlohmann::ordered_json& logs = doc["logs"] = nlohmann::ordered_json::object();
  if (!cfg.Logs.ServiceURL.empty()) logs["service-url"] = cfg.Logs.ServiceURL;
  if (!cfg.Logs.Instance.empty()) logs["instance"] = cfg.Logs.Instance;
  if (!cfg.Logs.Cluster.empty()) logs["cluster"] = cfg.Logs.Cluster;
  return yaml::Marshal(doc);
}

}  // namespace cv::config
