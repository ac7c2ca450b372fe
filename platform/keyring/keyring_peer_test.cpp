// The credential-store back ends against real peers: jose (JWE), pass with a
// throw-away GnuPG key, and gnome-keyring's Secret Service on a private bus.

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <atomic>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/keyring/backends.h"
#include "platform/keyring/keyring.h"
#include "platform/keyring/testing/peers.h"

namespace cv::keyring {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Without CV_SOURCE_DIR the path is relative, ./test/peers, so the tests then depend on the
// directory they are started in.
std::string PeersDir() {
  const char* src = std::getenv("CV_SOURCE_DIR");
  return std::string(src ? src : ".") + "/test/peers";
}

bool HaveJose() {
  return !testing::Which("node").empty() && fs::exists(PeersDir() + "/node_modules/jose");
}

// Gives each test a folder of its own as the file back end's store, so that a file written by one
// side, jose or the keyring, can be read by the other.
class JosePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveJose()) GTEST_SKIP() << "node or the jose package is not installed";
    dir_ = testing::MakeTempDir("cv-jose");
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when dir_ was never set; the check keeps
    // remove_all from being called with an empty path.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Each call makes a new keyring over the same folder, so an item read through it comes from the
  // file and not from another object's memory. The prompt function answers with a copy of the
  // passphrase and ignores the prompt.
  std::shared_ptr<Keyring> Open(std::string pass) {
    Config c;
    c.allowed_backends = {"file"};
    c.file_dir = dir_;
    c.file_password_func = [pass](std::string_view) -> Result<std::string> { return pass; };
    return *keyring::Open(c);
  }
  std::string dir_;
};

// Our writer against jose's reader. The key 0123 needs no escaping, so it is also the file's name,
// and the passphrase has a letter outside ASCII, so both sides must derive the key from the same
// bytes.
TEST_F(JosePeer, JoseDecryptsOurFile) {
  Item item{"0123", "grant-bytes", "alice@example.com", "authorization grant", false, false};
  ASSERT_TRUE(Open("p\u00e4ss word")->Set(item));
  auto r = testing::Run({"node", PeersDir() + "/jose_decrypt.mjs", dir_ + "/0123"},
                        testing::Environment({}), "p\u00e4ss word", 60s);
  ASSERT_EQ(r.status, 0) << r.out;
  auto v = nlohmann::json::parse(r.out);
  // The payload is compared as text, so the order of the JSON members counts as well as their
  // values.
  EXPECT_EQ(v["payload"], internal::EncodeItem(item));
  EXPECT_EQ(v["header"]["alg"], "PBES2-HS256+A128KW");
  EXPECT_EQ(v["header"]["enc"], "A256GCM");
  EXPECT_EQ(v["header"]["p2c"], 600000);
  EXPECT_TRUE(v["header"]["created"].is_string());
}

// The other direction: jose writes the file and the keyring reads it. The file is named k%2F1
// because that is what EscapeFileName makes of the key k/1; under another name Get would not find
// it.
TEST_F(JosePeer, WeReadJoseFiles) {
  Item item{"k/1", std::string("\x01\x02", 2), "bob", "authorization grant", true, false};
  auto env = testing::Environment({{"JOSE_PASSPHRASE", "secret"}});
  auto r = testing::Run({"node", PeersDir() + "/jose_encrypt.mjs", dir_ + "/k%2F1", "2000"}, env,
                        internal::EncodeItem(item), 60s);
  ASSERT_EQ(r.status, 0) << r.out;
  auto got = Open("secret")->Get("k/1");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->data, item.data);
  EXPECT_EQ(got->label, "bob");
  EXPECT_TRUE(got->keychain_not_trust_application);
  // A wrong passphrase must give an error, not damaged data.
  EXPECT_FALSE(Open("other")->Get("k/1"));
}

// A password store in a temporary HOME with a throw-away GnuPG key.
class PassPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::Which("pass").empty() || testing::Which("gpg").empty()) {
      GTEST_SKIP() << "pass or gpg is not installed";
    }
    home_ = testing::MakeTempDir("cv-pass");
    gnupg_ = home_ + "/gnupg";
    fs::create_directory(gnupg_);
    // gpg complains about a home folder that others can enter, so it is cut down to its owner.
    fs::permissions(gnupg_, fs::perms::owner_all);
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* g = std::getenv("GNUPGHOME");
    // An optional tells a GNUPGHOME that was unset from one that was empty, so TearDown can unset
    // it again.
    saved_gnupg_ = g ? std::optional<std::string>(g) : std::nullopt;
    // Set in this process and not just for the child programs: the pass back end, given no
    // pass_dir, finds its store under $HOME. From here on the user's own store and keys are out of
    // reach of the test.
    setenv("HOME", home_.c_str(), 1);
    setenv("GNUPGHOME", gnupg_.c_str(), 1);
    env_ = testing::Environment({});
    // The empty passphrase in batch mode makes a key without protection, so neither this command
    // nor the later decryptions open a dialog that nobody would answer.
    auto gen = testing::Run({"gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                             "cv test <cv-test@example.invalid>", "default", "default", "never"},
                            env_, "", 60s);
    ASSERT_EQ(gen.status, 0) << gen.out;
    auto init = testing::Run({"pass", "init", "cv-test@example.invalid"}, env_, "", 30s);
    ASSERT_EQ(init.status, 0) << init.out;
  }
  void TearDown() override {
    if (home_.empty()) return;
    // The agent that gpg started serves the temporary GNUPGHOME and would outlive the test, so it
    // is ended through env_ before that folder is removed.
    testing::Run({"gpgconf", "--kill", "gpg-agent"}, env_, "", 10s);
    setenv("HOME", saved_home_.c_str(), 1);
    if (saved_gnupg_) setenv("GNUPGHOME", saved_gnupg_->c_str(), 1);
    else unsetenv("GNUPGHOME");
    fs::remove_all(home_);
  }
  std::string home_, gnupg_, saved_home_;
  std::optional<std::string> saved_gnupg_;
  std::vector<std::string> env_;
};

TEST_F(PassPeer, RoundTripWithLabelAndOnlyOurKeysListed) {
  Config c;
  c.allowed_backends = {"pass"};
  auto kr = Open(c);
  ASSERT_TRUE(kr) << kr.error().message();
  // Forty lower-case hex digits are the only shape of key that the pass back end lists, so a
  // shorter key would be stored but missing from Keys below.
  const std::string key(40, 'a');
  EXPECT_TRUE((*kr)->Get(key).error().Is(ErrKeyNotFound));
  ASSERT_TRUE((*kr)->Set(Item{key, "{\"type\":\"x\"}", "alice", "authorization grant", false, false}));
  ASSERT_TRUE((*kr)->Set(Item{key, "second", "alice2", "authorization grant", false, false}));
  EXPECT_TRUE(fs::exists(home_ + "/.password-store/" + key + ".gpg"));
  auto got = (*Open(c))->Get(key);  // read through gpg, not from memory
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->data, "second");
  EXPECT_EQ(got->label, "alice2");
  EXPECT_EQ(got->description, "authorization grant");
  // The label lies inside the encrypted entry, so this back end cannot give it without decrypting.
  EXPECT_TRUE((*kr)->GetMetadata(key).error().Is(ErrMetadataNeedsCredentials));

  // pass itself shows the item; the secret never was on a command line.
  auto show = testing::Run({"pass", "show", key}, env_, "", 30s);
  EXPECT_THAT(show.out, HasSubstr("\"Label\":\"alice2\""));

  // The user's own entries are not ours to list.
  auto foreign = testing::Run({"pass", "insert", "-m", "mail/personal"}, env_, "hunter2\n", 30s);
  ASSERT_EQ(foreign.status, 0) << foreign.out;
  // The entry mail/personal is in the same store but is not 40 hex digits, so only our key is
  // listed.
  EXPECT_THAT(*(*kr)->Keys(), ::testing::ElementsAre(key));
  ASSERT_TRUE((*kr)->Remove(key));
  EXPECT_TRUE((*kr)->Remove(key).error().Is(ErrKeyNotFound));
  EXPECT_TRUE((*kr)->Keys()->empty());
  EXPECT_TRUE(fs::exists(home_ + "/.password-store/mail/personal.gpg"));

  // Default order without a session bus: pass, now that it is initialised.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::optional<std::string> saved_bus = bus ? std::optional<std::string>(bus) : std::nullopt;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Config any;
  any.file_dir = home_ + "/creds";
  auto chosen = Open(any);
  // Restored before the assertion, since a failing ASSERT_TRUE returns from the test at once and
  // would leave the variable unset for the tests that follow.
  if (saved_bus) setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus->c_str(), 1);
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)->Backend(), "pass");
}

// Runs inside a private dbus-run-session (see SecretServicePeer.RoundTrip).
bool SecretsOwned() {
  // No bus, a failed call and a name without an owner all give false, which lets StartKeyring
  // simply ask again. The reply and the connection are references held here and must be released.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

// A call to the Secret Service itself; its reply, null when it failed.
GVariant* CallSecrets(const char* path, const char* interface, const char* method, GVariant* args) {
  // The call takes over the floating reference of args, so callers pass a fresh g_variant_new and
  // do not release it. A reply that is not null belongs to the caller, who must unref it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

// Whether the login collection is locked; nullopt when it cannot be told.
std::optional<bool> LoginLocked() {
  GVariant* reply = CallSecrets(kLoginCollection, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
  if (reply == nullptr) return std::nullopt;
  GVariant* locked = nullptr;
  // Properties.Get wraps the value in a variant, so unpacking "(v)" yields a second reference,
  // released apart from the reply.
  g_variant_get(reply, "(v)", &locked);
  const bool is = g_variant_get_boolean(locked) != FALSE;
  g_variant_unref(locked);
  g_variant_unref(reply);
  return is;
}

// gnome-keyring's Secret Service on the session's bus, its login collection
// created and unlocked; pid -1 when it did not take the bus. With `replace`,
// it takes the place of the one running, unlocking the login collection.
testing::Process StartKeyring(bool replace = false) {
  std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  if (replace) argv.push_back("--replace");
  testing::Process daemon = testing::Spawn(argv, testing::Environment({}));
  // The daemon takes the login password from standard input; 13 is the length of "test-password".
  // Closing the pipe afterwards marks the end of the password.
  if (daemon.pid <= 0 || write(daemon.in, "test-password", 13) != 13) return daemon;
  close(daemon.in);
  daemon.in = -1;
  // Owning the bus name is not enough, as the collection may not be there yet. LoginLocked then
  // gives nullopt, which does not equal false, so the wait goes on. With replace, a collection
  // left locked by the old daemon keeps this false until the new one has taken over.
  auto ready = [] { return SecretsOwned() && LoginLocked() == false; };
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  if (!ready()) testing::Stop(daemon);
  return daemon;
}

void SecretServiceInsideSession() {
  auto env = testing::Environment({});
  testing::Process daemon = StartKeyring();
  ASSERT_GT(daemon.pid, 0);

  Config c;
  c.service_name = "Corvane";
  auto kr = Open(c);  // default order: secret-service comes first
  ASSERT_TRUE(kr) << kr.error().message();
  EXPECT_EQ((*kr)->Backend(), "secret-service");
  const std::string key(40, 'b');
  EXPECT_TRUE((*kr)->Get(key).error().Is(ErrKeyNotFound));
  EXPECT_TRUE((*kr)->GetMetadata(key).error().Is(ErrKeyNotFound));
  ASSERT_TRUE((*kr)->Set(Item{key, "old", "first", "authorization grant", false, false}));
  // The length 5 is given because the data holds a zero byte, at which a plain C string would end
  // after "da". The item must come back whole.
  ASSERT_TRUE((*kr)->Set(Item{key, std::string("da\0ta", 5), "alice@example.com",
                              "authorization grant", false, false}));
  auto got = (*Open(c))->Get(key);  // read from the service, not from memory
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->data, std::string("da\0ta", 5));
  EXPECT_EQ(got->label, "alice@example.com");
  EXPECT_EQ(got->description, "authorization grant");
  auto md = (*kr)->GetMetadata(key);
  ASSERT_TRUE(md && md->item);
  EXPECT_EQ(md->item->label, "alice@example.com");
  EXPECT_TRUE(md->item->data.empty());

  auto tool = testing::Run({"secret-tool", "search", "--all", "service", "Corvane"}, env, "", 20s);
  EXPECT_THAT(tool.out, HasSubstr("label = alice@example.com"));
  EXPECT_THAT(tool.out, HasSubstr("attribute.key = " + key));
  // One item per key after the replacement.
  EXPECT_EQ(tool.out.find("[/"), tool.out.rfind("[/")) << tool.out;

  // Another process's change is seen at once, by this process too: replaced
  // in place or written anew, within the second of the last read or later.
  struct Change {
    std::string label, data;
    bool cleared;  // the item removed first, then written anew
  } changes[] = {{"bob", "changed", true}, {"carol", "in place", false}, {"dave", "again", false}};
  for (const Change& ch : changes) {
    SCOPED_TRACE(ch.label);
    // Fills the keyring's memory with the old item, so that the Get after the change would show it
    // if the memory were trusted too long.
    ASSERT_TRUE((*kr)->Get(key));
    if (ch.cleared) {
      ASSERT_EQ(testing::Run({"secret-tool", "clear", "service", "Corvane", "key", key}, env, "", 20s).status, 0);
    }
    // secret-tool reads the secret from standard input. With the same attributes it replaces the
    // item in place, unless the clear above removed it and a new one is made.
    ASSERT_EQ(testing::Run({"secret-tool", "store", "--label=" + ch.label, "service", "Corvane", "key", key,
                            "description", "authorization grant"},
                           env, ch.data, 20s)
                  .status,
              0);
    auto seen = (*kr)->Get(key);
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(seen->label, ch.label);
    EXPECT_EQ(seen->data, ch.data);
    EXPECT_EQ((*Open(c))->Get(key)->data, ch.data);
  }

  Config other = c;
  other.service_name = "Other";
  auto kr2 = Open(other);
  ASSERT_TRUE(kr2);
  // The same key under another service name is a separate item: it must neither appear in the
  // first keyring's Keys nor go with its Remove.
  ASSERT_TRUE((*kr2)->Set(Item{key, "x", "y", "", false, false}));
  EXPECT_THAT(*(*kr)->Keys(), ::testing::ElementsAre(key));
  ASSERT_TRUE((*kr)->Remove(key));
  EXPECT_TRUE((*kr)->Remove(key).error().Is(ErrKeyNotFound));
  EXPECT_TRUE((*kr)->Keys()->empty());
  EXPECT_TRUE((*kr2)->Get(key));
  testing::Stop(daemon);
}

// Runs `inside` in this test binary again, filtered to the current test,
// inside a private dbus-run-session of a home of its own.
void InPrivateSession(void (*inside)()) {
  // The variable marks the second run of this binary, the one inside the private session; without
  // it that run would start a further session instead of the test body.
  if (std::getenv("CV_KEYRING_DBUS_CHILD") != nullptr) {
    inside();
    return;
  }
  if (testing::Which("dbus-run-session").empty() || testing::Which("gnome-keyring-daemon").empty() ||
      testing::Which("secret-tool").empty()) {
    GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool is not installed";
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string home = testing::MakeTempDir("cv-secrets");
  fs::create_directories(home + "/run");
  // The runtime directory must belong to its user alone, as the XDG specification asks.
  fs::permissions(home + "/run", fs::perms::owner_all);
  auto env = testing::Environment({{"CV_KEYRING_DBUS_CHILD", "1"},
                                   {"HOME", home},
                                   {"XDG_DATA_HOME", home + "/data"},
                                   {"XDG_RUNTIME_DIR", home + "/run"},
                                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  // The link is resolved here: handed on as /proc/self/exe, it would name dbus-run-session once
  // that program came to start it.
  auto r = testing::Run({"dbus-run-session", "--", fs::read_symlink("/proc/self/exe").string(),
                         std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                        env, "", 90s);
  fs::remove_all(home);
  EXPECT_EQ(r.status, 0) << r.out;
  // An exit status of 0 is not proof enough, since a run whose only test was skipped ends with it
  // too; the text shows that one test ran and passed.
  EXPECT_THAT(r.out, HasSubstr("[  PASSED  ] 1 test")) << r.out;
}

TEST(SecretServicePeer, RoundTrip) { InPrivateSession(SecretServiceInsideSession); }

// The Secret Service alone, for the service "Corvane".
Config SecretServiceOnly() {
  Config c;
  c.service_name = "Corvane";
  c.allowed_backends = {"secret-service"};
  return c;
}

// Saves in a loop beside reads in another thread: every read finds the item,
// whether a save replaces it in place (the same description) or writes a new
// one and removes the old (descriptions in turn).
void ReadsBesideSavesInsideSession() {
  testing::Process daemon = StartKeyring();
  ASSERT_GT(daemon.pid, 0);
  const Config c = SecretServiceOnly();
  // Two keyrings, because a reader sharing the writer's object could be answered from the memory
  // that its Set keeps current.
  auto writer = Open(c), reader = Open(c);
  ASSERT_TRUE(writer && reader);
  const std::string key(40, 'c');
  for (bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "descriptions in turn" : "one description");
    // In the second round odd saves say "other" and even ones "authorization grant", so each save
    // differs from the one before; in the first round they are all alike.
    auto description = [&](int i) { return alternate && i % 2 == 1 ? "other" : "authorization grant"; };
    ASSERT_TRUE((*writer)->Set(Item{key, "0", "alice", description(0), false, false}));
    std::atomic<bool> saving{true};
    std::atomic<int> reads{0};
    // Needs no lock: only the reading thread touches it until join, and this thread looks at it
    // after that.
    std::vector<std::string> failures;
    std::thread read_loop([&] {
      // The second condition makes sure of at least one read, even if all the saves end before
      // this thread gets to run.
      while (saving || reads == 0) {
        auto got = (*reader)->Get(key);
        ++reads;
        if (!got) failures.push_back(got.error().message());
      }
    });
    constexpr int kSaves = 150;
    for (int i = 1; i <= kSaves; ++i) {
      auto saved = (*writer)->Set(Item{key, std::to_string(i), "alice", description(i), false, false});
      // Must not be an ASSERT: returning early would destroy read_loop while it can still be
      // joined, which ends the whole program.
      EXPECT_TRUE(saved) << saved.error().message();
    }
    saving = false;
    read_loop.join();
    // The message is built only when the expectation fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.size() << " reads failed, the first with: " << failures.front();
    EXPECT_GT(reads.load(), 0);
    // One item is left, the last saved.
    auto tool =
        testing::Run({"secret-tool", "search", "--all", "service", "Corvane"}, testing::Environment({}), "", 20s);
    EXPECT_EQ(tool.out.find("[/"), tool.out.rfind("[/")) << tool.out;
    EXPECT_EQ((*Open(c))->Get(key)->data, std::to_string(kSaves));
  }
  testing::Stop(daemon);
}

TEST(SecretServicePeer, ReadsBesideSavesAlwaysFindTheItem) { InPrivateSession(ReadsBesideSavesInsideSession); }

// A locked collection, whose unlock prompt the service cannot show (no
// display): each use that needs it unlocked says so and how to unlock it,
// Writable first of all, without a write; unlocked, each works again.
void LockedCollectionInsideSession() {
  testing::Process daemon = StartKeyring();
  ASSERT_GT(daemon.pid, 0);
  const Config c = SecretServiceOnly();
  auto kr = Open(c);
  ASSERT_TRUE(kr);
  const std::string key(40, 'd');
  const Item item{key, "grant", "alice", "authorization grant", false, false};
  ASSERT_TRUE((*kr)->Set(item));
  // Lock takes an array of object paths; the format "([%o],)" makes the one-member tuple around an
  // array that holds just the login collection.
  GVariant* locked = CallSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                 g_variant_new_parsed("([%o],)", kLoginCollection));
  ASSERT_NE(locked, nullptr);
  g_variant_unref(locked);
  ASSERT_EQ(LoginLocked(), true);

  const std::string how =
      "the keyring is locked: unlock it by logging in to the desktop session or with \"gnome-keyring-daemon "
      "--replace --unlock\" (its password on standard input), or choose another store with --keyring-backend";
  struct Use {
    std::string name;
    std::function<Result<void>(Keyring&)> run;
    std::string failure;
  };
  // The order matters for the second pass, when each use succeeds: remove comes last, because read
  // needs the item to be there. In the locked pass each use fails, so the item survives it.
  const Use uses[] = {
      {"writable", [](Keyring& k) { return k.Writable(); }, "secret service: store: " + how},
      {"read", [&](Keyring& k) -> Result<void> {
         CV_RETURN_IF_ERROR(k.Get(key));
         return {};
       },
       "secret service: read secret: " + how},
      {"store", [&](Keyring& k) { return k.Set(item); }, "secret service: store: " + how},
      {"remove", [&](Keyring& k) { return k.Remove(key); }, "secret service: remove: " + how},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.name);
    auto fresh = Open(c);  // nothing remembered
    auto r = u.run(**fresh);
    // Success is turned into the text "done", so a use that wrongly works on the locked collection
    // shows up as a plain mismatch with the expected message.
    EXPECT_EQ(r ? "done" : r.error().message(), u.failure);
  }
  // What needs no secret still works.
  EXPECT_EQ((*Open(c))->GetMetadata(key)->item->label, "alice");
  EXPECT_THAT(*(*Open(c))->Keys(), ::testing::ElementsAre(key));

  // Follows the advice in the message under test: a daemon started with --replace and --unlock
  // takes over and opens the collection with the password StartKeyring writes to it.
  testing::Process unlocked = StartKeyring(true);
  ASSERT_GT(unlocked.pid, 0);
  secret_service_disconnect();  // libsecret's connection was to the daemon replaced
  for (const Use& u : uses) {
    SCOPED_TRACE(u.name + ", unlocked");
    auto r = u.run(**Open(c));
    EXPECT_TRUE(r) << r.error().message();
  }
  testing::Stop(unlocked);
  testing::Stop(daemon);
}

TEST(SecretServicePeer, ALockedCollectionIsToldWithHowToUnlockIt) { InPrivateSession(LockedCollectionInsideSession); }

}  // namespace
}  // namespace cv::keyring
