#include "pkg/auth/retriever.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "pkg/auth/json_fields.h"
#include "platform/base/escape.h"
#include "platform/base/path.h"
#include "platform/base/text.h"
#include "platform/http/http.h"

namespace cv::auth {

namespace {

constexpr std::string_view kWellKnownPath = ".well-known/openid-configuration";

// Whether `url` starts with "<scheme>:", the scheme in any case.
bool HasScheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         EqualFoldAscii(url.substr(0, scheme.size()), scheme);
}

// A URL inside a message of ours: its password hidden, and nothing in it
// that could drive the terminal.
std::string Shown(std::string_view url) { return EscapeUnprintable(http::RedactURL(url)); }

// The discovery URL of an issuer: its path joined with the well-known path.
Result<std::string> WellKnownURL(std::string_view issuer) {
  auto fail = [&](std::string_view why) {
    return Fail(fmt::format("parse {}: {}", http::QuoteURL(issuer), why));
  };
  for (unsigned char c : issuer) {
    if (c < 0x20 || c == 0x7f) return fail("net/url: invalid control character in URL");
  }
  std::string_view rest = issuer;
  std::string_view fragment, query, scheme, authority;
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h);
    rest = rest.substr(0, h);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q);
    rest = rest.substr(0, q);
  }
  size_t colon = rest.find(':');
  size_t slash = rest.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    if (colon == 0) return fail("missing protocol scheme");
    scheme = rest.substr(0, colon);
    if (!http::IsURLScheme(scheme)) return fail("first path segment in URL cannot contain colon");
    rest = rest.substr(colon + 1);
  }
  bool has_authority = rest.starts_with("//");
  if (has_authority) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string_view hostport = authority.substr(authority.rfind('@') + 1);
    size_t bracket = hostport.rfind(']');
    size_t pc = hostport.rfind(':');
    if (pc != std::string_view::npos && (bracket == std::string_view::npos || pc > bracket)) {
      std::string_view port = hostport.substr(pc + 1);
      for (char c : port) {
        if (c < '0' || c > '9') {
          return fail(fmt::format("invalid port {} after host", GoQuote(hostport.substr(pc))));
        }
      }
    }
  }
  std::string path = cv::path::Join(rest, kWellKnownPath);
  std::string out;
  if (!scheme.empty()) out.append(scheme).append(":");
  if (has_authority) out.append("//").append(authority);
  if (has_authority && !path.starts_with('/')) out += '/';
  out += path;
  out.append(query).append(fragment);
  return out;
}

}  // namespace

Result<OIDCWellKnownEndpoints> GetOIDCWellKnownEndpointsFromIssuerURL(std::string_view issuer_url) {
  return GetOIDCWellKnownEndpointsFromIssuerURL(issuer_url, *oauth2::SharedTransport());
}

Result<OIDCWellKnownEndpoints> DiscoverIssuer(std::string_view issuer_url) {
  static std::mutex mu;
  static auto* known = new std::map<std::string, OIDCWellKnownEndpoints, std::less<>>();
  // Held through the fetch: threads that build clients at once wait for one.
  std::lock_guard l(mu);
  if (auto it = known->find(issuer_url); it != known->end()) return it->second;
  CV_ASSIGN_OR_RETURN(OIDCWellKnownEndpoints ep, GetOIDCWellKnownEndpointsFromIssuerURL(issuer_url));
  known->emplace(std::string(issuer_url), ep);
  return ep;
}

Result<OIDCWellKnownEndpoints> DiscoverIssuer(std::string_view issuer_url,
                                              const std::shared_ptr<HTTPAuthTransport>& transport) {
  if (transport == oauth2::SharedTransport()) return DiscoverIssuer(issuer_url);
  return GetOIDCWellKnownEndpointsFromIssuerURL(issuer_url, *transport);
}

Result<OIDCWellKnownEndpoints> GetOIDCWellKnownEndpointsFromIssuerURL(std::string_view issuer_url,
                                                                      HTTPAuthTransport& transport) {
  auto url = WellKnownURL(issuer_url);
  if (!url) return Fail("could not parse issuer url to build well known endpoints", url.error());
  // The document names where secrets go: it is read from the issuer's own
  // origin only.
  auto resp = oauth2::GetWithinOrigin(transport, *url);
  if (!resp) {
    return Fail(fmt::format("could not get well known endpoints from url {}", Shown(*url)), resp.error());
  }
  // Not the document (an API server's URL, a path off by one): its "endpoints"
  // would be empty.
  if (resp->status < 200 || resp->status > 299) {
    std::string_view text = http::StatusText(resp->status);
    return Fail(fmt::format("could not get well known endpoints from url {}: the issuer answered {}{}{}", Shown(*url),
                            resp->status, text.empty() ? "" : " ", text));
  }
  OIDCWellKnownEndpoints ep;
  if (auto r = DecodeAnswer(resp->body, "auth.OIDCWellKnownEndpoints",
                            {{"authorization_endpoint", &ep.authorization_endpoint},
                             {"token_endpoint", &ep.token_endpoint},
                             {"device_authorization_endpoint", &ep.device_authorization_endpoint}});
      !r) {
    return Fail("could not decode json body when getting well known endpoints", r.error());
  }
  // Forms with secrets go over TLS when the issuer is reached over TLS.
  if (HasScheme(issuer_url, "https")) {
    for (auto [key, field] : {std::pair{"token_endpoint", &ep.token_endpoint},
                              std::pair{"device_authorization_endpoint", &ep.device_authorization_endpoint}}) {
      if (HasScheme(*field, "http")) {
        return Fail(fmt::format("could not use well known endpoints from url {}: {} {} is not https", Shown(*url),
                                key, Shown(*field)));
      }
    }
  }
  return ep;
}

Result<OIDCWellKnownEndpoints> DiscoverEndpointsFor(std::string_view issuer_url, FlowEndpoints needs,
                                                    const std::shared_ptr<HTTPAuthTransport>& transport) {
  CV_ASSIGN_OR_RETURN(OIDCWellKnownEndpoints ep, DiscoverIssuer(issuer_url, transport));
  std::vector<std::pair<std::string_view, const std::string*>> members;
  if (needs == FlowEndpoints::kDeviceAndToken) {
    members.emplace_back("device_authorization_endpoint", &ep.device_authorization_endpoint);
  }
  members.emplace_back("token_endpoint", &ep.token_endpoint);
  for (const auto& [key, value] : members) {
    std::string why;
    if (value->empty()) {
      why = fmt::format("the document names no {}", key);
    } else if (!HasScheme(*value, "http") && !HasScheme(*value, "https")) {
      // A relative or other URL: the form would go nowhere.
      why = fmt::format("{} {} is not an http or https URL", key, Shown(*value));
    } else {
      continue;
    }
    auto url = WellKnownURL(issuer_url);  // it parsed for the discovery
    return Fail(fmt::format("could not use well known endpoints from url {}: {}",
                            Shown(url.value_or(std::string(issuer_url))), why));
  }
  return ep;
}

std::string TokenError::Text() const {
  if (error_description.empty()) return EscapeUnprintable(error_code);
  return fmt::format("{} ({})", EscapeUnprintable(error_description), EscapeUnprintable(error_code));
}

Error TokenError::Make(std::string code, std::string description) {
  auto d = std::make_shared<const TokenError>(std::move(code), std::move(description));
  return Error(d->Text(), d);
}

TokenRetriever::TokenRetriever(OIDCWellKnownEndpoints endpoints)
    : TokenRetriever(std::move(endpoints), oauth2::SharedTransport(), SystemClock()) {}

TokenRetriever::TokenRetriever(OIDCWellKnownEndpoints endpoints,
                               std::shared_ptr<HTTPAuthTransport> transport, Clock& clock)
    : endpoints_(std::move(endpoints)), transport_(std::move(transport)), clock_(&clock) {}

Result<TokenResult> TokenRetriever::Exchange(
    std::vector<std::pair<std::string, std::string>> form) {
  oauth2::Request req = oauth2::FormPost(endpoints_.token_endpoint, std::move(form));
  CV_ASSIGN_OR_RETURN(oauth2::Response resp, transport_->Do(req));
  return HandleAuthTokensResponse(resp);
}

Result<TokenResult> HandleAuthTokensResponse(const oauth2::Response& resp) {
  if (resp.status >= 200 && resp.status <= 299) {
    TokenResult r;
    std::string token_type;
    CV_RETURN_IF_ERROR(DecodeAnswer(resp.body, "auth.AuthorizationTokenResponse",
                                    {{"access_token", &r.access_token},
                                     {"expires_in", nullptr, &r.expires_in},
                                     {"id_token", &r.id_token},
                                     {"refresh_token", &r.refresh_token},
                                     {"token_type", &token_type}}));
    return r;
  }
  // Issuers add parameters such as a character set: compare the media type.
  if (oauth2::MediaType(resp.Get("Content-Type")) == "application/json") {
    std::string code, description;
    CV_RETURN_IF_ERROR(DecodeAnswer(resp.body, "auth.TokenErrorResponse",
                                    {{"error", &code}, {"error_description", &description}}));
    return Fail(TokenError::Make(std::move(code), std::move(description)));
  }
  return Fail(fmt::format("a non-success status code was received: {}", resp.status));
}

Result<TokenResult> TokenRetriever::ExchangeDeviceCode(std::stop_token stop,
                                                       const DeviceCodeExchangeRequest& req) {
  std::chrono::nanoseconds interval = req.poll_interval;
  for (;;) {
    auto result = Exchange({{"client_id", req.client_id},
                            {"device_code", req.device_code},
                            {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
    if (result) return result;
    const TokenError* te = result.error().As<TokenError>();
    if (te == nullptr) return result;
    if (te->error_code == "slow_down") {
      interval += std::chrono::seconds(5);
    } else if (te->error_code == "access_denied") {
      return Fail("the device was not authorized");
    } else if (te->error_code == "expired_token") {
      return Fail("the device code has expired");
    } else if (te->error_code != "authorization_pending") {
      return result;
    }
    // Wait for the interval or a stop request, whichever comes first.
    if (!stop.stop_possible()) {
      clock_->Sleep(interval);
      continue;
    }
    constexpr std::chrono::nanoseconds kSlice = std::chrono::milliseconds(100);
    for (std::chrono::nanoseconds left = interval; left > std::chrono::nanoseconds(0);) {
      if (stop.stop_requested()) return Fail("cancelled");
      auto step = std::min(left, kSlice);
      clock_->Sleep(step);
      left -= step;
    }
    if (stop.stop_requested()) return Fail("cancelled");
  }
}

Result<TokenResult> TokenRetriever::ExchangeRefreshToken(const RefreshTokenExchangeRequest& req) {
  return Exchange({{"client_id", req.client_id},
                   {"grant_type", "refresh_token"},
                   {"refresh_token", req.refresh_token}});
}

Result<TokenResult> TokenRetriever::ExchangeClientCredentials(
    const ClientCredentialsExchangeRequest& req) {
  return Exchange({{"audience", req.audience},
                   {"client_id", req.client_id},
                   {"client_secret", req.client_secret},
                   {"grant_type", "client_credentials"}});
}

Result<TokenResult> TokenRetriever::ExchangeCode(const AuthorizationCodeExchangeRequest& req) {
  return Exchange({{"client_id", req.client_id},
                   {"code", req.code},
                   {"code_verifier", req.code_verifier},
                   {"grant_type", "authorization_code"},
                   {"redirect_uri", req.redirect_uri}});
}

oauth2::Token ConvertToOAuth2Token(const TokenResult& result, const Clock& clock) {
  oauth2::Token t;
  t.access_token = result.access_token;
  t.refresh_token = result.refresh_token;
  t.token_type = "bearer";
  t.SetExpiry(AddSaturated(clock.Now(), std::chrono::seconds(result.expires_in)));
  if (!result.id_token.empty()) t.extra["id_token"] = result.id_token;
  return t;
}

}  // namespace cv::auth
