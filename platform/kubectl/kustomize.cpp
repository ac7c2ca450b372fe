/*
 * Finds a program that builds kustomizations, runs it and turns its output into manifests,
 * warnings or one error message. RunKustomize gets an argv from KustomizeCommand and passes it to
 * Run, which collects both output streams and the exit status in an Outcome. On success all of
 * standard error counts as warnings; on failure it is split at the first line ErrorOfLine
 * recognizes. Warnings are written before the result is returned, so they appear on failure too.
 */
#include "platform/kubectl/kustomize.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/escape.h"

extern "C" char** environ;

namespace cv::kubectl {

namespace {

constexpr size_t kMaxOutputBytes = 64u << 20;
constexpr size_t kMaxErrorBytes = 1u << 20;

// The regular-file test matters because directories usually carry the execute bit too and would
// pass access() alone.
bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first executable `name` in the directories of `path_env`.
std::string LookPath(std::string_view name, std::string_view path_env) {
  size_t start = 0;
  // `<=` admits the empty entry after a trailing colon: "/a:" gives "/a", then "" with start equal
  // to the size.
  while (start <= path_env.size()) {
    size_t colon = path_env.find(':', start);
    std::string_view dir = path_env.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    // Empty entries mean the working directory; they are not searched.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = fmt::format("{}/{}", dir, name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return "";
}

// Go's strconv.Unquote for the escapes a quoted error message holds.
std::string UnquoteGo(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c; break;
    }
  }
  return out;
}

// The error line of a failed build: kubectl's log line
// `E... "command failed" err="..."`, or "Error: ..." of kustomize.
bool ErrorOfLine(std::string_view line, std::string* msg) {
  if (auto p = line.find("\"command failed\" err=\""); p != std::string_view::npos) {
    // 22 is the length of the marker, including the opening quote. The message ends at the last
    // quote of the line, so escaped quotes inside it do not cut it short.
    std::string_view q = line.substr(p + 22);
    size_t end = q.size();
    while (end > 0 && q[end - 1] != '"') --end;
    if (end == 0) return false;
    *msg = UnquoteGo(q.substr(0, end - 1));
    return true;
  }
  if (line.starts_with("Error: ")) {
    *msg = std::string(line.substr(7));
    return true;
  }
  return false;
}

struct Outcome {
  std::string out, err;
  int status = 0;
  bool too_large = false;
};

Result<Outcome> Run(const std::vector<std::string>& args) {
  // posix_spawn takes non-const char pointers, so the strings are copied; argv points into argv_s,
  // which must stay unchanged until the spawn.
  std::vector<std::string> argv_s = args;
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Fail(fmt::format("pipe: {}", std::strerror(errno)));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return Fail(fmt::format("pipe: {}", std::strerror(e)));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The pipe ends close on exec, but the copies made here do not, so the child keeps them as
  // descriptors 1 and 2.
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write ends, or read would never report end of file once the child
  // exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return Fail(fmt::format("unable to run {}: {}", args[0], std::strerror(rc)));
  }
  Outcome o;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  // Both pipes are drained together: reading one to its end first could block forever while the
  // child waits on the other, full one.
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      std::string& sink = i == 0 ? o.out : o.err;
      size_t cap = i == 0 ? kMaxOutputBytes : kMaxErrorBytes;
      // Bytes past the cap are still read but thrown away, so a talkative child does not stall on
      // a full pipe.
      if (sink.size() < cap) sink.append(buf, std::min(static_cast<size_t>(n), cap - sink.size()));
      if (i == 0 && sink.size() >= cap && !o.too_large) {
        o.too_large = true;
        // The child has not been waited for yet, so pid still names it.
        kill(pid, SIGKILL);
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as shells do: SIGKILL (9) gives 137.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return o;
}

}  // namespace

Result<std::vector<std::string>> KustomizeCommand(std::string_view dir, std::string_view path_env) {
  if (std::string p = LookPath("kubectl", path_env); !p.empty()) return std::vector<std::string>{p, "kustomize", "--", std::string(dir)};
  if (std::string p = LookPath("kustomize", path_env); !p.empty()) return std::vector<std::string>{p, "build", "--", std::string(dir)};
  return Fail("-k needs the kustomize program: neither \"kubectl\" nor \"kustomize\" is installed (looked up in PATH)");
}

Result<std::string> RunKustomize(std::string_view dir, std::ostream* warnings) {
  const char* path = std::getenv("PATH");
  CV_ASSIGN_OR_RETURN(auto args, KustomizeCommand(dir, path ? path : ""));
  CV_ASSIGN_OR_RETURN(Outcome o, Run(args));
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < o.err.size();) {
    size_t nl = o.err.find('\n', start);
    if (nl == std::string::npos) nl = o.err.size();
    lines.emplace_back(o.err.data() + start, nl - start);
    start = nl + 1;
  }
  // On failure the lines before the error are warnings; the rest is the error.
  size_t warning_lines = lines.size();
  std::string error;
  if (o.status != 0) {
    for (size_t i = 0; i < lines.size() && error.empty(); ++i) {
      if (ErrorOfLine(lines[i], &error)) warning_lines = i;
    }
    if (error.empty()) {
      // Without a recognized error line the whole text becomes the message, so none of it is
      // repeated as warnings.
      warning_lines = 0;
      size_t end = o.err.find_last_not_of(" \t\n");
      error = end == std::string::npos ? fmt::format("{} failed with exit status {}", args[0], o.status)
                                       : o.err.substr(0, end + 1);
    }
  }
  if (warnings != nullptr) {
    for (size_t i = 0; i < warning_lines; ++i) *warnings << lines[i] << '\n';
    warnings->flush();
  }
  // Checked before the status, because a child killed at the cap also has a nonzero one and its
  // message would hide the reason.
  if (o.too_large) {
    return Fail(fmt::format("the output of kustomize for {} is larger than {} MiB", EscapeUnprintable(dir),
                            kMaxOutputBytes >> 20));
  }
  if (o.status != 0) return Fail(std::move(error));
  return std::move(o.out);
}

}  // namespace cv::kubectl
