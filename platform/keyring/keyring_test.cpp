#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/testing/env.h"
#include "platform/base/testing/pty.h"
#include "platform/keyring/backends.h"
#include "platform/keyring/keyring.h"

namespace cv::keyring {
namespace {

namespace fs = std::filesystem;
using internal::JweDecrypt;
using internal::JweEncrypt;
using ::testing::HasSubstr;

std::string TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "cv-keyring-XXXXXX").string();
  char* d = mkdtemp(tmpl.data());
  return d;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t Mode(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A prompt that answers from a script and counts how often it was asked.
struct ScriptedPrompt {
  std::vector<Result<std::string>> answers;
  std::vector<std::string> prompts;
  PromptFunc Func() {
    return [this](std::string_view p) -> Result<std::string> {
      prompts.emplace_back(p);
      if (answers.empty()) return Fail("no more answers");
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
  }
};

class FileBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TempDir();
    dir_ = root_ + "/cfg/credentials";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::shared_ptr<Keyring> OpenWith(ScriptedPrompt& p) {
    Config c;
    c.allowed_backends = {"file"};
    c.file_dir = dir_;
    c.file_password_func = p.Func();
    auto kr = Open(c);
    EXPECT_TRUE(kr);
    return *kr;
  }

  std::string root_, dir_;
};

TEST_F(FileBackendTest, RoundTripAsksThePassphraseOnce) {
  ScriptedPrompt p{{std::string("secret")}};
  auto kr = OpenWith(p);
  EXPECT_EQ(kr->Backend(), "file");
  // Lookups of absent items, key lists and metadata ask nothing.
  EXPECT_TRUE(kr->Get("a/b%c").error().Is(ErrKeyNotFound));
  EXPECT_TRUE(kr->GetMetadata("a/b%c").error().Is(ErrKeyNotFound));
  EXPECT_TRUE(kr->Keys()->empty());
  EXPECT_TRUE(p.prompts.empty());
  EXPECT_EQ(Mode(dir_), 0700u);
  EXPECT_EQ(Mode(root_ + "/cfg"), 0700u);

  Item item{"a/b%c", std::string("da\0ta", 5), "alice", "authorization grant", false, true};
  ASSERT_TRUE(kr->Set(item));
  Item other{".hidden", "x", "bob", "", false, false};
  ASSERT_TRUE(kr->Set(other));
  EXPECT_TRUE(fs::exists(dir_ + "/a%2Fb%25c"));
  EXPECT_TRUE(fs::exists(dir_ + "/%2Ehidden"));
  EXPECT_EQ(Mode(dir_ + "/a%2Fb%25c"), 0600u);

  auto got = kr->Get("a/b%c");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->data, item.data);
  EXPECT_EQ(got->label, "alice");
  EXPECT_EQ(got->description, "authorization grant");
  EXPECT_TRUE(got->keychain_not_synchronizable);
  EXPECT_TRUE(kr->GetMetadata("a/b%c").error().Is(ErrMetadataNeedsCredentials));
  EXPECT_THAT(*kr->Keys(), ::testing::ElementsAre(".hidden", "a/b%c"));
  ASSERT_TRUE(kr->Remove("a/b%c"));
  EXPECT_TRUE(kr->Remove("a/b%c").error().Is(ErrKeyNotFound));
  EXPECT_THAT(p.prompts, ::testing::ElementsAre("Enter passphrase to unlock " + dir_));

  // The file is a JWE with the expected protected header.
  std::string jwe = Slurp(dir_ + "/%2Ehidden");
  EXPECT_EQ(std::count(jwe.begin(), jwe.end(), '.'), 4);
  auto header = internal::Base64Decode(jwe.substr(0, jwe.find('.')), true);
  ASSERT_TRUE(header);
  EXPECT_THAT(*header, HasSubstr(R"("alg":"PBES2-HS256+A128KW")"));
  EXPECT_THAT(*header, HasSubstr(R"("enc":"A256GCM")"));
  EXPECT_THAT(*header, HasSubstr(R"("p2c":600000)"));
  EXPECT_THAT(*header, HasSubstr(R"("created":")"));
  auto plain = JweDecrypt(jwe, "secret");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain,
            R"({"Key":".hidden","Data":"eA==","Label":"bob","Description":"",)"
            R"("KeychainNotTrustApplication":false,"KeychainNotSynchronizable":false})");
}

TEST_F(FileBackendTest, PromptFailureFailsTheOperationAndIsAskedAgain) {
  ScriptedPrompt p{{Fail("inappropriate ioctl for device"), std::string("pw")}};
  auto kr = OpenWith(p);
  auto r = kr->Set(Item{"k", "v", "", "", false, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "inappropriate ioctl for device");
  EXPECT_FALSE(fs::exists(dir_ + "/k"));
  EXPECT_TRUE(kr->Set(Item{"k", "v", "", "", false, false}));
  EXPECT_EQ(p.prompts.size(), 2u);
}

// Whether an item can be written is told without asking: only while the
// passphrase is unknown and the prompt cannot ask does it fail.
TEST_F(FileBackendTest, WritableAsksNothing) {
  ScriptedPrompt p{{std::string("pw")}};
  bool terminal = false;
  Config c;
  c.allowed_backends = {"file"};
  c.file_dir = dir_;
  c.file_password_func = p.Func();
  c.file_password_ready = [&]() -> Result<void> {
    if (!terminal) return Fail("no terminal to ask on");
    return {};
  };
  auto kr = *Open(c);
  auto r = kr->Writable();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the passphrase of " + dir_ + " cannot be asked for: no terminal to ask on");
  terminal = true;
  EXPECT_TRUE(kr->Writable());
  EXPECT_TRUE(p.prompts.empty());
  ASSERT_TRUE(kr->Set(Item{"k", "v", "", "", false, false}));
  terminal = false;
  EXPECT_TRUE(kr->Writable());  // the passphrase is known now
  EXPECT_EQ(p.prompts.size(), 1u);

  c.file_password_ready = nullptr;
  EXPECT_TRUE((*Open(c))->Writable());
  c.file_password_func = nullptr;
  EXPECT_FALSE((*Open(c))->Writable());
}

TEST_F(FileBackendTest, EmptyPassphraseFilesAreReadAndRewrittenUnderTheGivenOne) {
  fs::create_directories(dir_);
  Item item{"k", "old", "carol", "d", false, false};
  auto jwe = JweEncrypt(internal::EncodeItem(item), "", "2024-01-01T00:00:00Z", 1000);
  ASSERT_TRUE(jwe);
  std::ofstream(dir_ + "/k") << *jwe;

  ScriptedPrompt p{{std::string("new-pass")}};
  auto kr = OpenWith(p);
  auto got = kr->Get("k");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->data, "old");
  EXPECT_EQ(got->label, "carol");
  ASSERT_TRUE(kr->Set(*got));
  std::string rewritten = Slurp(dir_ + "/k");
  EXPECT_TRUE(JweDecrypt(rewritten, "new-pass"));
  EXPECT_FALSE(JweDecrypt(rewritten, ""));
}

TEST_F(FileBackendTest, RefusesToWriteUnderAnEmptyPassphrase) {
  ScriptedPrompt p{{std::string("")}};
  auto kr = OpenWith(p);
  auto r = kr->Set(Item{"k", "v", "", "", false, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "refusing to encrypt the keyring file with an empty passphrase");
  EXPECT_FALSE(fs::exists(dir_ + "/k"));
}

TEST_F(FileBackendTest, WrongPassphraseAndDamagedFilesFail) {
  fs::create_directories(dir_);
  auto jwe = JweEncrypt(internal::EncodeItem(Item{"k", "v", "", "", false, false}), "right",
                        "now", 1000);
  ASSERT_TRUE(jwe);
  auto not_an_item = JweEncrypt("[]", "right", "now", 1000);
  ASSERT_TRUE(not_an_item);
  // Damaged content under the right key is not a wrong passphrase.
  std::string damaged = *jwe;
  damaged[damaged.size() - 30] = damaged[damaged.size() - 30] == 'A' ? 'B' : 'A';
  struct Case {
    std::string name, file, passphrase, error;
    bool unreadable;  // cut short or damaged, not a wrong passphrase
    bool prefix = false;  // `error` begins the message: where the file is cut tells the rest
  } cases[] = {
      {"wrong passphrase", *jwe, "wrong", "incorrect passphrase for " + dir_, false},
      {"junk", "not a jwe", "right", "unable to decrypt " + dir_ + "/f: not a JWE compact serialization", true},
      {"cut short", jwe->substr(0, jwe->size() / 2), "right", "unable to decrypt " + dir_ + "/f: ", true, true},
      {"damaged", damaged, "right", "unable to decrypt " + dir_ + "/f: message authentication failed", true},
      {"not an item", *not_an_item, "right", "unable to read " + dir_ + "/f: keyring item is not a JSON object", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ + "/f", std::ios::trunc) << c.file;
    ScriptedPrompt p{{c.passphrase}};
    auto r = OpenWith(p)->Get("f");
    ASSERT_FALSE(r);
    if (c.prefix) {
      EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.error));
    } else {
      EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(r.error().Is(ErrItemUnreadable), c.unreadable);
  }
}

// Unlock asks for the passphrase that a read of an item that is there, or a
// write, would ask for, so that the read and the write that follow ask
// nothing; a failed prompt fails it as it would fail them.
TEST_F(FileBackendTest, UnlockAsksAheadWhatTheReadOrWriteWould) {
  ScriptedPrompt p{{Fail("no terminal to ask on"), std::string("pw")}};
  auto kr = OpenWith(p);
  ASSERT_TRUE(kr->Unlock("k", false));  // no item: nothing to ask
  EXPECT_TRUE(p.prompts.empty());
  auto failed = kr->Unlock("k", true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "no terminal to ask on");
  ASSERT_TRUE(kr->Unlock("k", true));
  EXPECT_EQ(p.prompts.size(), 2u);
  ASSERT_TRUE(kr->Set(Item{"k", "v", "", "", false, false}));
  EXPECT_EQ(kr->Get("k")->data, "v");
  EXPECT_EQ(p.prompts.size(), 2u);

  ScriptedPrompt q{{std::string("pw")}};
  auto other = OpenWith(q);  // another process: the item is there
  ASSERT_TRUE(other->Unlock("k", false));
  EXPECT_EQ(q.prompts.size(), 1u);
  EXPECT_EQ(other->Get("k")->data, "v");
  EXPECT_EQ(q.prompts.size(), 1u);
}

// Where nothing may ask (a lock is held), a read of an item that is there
// or a write that would ask for the passphrase fails, asking nothing, for
// Unlock to ask it with no lock held; once it is known, both go on there.
TEST_F(FileBackendTest, WhereNothingMayAskAReadOrWriteThatWouldAskFails) {
  ScriptedPrompt p{{std::string("pw")}};
  auto kr = OpenWith(p);
  {
    NoAsking no_asking;
    auto set = kr->Set(Item{"k", "v", "", "", false, false});
    ASSERT_FALSE(set);
    EXPECT_TRUE(set.error().Is(ErrUnlockNeeded));
    EXPECT_TRUE(kr->Get("k").error().Is(ErrKeyNotFound));
  }
  EXPECT_TRUE(p.prompts.empty());
  EXPECT_FALSE(fs::exists(dir_ + "/k"));
  ASSERT_TRUE(kr->Unlock("k", true));
  {
    NoAsking no_asking;
    ASSERT_TRUE(kr->Set(Item{"k", "v", "", "", false, false}));
    EXPECT_EQ(kr->Get("k")->data, "v");
  }
  EXPECT_EQ(p.prompts.size(), 1u);

  ScriptedPrompt q{{std::string("pw")}};
  auto other = OpenWith(q);  // another process: the item is there
  {
    NoAsking no_asking;
    EXPECT_TRUE(other->Get("k").error().Is(ErrUnlockNeeded));
  }
  EXPECT_TRUE(q.prompts.empty());
  EXPECT_EQ(other->Get("k")->data, "v");  // where it may ask, it does
  EXPECT_EQ(q.prompts.size(), 1u);
}

// A write under a passphrase that does not open the items stored is
// refused and writes nothing, whichever item it is for: the store is never
// split between two passphrases. Damaged files and files of the empty
// passphrase tell nothing against it.
TEST_F(FileBackendTest, AWriteUnderAnotherPassphraseIsRefused) {
  fs::create_directories(dir_);
  auto seal = [&](const std::string& key, const std::string& pass) {
    auto jwe = JweEncrypt(internal::EncodeItem(Item{key, "v", "", "", false, false}), pass, "now", 1000);
    ASSERT_TRUE(jwe);
    std::ofstream(dir_ + "/" + key) << *jwe;
  };
  seal("a", "p1");
  seal("old", "");
  std::ofstream(dir_ + "/junk") << "not a jwe";
  const std::string a = Slurp(dir_ + "/a");

  ScriptedPrompt typo{{std::string("p2")}};
  auto kr = OpenWith(typo);
  for (const char* key : {"a", "b"}) {
    SCOPED_TRACE(key);
    auto r = kr->Set(Item{key, "new", "", "", false, false});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "incorrect passphrase for " + dir_ + ": it does not open the items stored there, and nothing was written");
  }
  EXPECT_EQ(Slurp(dir_ + "/a"), a);
  EXPECT_FALSE(fs::exists(dir_ + "/b"));

  ScriptedPrompt right{{std::string("p1")}};
  kr = OpenWith(right);
  ASSERT_TRUE(kr->Set(Item{"b", "new", "", "", false, false}));
  ASSERT_TRUE(kr->Set(Item{"a", "new", "", "", false, false}));
  EXPECT_EQ(kr->Get("a")->data, "new");
  EXPECT_TRUE(JweDecrypt(Slurp(dir_ + "/b"), "p1"));
}

TEST_F(FileBackendTest, AFileInPlaceOfTheDirectoryIsRefused) {
  fs::create_directories(root_ + "/cfg");
  std::ofstream(dir_) << "x";
  ScriptedPrompt p{{std::string("pw")}};
  auto kr = OpenWith(p);
  auto keys = kr->Keys();
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message(), dir_ + " is a file, not a directory");
  auto get = kr->Set(Item{"k", "v", "", "", false, false});
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().message(), dir_ + " is a file, not a directory");
}

TEST(Jwe, BoundsTheIterationCount) {
  auto ok = JweEncrypt("payload", "pw", "t", 1000);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*JweDecrypt(*ok, "pw"), "payload");
  EXPECT_FALSE(JweDecrypt(*ok, "other"));

  auto low = JweEncrypt("payload", "pw", "t", 999);
  ASSERT_TRUE(low);
  auto r = JweDecrypt(*low, "pw");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "JWE PBES2 count must be between 1000 and 10000000");

  // A header claiming a huge count is refused before any key derivation.
  std::string header = R"({"alg":"PBES2-HS256+A128KW","enc":"A256GCM","p2c":10000001,"p2s":"c2FsdHNhbHQ"})";
  std::string forged = internal::Base64Encode(header, true) + ok->substr(ok->find('.'));
  EXPECT_EQ(JweDecrypt(forged, "pw").error().message(),
            "JWE PBES2 count must be between 1000 and 10000000");
  // Other algorithms are refused.
  std::string dir = R"({"alg":"dir","enc":"A256GCM"})";
  EXPECT_FALSE(JweDecrypt(internal::Base64Encode(dir, true) + ok->substr(ok->find('.')), "pw"));
}

TEST(FileNames, EscapeSlashPercentAndLeadingDot) {
  struct Case {
    const char* key;
    const char* name;
  } cases[] = {{"abc", "abc"}, {"a/b", "a%2Fb"}, {"50%", "50%25"}, {"..", "%2E."},
               {"%2F", "%252F"}, {"a.b", "a.b"}};
  for (const auto& c : cases) {
    EXPECT_EQ(internal::EscapeFileName(c.key), c.name);
    EXPECT_EQ(internal::UnescapeFileName(c.name), c.key);
  }
}

TEST(Open, ChoosesTheFirstBackendThatOpens) {
  std::string home = TempDir();
  std::string bin = home + "/bin";
  fs::create_directories(bin);
  // A stand-in `pass` program on PATH; the store is not initialised yet.
  std::ofstream(bin + "/pass") << "#!/bin/sh\nexit 0\n";
  chmod((bin + "/pass").c_str(), 0755);
  cv::testing::ScopedEnv env{{"HOME", home}, {"PATH", bin}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};

  Config c;
  c.file_dir = home + "/creds";
  auto kr = Open(c);
  ASSERT_TRUE(kr);
  EXPECT_EQ((*kr)->Backend(), "file");  // pass without .gpg-id does not count

  fs::create_directories(home + "/.password-store");
  std::ofstream(home + "/.password-store/.gpg-id") << "KEY\n";
  kr = Open(c);
  ASSERT_TRUE(kr);
  EXPECT_EQ((*kr)->Backend(), "pass");

  struct Case {
    std::vector<std::string> allowed;
    bool opens;
  } cases[] = {{{"wincred"}, false}, {{"keychain"}, false}, {{"kwallet"}, false},
               {{"secret-service"}, false}, {{"nonsense"}, false}, {{"file"}, true},
               {{"kwallet", "file"}, true}};
  for (const auto& cs : cases) {
    Config cc = c;
    cc.allowed_backends = cs.allowed;
    auto r = Open(cc);
    EXPECT_EQ(r.has_value(), cs.opens) << cs.allowed.front();
    if (!r) {
      EXPECT_TRUE(r.error().Is(ErrNoAvailImpl));
      EXPECT_EQ(r.error().message(), "Specified keyring backend not available");
    }
  }
  {
    cv::testing::ScopedEnv no_pass{{"PATH", "/nonexistent"}};
    Config cc = c;
    cc.allowed_backends = {"pass"};
    EXPECT_FALSE(Open(cc));
  }
  fs::remove_all(home);
}

// The pass back end over an initialised store in <root>/store, running the
// stand-in `pass` of `script` (written as <root>/pass).
Config StandInPass(const std::string& root, const std::string& script) {
  std::ofstream(root + "/pass") << script;
  chmod((root + "/pass").c_str(), 0755);
  fs::create_directories(root + "/store");
  std::ofstream(root + "/store/.gpg-id") << "KEY\n";
  Config c;
  c.allowed_backends = {"pass"};
  c.pass_dir = root + "/store";
  c.pass_cmd = root + "/pass";
  return c;
}

// A second read of an item runs `pass` no more while the item's file stays
// the one read or written; this keyring's own writes and removals keep the
// answer current, and another writer's change is read anew.
TEST(PassBackend, ASecondReadOfAnItemIsAnsweredFromMemory) {
  std::string root = TempDir();
  // A stand-in `pass`: entries in the clear as <name>.gpg, each call logged.
  const Config c = StandInPass(root, "#!/bin/sh\n"
                                     "echo \"$1\" >> \"$PASSWORD_STORE_DIR/../calls\"\n"
                                     "case \"$1\" in\n"
                                     "show) exec cat \"$PASSWORD_STORE_DIR/$3.gpg\" ;;\n"
                                     "insert) [ -e \"$PASSWORD_STORE_DIR/fail\" ] && exit 1; exec cat > \"$PASSWORD_STORE_DIR/$5.gpg\" ;;\n"
                                     "rm) exec rm -f \"$PASSWORD_STORE_DIR/$4.gpg\" ;;\n"
                                     "esac\n");
  const std::string store = c.pass_dir;
  auto kr = *Open(c);
  auto calls = [&] {
    std::vector<std::string> lines;
    std::ifstream in(root + "/calls");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    fs::remove(root + "/calls");
    return lines;
  };
  const std::string key(40, 'a');
  auto data = [&] { auto got = kr->Get(key); return got ? got->data : got.error().message(); };

  ASSERT_TRUE(kr->Set(Item{key, "first", "alice", "authorization grant", false, false}));
  EXPECT_EQ(data(), "first");
  EXPECT_EQ(data(), "first");
  EXPECT_THAT(calls(), ::testing::ElementsAre("insert"));

  // Another process rewrites the entry.
  std::ofstream(store + "/" + key + ".gpg") << internal::EncodeItem(Item{key, "second!", "bob", "", false, false});
  EXPECT_EQ(data(), "second!");
  EXPECT_EQ(kr->Get(key)->label, "bob");
  EXPECT_EQ((*Open(c))->Get(key)->data, "second!");  // a new process reads it once
  EXPECT_THAT(calls(), ::testing::ElementsAre("show", "show"));

  // A failed write forgets what was read.
  std::ofstream(store + "/fail");
  EXPECT_FALSE(kr->Set(Item{key, "third", "carol", "", false, false}));
  fs::remove(store + "/fail");
  EXPECT_EQ(data(), "second!");
  EXPECT_THAT(calls(), ::testing::ElementsAre("insert", "show"));

  ASSERT_TRUE(kr->Remove(key));
  EXPECT_TRUE(kr->Get(key).error().Is(ErrKeyNotFound));
  EXPECT_THAT(calls(), ::testing::ElementsAre("rm"));
  fs::remove_all(root);
}

// An encrypted message framed as gpg writes one: a public-key session key
// packet (old format) and encrypted data in partial lengths (new format),
// the last length of its own.
std::string FramedMessage() {
  std::string m = "\x84\x0c" + std::string(12, 'k');
  m += "\xd2\xe9" + std::string(512, 'e');
  m += "\x64" + std::string(100, 'e');
  return m;
}

// A file cut anywhere is told from a whole message, whichever lengths its
// packets are written with.
TEST(WholeEncryptedMessage, EveryCutShows) {
  using internal::WholeEncryptedMessage;
  const std::string m = FramedMessage();
  EXPECT_TRUE(WholeEncryptedMessage(m));
  for (size_t n = 0; n < m.size(); ++n) EXPECT_FALSE(WholeEncryptedMessage(m.substr(0, n))) << n;
  const std::string two_octets = "\x84\x02kk\xd2\xc0\x6c" + std::string(300, 'e');
  const std::string five_octets = std::string("\xd2\xff\x00\x00\x01\x00", 6) + std::string(256, 'e');
  const std::string old_format_to_the_end = "\x84\x02kk\xa7" + std::string(50, 'e');
  const std::string armour = "-----BEGIN PGP MESSAGE-----\n\nhQEMA\n=abcd\n-----END PGP MESSAGE-----\n";
  struct Case {
    std::string name, bytes;
    bool whole;
  } cases[] = {
      {"two-octet length", two_octets, true},
      {"two-octet length, cut", two_octets.substr(0, two_octets.size() - 1), false},
      {"five-octet length", five_octets, true},
      {"five-octet length, cut", five_octets.substr(0, 5), false},
      {"no encrypted data after the session key", "\x84\x02kk", false},
      {"a byte after the message", m + "x", false},
      {"old format to the end of the file", old_format_to_the_end, true},
      {"armoured", armour, true},
      {"armoured, cut", armour.substr(0, 40), false},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeEncryptedMessage(c.bytes), c.whole) << c.name;
}

// A `pass show` that fails on an item file cut short (gpg stopped while it
// wrote the item in place) or damaged is told as an unreadable item; one
// that fails on a whole file, or because gpg got no passphrase, is not.
TEST(PassBackend, ACutOrDamagedItemIsUnreadable) {
  std::string root = TempDir();
  // A stand-in `pass` whose show fails with the words in <name>.err, else
  // shows nothing, as gpg shows a file cut before its encrypted data.
  const Config c = StandInPass(root, "#!/bin/sh\n"
                                     "[ \"$1\" = show ] || exit 1\n"
                                     "err=\"$PASSWORD_STORE_DIR/$3.err\"\n"
                                     "[ -e \"$err\" ] && { cat \"$err\" >&2; exit 2; }\n"
                                     "exit 0\n");
  const std::string store = c.pass_dir;
  const std::string whole = FramedMessage(), cut = whole.substr(0, 300);
  const std::string no_key = "gpg: decryption failed: No secret key\n";
  struct Case {
    std::string name, file, err;
    bool unreadable;
  } cases[] = {
      {"whole, no passphrase", whole, no_key, false},
      {"cut, no passphrase", cut, no_key, false},
      {"whole, no agent", whole, "gpg: can't connect to the agent: IPC connect call failed\n", false},
      {"cut", cut, "gpg: block_filter: pending bytes!\n", true},
      {"empty", "", "gpg: decrypt_message failed: Unknown system error\n", true},
      {"manipulated", whole, "gpg: [don't know]: invalid packet (ctb=77)\ngpg: WARNING: encrypted message has been "
                             "manipulated!\n", true},
      {"cut before the encrypted data, shown as nothing", whole.substr(0, 14), "", true},
  };
  const std::string key(40, 'a');
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::ofstream(store + "/" + key + ".gpg", std::ios::trunc) << t.file;
    fs::remove(store + "/" + key + ".err");
    if (!t.err.empty()) std::ofstream(store + "/" + key + ".err") << t.err;
    auto got = (*Open(c))->Get(key);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Is(ErrItemUnreadable), t.unreadable) << got.error().message();
    if (!t.err.empty()) {
      EXPECT_THAT(got.error().message(), ::testing::StartsWith("pass show: " + t.err.substr(0, t.err.find('\n'))));
    } else {
      EXPECT_EQ(got.error().message(), "unable to read the pass entry " + key + ": unexpected end of JSON input");
    }
  }
  fs::remove_all(root);
}

// With a session bus configured, whether the Secret Service is there is
// learnt at the first use when a later back end can stand in (commands that
// never touch the store load no libsecret), and at once when none can.
TEST(Open, SecretServiceIsAskedAtTheFirstUse) {
  std::string home = TempDir();
  cv::testing::ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"PATH", "/nonexistent"}};
  auto secret_loaded = [] {
    void* h = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
  };
  const bool loaded_before = secret_loaded();

  Config c;
  c.file_dir = home + "/creds";
  auto kr = Open(c);
  ASSERT_TRUE(kr);
  EXPECT_EQ(secret_loaded(), loaded_before);
  EXPECT_EQ((*kr)->Backend(), "file");  // the bus leads nowhere
  auto keys = (*kr)->Keys();
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_TRUE(keys->empty());

  c.allowed_backends = {"secret-service"};
  auto none = Open(c);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoAvailImpl));
  fs::remove_all(home);
}

// The passphrase is read from the terminal named, never from standard input:
// with none there, nothing is shown and the read fails.
TEST(TerminalPrompt, FailsWithoutATerminal) {
  for (const std::string tty : {"", "/dev/null", "/nonexistent/tty"}) {
    SCOPED_TRACE(tty);
    std::ostringstream err;
    auto r = TerminalPrompt(&err, tty)("Enter passphrase to unlock /x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "cannot read the passphrase: no terminal to ask on");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(TerminalPromptReady(tty).error().message(), "no terminal to ask on");
  }
}

// Standard input stays the data's: the line comes from the terminal, typed
// once the echo is off. The prompt goes to the stream given when standard
// error is that terminal; else (standard error a pipe or another terminal,
// or no stream) to the terminal itself.
TEST(TerminalPrompt, ReadsTheTerminalNotStandardInput) {
  int master = -1, slave = -1, other_master = -1, other = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&other_master, &other, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(other_master, F_SETFL, fcntl(other_master, F_GETFL) | O_NONBLOCK);
  const std::string tty = ttyname(slave);
  int fds[2], err_pipe[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(pipe(err_pipe), 0);
  ASSERT_EQ(write(fds[1], "from stdin\n", 11), 11);
  int saved = dup(0), saved_err = dup(2);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  EXPECT_TRUE(TerminalPromptReady(tty));
  const struct {
    const char* name;
    int err_fd;      // standard error
    bool stream;     // a stream is given for it
    bool on_stream;  // the prompt goes there
  } cases[] = {
      {"standard error is the terminal", slave, true, true},
      {"standard error is a pipe", err_pipe[1], true, false},
      {"standard error is another terminal", other, true, false},
      {"no stream", slave, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread typist([&] {
      termios t{};
      for (int i = 0; i < 20000; ++i) {
        if (tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) == 0) break;
        usleep(1000);
      }
      (void)!write(master, "typed\n", 6);
    });
    std::ostringstream err;
    dup2(c.err_fd, 2);
    auto r = TerminalPrompt(c.stream ? &err : nullptr, tty)("Enter passphrase to unlock /x");
    dup2(saved_err, 2);
    typist.join();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "typed");
    EXPECT_EQ(err.str(), c.on_stream ? "Enter passphrase to unlock /x\n" : "");
    const std::string on_terminal = c.on_stream ? "" : "Enter passphrase to unlock /x\r\n";
    EXPECT_EQ(cv::testing::ReadShown(master, on_terminal.size()), on_terminal);  // nothing echoed
    EXPECT_EQ(cv::testing::ReadShown(other_master), "");
  }
  dup2(saved, 0);
  close(saved);
  close(saved_err);
  std::string rest(32, '\0');
  rest.resize(static_cast<size_t>(std::max<ssize_t>(read(fds[0], rest.data(), rest.size()), 0)));
  EXPECT_EQ(rest, "from stdin\n");
  for (int fd : {fds[0], fds[1], err_pipe[0], err_pipe[1], master, slave, other_master, other}) close(fd);
}

}  // namespace
}  // namespace cv::keyring
