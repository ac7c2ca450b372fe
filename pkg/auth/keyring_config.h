#pragma once
// The credential-store settings of the program and its passphrase prompt.

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/iostreams.h"
#include "platform/keyring/keyring.h"

namespace cv::auth {

inline constexpr std::string_view KeyringServiceName = "Corvane";
inline constexpr std::string_view KeychainName = "cvctl";

// Shows the prompt on the streams' standard error when that is the streams'
// terminal (streams.tty), else (and with `on_terminal`) on the terminal
// itself, and reads one line without echo from that terminal, not from
// standard input, in its turn there (`config_dir` may hold the turn's lock
// file).
keyring::PromptFunc KeyringPrompt(const IOStreams& streams, bool on_terminal = false, std::string config_dir = "");
// Why KeyringPrompt(streams) cannot ask now, or none.
Result<void> KeyringPromptReady(const IOStreams& streams);

// The settings the credential store is opened with: only `backend_override`
// when set (else the store's own order), service "Corvane", the keychain
// settings, and the encrypted files in <config_dir>/credentials asking `prompt`
// (which can ask when `ready` says so; unset: always).
keyring::Config MakeKeyringConfig(std::string_view backend_override, std::string_view config_dir,
                                  keyring::PromptFunc prompt, std::function<Result<void>()> ready = nullptr);

}  // namespace cv::auth
