#pragma once
// Test helpers for real third-party programs: run a program with a deadline,
// start a long-running peer and stop it again. Never through a shell.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/testing/process.h"

extern char** environ;

namespace cv::testing {

// Full path of a program on PATH, "" when absent.
inline std::string Which(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string cand = (dir.empty() ? "." : dir) + "/" + name;
    if (access(cand.c_str(), X_OK) == 0) return cand;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

inline std::string MakeTempDir(const char* tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  return mkdtemp(tmpl.data());
}

// The current environment with `changes` applied (nullopt removes a name).
inline std::vector<std::string> Environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    std::string k = kv.substr(0, kv.find('='));
    if (!changes.contains(k)) env.push_back(kv);
  }
  for (const auto& [k, v] : changes) {
    if (v) env.push_back(k + "=" + *v);
  }
  return env;
}

struct Process {
  pid_t pid = -1;
  int in = -1;   // our end of its standard input
  int out = -1;  // our end of its standard output (stderr goes along)
};

inline Process Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     bool merge_stderr = true) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (merge_stderr) posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that stopping it stops its children too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  SpawnWithDefaultSignals(&attr);
  Process p;
  int rc = posix_spawnp(&p.pid, argv[0].c_str(), &fa, &attr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return {};
  }
  p.in = in[1];
  p.out = out[0];
  CatchSIGPIPE();  // the caller writes to its standard input
  return p;
}

// Stops a peer started by Spawn: its group gets SIGTERM, then SIGKILL.
inline int Stop(Process& p, std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) {
  if (p.pid <= 0) return -1;
  if (p.in >= 0) close(p.in);
  int status = 0;
  kill(-p.pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (waitpid(p.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  kill(-p.pid, SIGKILL);  // anything the peer left behind in its group
  if (p.out >= 0) close(p.out);
  p = {};
  return status;
}

// Reads one line of the peer's output, waiting at most `timeout`.
inline std::optional<std::string> ReadLine(Process& p, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{p.out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    ssize_t n = read(p.out, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

struct RunResult {
  int status = -1;  // exit status; -1 when it could not start or timed out
  std::string out;  // standard output and error
};

// Runs a program to its end with `input` on standard input, killing it when
// it takes longer than `timeout`.
inline RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& input = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  RunResult r;
  Process p = Spawn(argv, env);
  if (p.pid <= 0) return r;
  if (!input.empty() && write(p.in, input.data(), input.size()) < 0) {
  }
  close(p.in);
  p.in = -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  bool timed_out = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fd{p.out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(p.out, buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  if (timed_out) {
    Stop(p);
    r.status = -1;
    return r;
  }
  waitpid(p.pid, &status, 0);
  kill(-p.pid, SIGKILL);
  close(p.out);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace cv::testing
