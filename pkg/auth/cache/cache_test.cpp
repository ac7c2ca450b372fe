#include "pkg/auth/cache/cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/oauth2/client.h"

namespace cv::auth::cache {
namespace {

using namespace std::chrono_literals;

// An in-memory grant store that counts its calls and can be told to fail.
class MemStore final : public store::Store {
 public:
  Result<AuthorizationGrant> LoadGrant(std::string_view audience) override {
    std::lock_guard l(mu);
    ++loads;
    if (fail_load) return Fail("keyring locked");
    auto it = grants.find(std::string(audience));
    if (it == grants.end()) return Fail(ErrAuthDataNotAvailable);
    return it->second;
  }
  Result<void> Logout() override { return {}; }
  Result<void> SaveGrant(std::string_view audience, AuthorizationGrant grant) override {
    std::lock_guard l(mu);
    ++saves;
    if (fail_save) return Fail("disk full");
    grants[std::string(audience)] = std::move(grant);
    return {};
  }
  Result<std::string> WhoAmI(std::string_view) override { return std::string("me"); }
  // With a `lock_dir`, the grant's lock there, as the keyring's store takes it.
  Result<void> Locked(std::string_view audience, const std::function<Result<void>()>& op) override {
    store::GrantLock held = store::GrantLock::Take(lock_dir, store::HashKeyringKey(audience));
    return op();
  }

  std::string lock_dir;
  std::mutex mu;
  std::map<std::string, AuthorizationGrant> grants;
  int loads = 0, saves = 0;
  bool fail_load = false, fail_save = false;
};

// Answers "new-<n>" tokens valid for an hour from the clock's time.
class CountingRefresher final : public AuthorizationGrantRefresher {
 public:
  explicit CountingRefresher(Clock& c) : clock(c) {}
  Result<AuthorizationGrant> Refresh(const AuthorizationGrant& g) override {
    int n = ++calls;
    if (fail) return Fail("the authorization grant has expired (no refresh token); please re-login");
    AuthorizationGrant out = g;
    out.token = oauth2::Token{};
    out.token->access_token = "new-" + std::to_string(n);
    out.token->token_type = "bearer";
    out.token->SetExpiry(clock.Now() + 1h);
    return out;
  }
  Clock& clock;
  std::atomic<int> calls{0};
  bool fail = false;
};

oauth2::Token Tok(std::string access, std::optional<TimePoint> expiry) {
  oauth2::Token t;
  t.access_token = std::move(access);
  t.token_type = "bearer";
  if (expiry) t.SetExpiry(*expiry);
  return t;
}

AuthorizationGrant DeviceGrant(oauth2::Token t) {
  return AuthorizationGrant{std::string(GrantTypeDeviceCode), std::nullopt, std::move(t)};
}

struct Fixture {
  FakeClock clock;
  std::shared_ptr<MemStore> store = std::make_shared<MemStore>();
  std::shared_ptr<CountingRefresher> refresher = std::make_shared<CountingRefresher>(clock);
  std::shared_ptr<CachingTokenSource> cache = NewDefaultTokenCache(clock, store, "aud", refresher);
};

TEST(Freshness, SixtySecondsBeforeExpiryIsTheLastMoment) {
  const TimePoint noon = TimePoint(std::chrono::seconds(1700000000));
  struct Case {
    oauth2::Token token;
    TimePoint now;
    bool fresh;
  } cases[] = {
      {Tok("a", noon), noon - 60s, true},
      {Tok("a", noon), noon - 60s + 1ns, false},
      {Tok("a", noon), noon + 1h, false},
      {Tok("a", std::nullopt), noon + 24h * 365, true},
      {Tok("", std::nullopt), noon, false},
      {Tok("", noon + 1h), noon, false},
      {Tok("a", TimePoint::min()), noon, false},
      {Tok("a", TimePoint::max()), noon, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateAccessToken(c.token, c.now), c.fresh)
        << c.token.access_token << " " << (c.now - noon).count();
  }
}

TEST(TokenCache, ServesCachedThenStoredThenRefreshes) {
  Fixture f;
  const TimePoint expiry = f.clock.Now() + 10min;
  f.store->grants["aud"] = DeviceGrant(Tok("stored", expiry));

  // The stored token is fresh: no refresh; the next call costs no store access.
  EXPECT_EQ(f.cache->Token()->access_token, "stored");
  EXPECT_EQ(f.cache->Token()->access_token, "stored");
  EXPECT_EQ(f.store->loads, 1);

  // Up to 60 s before expiry it is served; one nanosecond later it is refreshed and saved.
  f.clock.Set(expiry - 60s);
  EXPECT_EQ(f.cache->Token()->access_token, "stored");
  f.clock.Advance(1ns);
  EXPECT_EQ(f.cache->Token()->access_token, "new-1");
  EXPECT_EQ(f.refresher->calls, 1);
  EXPECT_EQ(f.store->saves, 1);
  EXPECT_EQ(f.store->grants["aud"].token->access_token, "new-1");
  EXPECT_EQ(f.cache->Token()->access_token, "new-1");
  EXPECT_EQ(f.refresher->calls, 1);
}

TEST(TokenCache, FailuresAreWrapped) {
  {
    Fixture f;
    f.store->fail_load = true;
    EXPECT_EQ(f.cache->Token().error().message(), "LoadGrant: keyring locked");
  }
  {
    Fixture f;
    f.store->grants["aud"] = DeviceGrant(Tok("old", f.clock.Now() - 1h));
    f.refresher->fail = true;
    EXPECT_EQ(f.cache->Token().error().message(),
              "RefreshGrant: the authorization grant has expired (no refresh token); please re-login");
  }
  {
    // A failed save keeps the new token cached: the next call serves it without refreshing.
    Fixture f;
    f.store->grants["aud"] = DeviceGrant(Tok("old", f.clock.Now() - 1h));
    f.store->fail_save = true;
    EXPECT_EQ(f.cache->Token().error().message(), "SaveGrant: disk full");
    EXPECT_EQ(f.cache->Token()->access_token, "new-1");
    EXPECT_EQ(f.refresher->calls, 1);
  }
}

TEST(TokenCache, InvalidateBlanksOnlyTheSameStoredToken) {
  Fixture f;
  f.store->grants["aud"] = DeviceGrant(Tok("t1", f.clock.Now() + 1h));
  // Nothing cached: no store access.
  ASSERT_TRUE(f.cache->InvalidateToken());
  EXPECT_EQ(f.store->loads, 0);

  ASSERT_EQ(f.cache->Token()->access_token, "t1");
  ASSERT_TRUE(f.cache->InvalidateToken());
  EXPECT_EQ(f.store->grants["aud"].token->access_token, "");
  EXPECT_EQ(f.store->grants["aud"].token->token_type, "bearer");
  // The next request finds the blank stored token and refreshes.
  EXPECT_EQ(f.cache->Token()->access_token, "new-1");

  // Another process renewed the stored grant meanwhile: only the cache is emptied.
  f.store->grants["aud"] = DeviceGrant(Tok("renewed", f.clock.Now() + 1h));
  const int saves = f.store->saves;
  ASSERT_TRUE(f.cache->InvalidateToken());
  EXPECT_EQ(f.store->saves, saves);
  EXPECT_EQ(f.store->grants["aud"].token->access_token, "renewed");
  EXPECT_EQ(f.cache->Token()->access_token, "renewed");
}

TEST(TokenCache, ConcurrentCallersShareOneRefresh) {
  Fixture f;
  f.store->grants["aud"] = DeviceGrant(Tok("stale", f.clock.Now() - 1h));
  constexpr int kThreads = 16;
  std::barrier start(kThreads);
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int k = 0; k < 50; ++k) {
        auto t = f.cache->Token();
        got[i] = t ? t->access_token : t.error().message();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.refresher->calls, 1);
  EXPECT_EQ(f.store->saves, 1);
  for (const auto& g : got) EXPECT_EQ(g, "new-1");
}

}  // namespace
}  // namespace cv::auth::cache

namespace cv::auth::cache {
namespace {

// An issuer that rotates refresh tokens: each one is good for one refresh.
class RotatingRefresher final : public AuthorizationGrantRefresher {
 public:
  explicit RotatingRefresher(Clock& c) : clock(c) {}
  Result<AuthorizationGrant> Refresh(const AuthorizationGrant& g) override {
    std::lock_guard l(mu);
    if (g.token->refresh_token != current) return Fail("oauth2: \"invalid_grant\"");
    current = "r" + std::to_string(++rotations);
    AuthorizationGrant out = g;
    out.token = Tok("a" + std::to_string(rotations), clock.Now() + 1h);
    out.token->refresh_token = current;
    return out;
  }
  Clock& clock;
  std::mutex mu;
  std::string current = "r0";
  int rotations = 0;
};

// Token caches of separate processes (one each, as every command has) share
// the grant: with the store's lock in the configuration directory one of them
// refreshes and the others take its token.
TEST(TokenCache, ParallelRefreshesWithRotatingTokensAllSucceed) {
  char tmpl[] = "/tmp/cv-grant-lock-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  FakeClock clock;
  auto store = std::make_shared<MemStore>();
  store->lock_dir = tmpl;
  oauth2::Token expired = Tok("a0", clock.Now() - 1h);
  expired.refresh_token = "r0";
  store->grants["aud"] = DeviceGrant(expired);
  auto issuer = std::make_shared<RotatingRefresher>(clock);
  constexpr int kProcesses = 20;
  std::vector<std::shared_ptr<CachingTokenSource>> caches;
  for (int i = 0; i < kProcesses; ++i) caches.push_back(NewDefaultTokenCache(clock, store, "aud", issuer));
  std::atomic<int> failures{0};
  std::barrier start(kProcesses);
  std::vector<std::thread> threads;
  for (auto& c : caches) {
    threads.emplace_back([&, c] {
      start.arrive_and_wait();
      if (!c->Token()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(issuer->rotations, 1);
  std::filesystem::remove_all(tmpl);
}


// An issuer's refresh that Ctrl-C interrupts before its answer: once the
// request has gone out (the transport tells OnRequestSent) the answer is
// saved before the signal ends the process; before, nothing waits for it.
TEST(TokenCacheDeathTest, ASignalAfterTheRefreshRequestWaitsForTheSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class Interrupted final : public AuthorizationGrantRefresher {
   public:
    Interrupted(Clock& c, bool sent) : clock_(c), sent_(sent) {}
    Result<AuthorizationGrant> Refresh(const AuthorizationGrant& g) override {
      if (sent_) oauth2::OnRequestSent::Current()->Sent();
      raise(SIGINT);
      AuthorizationGrant out = g;
      out.token = Tok("new", clock_.Now() + 1h);
      return out;
    }
    Clock& clock_;
    bool sent_;
  };
  class SaidStore final : public store::Store {
   public:
    Result<AuthorizationGrant> LoadGrant(std::string_view) override { return DeviceGrant(Tok("old", TimePoint())); }
    Result<void> Logout() override { return {}; }
    Result<void> SaveGrant(std::string_view, AuthorizationGrant) override {
      (void)!write(STDERR_FILENO, "saved\n", 6);
      return {};
    }
    Result<std::string> WhoAmI(std::string_view) override { return std::string("me"); }
  };
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "sent" : "not sent");
    auto run = [sent] {
      FakeClock clock;
      auto cache = NewDefaultTokenCache(clock, std::make_shared<SaidStore>(), "aud",
                                        std::make_shared<Interrupted>(clock, sent));
      (void)cache->Token();
      (void)!write(STDERR_FILENO, "ended\n", 6);
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGINT), sent ? "^saved\n$" : "^$");
  }
}

}  // namespace
}  // namespace cv::auth::cache
