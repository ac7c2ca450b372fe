/*
 * Runs a Python sandbox server as a child process for the lifetime of a C++ object and talks to it
 * over HTTP. The constructor asks for port 0 and learns the real address from the first line the
 * child prints; with --tls a second line names the CA file. The child's standard input is a pipe
 * held open by the object, and closing it in the destructor tells the server to end. In between,
 * tests steer the server and read its log through Control.
 */
#pragma once
// Tests only: the sandbox servers as child processes (each ends when its
// standard input closes), and their control and request-log endpoints.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "test/e2e/support/control.h"
#include "test/e2e/support/process.h"

extern "C" char** environ;

namespace cv::e2e {

// The Python interpreter itself: CV_PYTHON, else what python3 on PATH runs.
inline const std::string& PythonPath() {
  // Worked out once per process. An empty CV_PYTHON counts as unset, and the script prints no
  // newline, which would otherwise become part of the path.
  static const std::string path = [] {
    const char* env = std::getenv("CV_PYTHON");
    if (env != nullptr && *env != '\0') return std::string(env);
    return RunProcess("python3", {"-c", "import sys; print(sys.executable, end='')"}).out;
  }();
  return path;
}

// A script of test/sandbox on a free port.
class SandboxServer {
 public:
  SandboxServer(const std::string& script, std::vector<std::string> args) {
    const char* src = std::getenv("CV_SOURCE_DIR");
    std::vector<std::string> argv_s{PythonPath(), std::string(src ? src : ".") + "/test/sandbox/" + script, "--port", "0"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    tls_ = std::find(args.begin(), args.end(), "--tls") != args.end();
    std::vector<char*> argv;
    // These pointers lead into the strings of argv_s, which must not change until the spawn is
    // done.
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of children started later; a stray copy of the
    // stdin writer would stop this server from seeing end of input. The dup2 actions clear the
    // flag on descriptors 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    int rc = posix_spawnp(&pid_, argv_s[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With the parent's copy closed, ReadLine sees end of file if the child dies before printing.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the sandbox");
    stdin_ = in[1];
    out_ = out[0];
    url_ = ReadLine();
    if (tls_) ca_file_ = ReadLine();
    if (url_.empty()) throw std::runtime_error("the sandbox printed no URL");
  }
  // Allows the child 100 waits of 20 ms, about two seconds, to end by itself, then kills it.
  // Either way it is reaped.
  ~SandboxServer() {
    close(stdin_);
    close(out_);
    int st = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &st, WNOHANG) == pid_) return;
      usleep(20000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &st, 0);
  }
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  const std::string& url() const { return url_; }
  std::string host_port() const { return url_.substr(url_.find("://") + 3); }
  const std::string& ca_file() const { return ca_file_; }
  std::string ca_pem() const { return ReadFile(ca_file_); }

  // A control call (/_sandbox/...); returns the answer's body.
  std::string Control(const std::string& method, const std::string& path, const std::string& body = "") const {
    return HttpCall(method, url_ + path, body);
  }
  // The request log as JSON text ({"items": [...]}).
  std::string Requests() const { return Control("GET", "/_sandbox/requests"); }
  void ClearRequests() const { Control("DELETE", "/_sandbox/requests"); }

 private:
  // Reads byte by byte so that nothing past the newline is taken from the next call. At end of
  // file it returns what it has, perhaps nothing.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1) {
      if (c == '\n') break;
      line += c;
    }
    return line;
  }

  pid_t pid_ = 0;
  int stdin_ = -1, out_ = -1;
  bool tls_ = false;
  std::string url_, ca_file_;
};

class SandboxAPIServer : public SandboxServer {
 public:
  explicit SandboxAPIServer(std::vector<std::string> args = {}) : SandboxServer("apiserver.py", std::move(args)) {}
};

// Standard base64 of `data`.
inline std::string Base64(const std::string& data) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  if (i + 1 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    // Two bytes left over give three characters and one pad: "Ma" becomes "TWE=". The casts stop
    // bytes above 127 from being sign-extended.
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A configuration file for `server` with a complete auth section.
inline std::string ConfigFile(const std::string& server, const std::string& extra = "") {
  return "server: " + server + "\n" + extra +
         "auth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n";
}

}  // namespace cv::e2e
