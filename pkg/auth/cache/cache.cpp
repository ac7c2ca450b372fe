#include "pkg/auth/cache/cache.h"

#include <optional>

#include "platform/base/process.h"
#include "platform/oauth2/client.h"

namespace cv::auth::cache {

bool validateAccessToken(const oauth2::Token& token, TimePoint now) {
  if (token.access_token.empty()) return false;
  if (!token.HasExpiry()) return true;
  // Not expiry - delta: an expiry may be the earliest time point there is.
  return !(now + kExpiryDelta > token.expiry);
}

tokenCache::tokenCache(Clock& clock, std::shared_ptr<store::Store> store, std::string audience,
                       std::shared_ptr<AuthorizationGrantRefresher> refresher)
    : clock_(&clock), store_(std::move(store)), audience_(std::move(audience)), refresher_(std::move(refresher)) {}

Result<oauth2::Token> tokenCache::Token() {
  std::lock_guard l(lock_);
  if (token_ && validateAccessToken(*token_, clock_->Now())) return *token_;
  // Loaded with the grant kept from other commands (another may have
  // refreshed meanwhile), and refreshed and saved before it is let go.
  Result<oauth2::Token> token;
  auto loaded = store_->Locked(audience_, [&]() -> Result<void> {
    CV_ASSIGN_OR_RETURN(AuthorizationGrant grant, store_->LoadGrant(audience_));
    token = Refreshed(std::move(grant));
    return {};
  });
  if (!loaded) return Fail("LoadGrant", loaded.error());
  return token;
}

Result<oauth2::Token> tokenCache::Refreshed(AuthorizationGrant grant) {
  token_ = grant.token;
  if (token_ && validateAccessToken(*token_, clock_->Now())) return *token_;

  // Once the request is out the issuer may spend the stored refresh token:
  // from then on the new grant is stored before a signal ends the process,
  // though a signal waits for the answer only kAnswerBound.
  std::optional<EndingSignalsWait> answer;
  Result<AuthorizationGrant> refreshed;
  {
    oauth2::OnRequestSent sent([&answer] {
      if (!answer) answer.emplace(kAnswerBound, kAnswerLapsedText);
    });
    refreshed = refresher_->Refresh(grant);
  }
  if (!refreshed) return Fail("RefreshGrant", refreshed.error());
  EndingSignalsWait wait;
  answer.reset();
  token_ = refreshed->token;
  if (auto r = store_->SaveGrant(audience_, *refreshed); !r) return Fail("SaveGrant", r.error());
  if (!token_) return oauth2::Token{};
  return *token_;
}

Result<void> tokenCache::InvalidateToken() {
  std::lock_guard l(lock_);
  std::optional<oauth2::Token> previous = std::move(token_);
  token_.reset();
  if (!previous || previous->access_token.empty()) return {};

  Result<void> saved;
  auto loaded = store_->Locked(audience_, [&]() -> Result<void> {
    CV_ASSIGN_OR_RETURN(AuthorizationGrant grant, store_->LoadGrant(audience_));
    if (grant.token && grant.token->access_token == previous->access_token) {
      grant.token->access_token.clear();
      if (auto r = store_->SaveGrant(audience_, grant); !r) saved = Fail("SaveGrant", r.error());
    }
    return {};
  });
  if (!loaded) return Fail("LoadGrant", loaded.error());
  return saved;
}

std::shared_ptr<CachingTokenSource> NewDefaultTokenCache(Clock& clock, std::shared_ptr<store::Store> store,
                                                         std::string audience,
                                                         std::shared_ptr<AuthorizationGrantRefresher> refresher) {
  return std::make_shared<tokenCache>(clock, std::move(store), std::move(audience), std::move(refresher));
}

}  // namespace cv::auth::cache
