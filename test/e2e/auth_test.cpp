// auth login / activate-service-account / whoami / logout against the sandbox
// issuer, with the encrypted-file credential store (passphrase typed on a pty).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "test/e2e/support/process.h"

extern "C" char** environ;

namespace cv::e2e {
namespace {

// A sandbox script as a child; it ends when its standard input closes.
class Sandbox {
 public:
  explicit Sandbox(const std::string& script, std::vector<std::string> args) {
    const char* src = std::getenv("CV_SOURCE_DIR");
    std::vector<std::string> a{"python3", std::string(src ? src : ".") + "/test/sandbox/" + script, "--port", "0"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    out_ = out[0];
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') url_ += c;
    if (url_.empty()) throw std::runtime_error("no URL from " + script);
  }
  ~Sandbox() {
    close(stdin_);
    close(out_);
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
  const std::string& url() const { return url_; }
  std::string Get(const std::string& path) const {
    return RunProcess("python3", {"-c", "import sys,urllib.request;print(urllib.request.urlopen(sys.argv[1]).read().decode(),end='')",
                                  url_ + path}).out;
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1, out_ = -1;
  std::string url_;
};

// cvctl with standard input on a pty that already holds the passphrase line.
constexpr const char* kPty = R"(
import os, pty, subprocess, sys
m, s = pty.openpty()
os.write(m, b"secret-pass\n")
p = subprocess.run(sys.argv[1:], stdin=s, stdout=sys.stdout, stderr=sys.stderr)
sys.exit(p.returncode)
)";

class AuthTour : public ::testing::Test {
 protected:
  ProcessResult Cvctl(std::vector<std::string> args) {
    std::vector<std::string> a{"-c", kPty, CvctlPath(), "--keyring-backend", "file"};
    a.insert(a.end(), args.begin(), args.end());
    ProcessOptions o;
    o.env = {{"HOME", home_.path()}};
    return RunProcess("python3", a, o);
  }
  void Configure(const std::string& issuer) {
    WriteFile(home_.Path(".cvctl/config"),
              "server: https://127.0.0.1:1\nauth:\n  issuer: " + issuer + "/\n  audience: aud\n  client-id: cid\n");
  }
  TempDir home_;
};

TEST_F(AuthTour, LoginWhoamiActivateLogout) {
  Sandbox issuer("issuer.py", {"--auto-approve", "0", "--interval", "1", "--client", "sa:sec:sa@example.com"});
  ASSERT_EQ(Cvctl({"auth"}).status, 0);  // the pre-run creates the directory
  Configure(issuer.url());

  auto r = Cvctl({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Not logged in.\n");

  r = Cvctl({"auth", "login", "--skip-open"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: " +
                                issuer.url() + "/activate\n2. Enter the following code: "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\nWaiting for login to complete...\nLogged in as sandbox-user@example.com.\n"
                              "Welcome to Corvane Cloud!\n"))
      << r.out;
  EXPECT_EQ(FileMode(home_.Path(".cvctl/credentials")), 0700);
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "sandbox-user@example.com\n");

  WriteFile(home_.Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home_.Path("key.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as sa@example.com.\nWelcome to Corvane Cloud!\n");
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "sa@example.com\n");

  WriteFile(home_.Path("other.json"), R"({"type":"authorized_user","client_id":"x"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home_.Path("other.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "activation failed: could not get client credentials: open " + home_.Path("other.json") +
                       ": unsupported format\n");

  for (int i = 0; i < 2; ++i) {
    r = Cvctl({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Goodbye!\n");
  }
  r = Cvctl({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Not logged in.\n");
}

}  // namespace
}  // namespace cv::e2e
