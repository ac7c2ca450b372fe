#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/lock_file.h"

namespace cv::term {

// The process's controlling terminal, whatever its standard streams are.
inline constexpr const char* kControllingTerminal = "/dev/tty";

bool IsTerminal(int fd);

// The name of the process's controlling terminal's own node
// ("/dev/pts/3", not /dev/tty, which names another process's own terminal
// to it): a standard stream's on it, else a node that the kernel confirms is
// it; "" when it has none or none is confirmed (a node of its number in
// another mount namespace's devpts is another terminal).
std::string ControllingTerminalName();

// Whether `path` names the process's controlling terminal: a node of its
// device, and, where it can be opened, one that the kernel confirms is it
// (not /dev/tty, which names another process's own terminal to it).
bool NamesControllingTerminal(const std::string& path);

// Whether the process is in the background at its controlling terminal
// (false without one).
bool InBackground();

// Returns once the process is in the foreground at its controlling terminal:
// from the background, job control stops it (SIGTTOU) until it is continued
// there. True at once without a controlling terminal; false where job
// control does not stop it (SIGTTOU ignored or blocked, an orphaned process
// group).
bool AwaitForeground();

// Whether `a` and `b` are one terminal, whatever node each was opened by
// (/dev/tty is a node of its own, standing for the controlling terminal).
bool SameTerminal(int a, int b);

// A terminal opened for reading and writing, closed at the end.
class Terminal {
 public:
  // Opens the terminal at `path` without making it the controlling terminal.
  // Fails when it cannot be opened (/dev/tty without a controlling terminal)
  // or is no terminal. `turn_dir`, a folder of the user's own, may hold the
  // lock file of its turn (WaitTurn).
  static Result<Terminal> Open(const std::string& path, std::string turn_dir = "");
  Terminal(Terminal&& o) noexcept;
  Terminal& operator=(Terminal&&) = delete;
  ~Terminal();

  int fd() const { return fd_; }
  // Writes all of `text`; a failure is ignored.
  void Write(std::string_view text) const;
  // Waits until no other process has its turn at this terminal, then has it
  // until YieldTurn or the end of this object, so that the prompts of
  // processes at one terminal come one after another. The turn is an
  // exclusive flock of the node this terminal was opened by; opened by
  // /dev/tty, one node for every terminal of every user, of the terminal's
  // own node, one that the kernel confirms is the controlling terminal, else
  // of a lock file of its number in the user's runtime directory
  // (XDG_RUNTIME_DIR), else of one of its session in `turn_dir`, else of one
  // of its session in the user's own folder for lock files
  // (file::LockFile::OpenOwn), else of nothing; the folder of a session's
  // file is swept of the files of sessions that no longer exist. From the
  // background, job control stops the process first (SIGTTOU), holding
  // nothing, until it is continued in the foreground. A wait of more than a
  // second is told on the terminal, once. A signal that interrupts the wait
  // calls `interrupted`.
  Result<void> WaitTurn(const std::function<void()>& interrupted = {});
  void YieldTurn();
  bool HasTurn() const { return has_turn_; }

 private:
  Terminal(int fd, std::string turn_dir) : fd_(fd), turn_dir_(std::move(turn_dir)) {}
  int fd_;
  std::string turn_dir_;
  std::optional<file::LockFile> turn_;  // the turn's lock, or none
  bool turn_chosen_ = false;            // whether turn_ is known yet
  bool has_turn_ = false;
};

// Reads one line from the terminal with echo switched off, without the line
// end, in the terminal's turn (WaitTurn); what was typed before the echo goes
// off is discarded. The settings are saved here, restored at the end and on
// the signals that end the process meanwhile. A stop (Ctrl-Z) puts them back
// and yields the turn while stopped; resumed in the foreground, it waits for
// its turn, takes the echo off again and writes `prompt` to the terminal
// again. Fails with the system's message.
Result<std::string> ReadPassword(Terminal& t, std::string_view prompt = {});

}  // namespace cv::term
