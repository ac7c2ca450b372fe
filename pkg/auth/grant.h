#pragma once
// The authorization grant kept in the credential store, and the service
// account key file.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/oauth2/token.h"

namespace cv::auth {

using AuthorizationGrantType = std::string;
inline constexpr std::string_view GrantTypeDeviceCode = "device_code";
inline constexpr std::string_view GrantTypeClientCredentials = "client_credentials";

inline constexpr std::string_view KeyFileTypeServiceAccount = "cv_service_account";

// The grant store's failures (see pkg/auth/store), compared by identity.
// "authentication data is not available"
extern const ErrorId ErrAuthDataNotAvailable;
// "authentication data is not usable"
extern const ErrorId ErrAuthDataNotUsable;

struct KeyFile {
  std::string type;
  std::string client_id;
  std::string client_secret;
  std::string client_email;
};

struct AuthorizationGrant {
  AuthorizationGrantType type;
  std::optional<KeyFile> client_credentials;
  std::optional<oauth2::Token> token;
};

// Compact JSON: {"type":..,"client_credentials":{..},"token":{..}}.
Result<std::string> MarshalGrant(const AuthorizationGrant& g);
Result<AuthorizationGrant> UnmarshalGrant(std::string_view json);

// {"type":..,"client_id":..,"client_secret":..,"client_email":..}; `indent`
// as for cv::json::Writer.
std::string MarshalKeyFile(const KeyFile& k, std::string_view indent = "");
Result<KeyFile> UnmarshalKeyFile(std::string_view json);

}  // namespace cv::auth
