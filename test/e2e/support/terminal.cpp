/*
 * Forks a program into a session whose controlling terminal is a new pseudo-terminal and drives it
 * from one poll loop, which normally ends when the child's standard output and error have both
 * closed. Each pass first types whatever is due, judged by the text collected so far, then waits,
 * reads and recounts the prompts. The parent keeps the slave side open, because its ECHO flag
 * tells when an answer may be typed. The /proc helpers serve only answers that wait for the
 * session to fall idle.
 */
#include "test/e2e/support/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/base/testing/process.h"

namespace cv::e2e {

namespace {

// The numeric entries of the /proc directory `dir`.
std::vector<std::string> ProcEntries(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened, such as that of a process that has just ended, yields no
  // names.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// The fields of a /proc stat file after the command's name: state first,
// then parent, group and session; empty when it is gone.
std::vector<std::string> StatFields(const std::string& path) {
  const std::string text = ReadFile(path);
  // The command name may itself hold spaces and parentheses, so the last one counts: "12 (a) b) S
  // 1 12 12" gives S, 1, 12, 12.
  size_t close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string f; rest >> f && fields.size() < 4;) fields.push_back(f);
  return fields;
}

// Whether every thread of every process in the session `sid` sleeps (or has
// ended), none of them running or starting.
bool SessionAsleep(pid_t sid) {
  // Stays false when no process is in the session, so a child that has not yet called setsid does
  // not pass for asleep.
  bool any = false;
  for (const std::string& p : ProcEntries("/proc")) {
    std::vector<std::string> f = StatFields("/proc/" + p + "/stat");
    if (f.size() < 4 || std::atoi(f[3].c_str()) != sid) continue;
    any = true;
    for (const std::string& t : ProcEntries("/proc/" + p + "/task")) {
      std::vector<std::string> tf = StatFields("/proc/" + p + "/task/" + t + "/stat");
      // A thread that has gone is passed over; a stopped one (T) or one in uninterruptible sleep
      // (D) counts as awake.
      if (!tf.empty() && tf[0] != "S" && tf[0] != "Z") return false;
    }
  }
  return any;
}

}  // namespace

TerminalResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const TerminalAnswer& answer, const ProcessOptions& opts, bool in_on_pipe) {
  ExecVectors exec(program, args, opts);

  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  if (write(master, answer.ahead.data(), answer.ahead.size()) != static_cast<ssize_t>(answer.ahead.size())) {
    throw std::runtime_error(std::string("write: ") + std::strerror(errno));
  }
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  // Close-on-exec leaves the program only the dup2 copies; if it inherited the write end of its
  // own input pipe, it would never read end of file there.
  if ((in_on_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    cv::testing::DefaultSignalsBeforeExec();
    // TIOCSCTTY needs a session leader without a terminal. The new session's id is the child's
    // pid, which is what SessionAsleep is given below.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(in_on_pipe ? in_pipe[0] : slave, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(127);
    execvpe(program.c_str(), exec.argv(), exec.envp());
    _exit(127);
  }
  if (opts.started) opts.started(pid);
  // The slave stays open here: its settings tell whether the child echoes.
  close(out_pipe[1]);
  // While the parent held a write end, reads would never report end of file and the loop would run
  // until the timeout.
  close(err_pipe[1]);
  int in_fd = -1;
  size_t in_off = 0;
  if (in_on_pipe) {
    close(in_pipe[0]);
    in_fd = in_pipe[1];
    fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    cv::testing::CatchSIGPIPE();
    if (opts.in.empty()) {
      close(in_fd);
      in_fd = -1;
    }
  }
  // The slave stays open, so the drain after the loop ends because an empty master fails with
  // EAGAIN instead of blocking.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) | O_NONBLOCK);
  fcntl(err_fd, F_SETFL, fcntl(err_fd, F_GETFL) | O_NONBLOCK);

  TerminalResult r;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + opts.timeout;
  size_t seen = 0;  // prompts found on standard error and the terminal so far
  Clock::time_point prompt_at{};
  int asleep = 0;  // looks in a row that found the whole session asleep
  size_t cue = 0;  // the next of answer.cues
  size_t cue_err = 0, cue_echoed = 0;  // where its text is looked for
  std::optional<Clock::time_point> cue_at;  // when its text showed
  auto echo_off = [&] {
    termios t{};
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) == 0;
  };
  while (out_fd >= 0 || err_fd >= 0) {
    // One scan of /proc is not a snapshot, as processes can wake each other while it runs; an
    // answer therefore takes two sleeping looks in a row.
    if (seen > static_cast<size_t>(r.prompts) && answer.when_idle) {
      asleep = SessionAsleep(pid) ? asleep + 1 : 0;
    }
    // seen counts prompts shown and r.prompts those answered, so 2 against 1 means the second is
    // waiting. The two-second fallback stands in for the echo going off, not for the idle
    // condition.
    if (seen > static_cast<size_t>(r.prompts) && (!answer.when_idle || asleep >= 2) &&
        (echo_off() || Clock::now() - prompt_at > std::chrono::seconds(2))) {
      const size_t k = static_cast<size_t>(r.prompts);
      // With one entry in keys, prompt 0 gets that entry as it is and prompt 1 gets the reply with
      // a line break.
      std::string line = k < answer.keys.size() ? answer.keys[k] : answer.reply + "\n";
      if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      ++r.prompts;
      asleep = 0;
    }
    if (cue < answer.cues.size() && !cue_at) {
      const std::string& text = answer.cues[cue].first;
      const size_t in_err = r.err.find(text, cue_err), in_echoed = r.echoed.find(text, cue_echoed);
      if (in_err != std::string::npos || in_echoed != std::string::npos) {
        cue_at = Clock::now();
        // The next cue is sought past this match: two characters found at 5 move the start to 7. A
        // stream without the text keeps its old start.
        cue_err = in_err == std::string::npos ? cue_err : in_err + text.size();
        cue_echoed = in_echoed == std::string::npos ? cue_echoed : in_echoed + text.size();
      }
    }
    if (cue_at && (echo_off() || Clock::now() - *cue_at > std::chrono::seconds(2))) {
      const std::string& keys = answer.cues[cue].second;
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      ++cue;
      cue_at.reset();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    pollfd fds[4];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    fds[n++] = {master, POLLIN, 0};
    // While a prompt waits for the echo to go off, look again soon.
    int wait_ms = seen > static_cast<size_t>(r.prompts) || cue_at ? 10 : static_cast<int>(left.count());
    // After an interrupted poll every revents is still 0, so nothing is read and the next pass
    // works out the time left again.
    if (poll(fds, n, wait_ms) < 0 && errno != EINTR) break;
    for (int k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        ssize_t w = write(in_fd, opts.in.data() + in_off, opts.in.size() - in_off);
        if (w > 0) in_off += static_cast<size_t>(w);
        // A full pipe (EAGAIN) is tried again later; any other error, or the last byte written,
        // closes the pipe, which gives the child end of file.
        if ((w < 0 && errno != EAGAIN) || in_off >= opts.in.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (fds[k].fd == master) {
        if (got > 0) r.echoed.append(buf, static_cast<size_t>(got));
        continue;
      }
      // A reference, so that setting it to -1 also updates the loop's condition and drops the pipe
      // from the next poll.
      int& fd = fds[k].fd == out_fd ? out_fd : err_fd;
      if (got > 0) {
        (fd == out_fd ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EAGAIN) {
        close(fd);
        fd = -1;
      }
    }
    // Counting anew over the whole text finds a prompt that arrived split between two reads. An
    // empty prompt skips the search, which would otherwise never advance.
    size_t count = 0;
    for (const std::string* shown : {&r.err, &r.echoed}) {
      for (size_t at = answer.prompt.empty() ? std::string::npos : shown->find(answer.prompt);
           at != std::string::npos; at = shown->find(answer.prompt, at + answer.prompt.size())) {
        ++count;
      }
    }
    if (count > seen) {
      seen = count;
      prompt_at = Clock::now();
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  char buf[4096];
  ssize_t got;
  while ((got = read(master, buf, sizeof buf)) > 0) r.echoed.append(buf, static_cast<size_t>(got));
  termios t{};
  r.echo_at_exit = tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
  close(master);
  close(slave);
  // A child killed at the deadline by SIGKILL (9) gets status 137 from the second branch.
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
  r.core_dumped = WIFSIGNALED(st) && WCOREDUMP(st);
  return r;
}

}  // namespace cv::e2e
