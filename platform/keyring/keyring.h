#pragma once
// The operating system's credential store, with selectable back ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"

namespace cv::keyring {

struct Item {
  std::string key;
  std::string data;  // bytes
  std::string label;
  std::string description;
  bool keychain_not_trust_application = false;
  bool keychain_not_synchronizable = false;
};

// What a back end can tell about an item without its secret.
struct Metadata {
  std::optional<Item> item;  // data left empty
  TimePoint modification_time{};
};

// The item does not exist.
extern const ErrorId ErrKeyNotFound;
// The back end cannot give metadata without unlocking (read the item instead).
extern const ErrorId ErrMetadataNeedsCredentials;
// No allowed back end could be opened.
extern const ErrorId ErrNoAvailImpl;
// The item is there but cannot be read back: cut short or damaged (not a
// wrong passphrase, nor a key that gpg could not use).
extern const ErrorId ErrItemUnreadable;
// A read or a write that would have asked the user, or waited for the
// foreground, where nothing may (NoAsking): Unlock, with no lock held, does
// what it wanted.
extern const ErrorId ErrUnlockNeeded;

// While one lives on a thread, the reads and writes of every back end on that
// thread neither ask the user nor wait for the foreground: one that would
// fails with ErrUnlockNeeded. For work under a lock that other processes
// wait on.
class NoAsking {
 public:
  NoAsking();
  ~NoAsking();
  NoAsking(const NoAsking&) = delete;
  NoAsking& operator=(const NoAsking&) = delete;
  // Whether one lives on this thread.
  static bool Active();
};

// Asks the user for a passphrase, showing the given prompt.
using PromptFunc = std::function<Result<std::string>(std::string_view prompt)>;

// Back-end names, in the default order.
inline constexpr std::string_view kWinCredBackend = "wincred";
inline constexpr std::string_view kKeychainBackend = "keychain";
inline constexpr std::string_view kSecretServiceBackend = "secret-service";
inline constexpr std::string_view kKWalletBackend = "kwallet";
inline constexpr std::string_view kPassBackend = "pass";
inline constexpr std::string_view kFileBackend = "file";

struct Config {
  // Back ends to try, in order; empty: every back end of this platform in the
  // default order. The first that opens wins.
  std::vector<std::string> allowed_backends;
  std::string service_name;

  // macOS keychain (not offered on this platform; kept for completeness).
  std::string keychain_name;
  bool keychain_trust_application = false;
  bool keychain_synchronizable = false;
  bool keychain_accessible_when_unlocked = false;
  PromptFunc keychain_password_func;

  // Encrypted files.
  std::string file_dir;
  PromptFunc file_password_func;
  // Whether file_password_func can ask now, without asking (unset: it can).
  std::function<Result<void>()> file_password_ready;

  // pass: store directory ("" = $HOME/.password-store), program ("" = pass),
  // prefix of item keys inside the store ("" = none).
  std::string pass_dir;
  std::string pass_cmd;
  std::string pass_prefix;

  // Secret Service collection ("" = the default collection).
  std::string libsecret_collection_name;
};

class Keyring {
 public:
  virtual ~Keyring() = default;
  // A second read of an item is answered from memory while the stored item
  // is known to be the one read (its file is the same; the Secret Service
  // keeps it where it was, unchanged since), so that another process's change
  // is seen at once; this keyring's own Set and Remove keep the memory current.
  virtual Result<Item> Get(std::string_view key) = 0;
  virtual Result<Metadata> GetMetadata(std::string_view key) = 0;
  // Replaces an item of the same key.
  virtual Result<void> Set(const Item& item) = 0;
  virtual Result<void> Remove(std::string_view key) = 0;
  // The keys of the service. The pass back end, which has no prefix of its own,
  // lists only keys of 40 lower-case hex digits (those this program writes).
  virtual Result<std::vector<std::string>> Keys() = 0;
  // Whether Set can run without a prompt that cannot be shown (the file
  // back end's passphrase with no terminal); asks for nothing but the
  // Secret Service's unlock of a locked collection, which the service shows
  // as the desktop's own prompt where it has one.
  virtual Result<void> Writable() { return {}; }
  // Asks now what a Get of `key`, when the item is there, or with
  // `for_write` a Set of it would ask the user (the file back end's
  // passphrase), and waits for what it would wait for (pass in the
  // background: the foreground), failing as that would: for a caller whose
  // read or write under a lock that other processes wait on failed with
  // ErrUnlockNeeded, which lets the lock go, calls this, and tries again.
  // Nothing where the back end's own agent asks (gpg's dialog in the
  // foreground, the desktop's).
  virtual Result<void> Unlock(std::string_view /*key*/, bool /*for_write*/) { return {}; }
  // The back end's name.
  virtual std::string_view Backend() const = 0;
};

// Opens the first allowed back end that is available; ErrNoAvailImpl
// ("Specified keyring backend not available") when none is. Where a later
// back end can stand in, the Secret Service's availability is learnt at the
// keyring's first use.
Result<std::shared_ptr<Keyring>> Open(const Config& config);

// Every back-end name, in the default order.
const std::vector<std::string_view>& AllBackends();
// The back ends this platform offers, in the default order.
std::vector<std::string_view> AvailableBackends();

// A prompt that reads a line without echo from the terminal at `tty`, the
// controlling terminal in the program, so that standard input stays the
// data's. It writes `prompt` to `err` when standard error is that terminal,
// else (and with `err` null) to the terminal itself. Processes at one
// terminal ask in turn (`turn_dir`, a folder of the user's own, may hold the
// turn's lock file: cv::term::Terminal::WaitTurn). Fails, showing nothing,
// when there is no terminal there.
PromptFunc TerminalPrompt(std::ostream* err, std::string tty, std::string turn_dir = "");
// Why that prompt cannot ask now ("no terminal to ask on"), or none.
Result<void> TerminalPromptReady(const std::string& tty);

}  // namespace cv::keyring
