/*
 * Runs a child program while feeding its standard input and collecting its two outputs, and
 * supplies the path and file helpers that tests build on. ChildEnvironment merges the variables,
 * ExecVectors turns them and the arguments into the arrays posix_spawnp takes, and RunProcess
 * handles the pipes, the deadline and the reaping. The three pipes are polled together because a
 * child blocked on a full output pipe may stop reading its input, and then both sides would wait
 * for each other.
 */
#include "test/e2e/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base/testing/process.h"

extern char** environ;

namespace cv::e2e {
namespace {

// Used on the parent's pipe ends only; the child's ends are separate open files and stay blocking.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::vector<std::string> ChildEnvironment(const ProcessOptions& opts) {
  // A map passes each name once and lets the entries of opts.env, put in last, replace earlier
  // values.
  std::map<std::string, std::string> env;
  if (opts.inherit_env) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      // Splits at the first '=', so "A=b=c" gives A the value "b=c".
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  } else {
    // The sanitizer build's settings (suppressions) hold for every child.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env[name] = v;
    }
  }
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  return env_strings;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& opts)
    : env_(ChildEnvironment(opts)) {
  args_.push_back(program);
  args_.insert(args_.end(), args.begin(), args.end());
  // The pointers are taken only once args_ is complete, since a growing vector would move its
  // strings and leave them dangling. The null entry ends the array, as exec requires.
  for (auto& s : args_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  for (auto& s : env_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& opts) {
  // With run_under {"w", "-x"}, program p and argument a, this runs "w -x p a". Clearing run_under
  // in the copy ends the recursion after one step.
  if (!opts.run_under.empty()) {
    std::vector<std::string> under(opts.run_under.begin() + 1, opts.run_under.end());
    under.push_back(program);
    under.insert(under.end(), args.begin(), args.end());
    ProcessOptions inner = opts;
    inner.run_under.clear();
    return RunProcess(opts.run_under.front(), under, inner);
  }
  ExecVectors exec(program, args, opts);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child, which gets only the copies made
  // by dup2. Otherwise it would hold the write end of its own input and not see it end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, opts.in_fd >= 0 ? opts.in_fd : in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
  // A session of its own: the child has no controlling terminal, whether or
  // not the tests run on one (RunOnTerminal gives it one).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  cv::testing::SpawnWithDefaultSignals(&attr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, exec.argv(), exec.envp());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The parent gives up the child's ends, or the reads below would not reach end of file after the
  // child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(rc));
  }

  if (opts.started) opts.started(pid);
  ProcessResult r;
  SetNonBlocking(in_pipe[1]);
  SetNonBlocking(out_pipe[0]);
  SetNonBlocking(err_pipe[0]);
  int in_fd = in_pipe[1];
  size_t in_off = 0;
  // With nothing to write, closing now lets a child that reads the pipe see end of file at once.
  // With in_fd the pipe is not the child's input at all.
  if (opts.in.empty() || opts.in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  const auto deadline = std::chrono::steady_clock::now() + opts.timeout;
  cv::testing::CatchSIGPIPE();
  bool stopped = false;
  // Ends when both outputs are closed, not when the child exits: a descendant that keeps one open
  // holds the loop until the deadline.
  while ((out_fd >= 0 || err_fd >= 0) && !stopped) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    int pr = poll(fds, n, static_cast<int>(left.count()));
    // After an interrupted poll the revents are still zero, so the loop below does nothing and the
    // next round computes the time left anew.
    if (pr < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        ssize_t w = write(in_fd, opts.in.data() + in_off, opts.in.size() - in_off);
        if (w > 0) in_off += static_cast<size_t>(w);
        // A child that closed its input makes the write fail. The rest is then counted as sent, so
        // the pipe is closed and the output is still collected.
        if (w < 0 && errno != EAGAIN) in_off = opts.in.size();
        if (in_off >= opts.in.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        (fds[k].fd == out_fd ? r.out : r.err).append(buf, static_cast<size_t>(got));
        // done sees the whole output so far, not just this chunk. A stop it asks for is reported
        // as timed_out too, though time was left.
        if (fds[k].fd == out_fd && opts.done && opts.done(r.out)) {
          kill(pid, SIGKILL);
          r.timed_out = true;
          stopped = true;
        }
      } else if (got == 0 || errno != EAGAIN) {
        if (fds[k].fd == out_fd) {
          close(out_fd);
          out_fd = -1;
        } else {
          close(err_fd);
          err_fd = -1;
        }
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int st = 0;
  // Reaps the child on the killed paths as well, so that no zombie stays behind.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // An exit code of 3 stays 3, and a death by SIGKILL (9) becomes 137, the way a shell reports it.
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
  r.core_dumped = WIFSIGNALED(st) && WCOREDUMP(st);
  return r;
}

std::string SourcePath(const std::string& rel) {
  const char* src = std::getenv("CV_SOURCE_DIR");
  return std::string(src != nullptr ? src : ".") + "/" + rel;
}

std::string CvctlPath() {
  const char* bin = std::getenv("CV_BINARY_DIR");
  return std::string(bin != nullptr ? bin : ".") + "/cmd/cvctl/cvctl";
}

ProcessResult RunCvctl(const std::vector<std::string>& args, const std::string& home, ProcessOptions opts) {
  // emplace leaves a HOME that the caller already put in opts.env untouched.
  opts.env.emplace("HOME", home);
  return RunProcess(CvctlPath(), args, opts);
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cv-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X's in tmpl itself, which is why path_ is copied from
  // it afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec, since an exception leaving a destructor would end the test process.
  std::error_code ec;
  // Restore permissions that a test may have taken away so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Happens before increment() enters the directory, which could not be listed without these
    // permissions.
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink exists.
  return lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data, int mode) {
  // The mode counts only when the file is created, and less the umask; an existing file is emptied
  // and keeps its own.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  size_t off = 0;
  while (off < data.size()) {
    ssize_t w = write(fd, data.data() + off, data.size() - off);
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  close(fd);
}

int FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits. Unlike Exists,
  // stat has followed links.
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace cv::e2e
