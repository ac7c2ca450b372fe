// cvctl started with its standard input, output or error closed, as a
// shell's `<&-`, `>&-` and `2>&-` leave it.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

// The number is /dev/null's from the start: no file that the program opens
// gets it, where all that the program printed there would go into the file.
// Each command runs traced (strace, each thread to a file of its own) at a
// terminal that answers the encrypted files' passphrase prompt: a `get` that
// writes the discovery cache, an `apply -f`, a `config set` and an `auth
// login` that stores the grant.
TEST(ClosedStandardStreams, NoFileTheProgramOpensTakesTheirNumber) {
  auto which = RunProcess("/bin/sh", {"-c", "command -v strace"});
  if (which.status != 0) GTEST_SKIP() << "no strace";
  const std::string strace = which.out.substr(0, which.out.find('\n'));
  SandboxAPIServer api;
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1"});
  const std::string manifest = "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: c\n";
  const std::vector<std::vector<std::string>> commands = {
      {"get", "pulsarclusters"},
      {"apply", "-f", "manifest.yaml"},
      {"config", "set", "--logs-instance", "i"},
      {"auth", "login", "--skip-open"},
  };
  // A successful open, creat or openat: the path and the number it returned.
  const std::regex open_call(R"re(^(?:open|creat|openat)\((?:[^,]*, )?"([^"]*)".*\) = (\d+)$)re");
  for (int fd : {0, 1, 2}) {
    for (const auto& command : commands) {
      SCOPED_TRACE("fd " + std::to_string(fd) + " closed:" + JoinArgs(command));
      CvctlHome h;
      h.Configure(issuer.url(), api.url());
      WriteFile(h.home().Path("manifest.yaml"), manifest);
      const std::string trace = h.home().Path("trace");
      std::vector<std::string> args{"-c",  kPtyRunner, strace, "-ff", "-qq", "-e", "trace=execve,open,openat,creat",
                                    "-o",  trace,      "/bin/sh", "-c", "exec \"$@\" " + std::to_string(fd) + "<&-",
                                    "sh",  CvctlPath(), "--keyring-backend", "file"};
      args.insert(args.end(), command.begin(), command.end());
      ProcessOptions o;
      o.env["HOME"] = h.home().path();
      o.cwd = h.home().path();
      // LeakSanitizer cannot run under ptrace; the sanitizer build leaves it out here.
      const char* asan = std::getenv("ASAN_OPTIONS");
      o.env["ASAN_OPTIONS"] = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
      auto r = RunProcess(PythonPath(), args, o);
      EXPECT_EQ(r.status, 0) << r.err;
      // The opens that returned the number, in the program's threads, but
      // those of the loader, between its exec and the first of /dev/null.
      bool nulled = false;
      std::vector<std::string> taken;
      for (const auto& e : std::filesystem::directory_iterator(h.home().path())) {
        if (!e.path().filename().string().starts_with("trace.")) continue;
        bool loading = false;
        std::istringstream lines(ReadFile(e.path().string()));
        for (std::string line; std::getline(lines, line);) {
          std::smatch m;
          if (line.starts_with("execve(\"" + CvctlPath() + "\"")) loading = true;
          if (!std::regex_match(line, m, open_call) || std::stoi(m[2]) != fd) continue;
          if (!loading) {
            taken.push_back(m[1]);
          } else if (m[1] == "/dev/null") {
            loading = false;
            nulled = true;
          }
        }
      }
      EXPECT_TRUE(nulled) << "/dev/null was not opened on " << fd;
      EXPECT_EQ(taken, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace cv::e2e
