#pragma once
// The token cache in front of the grant store: serves the cached access token
// while it is fresh, else the stored grant's, else refreshes the grant at the
// issuer and stores the result.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/auth/flows.h"
#include "pkg/auth/store/store.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/oauth2/token.h"

namespace cv::auth::cache {

// How long before its expiry a token counts as stale.
inline constexpr std::chrono::seconds kExpiryDelta{60};
// How long a signal that comes while a refresh waits for the issuer's
// answer waits for it; then the command ends (the issuer may have spent the
// refresh token).
inline constexpr std::chrono::seconds kAnswerBound{5};
// What such a command says as it ends, nothing saved.
inline constexpr std::string_view kAnswerLapsedText =
    "The issuer did not answer in time: ending without saving the login.\n";

class CachingTokenSource {
 public:
  virtual ~CachingTokenSource() = default;
  // Forgets the cached token and blanks it in the stored grant when the
  // stored grant still holds it.
  virtual Result<void> InvalidateToken() = 0;
  virtual Result<oauth2::Token> Token() = 0;
};

// Fresh: a non-empty access token without expiry, or one whose expiry less
// kExpiryDelta is not before `now`.
bool validateAccessToken(const oauth2::Token& token, TimePoint now);

// Token and InvalidateToken each hold one lock for the whole operation (the
// refresh included); the grant store is called under it (lock order: cache,
// then store). The store keeps the grant from other processes from loading
// to saving (store::Store::Locked), so that a rotated refresh token is never
// used twice.
class tokenCache final : public CachingTokenSource {
 public:
  tokenCache(Clock& clock, std::shared_ptr<store::Store> store, std::string audience,
             std::shared_ptr<AuthorizationGrantRefresher> refresher);

  Result<void> InvalidateToken() override;
  Result<oauth2::Token> Token() override;

 private:
  // The token of the loaded `grant`, refreshed and saved when it is stale.
  Result<oauth2::Token> Refreshed(AuthorizationGrant grant);

  Clock* clock_;
  std::mutex lock_;
  std::shared_ptr<store::Store> store_;
  std::string audience_;
  std::shared_ptr<AuthorizationGrantRefresher> refresher_;
  std::optional<oauth2::Token> token_;
};

std::shared_ptr<CachingTokenSource> NewDefaultTokenCache(Clock& clock, std::shared_ptr<store::Store> store,
                                                         std::string audience,
                                                         std::shared_ptr<AuthorizationGrantRefresher> refresher);

}  // namespace cv::auth::cache
