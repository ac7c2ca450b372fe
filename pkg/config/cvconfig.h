#pragma once
// The configuration file's record: its strict YAML reading and its writing.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::auth {
struct Issuer;  // pkg/auth/retriever.h
}

namespace cv::config {

// What every load of a file says of an auth section that Validate refuses.
inline constexpr std::string_view kAuthInvalid = "configuration error: auth section is incomplete or invalid";

// OAuth 2.0 settings of the `auth` section.
struct Auth {
  std::string IssuerEndpoint;  // issuer
  std::string Audience;        // audience
  std::string ClientID;        // client-id

  // "configuration error: auth section is incomplete or invalid" unless the
  // issuer is usable (isValidIssuer) and the client id and audience are set.
  Result<void> Validate() const;
  // The file keys that Validate refuses ("issuer", "audience", "client-id",
  // in that order); empty when the section is valid.
  std::vector<std::string_view> Faults() const;

  // The issuer record (issuer, client id, audience); include
  // pkg/auth/retriever.h to use it.
  auth::Issuer Issuer() const;

  bool operator==(const Auth&) const = default;
};

// Command defaults (`context`).
struct Context {
  std::string Namespace;  // namespace, omitted when empty

  bool operator==(const Context&) const = default;
};

// Defaults of the logs command (`logs`).
struct LogsContext {
  std::string ServiceURL;  // service-url, omitted when empty
  std::string Instance;    // instance, omitted when empty
  std::string Cluster;     // cluster, omitted when empty

  bool operator==(const LogsContext&) const = default;
};

struct CvConfig {
  std::string Server;                    // server
  std::string CertificateAuthorityData;  // certificate-authority-data (base64 PEM)
  bool InsecureSkipTLSVerify = false;    // insecure-skip-tls-verify
  config::Auth Auth;                     // auth
  config::Context Context;               // context
  config::LogsContext Logs;              // logs

  bool operator==(const CvConfig&) const = default;
};

// True when `issuer` is a non-empty URL reference that has a scheme.
bool isValidIssuer(std::string_view issuer);

// Strict parse of the file's contents: unknown keys, repeated keys and values
// of the wrong kind are errors, with the YAML reader's message ("yaml: ...",
// naming the line). The auth section is not checked here.
Result<CvConfig> ParseConfig(std::string_view text);

// The file's contents: keys in the record's order, two-space indents, empty
// `context` and `logs` written as {}.
std::string EncodeConfig(const CvConfig& cfg);

}  // namespace cv::config
