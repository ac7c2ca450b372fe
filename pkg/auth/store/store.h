#pragma once
// The grant store: one authorization grant per audience in the OS credential
// store.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/auth/grant.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/keyring/keyring.h"

namespace cv::auth::store {

// "authentication data is not available"
inline const ErrorId& ErrAuthDataNotAvailable = cv::auth::ErrAuthDataNotAvailable;
// "authentication data is not usable"
inline const ErrorId& ErrAuthDataNotUsable = cv::auth::ErrAuthDataNotUsable;

inline constexpr std::string_view ItemDescription = "authorization grant";

// What a failure to read back a stored item that is cut short or damaged
// says before its cause.
inline constexpr std::string_view kUnreadableLogin =
    "the stored login is unreadable (\"cvctl auth login\" makes a new one)";

class Store {
 public:
  virtual ~Store() = default;
  virtual Result<AuthorizationGrant> LoadGrant(std::string_view audience) = 0;
  // Removes every grant of the program's service.
  virtual Result<void> Logout() = 0;
  virtual Result<void> SaveGrant(std::string_view audience, AuthorizationGrant grant) = 0;
  virtual Result<std::string> WhoAmI(std::string_view audience) = 0;
  // Whether SaveGrant can run without a prompt that cannot be shown; asks
  // for nothing.
  virtual Result<void> Writable() { return {}; }
  // Runs `op` with the grant of `audience` kept from other commands, as
  // each of the calls above keeps it, for work of several calls that no
  // other command may come between (a load, the refresh of what it loaded
  // and its save); the calls made in `op` hold it as part of that. What
  // `op` returns of a load that would have asked the user, or waited for
  // the foreground, while the grant was kept (keyring::ErrUnlockNeeded) is
  // dealt with as the calls above deal with it: the grant let go, that
  // asked or waited for, and `op` run again. So `op` returns that failure
  // only before it has done what may not be done twice (the refresh).
  virtual Result<void> Locked(std::string_view /*audience*/, const std::function<Result<void>()>& op) { return op(); }
};

// What a take of the grant lock says on standard error once it has waited
// a second for another command.
inline constexpr std::string_view kWaitingText = "\nWaiting for another cvctl command that is using this login...\n";
// What it says, once a process, before why, where no lock can be had.
inline constexpr std::string_view kUnlockedText = "Warning: going on without the lock of the login: ";

// The lock of the grant under item key `key` among the processes that
// lock their grants in `dir` (the configuration directory): a flock of
// ".grant-<key>.lock" there, held while the object lives; where that file
// cannot serve (`dir` read-only or not the user's alone, a file there the
// user cannot open, a link, a folder or a FIFO in its place), of the one of
// that name in the user's own folders (file::OpenUserLock). Every read and
// write of a stored grant takes it, since a store may write an item in place
// (`pass insert`). A take waits for another holder, and tells so after a
// second (kWaitingText). A thread that holds it takes it again at once
// (nested takes, whatever spelling of `dir` they give); the process's other
// threads wait as other processes do. No lock where `dir` is empty; where no
// lock file can be had, the work goes on without, told once (kUnlockedText).
class GrantLock {
 public:
  static GrantLock Take(const std::string& dir, std::string_view key);
  GrantLock(GrantLock&& o) noexcept : held_(std::exchange(o.held_, nullptr)) {}
  GrantLock& operator=(GrantLock&&) = delete;
  ~GrantLock();
  // Whether this is the thread's outermost take of the lock (true without
  // one).
  bool Outermost() const;
  struct Held;

 private:
  explicit GrantLock(Held* held) : held_(held) {}
  Held* held_;
};

class KeyringStore final : public Store {
 public:
  // Grants locked in `lock_dir` (GrantLock); none: not locked.
  KeyringStore(std::shared_ptr<keyring::Keyring> kr, Clock& clock, std::string lock_dir = "");

  Result<AuthorizationGrant> LoadGrant(std::string_view audience) override;
  Result<void> Logout() override;
  Result<void> SaveGrant(std::string_view audience, AuthorizationGrant grant) override;
  Result<std::string> WhoAmI(std::string_view audience) override;
  Result<void> Writable() override { return kr_->Writable(); }
  Result<void> Locked(std::string_view audience, const std::function<Result<void>()>& op) override;

 private:
  // Runs `op` under the lock of the grant of `key` (see the .cpp file).
  template <class T>
  Result<T> UnderLock(const std::string& key, bool for_write, std::string_view context,
                      const std::function<Result<T>()>& op);

  std::shared_ptr<keyring::Keyring> kr_;
  Clock* clock_;
  std::string lock_dir_;
  std::mutex lock_;  // taken after the grant's GrantLock
};

// Lower-case hex SHA-1 of the audience.
std::string HashKeyringKey(std::string_view audience);
// True for keys this store writes: 40 lower-case hex digits.
bool IsGrantKey(std::string_view key);

}  // namespace cv::auth::store
