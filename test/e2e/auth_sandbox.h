#pragma once
// Tests only: the sandbox issuer, and cvctl runs in a home of their own with
// the encrypted-file credential store (the passphrase typed on a pty).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {

class SandboxIssuer : public SandboxServer {
 public:
  explicit SandboxIssuer(std::vector<std::string> args = {}) : SandboxServer("issuer.py", std::move(args)) {}
  // POST /_sandbox/config with the JSON object `settings`.
  void Set(const std::string& settings) const { Control("POST", "/_sandbox/config", settings); }
};

// Runs the rest of its arguments with a pty as standard input and controlling
// terminal, where the passphrase line is typed once the prompt has switched
// the echo off (what is typed before, the prompt discards).
inline constexpr const char* kPtyRunner = R"(
import fcntl, os, pty, subprocess, sys, termios, time
m, s = pty.openpty()
p = subprocess.Popen(sys.argv[1:], stdin=s, stdout=sys.stdout, stderr=sys.stderr, start_new_session=True,
                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
while p.poll() is None and termios.tcgetattr(s)[3] & termios.ECHO:
    time.sleep(0.005)
os.write(m, b"secret-pass\n")
sys.exit(p.wait())
)";

class CvctlHome {
 public:
  const TempDir& home() const { return home_; }

  // cvctl --keyring-backend file `args`, with HOME set to the home; `env`
  // adds variables (PATH among them, which the runner does not need).
  ProcessResult Cvctl(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) const {
    std::vector<std::string> a{"-c", kPtyRunner, CvctlPath(), "--keyring-backend", "file"};
    a.insert(a.end(), args.begin(), args.end());
    ProcessOptions o;
    o.env = env;
    o.env["HOME"] = home_.path();
    return RunProcess(PythonPath(), a, o);
  }

  // ~/.cvctl/config: `server` (with the `extra` lines) and the auth section
  // of the issuer at `issuer` (its URL without the final "/").
  void Configure(const std::string& issuer, const std::string& server = "https://127.0.0.1:1",
                 const std::string& extra = "") const {
    std::filesystem::create_directories(home_.Path(".cvctl"));
    WriteFile(home_.Path(".cvctl/config"), "server: " + server + "\n" + extra + "auth:\n  issuer: " + issuer +
                                               "/\n  audience: aud\n  client-id: cid\n");
  }

  // Configure, then the service account "sa" (secret "sec", as the sandbox
  // issuer's --client sa:sec:sa@example.com knows it) activated from
  // ~/key.json: the activation's result.
  ProcessResult ActivateServiceAccount(const std::string& issuer, const std::string& server,
                                       const std::string& extra = "") const {
    Configure(issuer, server, extra);
    WriteFile(home_.Path("key.json"),
              R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
    return Cvctl({"auth", "activate-service-account", "-f", home_.Path("key.json")});
  }

  // A directory for PATH holding python3 and, with `opener`, the fake
  // xdg-open of test/sandbox (nothing else of the system's).
  std::string BinDir(bool opener) const {
    std::string dir = home_.Path(opener ? "bin-opener" : "bin");
    if (Exists(dir)) return dir;
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(PythonPath(), dir + "/python3");
    if (opener) {
      const char* src = std::getenv("CV_SOURCE_DIR");
      std::filesystem::create_symlink(std::string(src ? src : ".") + "/test/sandbox/fake-xdg-open", dir + "/xdg-open");
    }
    return dir;
  }

 private:
  TempDir home_;
};

}  // namespace cv::e2e
