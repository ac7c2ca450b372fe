// The README's tour against the sandbox, run as the README writes it: its
// shell blocks in order, in one shell, from the repository root, on a
// terminal that types the credential store's passphrase, with ports other
// than the README's (which may be taken) and a directory of its own for /tmp.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test/e2e/conformance.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"
#include "test/e2e/support/terminal.h"

namespace cv::e2e {
namespace {

// The ```sh blocks of the README's section `title`.
std::vector<std::string> ShellBlocks(const std::string& readme, const std::string& title) {
  std::vector<std::string> blocks;
  const size_t start = readme.find("\n## " + title + "\n");
  if (start == std::string::npos) return blocks;
  const size_t end = readme.find("\n## ", start + 1);
  for (size_t at = readme.find("\n```sh\n", start); at < end; at = readme.find("\n```sh\n", at)) {
    at += 7;
    const size_t close = readme.find("\n```\n", at);
    if (close == std::string::npos || close > end) break;
    blocks.push_back(readme.substr(at, close + 1 - at));
    at = close;
  }
  return blocks;
}

// Distinct ports of 127.0.0.1 free a moment ago, below the kernel's range of
// ephemeral ports: listeners on port 0 and the client end of every
// connection take their ports from that range, so any of them, in this test
// or another beside it, could take a port there before the sandbox binds it.
std::vector<int> FreePorts(size_t n) {
  int ephemeral = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral;
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(ephemeral > 10001 ? 10000 : 1024, std::max(ephemeral, 1025) - 1);
  std::vector<int> ports;
  for (int tries = 0; ports.size() < n; ++tries) {
    if (tries == 1000) throw std::runtime_error("no free port");
    const int port = pick(rng);
    if (std::find(ports.begin(), ports.end(), port) != ports.end()) continue;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;  // as the sandbox binds
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ports.push_back(port);
    if (fd >= 0) close(fd);
  }
  return ports;
}

// `text` with each `from` replaced by its `to` in one pass, so that a new
// port never has an old one replaced inside it.
std::string ReplaceEach(const std::string& text, const std::vector<std::pair<std::string, int>>& moved) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    auto hit = std::find_if(moved.begin(), moved.end(),
                            [&](const auto& m) { return text.compare(at, m.first.size(), m.first) == 0; });
    if (hit == moved.end()) {
      out += text[at++];
      continue;
    }
    out += std::to_string(hit->second);
    at += hit->first.size();
  }
  return out;
}

TEST(ReadmeTour, RunsAsWrittenOnOtherPorts) {
  auto blocks = ShellBlocks(ReadFile(SourcePath("README.md")), "A tour against the sandbox");
  ASSERT_EQ(blocks.size(), 3u);  // the parties, the configuration, the commands
  TempDir dir;
  const std::string home = dir.Path("home"), tmp = dir.Path("tmp"), bin = dir.Path("bin");
  for (const auto& d : {home, tmp, bin}) std::filesystem::create_directories(d);
  std::filesystem::create_symlink(PythonPath(), bin + "/python3");
  std::filesystem::create_symlink(CvctlPath(), bin + "/cvctl");

  const auto ports = FreePorts(3);
  const std::vector<std::pair<std::string, int>> moved = {{"8401", ports[0]}, {"8443", ports[1]}, {"8402", ports[2]}};
  // As one waits at the keyboard: the parties answer before the command
  // after the last one started.
  std::string ready = "until [[ -f " + tmp + "/cvctl-apiserver.out && $(wc -l <" + tmp +
                      "/cvctl-apiserver.out) -ge 2 ]]; do sleep 0.1; done\n";
  for (int port : {ports[0], ports[2]}) {
    ready += "until (exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + ") 2>/dev/null; do sleep 0.1; done\n";
  }
  std::string tour;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string block = blocks[i];
    block = ReplaceAll(ReplaceEach(block, moved), "/tmp/", tmp + "/");
    if (i == 0) {
      const size_t started = block.rfind("&\n");
      ASSERT_NE(started, std::string::npos) << block;
      block.insert(started + 2, ready);
    }
    tour += block;
  }
  WriteFile(dir.Path("tour.sh"), "set -euxo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n" + tour);

  ProcessOptions o;
  o.env["HOME"] = home;
  o.env["PATH"] = bin + ":/usr/bin:/bin";
  o.cwd = SourcePath("");
  o.timeout = std::chrono::seconds(240);
  int pid = 0;
  o.started = [&](int p) { pid = p; };
  auto r = RunOnTerminal("bash", {dir.Path("tour.sh")}, {"Enter passphrase to unlock", "tour-passphrase"}, o);
  // The parties, in the shell's process group, end with it.
  if (pid > 0) kill(-pid, SIGKILL);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_GT(r.prompts, 0);
  const std::string key = home + "/ci-bot.json";
  EXPECT_NE(r.out.find("Wrote private key file '" + key + "'.\n"), std::string::npos) << r.out;
  EXPECT_EQ(FileMode(key), 0600);
  EXPECT_NE(r.out.find("Logged in as ci-bot@demo.example.com.\nWelcome to Corvane Cloud!\nci-bot@demo.example.com\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Goodbye!\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace cv::e2e
