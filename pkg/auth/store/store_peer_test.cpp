// The grant store over the pass back end with a throw-away GnuPG key: the
// user's own entries survive a logout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "pkg/auth/keyring_config.h"
#include "pkg/auth/store/store.h"
#include "pkg/auth/testing/tokens.h"
#include "platform/keyring/testing/peers.h"

namespace cv::auth::store {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the real pass and gpg in a temporary home, saves one grant of each type, reads both back,
// and checks what a logout removes.
TEST(PassStorePeer, GrantsRoundTripAndLogoutKeepsForeignEntries) {
  if (cv::testing::Which("pass").empty() || cv::testing::Which("gpg").empty()) {
    GTEST_SKIP() << "pass or gpg is not installed";
  }
  std::string home = cv::testing::MakeTempDir("cv-pass-store");
  std::string gnupg = home + "/gnupg";
  fs::create_directory(gnupg);
  // gpg warns about a home folder that others can access, so it is left to its owner alone.
  fs::permissions(gnupg, fs::perms::owner_all);
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Changed in this process too, because the store under test runs here and not through Run.
  setenv("HOME", home.c_str(), 1);
  setenv("GNUPGHOME", gnupg.c_str(), 1);
  auto env = cv::testing::Environment({});
  // The empty passphrase lets gpg make and later use the key without a prompt.
  auto gen = cv::testing::Run({"gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                               "cv store <cv-store@example.invalid>", "default", "default", "never"},
                              env, "", 60s);
  ASSERT_EQ(gen.status, 0) << gen.out;
  ASSERT_EQ(cv::testing::Run({"pass", "init", "cv-store@example.invalid"}, env, "", 30s).status, 0);
  // "bank" is not 40 lower-case hex digits, so IsGrantKey rejects it and Logout passes over it.
  ASSERT_EQ(cv::testing::Run({"pass", "insert", "-m", "bank"}, env, "pin 1234\n", 30s).status, 0);

  auto kr = keyring::Open(MakeKeyringConfig("pass", home + "/config", nullptr));
  ASSERT_TRUE(kr) << kr.error().message();
  FakeClock clock;
  // With no lock folder given, GrantLock::Take returns at once without a lock.
  KeyringStore store(*kr, clock);
  oauth2::Token token;
  // SaveGrant labels a device code grant with the name ExtractUserName finds in this token.
  token.access_token = auth::testing::MakeJWT(R"({"https://corvane.io/username":"dana@example.com"})");
  token.token_type = "bearer";
  ASSERT_TRUE(store.SaveGrant("urn:api", AuthorizationGrant{"device_code", std::nullopt, token}));
  // The audience is hashed as given, so the trailing slash alone yields a second key and a
  // separate item.
  ASSERT_TRUE(store.SaveGrant("urn:api/", AuthorizationGrant{"client_credentials",
                                                             KeyFile{"cv_service_account", "c", "s", "sa@x"},
                                                             std::nullopt}));
  EXPECT_EQ(*store.WhoAmI("urn:api"), "dana@example.com");  // read from the item itself
  EXPECT_EQ(*store.WhoAmI("urn:api/"), "sa@x");
  EXPECT_EQ(store.LoadGrant("urn:api")->token->access_token, token.access_token);

  ASSERT_TRUE(store.Logout());
  // The keyring's ErrKeyNotFound comes back as this error from both WhoAmI and LoadGrant.
  EXPECT_TRUE(store.WhoAmI("urn:api").error().Is(ErrAuthDataNotAvailable));
  EXPECT_TRUE(store.LoadGrant("urn:api/").error().Is(ErrAuthDataNotAvailable));
  auto bank = cv::testing::Run({"pass", "show", "bank"}, env, "", 30s);
  EXPECT_EQ(bank.status, 0);
  EXPECT_EQ(bank.out, "pin 1234\n");

  // The agent outlives the commands that started it, so it is stopped while GNUPGHOME still leads
  // to it.
  cv::testing::Run({"gpgconf", "--kill", "gpg-agent"}, env, "", 10s);
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("GNUPGHOME");
  fs::remove_all(home);
}

}  // namespace
}  // namespace cv::auth::store
