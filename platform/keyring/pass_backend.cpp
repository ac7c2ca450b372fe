// The `pass` password store: items as JSON, written through `pass insert -m`
// on standard input; the program is run without a shell.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/process.h"
#include "platform/base/terminal.h"
#include "platform/keyring/backends.h"

extern char** environ;

namespace cv::keyring::internal {

namespace {

struct Output {
  int status = 0;
  std::string out;
  std::string err;
};

bool IsExecutable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The program's path: as given when it has a slash, else searched on PATH.
std::string LookPath(const std::string& cmd) {
  if (cmd.find('/') != std::string::npos) return IsExecutable(cmd) ? cmd : "";
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + cmd;
    if (IsExecutable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return "";
}

// Runs argv with `input` on standard input; collects both outputs. A
// `shielded` program starts with the ending signals blocked: it stays in the
// terminal's process group, where gpg may ask as it would at a shell, and
// finishes its work whatever Ctrl-C or a termination of the group does to
// this process.
Result<Output> Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::string_view input, bool shielded = false) {
  int in_sock[2], out_pipe[2], err_pipe[2];
  // A socket for standard input: writing to it after the child has gone
  // fails with EPIPE instead of raising SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_sock) != 0) {
    return Fail(fmt::format("socketpair: {}", std::strerror(errno)));
  }
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    return Fail(fmt::format("pipe: {}", std::strerror(errno)));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_sock[1], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (shielded) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int sig : kEndingSignals) sigaddset(&mask, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(in_sock[1]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_sock[0]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return Fail(fmt::format("exec {}: {}", argv[0], std::strerror(rc)));
  }
  Output o;
  size_t written = 0;
  int in_fd = in_sock[0];
  if (input.empty()) {
    shutdown(in_fd, SHUT_WR);
  }
  bool out_open = true, err_open = true, in_open = !input.empty();
  while (out_open || err_open || in_open) {
    pollfd fds[3];
    int n = 0;
    int oi = -1, ei = -1, ii = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; oi = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; ei = n++; }
    if (in_open) { fds[n] = {in_fd, POLLOUT, 0}; ii = n++; }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[4096];
    auto drain = [&](int idx, int fd, std::string& to, bool& open) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) to.append(buf, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR) open = false;
    };
    drain(oi, out_pipe[0], o.out, out_open);
    drain(ei, err_pipe[0], o.err, err_open);
    if (ii >= 0 && fds[ii].revents != 0) {
      ssize_t w = send(in_fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += static_cast<size_t>(w);
      if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
        shutdown(in_fd, SHUT_WR);
        in_open = false;
      }
    }
  }
  close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// 40 lower-case hexadecimal digits.
bool IsProgramKey(std::string_view key) {
  return key.size() == 40 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// gpg's words when it got no passphrase for the key: the same whether it
// had no terminal to ask on, its dialog was cancelled, the passphrase was
// wrong or there is no pinentry program.
constexpr std::string_view kNoPassphrase[] = {"No secret key", "Inappropriate ioctl for device", "No pinentry"};

bool Mentions(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [text](std::string_view w) { return text.find(w) != text.npos; });
}

std::string FirstLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  return std::string(s);
}

class PassKeyring final : public Keyring {
 public:
  PassKeyring(std::string program, std::string dir, std::string prefix)
      : program_(std::move(program)), dir_(std::move(dir)), prefix_(std::move(prefix)) {
    std::string var = "PASSWORD_STORE_DIR=";
    bool gpg_tty = false;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (std::strcmp(*e, "GPG_TTY=") == 0) continue;  // empty: as if unset, as `pass` reads it
      if (std::strncmp(*e, var.c_str(), var.size()) != 0) env_.emplace_back(*e);
      gpg_tty = gpg_tty || std::strncmp(*e, "GPG_TTY=", 8) == 0;
    }
    env_.push_back(var + dir_);
    // What `pass` at a shell gives gpg, the terminal of its standard input,
    // which is no terminal in the program's child.
    if (!gpg_tty) {
      if (std::string tty = cv::term::ControllingTerminalName(); !tty.empty()) env_.push_back("GPG_TTY=" + tty);
    }
    gpg_tty_ = std::any_of(env_.begin(), env_.end(), [](const std::string& e) { return e.starts_with("GPG_TTY="); });
  }

  std::string_view Backend() const override { return kPassBackend; }

  // One `pass show` per item and process while the item's file stays the
  // one that was read or written.
  Result<Item> Get(std::string_view key) override {
    std::optional<FileId> id = Stored(key);
    if (!id) {
      items_.Forget(key);
      return Fail(ErrKeyNotFound);
    }
    if (auto item = items_.Find(key, *id)) return *item;
    CV_ASSIGN_OR_RETURN(Output o, Pass({"show", "--", Name(key)}, ""));
    if (o.status != 0) {
      if (Damaged(key, o)) return Fail(Error(Failure("show", o), &ErrItemUnreadable));
      return Fail(Failure("show", o));
    }
    auto item = DecodeItem(o.out);
    if (!item) {
      // gpg shows nothing of a file cut before its encrypted data, and succeeds.
      return Fail(fmt::format("unable to read the pass entry {}", Name(key)),
                  Error(item.error().message(), &ErrItemUnreadable));
    }
    items_.Remember(*item, *id);
    return item;
  }

  Result<Metadata> GetMetadata(std::string_view key) override {
    if (!Stored(key)) return Fail(ErrKeyNotFound);
    return Fail(ErrMetadataNeedsCredentials);
  }

  Result<void> Set(const Item& item) override {
    items_.Forget(item.key);
    // Not cut short by what ends this process: gpg writes the item's file in place.
    CV_ASSIGN_OR_RETURN(Output o, Pass({"insert", "-m", "-f", "--", Name(item.key)},
                                       EncodeItem(item), /*shielded=*/true));
    if (o.status != 0) return Fail(Failure("insert", o));
    if (auto id = Stored(item.key)) items_.Remember(item, *id);
    return {};
  }

  Result<void> Remove(std::string_view key) override {
    items_.Forget(key);
    if (!Stored(key)) return Fail(ErrKeyNotFound);
    CV_ASSIGN_OR_RETURN(Output o, Pass({"rm", "-f", "--", Name(key)}, ""));
    if (o.status != 0) return Fail(Failure("rm", o));
    return {};
  }

  Result<std::vector<std::string>> Keys() override {
    std::vector<std::string> keys;
    std::string root = prefix_.empty() ? dir_ : cv::path::Join(dir_, prefix_);
    std::function<void(const std::string&, const std::string&)> walk =
        [&](const std::string& abs, const std::string& rel) {
          DIR* d = opendir(abs.c_str());
          if (d == nullptr) return;
          while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;  // .git, .gpg-id
            std::string child = abs + "/" + name;
            std::string rchild = rel.empty() ? name : rel + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
              walk(child, rchild);
            } else if (S_ISREG(st.st_mode) && rchild.size() > 4 && rchild.ends_with(".gpg")) {
              std::string key = rchild.substr(0, rchild.size() - 4);
              // Without a prefix the store is the user's own: list only the
              // keys this program writes.
              if (!prefix_.empty() || IsProgramKey(key)) keys.push_back(std::move(key));
            }
          }
          closedir(d);
        };
    walk(root, "");
    std::sort(keys.begin(), keys.end());
    return keys;
  }

 private:
  std::string Name(std::string_view key) const {
    return prefix_.empty() ? std::string(key) : prefix_ + "/" + std::string(key);
  }

  // The identity of the item's file; none when there is no such item.
  std::optional<FileId> Stored(std::string_view key) const {
    if (key.empty()) return std::nullopt;
    struct stat st;
    if (stat((dir_ + "/" + Name(key) + ".gpg").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId::Of(st);
  }

  Result<Output> Pass(std::vector<std::string> args, std::string_view input, bool shielded = false) {
    args.insert(args.begin(), program_);
    return Run(args, env_, input, shielded);
  }

  // Whether a `pass show` failed on an item file cut short or damaged (gpg
  // wrote it in place and was stopped, or its bytes changed), not on a key
  // that gpg could not use.
  bool Damaged(std::string_view key, const Output& o) const {
    if (Mentions(o.err, kNoPassphrase)) return false;
    if (o.err.find("encrypted message has been manipulated") != std::string::npos) return true;
    auto bytes = file::ReadFile(dir_ + "/" + Name(key) + ".gpg", size_t{1} << 24);
    return bytes && !WholeEncryptedMessage(*bytes);
  }

  std::string Failure(std::string_view op, const Output& o) const {
    std::string msg = FirstLine(o.err);
    if (msg.empty()) msg = fmt::format("exit status {}", o.status);
    // Which words fit a passphrase that gpg did not get depends on whether
    // the child was given a terminal.
    for (std::string_view no_passphrase : kNoPassphrase) {
      if (msg.find(no_passphrase) == std::string::npos) continue;
      if (gpg_tty_) {
        msg += " (gpg did not get the key's passphrase at the terminal GPG_TTY names: its dialog was cancelled, "
               "the passphrase was wrong, or gpg-agent has no pinentry program)";
      } else {
        msg += " (gpg could not ask for the key's passphrase: run the command at a terminal, with GPG_TTY "
               "unset or naming it, or unlock the key first with \"pass show\" of any entry)";
      }
      break;
    }
    return fmt::format("pass {}: {}", op, msg);
  }

  std::string program_;
  std::string dir_;
  std::string prefix_;
  std::vector<std::string> env_;
  bool gpg_tty_ = false;  // whether env_ names a terminal for gpg to ask on
  ItemMemo<FileId> items_;
};

}  // namespace

std::shared_ptr<Keyring> OpenPass(const Config& c) {
  std::string program = LookPath(c.pass_cmd.empty() ? "pass" : c.pass_cmd);
  if (program.empty()) return nullptr;
  std::string dir = c.pass_dir;
  if (dir.empty()) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return nullptr;
    dir = cv::path::Join(home, ".password-store");
  }
  // Only an initialised store counts as available.
  struct stat st;
  if (stat(cv::path::Join(dir, ".gpg-id").c_str(), &st) != 0) return nullptr;
  return std::make_shared<PassKeyring>(program, cv::path::Clean(dir), c.pass_prefix);
}

}  // namespace cv::keyring::internal
