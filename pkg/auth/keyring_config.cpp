#include "pkg/auth/keyring_config.h"

#include "platform/base/path.h"

namespace cv::auth {

keyring::PromptFunc KeyringPrompt(const IOStreams& streams, bool on_terminal, std::string config_dir) {
  return keyring::TerminalPrompt(on_terminal ? nullptr : &streams.Err(), streams.tty, std::move(config_dir));
}

Result<void> KeyringPromptReady(const IOStreams& streams) { return keyring::TerminalPromptReady(streams.tty); }

keyring::Config MakeKeyringConfig(std::string_view backend_override, std::string_view config_dir,
                                  keyring::PromptFunc prompt, std::function<Result<void>()> ready) {
  keyring::Config c;
  if (!backend_override.empty()) c.allowed_backends.emplace_back(backend_override);
  c.service_name = KeyringServiceName;
  c.keychain_name = KeychainName;
  c.keychain_trust_application = true;
  c.keychain_synchronizable = false;
  c.keychain_accessible_when_unlocked = false;
  c.file_dir = cv::path::Join(config_dir, "credentials");
  c.file_password_func = std::move(prompt);
  c.file_password_ready = std::move(ready);
  return c;
}

}  // namespace cv::auth
