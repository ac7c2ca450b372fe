#include "pkg/auth/grant.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "pkg/auth/json_fields.h"
#include "platform/json/reader.h"
#include "platform/json/scanner.h"
#include "platform/json/writer.h"

namespace cv::auth {

const ErrorId ErrAuthDataNotAvailable{"authentication data is not available"};
const ErrorId ErrAuthDataNotUsable{"authentication data is not usable"};

namespace {

Result<KeyFile> KeyFileFrom(const nlohmann::json& v) {
  if (!v.is_object()) return Fail(json::UnmarshalTypeText(json::ValueName(v), "auth.KeyFile"));
  KeyFile k;
  CV_RETURN_IF_ERROR(ReadText(v, "type", "KeyFile", k.type));
  CV_RETURN_IF_ERROR(ReadText(v, "client_id", "KeyFile", k.client_id));
  CV_RETURN_IF_ERROR(ReadText(v, "client_secret", "KeyFile", k.client_secret));
  CV_RETURN_IF_ERROR(ReadText(v, "client_email", "KeyFile", k.client_email));
  return k;
}

void WriteKeyFile(json::Writer& w, const KeyFile& k) {
  w.BeginObject();
  w.Key("type");
  w.String(k.type);
  w.Key("client_id");
  w.String(k.client_id);
  w.Key("client_secret");
  w.String(k.client_secret);
  w.Key("client_email");
  w.String(k.client_email);
  w.EndObject();
}

}  // namespace

Result<std::string> MarshalGrant(const AuthorizationGrant& g) {
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String(g.type);
  if (g.client_credentials) {
    w.Key("client_credentials");
    WriteKeyFile(w, *g.client_credentials);
  }
  if (g.token) {
    w.Key("token");
    oauth2::WriteTokenJSON(w, *g.token);
  }
  w.EndObject();
  if (!w.ok()) return Fail("json: unsupported value in authorization grant");
  return w.Take();
}

Result<AuthorizationGrant> UnmarshalGrant(std::string_view text) {
  CV_ASSIGN_OR_RETURN(nlohmann::json v, json::Parse(text, StoredLimits()));
  if (!v.is_object()) return Fail(json::UnmarshalTypeText(json::ValueName(v), "auth.AuthorizationGrant"));
  AuthorizationGrant g;
  CV_RETURN_IF_ERROR(ReadText(v, "type", "AuthorizationGrant", g.type));
  if (auto it = v.find("client_credentials"); it != v.end() && !it->is_null()) {
    CV_ASSIGN_OR_RETURN(g.client_credentials, KeyFileFrom(*it));
  }
  if (auto it = v.find("token"); it != v.end() && !it->is_null()) {
    CV_ASSIGN_OR_RETURN(g.token, oauth2::TokenFromJSON(*it));
  }
  return g;
}

std::string MarshalKeyFile(const KeyFile& k, std::string_view indent) {
  json::Writer w(indent);
  WriteKeyFile(w, k);
  return w.Take();
}

Result<KeyFile> UnmarshalKeyFile(std::string_view text) {
  CV_ASSIGN_OR_RETURN(nlohmann::json v, json::Parse(text, StoredLimits()));
  return KeyFileFrom(v);
}

}  // namespace cv::auth
