/*
 * Exercises a grant store over keyrings of growing realism: an in-memory fake with switchable
 * failures, a wrapper that probes the grant's lock file as calls pass, and the encrypted-file back
 * end with its passphrase typed on a pseudo-terminal. Grants are saved under the hash of their
 * audience, read back whole through LoadGrant or by label through WhoAmI, and removed by Logout.
 * The tests keep their own pointer to the fake that the store uses, so they can flip a failure,
 * plant a raw item or inspect what was written between two store calls. Exact error texts are
 * compared, so rewording a message in the store breaks tests here.
 */
#include "pkg/auth/store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "pkg/auth/keyring_config.h"
#include "pkg/auth/testing/tokens.h"
#include "platform/base/testing/pty.h"

namespace cv::auth::store {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using auth::testing::MakeJWT;
namespace fs = std::filesystem;

// Selects how the fake answers GetMetadata. kHas and kNeedsCredentials still report a missing key
// as not found; kFails and kEmpty answer the same whether the key exists or not.
enum class MetadataMode { kHas, kNeedsCredentials, kFails, kEmpty };

// An in-memory credential store with switchable failures.
class FakeKeyring final : public keyring::Keyring {
 public:
  MetadataMode metadata = MetadataMode::kHas;
  bool fail_get = false, fail_set = false, fail_keys = false;
  // Keys whose removal fails. The item stays in the map, as this is checked before anything is
  // erased.
  std::set<std::string> fail_remove;
  // Ordered by key, which makes Keys() list in ascending order; the Logout test relies on that to
  // know which failure comes last.
  std::map<std::string, keyring::Item> items;
  int gets = 0;

  Result<keyring::Item> Get(std::string_view key) override {
    // Counted before the failure check, so a refused read counts too.
    ++gets;
    if (fail_get) return Fail("backend locked");
    auto it = items.find(std::string(key));
    if (it == items.end()) return Fail(keyring::ErrKeyNotFound);
    return it->second;
  }
  Result<keyring::Metadata> GetMetadata(std::string_view key) override {
    auto it = items.find(std::string(key));
    switch (metadata) {
      case MetadataMode::kNeedsCredentials:
        // Absence is told even when the metadata itself is withheld, so a caller can learn that
        // nothing is stored without reading the secret.
        if (it == items.end()) return Fail(keyring::ErrKeyNotFound);
        return Fail(keyring::ErrMetadataNeedsCredentials);
      case MetadataMode::kFails:
        return Fail("metadata service down");
      case MetadataMode::kEmpty:
        // Success without an item, even for a key that does not exist: the caller has to use Get
        // to tell the two apart.
        return keyring::Metadata{};
      case MetadataMode::kHas:
        break;
    }
    if (it == items.end()) return Fail(keyring::ErrKeyNotFound);
    keyring::Metadata md;
    md.item = it->second;
    // Metadata carries the label but not the secret, so code that took a grant from here would
    // find no data.
    md.item->data.clear();
    return md;
  }
  Result<void> Set(const keyring::Item& item) override {
    if (fail_set) return Fail("disk full");
    items[item.key] = item;
    return {};
  }
  Result<void> Remove(std::string_view key) override {
    if (fail_remove.contains(std::string(key))) return Fail("cannot remove " + std::string(key));
    if (items.erase(std::string(key)) == 0) return Fail(keyring::ErrKeyNotFound);
    return {};
  }
  Result<std::vector<std::string>> Keys() override {
    if (fail_keys) return Fail("cannot list");
    std::vector<std::string> keys;
    for (const auto& [k, v] : items) keys.push_back(k);
    return keys;
  }
  std::string_view Backend() const override { return "fake"; }
};

// The expiry is fixed so that two grants made from the same token marshal to the same bytes, which
// the tests compare.
AuthorizationGrant DeviceGrant(std::string access_token) {
  oauth2::Token t;
  t.access_token = std::move(access_token);
  t.token_type = "bearer";
  t.refresh_token = "rt";
  t.SetExpiry(TimePoint(std::chrono::seconds(1718452800)));
  return AuthorizationGrant{"device_code", std::nullopt, t};
}

// A grant with a key file and no token; the store takes its label from the email.
AuthorizationGrant ServiceGrant(std::string email) {
  return AuthorizationGrant{"client_credentials",
                            KeyFile{"cv_service_account", "cid", "secret", std::move(email)},
                            std::nullopt};
}

const std::string kAliceToken = MakeJWT(R"({"https://corvane.io/username":"alice@example.com"})");

class StoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeKeyring> kr_ = std::make_shared<FakeKeyring>();
  FakeClock clock_;
  // Declared last because members are initialised in declaration order and the store is built from
  // the two above.
  KeyringStore store_{kr_, clock_};
};

TEST(HashKeyringKey, FortyLowerHexDigitsPerAudience) {
  EXPECT_EQ(HashKeyringKey(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // The standard SHA-1 digest of "abc". The hash is the item's name in the keyring, so another
  // algorithm would no longer find grants saved before.
  EXPECT_EQ(HashKeyringKey("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Audiences are hashed as they are: a trailing slash makes a different grant.
  EXPECT_NE(HashKeyringKey("urn:sn:api"), HashKeyringKey("urn:sn:api/"));
  EXPECT_TRUE(IsGrantKey(HashKeyringKey("https://api.example/")));
  // Near misses: nothing at all, upper-case digits, 39 digits instead of 40, a foreign item's
  // name, and a letter past f.
  for (const char* k : {"", "A9993E364706816ABA3E25717850C26C9CD0D89D",
                        "a9993e364706816aba3e25717850c26c9cd0d89", "mail/personal",
                        "g9993e364706816aba3e25717850c26c9cd0d89d"}) {
    EXPECT_FALSE(IsGrantKey(k)) << k;
  }
}

TEST_F(StoreTest, SavesLabelledItemsAndLoadsThemBack) {
  ASSERT_TRUE(store_.SaveGrant("aud-1", DeviceGrant(kAliceToken)));
  ASSERT_TRUE(store_.SaveGrant("aud-2", ServiceGrant("sa@org.example")));
  // The reference outlives later saves of other audiences, since inserting into a std::map moves
  // no element.
  const auto& item = kr_->items.at(HashKeyringKey("aud-1"));
  EXPECT_EQ(item.label, "alice@example.com");
  EXPECT_EQ(item.description, "authorization grant");
  EXPECT_FALSE(item.keychain_not_trust_application);
  EXPECT_FALSE(item.keychain_not_synchronizable);
  EXPECT_EQ(item.data, *MarshalGrant(DeviceGrant(kAliceToken)));
  EXPECT_EQ(kr_->items.at(HashKeyringKey("aud-2")).label, "sa@org.example");

  auto g = store_.LoadGrant("aud-1");
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(*MarshalGrant(*g), item.data);
  EXPECT_EQ(*store_.WhoAmI("aud-1"), "alice@example.com");
  EXPECT_EQ(*store_.WhoAmI("aud-2"), "sa@org.example");
  // The one read is LoadGrant's; both WhoAmI calls took the label from GetMetadata.
  EXPECT_EQ(kr_->gets, 1);  // WhoAmI answered from metadata

  EXPECT_TRUE(store_.LoadGrant("aud-3").error().Is(ErrAuthDataNotAvailable));
  EXPECT_TRUE(store_.WhoAmI("aud-3").error().Is(ErrAuthDataNotAvailable));
  EXPECT_EQ(store_.WhoAmI("aud-3").error().message(), "authentication data is not available");
}

TEST_F(StoreTest, SaveRefusesUnusableGrants) {
  // A good grant is stored first, so that a refused save can be shown to leave it in place.
  ASSERT_TRUE(store_.SaveGrant("aud", ServiceGrant("old@org")));
  struct Case {
    AuthorizationGrant grant;
    std::string error;
  } cases[] = {
      {{"device_code", std::nullopt, std::nullopt}, "authentication data is not usable"},
      {{"client_credentials", std::nullopt, std::nullopt}, "authentication data is not usable"},
      {{"password", std::nullopt, DeviceGrant(kAliceToken).token}, "authentication data is not usable"},
      {DeviceGrant("not-a-jwt"),
       "unable to decode the access token: token is malformed: token contains an invalid number of segments"},
      {DeviceGrant(MakeJWT(R"({"sub":"x"})")), "access token doesn't contain a username claim"},
  };
  // The cases cover a type without its token or key file, an unknown type that does carry a token,
  // and tokens from which no username can be read.
  for (const auto& c : cases) {
    auto r = store_.SaveGrant("aud", c.grant);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_EQ(kr_->items.at(HashKeyringKey("aud")).label, "old@org");  // untouched
  kr_->fail_set = true;
  EXPECT_EQ(store_.SaveGrant("aud", ServiceGrant("x")).error().message(),
            "unable to update the keyring: disk full");
  kr_->fail_set = false;
  EXPECT_TRUE(store_.SaveGrant("aud", ServiceGrant("")));  // an empty email is accepted
}

// An empty access token has no claim to take a name from, so SaveGrant looks up the label of the
// item it is about to replace.
TEST_F(StoreTest, InvalidatedDeviceGrantKeepsTheStoredLabel) {
  ASSERT_TRUE(store_.SaveGrant("aud", DeviceGrant(kAliceToken)));
  // With kHas the old label comes from the metadata, with kNeedsCredentials from a full Get. The
  // second round reads what the first one wrote, so a label lost once stays lost and shows.
  for (auto mode : {MetadataMode::kHas, MetadataMode::kNeedsCredentials}) {
    kr_->metadata = mode;
    ASSERT_TRUE(store_.SaveGrant("aud", DeviceGrant("")));
    const auto& item = kr_->items.at(HashKeyringKey("aud"));
    EXPECT_EQ(item.label, "alice@example.com");
    EXPECT_EQ(UnmarshalGrant(item.data)->token->access_token, "");
  }
  // Nothing stored yet: no label to keep.
  ASSERT_TRUE(store_.SaveGrant("fresh", DeviceGrant("")));
  EXPECT_EQ(kr_->items.at(HashKeyringKey("fresh")).label, "");
}

// In order: data that is not JSON, a device grant without a token, client credentials with a token
// but no key file, an unknown type, and a token that is not an object.
TEST_F(StoreTest, LoadRefusesUnusableItems) {
  struct Case {
    std::string data;
  } cases[] = {{"not json"}, {R"({"type":"device_code"})"}, {R"({"type":"client_credentials","token":{"access_token":"a"}})"},
               {R"({"type":"other","token":{"access_token":"a"}})"}, {R"({"type":"device_code","token":"x"})"}};
  for (const auto& c : cases) {
    // Planted straight into the fake, since SaveGrant would refuse to write such grants.
    kr_->items[HashKeyringKey("aud")] = keyring::Item{HashKeyringKey("aud"), c.data, "bob", "", false, false};
    auto r = store_.LoadGrant("aud");
    ASSERT_FALSE(r) << c.data;
    EXPECT_TRUE(r.error().Is(ErrAuthDataNotUsable)) << c.data;
    EXPECT_EQ(*store_.WhoAmI("aud"), "bob");  // the label is still readable
  }
  kr_->fail_get = true;
  // LoadGrant passes a back end's error on bare, while WhoAmI and SaveGrant put their own words
  // before it.
  EXPECT_EQ(store_.LoadGrant("aud").error().message(), "backend locked");
}

TEST_F(StoreTest, WhoAmIWithoutUsableMetadata) {
  // The data "x" is no grant, yet the name is found: falling back to Get uses the item's label and
  // does not parse its data.
  kr_->items[HashKeyringKey("aud")] = keyring::Item{HashKeyringKey("aud"), "x", "carol", "", false, false};
  for (auto mode : {MetadataMode::kNeedsCredentials, MetadataMode::kEmpty}) {
    kr_->metadata = mode;
    EXPECT_EQ(*store_.WhoAmI("aud"), "carol");
    EXPECT_TRUE(store_.WhoAmI("none").error().Is(ErrAuthDataNotAvailable));
    // Failing Get shows that WhoAmI really goes there in these two modes.
    kr_->fail_get = true;
    EXPECT_EQ(store_.WhoAmI("aud").error().message(),
              "unable to get information from the keyring: backend locked");
    kr_->fail_get = false;
  }
  // Get works here and would yield "carol", so the error shows that WhoAmI does not fall back to
  // it for just any metadata failure.
  kr_->metadata = MetadataMode::kFails;
  EXPECT_EQ(store_.WhoAmI("aud").error().message(),
            "unable to get information from the keyring: metadata service down");
}

TEST_F(StoreTest, LogoutRemovesEveryGrantButNothingElse) {
  EXPECT_TRUE(store_.Logout());  // empty store
  ASSERT_TRUE(store_.SaveGrant("aud-1", DeviceGrant(kAliceToken)));
  ASSERT_TRUE(store_.SaveGrant("aud-2", ServiceGrant("sa@org")));
  // Its key is not 40 hex digits, so Logout must not take it for a grant.
  kr_->items["mail/personal"] = keyring::Item{"mail/personal", "hunter2", "", "", false, false};
  ASSERT_TRUE(store_.Logout());
  EXPECT_THAT(kr_->items, ::testing::SizeIs(1));
  EXPECT_TRUE(kr_->items.contains("mail/personal"));
  EXPECT_TRUE(store_.LoadGrant("aud-1").error().Is(ErrAuthDataNotAvailable));
  EXPECT_TRUE(store_.WhoAmI("aud-2").error().Is(ErrAuthDataNotAvailable));

  for (auto aud : {"a", "b", "c"}) ASSERT_TRUE(store_.SaveGrant(aud, ServiceGrant(aud)));
  kr_->fail_remove = {HashKeyringKey("a"), HashKeyringKey("b")};
  // Removal follows the ascending order of Keys() and the last failure is the one reported, so the
  // message names the greater of the two hashes.
  std::string last = std::max(HashKeyringKey("a"), HashKeyringKey("b"));
  auto r = store_.Logout();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unable to update the keyring: cannot remove " + last);
  EXPECT_FALSE(kr_->items.contains(HashKeyringKey("c")));  // the others went on
  kr_->fail_keys = true;
  EXPECT_EQ(store_.Logout().error().message(),
            "unable to get information from the keyring: cannot list");
}

// The fake has no mutex, so the store has to keep eight threads from entering its map together.
// Audiences overlap on purpose: thread 0 in round 1 and thread 1 in round 0 both use "aud-1", as
// (0+1)%4 and (1+0)%4 are both 1.
TEST_F(StoreTest, OperationsAreSerialised) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this, i] {
      for (int j = 0; j < 50; ++j) {
        std::string aud = "aud-" + std::to_string((i + j) % 4);
        EXPECT_TRUE(store_.SaveGrant(aud, ServiceGrant(aud)));
        EXPECT_TRUE(store_.LoadGrant(aud));
        // Holds whichever thread wrote last, because every writer of an audience stores that
        // audience as the email.
        EXPECT_EQ(*store_.WhoAmI(aud), aud);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(kr_->items.size(), 4u);
}

// A keyring that notes, at each call, whether the lock of the grant it is
// called for is held (another open file of the lock file cannot take it).
// While `asks`, its next read or write would ask the user: where nothing may
// ask (keyring::NoAsking) it fails, else it asks; Unlock asks.
class LockWatchingKeyring final : public keyring::Keyring {
 public:
  // Must be the directory given to the store, or the probe would look at a different lock file.
  explicit LockWatchingKeyring(std::string dir) : dir_(std::move(dir)) {}
  std::shared_ptr<FakeKeyring> inner = std::make_shared<FakeKeyring>();
  std::vector<std::string> calls;
  bool asks = false;

  Result<keyring::Item> Get(std::string_view key) override {
    // Noted before the inner call, so a read that would have asked never reaches the stored items.
    CV_RETURN_IF_ERROR(Note("Get", key, true));
    return inner->Get(key);
  }
  Result<keyring::Metadata> GetMetadata(std::string_view key) override {
    // Metadata never asks, so Note cannot fail here and its result is dropped by the comma.
    return Note("GetMetadata", key), inner->GetMetadata(key);
  }
  Result<void> Set(const keyring::Item& item) override {
    CV_RETURN_IF_ERROR(Note("Set", item.key, true));
    return inner->Set(item);
  }
  Result<void> Remove(std::string_view key) override { return Note("Remove", key), inner->Remove(key); }
  Result<std::vector<std::string>> Keys() override { return inner->Keys(); }
  Result<void> Unlock(std::string_view key, bool for_write) override {
    // Cleared first, so the store's next try goes through.
    asks = false;
    return Note(for_write ? "Unlock for a write" : "Unlock", key);
  }
  std::string_view Backend() const override { return "fake"; }

 private:
  Result<void> Note(std::string_view op, std::string_view key, bool would_ask = false) {
    // The name has to match the store's own lock file. O_CREAT lets the probe work before the
    // store has made it.
    int fd = open((dir_ + "/.grant-" + std::string(key) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock locks belong to the open file, not the process, so this second open conflicts even
    // with a lock held by the same thread. LOCK_NB turns the wait into EWOULDBLOCK.
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Closing also gives back the lock if the probe got it, so the probe does not block the
    // store's next call.
    if (fd >= 0) close(fd);
    std::string call = std::string(op) + (held ? " locked" : " free");
    if (would_ask && asks) {
      if (keyring::NoAsking::Active()) {
        calls.push_back(call + ": would ask");
        return Fail(keyring::ErrUnlockNeeded);
      }
      call += ": asked";
      asks = false;
    }
    calls.push_back(call);
    return {};
  }
  std::string dir_;
};

// Every read and write of a stored grant is made under the grant's lock,
// which another process then waits for, and where nothing asks the user: a
// read or a write that would have asked fails, and the store lets the lock
// go, has the keyring ask (Unlock) and tries again. Where the lock is held
// already (work of several calls, as the token cache's around a refresh),
// the read fails to the holder, which lets the lock go.
TEST(KeyringStoreLocks, EveryReadAndWriteIsUnderTheGrantsLockWhereNothingAsks) {
  // The process id keeps runs at the same time out of each other's lock files.
  const std::string dir = fs::temp_directory_path() / ("cv-grant-locks-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto kr = std::make_shared<LockWatchingKeyring>(dir);
  FakeClock clock;
  KeyringStore store(kr, clock, dir);
  const std::string key = HashKeyringKey("aud");
  // Hands over the calls so far and empties the list, so each expectation covers only the steps
  // since the last one.
  auto calls = [&] { return std::exchange(kr->calls, {}); };

  kr->asks = true;
  ASSERT_TRUE(store.SaveGrant("aud", DeviceGrant(kAliceToken)));
  EXPECT_THAT(calls(), ElementsAre("Set locked: would ask", "Unlock for a write free", "Set locked"));
  ASSERT_TRUE(store.LoadGrant("aud"));
  EXPECT_THAT(calls(), ElementsAre("Get locked"));
  kr->asks = true;
  ASSERT_TRUE(store.LoadGrant("aud"));
  EXPECT_THAT(calls(), ElementsAre("Get locked: would ask", "Unlock free", "Get locked"));
  kr->asks = true;
  // The whole save is run again after Unlock, not just the failed Set, hence GetMetadata appears
  // twice.
  ASSERT_TRUE(store.SaveGrant("aud", DeviceGrant("")));  // keeps the stored label
  EXPECT_THAT(calls(), ElementsAre("GetMetadata locked", "Set locked: would ask", "Unlock for a write free",
                                   "GetMetadata locked", "Set locked"));
  // The mode stays for the rest of the test, so each later label lookup costs a Get after the
  // GetMetadata.
  kr->inner->metadata = MetadataMode::kNeedsCredentials;
  kr->asks = true;
  EXPECT_EQ(*store.WhoAmI("aud"), "alice@example.com");
  EXPECT_THAT(calls(), ElementsAre("GetMetadata locked", "Get locked: would ask", "Unlock free", "GetMetadata locked",
                                   "Get locked"));
  {
    GrantLock held = GrantLock::Take(dir, key);
    kr->asks = true;
    auto nested = store.LoadGrant("aud");
    ASSERT_FALSE(nested);
    // No Unlock was called: asking would have kept others waiting on the lock held here. `asks`
    // therefore stays true for the Locked call below.
    EXPECT_TRUE(nested.error().Is(keyring::ErrUnlockNeeded));
    EXPECT_THAT(calls(), ElementsAre("Get locked: would ask"));
  }
  int runs = 0;
  // The first run fails in LoadGrant; Locked releases the lock, unlocks and runs the body again
  // from the start, so a body must bear being repeated. In the second run the loaded grant has an
  // empty access token, so SaveGrant reads the old label (GetMetadata, then Get) before its Set.
  ASSERT_TRUE(store.Locked("aud", [&]() -> Result<void> {
    ++runs;
    CV_ASSIGN_OR_RETURN(AuthorizationGrant grant, store.LoadGrant("aud"));
    return store.SaveGrant("aud", grant);
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_THAT(calls(), ElementsAre("Get locked: would ask", "Unlock free", "Get locked", "GetMetadata locked",
                                   "Get locked", "Set locked"));
  ASSERT_TRUE(store.Logout());
  EXPECT_THAT(calls(), ElementsAre("Remove locked"));
  ASSERT_TRUE(store.LoadGrant("aud").error().Is(ErrAuthDataNotAvailable));
  EXPECT_THAT(calls(), ElementsAre("Get locked"));
  fs::remove_all(dir);
}

// An item that cannot be read back is told as an unreadable login, its
// cause kept, by every operation that reads it.
TEST_F(StoreTest, AnUnreadableItemIsToldAsAnUnreadableLogin) {
  class Unreadable final : public keyring::Keyring {
   public:
    Result<keyring::Item> Get(std::string_view) override {
      // The sentinel travels as the cause, which lets the store recognise the failure whatever the
      // message says.
      return Fail(Error("pass show: gpg: decrypt_message failed: Unknown system error", &keyring::ErrItemUnreadable));
    }
    Result<keyring::Metadata> GetMetadata(std::string_view) override {
      // Sends WhoAmI and the label lookup on to the failing Get.
      return Fail(keyring::ErrMetadataNeedsCredentials);
    }
    Result<void> Set(const keyring::Item&) override { return {}; }
    Result<void> Remove(std::string_view) override { return {}; }
    Result<std::vector<std::string>> Keys() override { return std::vector<std::string>{}; }
    std::string_view Backend() const override { return "fake"; }
  };
  KeyringStore store(std::make_shared<Unreadable>(), clock_);
  const std::string told =
      "the stored login is unreadable (\"cvctl auth login\" makes a new one): pass show: gpg: decrypt_message failed: "
      "Unknown system error";
  EXPECT_EQ(store.LoadGrant("aud").error().message(), told);
  EXPECT_EQ(store.WhoAmI("aud").error().message(), "unable to get information from the keyring: " + told);
  // Without an access token the save needs the old label, so it must read the item and fails; with
  // a token, as below, it reads nothing.
  EXPECT_EQ(store.SaveGrant("aud", DeviceGrant("")).error().message(), "unable to update the keyring: " + told);
  EXPECT_TRUE(store.SaveGrant("aud", DeviceGrant(kAliceToken)));  // a new login replaces it
  // Other failures are told as they are.
  kr_->fail_get = true;
  EXPECT_EQ(store_.LoadGrant("aud").error().message(), "backend locked");
}

// Types `text` on the terminal once the reader has switched echo off.
std::thread TypeWhenEchoOff(int master, std::string text) {
  return std::thread([master, text] {
    // Past the deadline the text is typed all the same, so a reader that leaves echo on gets its
    // line and the test fails on what was shown instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    termios t{};
    while (std::chrono::steady_clock::now() < deadline) {
      // The master side reports the settings the reader made on the slave. Typing earlier would
      // echo the passphrase into the output checked later.
      if (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0) break;
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  });
}

// The encrypted-file back end as the program opens it, with the terminal
// prompt on a pseudo-terminal.
class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_dir_ = fs::temp_directory_path() / ("cv-store-" + std::to_string(getpid()));
    fs::create_directories(config_dir_);
  }
  void TearDown() override { fs::remove_all(config_dir_); }

  std::unique_ptr<KeyringStore> OpenStore(const IOStreams& streams) {
    auto kr = keyring::Open(MakeKeyringConfig("file", config_dir_.string(), KeyringPrompt(streams)));
    EXPECT_TRUE(kr);
    return std::make_unique<KeyringStore>(*kr, clock_);
  }

  fs::path config_dir_;
  FakeClock clock_;
};

TEST_F(FileStoreTest, PassphraseAskedOnceOnTheTerminalWithoutEcho) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::ostringstream err;
  IOStreams streams;
  streams.err = &err;
  // The program opens the slave by its path; the test plays the user on the master.
  streams.tty = ttyname(slave);
  auto store = OpenStore(streams);
  // Opening the store neither creates the directory nor asks for anything; both wait for the first
  // operation that needs them.
  EXPECT_FALSE(fs::exists(config_dir_ / "credentials"));

  // The user types the passphrase once.
  std::thread typist = TypeWhenEchoOff(master, "correct horse\n");
  ASSERT_TRUE(store->SaveGrant("aud", DeviceGrant(kAliceToken)));
  typist.join();
  // Nobody types from here on, so this and the following calls work only if the opened keyring
  // remembers the passphrase.
  ASSERT_TRUE(store->SaveGrant("aud-2", ServiceGrant("sa@org")));
  EXPECT_TRUE(store->LoadGrant("aud"));
  EXPECT_EQ(*store->WhoAmI("aud"), "alice@example.com");
  EXPECT_EQ(*store->WhoAmI("aud-2"), "sa@org");
  const std::string prompt = "Enter passphrase to unlock " + (config_dir_ / "credentials").string();
  EXPECT_EQ(fs::status(config_dir_ / "credentials").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(config_dir_ / "credentials" / HashKeyringKey("aud")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  // Standard error (not this terminal) shows nothing; the terminal shows the
  // prompt once, and nothing was echoed back to it.
  EXPECT_EQ(err.str(), "");
  // The 2 is for the line end, which the terminal shows as carriage return and line feed.
  EXPECT_EQ(cv::testing::ReadShown(master, prompt.size() + 2), prompt + "\r\n");

  // A later process (a new store) reads with the same passphrase.
  std::ostringstream err2;
  streams.err = &err2;
  // A newly opened keyring remembers no passphrase, so it prompts again and needs a second typist.
  auto again = OpenStore(streams);
  std::thread typist2 = TypeWhenEchoOff(master, "correct horse\n");
  auto loaded = again->LoadGrant("aud");
  typist2.join();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*MarshalGrant(*loaded), *MarshalGrant(DeviceGrant(kAliceToken)));
  EXPECT_EQ(err2.str(), "");
  EXPECT_EQ(cv::testing::ReadShown(master, prompt.size() + 2), prompt + "\r\n");
  close(master);
  close(slave);
}

TEST_F(FileStoreTest, NoTerminalFailsTheOperationButLogoutNeedsNoPassphrase) {
  // Grants saved in an earlier run.
  {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::ostringstream err;
    IOStreams streams;
    streams.err = &err;
    streams.tty = ttyname(slave);
    auto store = OpenStore(streams);
    std::thread typist = TypeWhenEchoOff(master, "pw\n");
    ASSERT_TRUE(store->SaveGrant("aud-1", ServiceGrant("a")));
    typist.join();
    ASSERT_TRUE(store->SaveGrant("aud-2", ServiceGrant("b")));
    close(master);
    close(slave);
  }
  std::ostringstream err;
  IOStreams streams;
  streams.err = &err;
  // Can be opened but is not a terminal, so the prompt has nobody to ask.
  streams.tty = "/dev/null";
  auto store = OpenStore(streams);
  auto who = store->WhoAmI("aud-1");
  ASSERT_FALSE(who);
  EXPECT_EQ(who.error().message(), "unable to get information from the keyring: cannot read the passphrase: no terminal to ask on");
  EXPECT_EQ(store->LoadGrant("aud-1").error().message(), "cannot read the passphrase: no terminal to ask on");
  EXPECT_EQ(store->SaveGrant("aud-1", ServiceGrant("c")).error().message(),
            "unable to update the keyring: cannot read the passphrase: no terminal to ask on");
  // Nothing stored for this audience: answered without asking.
  err.str("");
  EXPECT_TRUE(store->WhoAmI("other").error().Is(ErrAuthDataNotAvailable));
  // Removal needs only the items' names, not their contents, so the encrypted files go without a
  // passphrase.
  ASSERT_TRUE(store->Logout());
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(fs::is_empty(config_dir_ / "credentials"));
}

}  // namespace
}  // namespace cv::auth::store
