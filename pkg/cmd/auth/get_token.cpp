#include "pkg/cmd/auth/get_token.h"

namespace cv::cmd::auth {

Result<cv::auth::Issuer> GetTokenOptions::GetIssuer(const apis::cloud::v1alpha1::PulsarInstance& instance) const {
  const auto& auth = instance.Status.Auth;
  if (!auth.has_value() || auth->Type != "oauth2" || !auth->OAuth2.has_value()) {
    return Fail("the pulsar instance is not ready to receive tokens, try again in a few minutes");
  }
  cv::config::CvConfig cfg = Options->LoadConfigOrDie();
  return cv::auth::Issuer{auth->OAuth2->IssuerURL, cfg.Auth.ClientID, auth->OAuth2->Audience};
}

Result<std::unique_ptr<cv::auth::Flow>> GetTokenOptions::GetFlow(const cv::auth::Issuer& issuer) const {
  if (KeyFile.empty()) return Fail("a key file is required to obtain a token for the pulsar instance");
  CV_ASSIGN_OR_RETURN(auto flow, cv::auth::NewDefaultClientCredentialsFlow(issuer, KeyFile));
  return std::unique_ptr<cv::auth::Flow>(std::move(flow));
}

}  // namespace cv::cmd::auth
