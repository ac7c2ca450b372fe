#pragma once
// The grant store: one authorization grant per audience in the OS credential
// store.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
};

class KeyringStore final : public Store {
 public:
  KeyringStore(std::shared_ptr<keyring::Keyring> kr, Clock& clock);

  Result<AuthorizationGrant> LoadGrant(std::string_view audience) override;
  Result<void> Logout() override;
  Result<void> SaveGrant(std::string_view audience, AuthorizationGrant grant) override;
  Result<std::string> WhoAmI(std::string_view audience) override;
  Result<void> Writable() override { return kr_->Writable(); }

 private:
  std::shared_ptr<keyring::Keyring> kr_;
  Clock* clock_;
  std::mutex lock_;
};

// Lower-case hex SHA-1 of the audience.
std::string HashKeyringKey(std::string_view audience);
// True for keys this store writes: 40 lower-case hex digits.
bool IsGrantKey(std::string_view key);

}  // namespace cv::auth::store
