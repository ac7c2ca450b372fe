/*
 * Wires up credential storage for a run. Complete opens the keyring, builds the grant store on it,
 * and registers a plug-in factory that uses that store; the grant methods then just forward to the
 * store, so they need Complete to have succeeded. The keyring prompts and the issuer lookup are
 * callbacks into this object, which therefore has to stay at its address while they can be called.
 */
#include "pkg/config/auth_options.h"

#include "pkg/auth/keyring_config.h"
#include "pkg/config/storage.h"
#include "platform/cli/command.h"
#include "platform/rest/auth_provider.h"

namespace cv::config {

void AuthOptions::AddFlags(cli::Command& cmd) {
  cmd.PersistentFlags().StringVar(&BackendOverride, "keyring-backend", "", "If present, the backend to use");
}

Result<void> AuthOptions::Complete(const Storage& storage, const IOStreams& streams, Clock& clock) {
  // Kept as a bare pointer, so the storage must outlive this object. It is set before makeKeyring,
  // which takes the configuration directory from it.
  storage_ = &storage;
  streams_ = streams;
  CV_ASSIGN_OR_RETURN(std::shared_ptr<keyring::Keyring> kr, makeKeyring());
  Store = std::make_shared<auth::store::KeyringStore>(std::move(kr), clock, storage.GetConfigDirectory());
  auto factory = std::make_shared<plugin::DefaultFactory>(clock, Store,
                                                          [this] { return loadIssuerData(); });
  Factory = factory;
  CV_RETURN_IF_ERROR(Factory->Register());
  // Set after Register succeeds, so that the destructor does not withdraw a plug-in this object
  // failed to register.
  registered_ = true;
  return {};
}

AuthOptions::~AuthOptions() {
  if (registered_) rest::UnregisterAuthProviderPluginForTesting(std::string(plugin::PluginName));
}

// Also works before Complete: without a storage the directory is passed as an empty string.
Result<std::shared_ptr<keyring::Keyring>> AuthOptions::makeKeyring() {
  keyring::Config cfg = auth::MakeKeyringConfig(
      BackendOverride, storage_ != nullptr ? storage_->GetConfigDirectory() : std::string(),
      [this](std::string_view prompt) { return keyringPrompt(prompt); }, [this] { return keyringPromptReady(); });
  return keyring::Open(cfg);
}

Result<std::string> AuthOptions::keyringPrompt(std::string_view prompt) {
  return auth::KeyringPrompt(streams_, PromptOnTerminal,
                             storage_ != nullptr ? storage_->GetConfigDirectory() : std::string())(prompt);
}

Result<void> AuthOptions::keyringPromptReady() { return auth::KeyringPromptReady(streams_); }

// Loads the file anew on each call, so a changed auth section is picked up. It needs the storage
// pointer set by Complete.
Result<auth::Issuer> AuthOptions::loadIssuerData() {
  CvConfig cfg = storage_->LoadConfigOrDie();
  return auth::Issuer{cfg.Auth.IssuerEndpoint, cfg.Auth.ClientID, cfg.Auth.Audience};
}

Result<void> AuthOptions::SaveGrant(std::string_view audience, auth::AuthorizationGrant grant) {
  return Store->SaveGrant(audience, std::move(grant));
}

Result<auth::AuthorizationGrant> AuthOptions::LoadGrant(std::string_view audience) {
  return Store->LoadGrant(audience);
}

Result<std::string> AuthOptions::WhoAmI(std::string_view audience) { return Store->WhoAmI(audience); }

Result<void> AuthOptions::Logout() { return Store->Logout(); }

Result<void> AuthOptions::GrantStoreWritable() { return Store->Writable(); }

}  // namespace cv::config
