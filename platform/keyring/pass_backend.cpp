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
#include <mutex>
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
  std::string gpg_status;  // what gpg wrote on descriptor 3 (--status-fd 3), when asked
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

// Runs argv with `input` on standard input; collects both outputs, and with
// `gpg_status` what is written on descriptor 3. The program starts with the
// signals `blocked` (some of the ending signals, Ctrl-Z's stop) blocked: it
// stays in the terminal's process group, where gpg may ask as it would at a
// shell, and finishes its work whatever those do to the group.
Result<Output> Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::string_view input, std::span<const int> blocked = {}, bool gpg_status = false) {
  int in_sock[2], out_pipe[2], err_pipe[2], status_pipe[2] = {-1, -1};
  // A socket for standard input: writing to it after the child has gone
  // fails with EPIPE instead of raising SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_sock) != 0) {
    return Fail(fmt::format("socketpair: {}", std::strerror(errno)));
  }
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (gpg_status && pipe2(status_pipe, O_CLOEXEC) != 0)) {
    return Fail(fmt::format("pipe: {}", std::strerror(errno)));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_sock[1], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (gpg_status) posix_spawn_file_actions_adddup2(&fa, status_pipe[1], 3);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (!blocked.empty()) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int sig : blocked) sigaddset(&mask, sig);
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
  if (gpg_status) close(status_pipe[1]);
  Output o;
  // The child's outputs: read until each ends.
  struct Source {
    int fd;
    std::string* to;
  };
  std::vector<Source> sources = {{out_pipe[0], &o.out}, {err_pipe[0], &o.err}};
  if (gpg_status) sources.push_back({status_pipe[0], &o.gpg_status});
  const int in_fd = in_sock[0];
  if (rc != 0) {
    close(in_fd);
    for (const Source& s : sources) close(s.fd);
    return Fail(fmt::format("exec {}: {}", argv[0], std::strerror(rc)));
  }
  size_t written = 0;
  if (input.empty()) {
    shutdown(in_fd, SHUT_WR);
  }
  bool in_open = !input.empty();
  std::vector<Source> open_sources = sources;
  while (!open_sources.empty() || in_open) {
    pollfd fds[4];
    nfds_t n = 0;
    for (const Source& s : open_sources) fds[n++] = {s.fd, POLLIN, 0};
    if (in_open) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[4096];
    for (size_t i = open_sources.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      ssize_t r = read(open_sources[i].fd, buf, sizeof buf);
      if (r > 0) {
        open_sources[i].to->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        open_sources.erase(open_sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (in_open && fds[n - 1].revents != 0) {
      ssize_t w = send(in_fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (w > 0) written += static_cast<size_t>(w);
      if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
        shutdown(in_fd, SHUT_WR);
        in_open = false;
      }
    }
  }
  close(in_fd);
  for (const Source& s : sources) close(s.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// What a Ctrl-C or Ctrl-\ at gpg's dialog says once it has waited a second,
// and what a Ctrl-Z says.
constexpr std::string_view kDialogHeldText =
    "\nEnding once gpg's passphrase dialog is closed (its Cancel button, reached with Tab)...\n";
constexpr std::string_view kDialogStopText =
    "\nStopping once gpg's passphrase dialog is closed (its Cancel button, reached with Tab)...\n";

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

// Whether a `pass show` that ran with gpg's pinentry forbidden failed for
// want of a passphrase, as gpg's status lines (`status`) tell: gpg took up a
// key of a recipient, which it does only with its secret key at hand, and got
// no session key with it.
bool WantedPassphrase(std::string_view status) {
  bool considered = false;
  while (!status.empty()) {
    size_t nl = status.find('\n');
    std::string_view line = status.substr(0, nl);
    status = nl == std::string_view::npos ? std::string_view() : status.substr(nl + 1);
    if (line.starts_with("[GNUPG:] DECRYPTION_KEY ")) return false;
    considered = considered || line.starts_with("[GNUPG:] KEY_CONSIDERED ");
  }
  return considered;
}

class PassKeyring final : public Keyring {
 public:
  PassKeyring(std::string program, std::string dir, std::string prefix)
      : program_(std::move(program)), dir_(std::move(dir)), prefix_(std::move(prefix)) {
    std::string var = "PASSWORD_STORE_DIR=";
    std::optional<std::string> gpg_tty;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (std::strcmp(*e, "GPG_TTY=") == 0) continue;  // empty: as if unset, as `pass` reads it
      if (std::strncmp(*e, var.c_str(), var.size()) != 0) env_.emplace_back(*e);
      if (std::strncmp(*e, "GPG_TTY=", 8) == 0) gpg_tty = *e + 8;
    }
    env_.push_back(var + dir_);
    // Where gpg may not ask: no terminal of ours, and none of gpg-agent's
    // (its own, a display's) either.
    std::string opts = "PASSWORD_STORE_GPG_OPTS=";
    for (const std::string& e : env_) {
      if (e.starts_with(opts)) opts = e + " ";
      else silent_env_.push_back(e);
    }
    silent_env_.push_back(opts + "--pinentry-mode error --status-fd 3");
    // What `pass` at a shell gives gpg, the terminal of its standard input,
    // which is no terminal in the program's child. One exported that names
    // the controlling terminal (`export GPG_TTY=$(tty)`) is as good as that;
    // one that names another terminal is the user's choice.
    if (!gpg_tty) {
      if (std::string tty = cv::term::ControllingTerminalName(); !tty.empty()) {
        env_.push_back("GPG_TTY=" + tty);
        own_tty_ = true;
      }
    } else {
      own_tty_ = cv::term::NamesControllingTerminal(*gpg_tty);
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
    CV_ASSIGN_OR_RETURN(std::optional<Output> silent, InTurn(key, *id, /*wait=*/!NoAsking::Active()));
    Output o;
    if (silent) {
      o = std::move(*silent);
    } else {
      CV_ASSIGN_OR_RETURN(o, ShowAsking(Name(key)));
    }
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

  // From the background, the wait for the foreground that a read which
  // wants the key's passphrase makes (InTurn), for a read that could not
  // make it under a lock. What the `pass show` of its first try shows is
  // kept, so that the read that follows does not decrypt an unchanged item
  // again; any other failure is the read's to tell.
  Result<void> Unlock(std::string_view key, bool for_write) override {
    if (for_write) return {};
    std::optional<FileId> id = Stored(key);
    if (!id || items_.Find(key, *id)) return {};
    CV_ASSIGN_OR_RETURN(std::optional<Output> silent, InTurn(key, *id, /*wait=*/true));
    if (silent && silent->status == 0) {
      if (auto item = DecodeItem(silent->out)) items_.Remember(*item, *id);
    }
    return {};
  }

  Result<Metadata> GetMetadata(std::string_view key) override {
    if (!Stored(key)) return Fail(ErrKeyNotFound);
    return Fail(ErrMetadataNeedsCredentials);
  }

  Result<void> Set(const Item& item) override {
    items_.Forget(item.key);
    // Not cut short by what ends this process: gpg writes the item's file in place.
    CV_ASSIGN_OR_RETURN(Output o, Pass({"insert", "-m", "-f", "--", Name(item.key)}, EncodeItem(item),
                                       /*blocked=*/kEndingSignals));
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

  Result<Output> Pass(std::vector<std::string> args, std::string_view input, std::span<const int> blocked = {}) {
    args.insert(args.begin(), program_);
    return Run(args, env_, input, blocked);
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

  // The rule of a read of the item of `key`, stored as `id`, at the
  // controlling terminal, in one place. gpg asks for the key's passphrase
  // there only in its foreground: from the background `pass show` first runs
  // where gpg cannot ask (a passphrase gpg-agent remembers still serves), and
  // its output is the read's. When gpg wanted one, job control stops the
  // process until it is continued in the foreground, where the read may ask
  // (none returned); without `wait` (where nothing may wait: NoAsking) it
  // fails with ErrUnlockNeeded instead, and the Unlock that follows waits
  // without running gpg again; where job control does not stop the process,
  // it fails with what gpg said. Where the read may ask at once (in the
  // foreground, at a GPG_TTY of another terminal, which is the user's
  // choice, or with no terminal), nothing is run.
  Result<std::optional<Output>> InTurn(std::string_view key, const FileId& id, bool wait) {
    if (!own_tty_ || !cv::term::InBackground()) return std::nullopt;
    std::optional<Output> kept;
    {
      std::lock_guard l(wanted_mu_);
      if (wanted_ && wanted_->key == key && wanted_->id == id) kept = std::move(wanted_->out);
      wanted_.reset();
    }
    Output o;
    if (kept) {
      o = std::move(*kept);
    } else {
      CV_ASSIGN_OR_RETURN(o, ShowSilently(Name(key)));
    }
    if (o.status == 0 || !WantedPassphrase(o.gpg_status)) return o;
    if (!wait) {
      std::lock_guard l(wanted_mu_);
      wanted_ = Wanted{std::string(key), id, std::move(o)};
      return Fail(ErrUnlockNeeded);
    }
    if (!cv::term::AwaitForeground()) return Fail(Failure("show", o, /*held_back=*/true));
    return std::nullopt;
  }

  // `pass show` of `name` where gpg may ask. Its dialog at this terminal is
  // gpg-agent's, which outlives this process and goes on reading keys beside
  // the shell: while it may be up, Ctrl-C, Ctrl-\ and Ctrl-Z wait for gpg to
  // return (the program does not get them), and end or stop the command
  // then. A hang-up ends it at once.
  Result<Output> ShowAsking(const std::string& name) {
    std::optional<EndingSignalsWait> keys;
    if (own_tty_ && !cv::term::InBackground()) keys.emplace(kTerminalKeySignals, kDialogHeldText, kDialogStopText);
    return Run({program_, "show", "--", name}, env_, "", keys ? std::span<const int>(kTerminalKeySignals)
                                                              : std::span<const int>());
  }

  // `pass show` of `name` where gpg cannot ask, with gpg's status lines.
  Result<Output> ShowSilently(const std::string& name) {
    return Run({program_, "show", "--", name}, silent_env_, "", /*blocked=*/{}, /*gpg_status=*/true);
  }

  std::string Failure(std::string_view op, const Output& o, bool held_back = false) const {
    std::string msg = FirstLine(o.err);
    if (msg.empty()) msg = fmt::format("exit status {}", o.status);
    // Which words fit a passphrase that gpg did not get depends on whether
    // the child was given a terminal.
    for (std::string_view no_passphrase : kNoPassphrase) {
      if (msg.find(no_passphrase) == std::string::npos) continue;
      if (held_back) {
        msg += " (gpg could not ask for the key's passphrase: the command runs in the background of its terminal, "
               "where job control does not stop it until it is in the foreground; run it in the foreground, or "
               "unlock the key first with \"pass show\" of any entry)";
      } else if (gpg_tty_) {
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
  std::vector<std::string> silent_env_;  // env_ where gpg cannot ask, with its status on descriptor 3
  bool gpg_tty_ = false;  // whether env_ names a terminal for gpg to ask on
  bool own_tty_ = false;  // whether that is the controlling terminal
  ItemMemo<FileId> items_;
  // A read that wanted the passphrase where it could not wait.
  struct Wanted {
    std::string key;
    FileId id;
    Output out;
  };
  std::mutex wanted_mu_;
  std::optional<Wanted> wanted_;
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
