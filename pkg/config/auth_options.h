#pragma once
// The credential-store wiring of a run: the OS credential store, the grant
// store over it and the authentication plug-in, set up by the start-up step.

#include <memory>
#include <string>
#include <string_view>

#include "pkg/auth/grant.h"
#include "pkg/auth/retriever.h"
#include "pkg/auth/store/store.h"
#include "pkg/plugin/plugin.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/iostreams.h"
#include "platform/keyring/keyring.h"

namespace cv::cli {
class Command;
}

namespace cv::config {

class Storage;

class AuthOptions {
 public:
  AuthOptions() = default;
  AuthOptions(const AuthOptions&) = delete;
  AuthOptions& operator=(const AuthOptions&) = delete;
  // Withdraws the plug-in this record registered: it refers to this record.
  ~AuthOptions();

  // --keyring-backend: the one credential-store back end to use; empty: the
  // store's own order.
  std::string BackendOverride;

  // True: a passphrase prompt is shown on the terminal itself, not on
  // standard error (shell completion, whose standard error the shell discards).
  bool PromptOnTerminal = false;

  // The grant store and the plug-in factory; set by Complete.
  std::shared_ptr<auth::store::Store> Store;
  std::shared_ptr<plugin::Factory> Factory;

  // Declares the persistent flag --keyring-backend.
  void AddFlags(cli::Command& cmd);

  // Opens the credential store (passphrases asked on `streams`), builds the
  // grant store and the plug-in factory, both on `clock`, and registers the
  // plug-in.
  Result<void> Complete(const Storage& storage, const IOStreams& streams, Clock& clock);

  // The grant store's operations.
  Result<void> SaveGrant(std::string_view audience, auth::AuthorizationGrant grant);
  Result<auth::AuthorizationGrant> LoadGrant(std::string_view audience);
  Result<std::string> WhoAmI(std::string_view audience);
  Result<void> Logout();
  // Whether SaveGrant can run without a passphrase prompt that cannot be
  // shown (no terminal); asks for nothing.
  Result<void> GrantStoreWritable();

  // Opens the OS credential store with the program's settings.
  Result<std::shared_ptr<keyring::Keyring>> makeKeyring();
  // Shows `prompt` on standard error and reads a line without echo from the
  // controlling terminal.
  Result<std::string> keyringPrompt(std::string_view prompt);
  // Why keyringPrompt cannot ask now, or none.
  Result<void> keyringPromptReady();
  // The configuration file's auth section (LoadConfigOrDie: ends the process
  // when the file is missing or invalid).
  Result<auth::Issuer> loadIssuerData();

 private:
  const Storage* storage_ = nullptr;
  IOStreams streams_;
  bool registered_ = false;
};

}  // namespace cv::config
