/*
 * Tests the configuration file at two levels. The plain tests work on strings and records: the
 * exact layout written, the round trip, the strict reader's messages, and which issuers are
 * accepted. The ConfigFile tests run FileStorage in a temporary directory and cover what the file
 * system adds, such as missing or special files, permissions, symlinks and leftover temporary
 * files. The last test checks the loader that ends the process on failure.
 */
#include "pkg/config/cvconfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pkg/auth/retriever.h"
#include "pkg/config/storage.h"
#include "platform/base/exit.h"

namespace cv::config {
namespace {

// The exact text EncodeConfig must give for InitConfig(). It also serves as input for the reading
// tests, so the two have to be changed together.
constexpr char kInitFile[] =
    "server: https://api.example.com\n"
    "certificate-authority-data: \"\"\n"
    "insecure-skip-tls-verify: false\n"
    "auth:\n"
    "  issuer: https://auth.example.com/\n"
    "  audience: https://api.example.com\n"
    "  client-id: abcdefABCDEF0123456789abcdefABCD\n"
    "context: {}\n"
    "logs:\n"
    "  service-url: https://logs.example.com\n";

CvConfig InitConfig() {
  CvConfig c;
  c.Server = "https://api.example.com";
  c.Auth.IssuerEndpoint = "https://auth.example.com/";
  c.Auth.Audience = "https://api.example.com";
  c.Auth.ClientID = "abcdefABCDEF0123456789abcdefABCD";
  c.Logs.ServiceURL = "https://logs.example.com";
  return c;
}

// Gives each test its own empty directory. path_ is not created here, so a test starts with the
// configuration file missing.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/cvconfig_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/config";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // mode changes. The explicit chmod is needed because the umask affects new files and an existing
  // file keeps its old mode.
  void Write(const std::string& text, mode_t mode = 0600) {
    std::ofstream(path_) << text;
    ::chmod(path_.c_str(), mode);
  }
  std::string Read() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  mode_t Mode() const {
    struct stat st {};
    ::stat(path_.c_str(), &st);
    // Drops the file type bits and keeps the permissions: 0100600 becomes 0600.
    return st.st_mode & 07777;
  }

  std::string dir_;
  std::string path_;
};

TEST(EncodeConfig, Layout) {
  EXPECT_EQ(EncodeConfig(InitConfig()), kInitFile);

  CvConfig c = InitConfig();
  c.CertificateAuthorityData = "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0t";
  c.InsecureSkipTLSVerify = true;
  c.Context.Namespace = "org-1";
  c.Logs.Instance = "inst";
  // A bare true would be read as a boolean, so the writer has to quote this string.
  c.Logs.Cluster = "true";
  EXPECT_EQ(EncodeConfig(c),
            "server: https://api.example.com\n"
            "certificate-authority-data: LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0t\n"
            "insecure-skip-tls-verify: true\n"
            "auth:\n"
            "  issuer: https://auth.example.com/\n"
            "  audience: https://api.example.com\n"
            "  client-id: abcdefABCDEF0123456789abcdefABCD\n"
            "context:\n"
            "  namespace: org-1\n"
            "logs:\n"
            "  service-url: https://logs.example.com\n"
            "  instance: inst\n"
            "  cluster: \"true\"\n");

  // The auth keys are written even when empty, whereas empty context and logs values are left out
  // and their sections become `{}`.
  EXPECT_EQ(EncodeConfig(CvConfig{}),
            "server: \"\"\ncertificate-authority-data: \"\"\ninsecure-skip-tls-verify: false\n"
            "auth:\n  issuer: \"\"\n  audience: \"\"\n  client-id: \"\"\ncontext: {}\nlogs: {}\n");
}

TEST(ParseConfig, RoundTrip) {
  auto c = ParseConfig(kInitFile);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(*c, InitConfig());

  CvConfig odd = InitConfig();
  // Each of these strings would change its meaning if written bare: 123 is a number, `- x` starts
  // a list, and `a: b` is a mapping. The round trip holds only if the writer quotes them.
  odd.Server = "123";
  odd.Context.Namespace = "- x";
  odd.Logs.Cluster = "a: b\nc";
  odd.CertificateAuthorityData = "not base64 at all";
  auto back = ParseConfig(EncodeConfig(odd));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, odd);

  // Line and paragraph separators are line breaks to the reader: values that
  // start with one and hold a newline are written as literal blocks.
  for (const char* server : {"\xE2\x80\xA8" "a\nb", "\xE2\x80\xA9" "a\nb", "a\xE2\x80\xA8\nb", "\r\na"}) {
    // The first two literals above are split after the escape because a hex escape takes all the
    // hex digits that follow, and would swallow the letter a.
    odd.Server = server;
    auto again = ParseConfig(EncodeConfig(odd));
    ASSERT_TRUE(again) << testing::PrintToString(EncodeConfig(odd)) << ": " << again.error().message();
    EXPECT_EQ(again->Server, odd.Server);
  }
}

// Compares whole messages, since the line numbers and type names in them are what a user has to go
// by. The case with both `name` and `url` shows that reading goes on after the first fault and
// lists the two together.
TEST(ParseConfig, StrictErrors) {
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"server: a\nnamespace: x\n",
       "yaml: unmarshal errors:\n  line 2: field namespace not found in type config.CvConfig"},
      {"auth:\n  issuer: a\n  scope: b\n",
       "yaml: unmarshal errors:\n  line 3: field scope not found in type config.Auth"},
      {"context:\n  name: x\nlogs:\n  url: y\n",
       "yaml: unmarshal errors:\n  line 2: field name not found in type config.Context\n"
       "  line 4: field url not found in type config.LogsContext"},
      {"server: a\nserver: b\n",
       "yaml: unmarshal errors:\n  line 2: field server already set in type config.CvConfig"},
      {"auth:\n  audience: a\n  audience: b\n",
       "yaml: unmarshal errors:\n  line 3: field audience already set in type config.Auth"},
      {"insecure-skip-tls-verify: maybe\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool"},
      {"insecure-skip-tls-verify: \"true\"\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `true` into bool"},
      {"server:\n  host: x\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!map into string"},
      {"auth: [a]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into config.Auth"},
      {"context: ns\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `ns` into config.Context"},
      {"just text\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `just text` into config.CvConfig"},
  };
  for (const auto& c : cases) {
    auto r = ParseConfig(c.yaml);
    ASSERT_FALSE(r) << c.yaml;
    EXPECT_EQ(r.error().message(), c.want) << c.yaml;
  }
  // Broken syntax fails before any field is decoded, so the message lacks the "unmarshal errors"
  // heading. Just its start is compared.
  auto syntax = ParseConfig("server: [a\n");
  ASSERT_FALSE(syntax);
  EXPECT_THAT(syntax.error().message(), ::testing::StartsWith("yaml: line "));
}

// Strictness has limits: a number is accepted for a string field and keeps its spelling, an
// unquoted yes counts as true, and a null section leaves the defaults alone.
TEST(ParseConfig, LenientValues) {
  auto c = ParseConfig("server: 8080\ninsecure-skip-tls-verify: yes\nauth:\ncontext: ~\n");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Server, "8080");
  EXPECT_TRUE(c->InsecureSkipTLSVerify);
  EXPECT_EQ(c->Auth, Auth{});
}

// Covers the issuer check by itself, then the section as a whole.
TEST(Auth, ValidateAndIssuers) {
  struct Case {
    const char* issuer;
    bool valid;
  } cases[] = {
      {"https://auth.example.com/", true},
      {"http://127.0.0.1:8080/realms/x?a=b#f", true},
      {"auth.example.com:443", true},  // "auth.example.com" reads as the scheme
      {"urn:x", true},
      {"auth.example.com", false},
      {"", false},
      {"/path/only", false},
      {"://host", false},
      {"1http://host", false},
      {"https://host:port/", false},
      {"https://ho st/", false},
      {"https://host/%zz", false},
      {"https://host/\x01", false},
      {"https://[fe80::1%25%41]/", true},
      {"https://[fe80::1%25%2f]/", false},
  };
  // The refused cases include a missing scheme, a scheme that starts with a digit, a port that is
  // not a number, a space in the host, a bad percent escape and a control byte.
  for (const auto& c : cases) {
    EXPECT_EQ(isValidIssuer(c.issuer), c.valid) << c.issuer;
  }
  // Auth takes issuer, audience, client id, while the issuer record has the client id before the
  // audience. Distinct values here expose a swap.
  Auth a{"https://auth.example.com/", "aud", "cid"};
  EXPECT_TRUE(a.Validate());
  auth::Issuer issuer = a.Issuer();
  EXPECT_EQ(issuer.issuer_endpoint, "https://auth.example.com/");
  EXPECT_EQ(issuer.client_id, "cid");
  EXPECT_EQ(issuer.audience, "aud");
  // One field is wrong in each record, which shows that any single fault is enough to be refused.
  for (Auth bad : {Auth{"auth.example.com", "aud", "cid"}, Auth{"https://a/", "", "cid"},
                   Auth{"https://a/", "aud", ""}}) {
    auto r = bad.Validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "configuration error: auth section is incomplete or invalid");
  }
}

// Goes from a missing file through bad contents to paths that are not regular files.
TEST_F(ConfigFile, LoadConfigErrors) {
  FileStorage store(dir_, path_, nullptr);
  auto missing = store.LoadConfig();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "configuration error: open " + path_ + ": no such file or directory");
  // The added prefix must not hide the cause: callers can still recognise a missing file by this
  // kind of error.
  EXPECT_TRUE(missing.error().Is(ErrNotExist));

  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "configuration error: auth section is incomplete or invalid"},
      {"server: https://a\n", "configuration error: auth section is incomplete or invalid"},
      {"auth:\n  issuer: auth.example.com\n  audience: a\n  client-id: c\n",
       "configuration error: auth section is incomplete or invalid"},
      {"namespace: x\n",
       "configuration error: yaml: unmarshal errors:\n  line 1: field namespace not found in type "
       "config.CvConfig"},
  };
  // The empty text is valid YAML and gives a default record, so it fails in validation and not in
  // parsing.
  for (const auto& c : cases) {
    Write(c.text);
    auto r = store.LoadConfig();
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.want) << c.text;
    // A file that exists but cannot be used must not pass for a missing one.
    EXPECT_FALSE(r.error().Is(ErrNotExist));
  }

  std::filesystem::remove(path_);
  // A directory can be opened for reading but not read, so the message names `read` where the
  // missing file named `open`.
  std::filesystem::create_directory(path_);
  auto dir = store.LoadConfig();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "configuration error: read " + path_ + ": is a directory");
  EXPECT_FALSE(dir.error().Is(ErrNotExist));

  // A FIFO would block the read forever; a symlink to a regular file is read.
  std::filesystem::remove(path_);
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  auto fifo = store.LoadConfig();
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "configuration error: " + path_ + " is not a regular file");
  std::filesystem::remove(path_);
  Write("server: https://a\nauth:\n  client-id: c\n  audience: a\n  issuer: https://i/\n");
  // Moves the good file aside and puts a link in its place, to show that the regular-file check
  // applies to the target and not to the link.
  std::filesystem::rename(path_, path_ + ".real");
  std::filesystem::create_symlink(path_ + ".real", path_);
  EXPECT_TRUE(store.LoadConfig());
}

// Saving writes the record, not the original text: client-id moves behind issuer and audience, and
// the keys that were absent appear with their defaults.
TEST_F(ConfigFile, LoadWithoutOptionalSectionsAndSaveNormalises) {
  Write("server: https://a\nauth:\n  client-id: c\n  audience: a\n  issuer: https://i/\n");
  FileStorage store(dir_, path_, nullptr);
  auto c = store.LoadConfig();
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE(store.SaveConfig(*c));
  EXPECT_EQ(Read(),
            "server: https://a\ncertificate-authority-data: \"\"\ninsecure-skip-tls-verify: false\n"
            "auth:\n  issuer: https://i/\n  audience: a\n  client-id: c\ncontext: {}\nlogs: {}\n");
}

// Follows one path through a first save, a replacement, a save through a symlink, and a save into
// a directory that does not exist.
TEST_F(ConfigFile, SaveConfigModeAndReplace) {
  FileStorage store(dir_, path_, nullptr);
  ASSERT_TRUE(store.SaveConfig(InitConfig()));
  EXPECT_EQ(Read(), kInitFile);
  EXPECT_EQ(Mode(), 0600u);
  auto loaded = store.LoadConfig();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, InitConfig());

  // An existing, longer, world-readable file is replaced whole and made 0600.
  Write(std::string(4096, '#') + "\n", 0644);
  // The old content is 4096 comment characters, far longer than the new text, so an overwrite
  // without truncation would leave a tail behind.
  CvConfig c = InitConfig();
  c.Context.Namespace = "ns";
  ASSERT_TRUE(store.SaveConfig(c));
  // The replacement must not inherit the old file's 0644.
  EXPECT_EQ(Mode(), 0600u);
  auto again = store.LoadConfig();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->Context.Namespace, "ns");
  EXPECT_EQ(store.GetConfigDirectory(), dir_);

  // Through a symlink the target is replaced and the link kept.
  std::filesystem::rename(path_, path_ + ".real");
  // The link target is relative, so the save has to resolve it against the link's directory and
  // not the working directory.
  std::filesystem::create_symlink("config.real", path_);
  c.Context.Namespace = "linked";
  // A temporary file of a writer that was killed goes with the next save.
  pid_t dead = fork();
  // The child leaves through _exit so that it does not run the exit handlers or flush the output
  // buffers it copied from the test process.
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  // The child has been waited for, so its process id belongs to a writer that is gone. The name
  // carries the target's name, config.real, and that id.
  std::ofstream(dir_ + "/.config.real.tmp-" + std::to_string(dead) + "-1") << "partial";
  ASSERT_TRUE(store.SaveConfig(c));
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(store.LoadConfig()->Context.Namespace, "linked");
  // Neither the planted file nor a temporary file of this save may remain.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }

  // Saving does not create the directory. The message names the configuration file itself and not
  // a temporary one.
  FileStorage nowhere(dir_ + "/missing", dir_ + "/missing/config", nullptr);
  auto r = nowhere.SaveConfig(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "WriteFile: open " + dir_ + "/missing/config: no such file or directory");
}

// Checks the three ways the loader can end: missing file, unusable file, and success.
TEST_F(ConfigFile, LoadConfigOrDie) {
  std::ostringstream err;
  FileStorage store(dir_, path_, &err);
  try {
    store.LoadConfigOrDie();
    FAIL() << "did not exit";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(err.str(), "No configuration file was found; please use `cvctl config init`.\n");

  Write("server: https://a\n");
  // Empties the stream so that the next comparison sees the new message alone.
  err.str("");
  EXPECT_THROW(store.LoadConfigOrDie(), ExitCalled);
  EXPECT_EQ(err.str(), "Unable to read configuration file '" + path_ +
                           "': configuration error: auth section is incomplete or invalid\n");

  Write("server: [\n");
  err.str("");
  EXPECT_THROW(store.LoadConfigOrDie(), ExitCalled);
  EXPECT_THAT(err.str(), ::testing::StartsWith("Unable to read configuration file '" + path_ +
                                               "': configuration error: yaml: line "));

  Write(kInitFile);
  err.str("");
  // On success the record is returned and nothing is printed.
  EXPECT_EQ(store.LoadConfigOrDie(), InitConfig());
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace cv::config
