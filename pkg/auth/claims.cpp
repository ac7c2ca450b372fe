/*
 * Decodes an access token's claims without checking its signature, either to pull out the user
 * name or to print the whole claim set as indented JSON.
 */
#include "pkg/auth/claims.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/json/writer.h"
#include "platform/jwt/jwt.h"

namespace cv::auth {

Result<std::string> ExtractUserName(const oauth2::Token& token) {
  auto claims = jwt::ParseClaimsUnverified(token.access_token);
  if (!claims) {
    return Fail(fmt::format("unable to decode the access token: {}", claims.error().message()));
  }
  auto it = claims->find(std::string(UserNameClaim));
  if (it == claims->end()) return Fail("access token doesn't contain a username claim");
  // An empty string passes and is returned as the name; null or a number such as 42 ends here.
  if (!it->is_string()) return Fail("access token contains an unsupported username claim");
  return it->get<std::string>();
}

void DumpToken(std::ostream& out, const oauth2::Token& token) {
  auto claims = jwt::ParseClaimsUnverified(token.access_token);
  if (!claims) {
    out << "Unable to parse token.  Err: " << claims.error().message() << "\n";
    return;
  }
  json::Writer w("  ");
  w.Value(*claims);
  // The text reaches out only after the writer has taken the whole value, so a failure leaves no
  // partial JSON.
  if (!w.ok()) {
    out << "Unable to print token.  Err: json: unsupported value\n\n";
    return;
  }
  out << w.str() << "\n";
}

}  // namespace cv::auth
