#pragma once
// Back ends of the credential store (internal).

#include <memory>
#include <string>
#include <string_view>

#include "platform/keyring/keyring.h"

namespace cv::keyring::internal {

// Each returns nullptr when the back end is not available here.
std::shared_ptr<Keyring> OpenFile(const Config& c);
std::shared_ptr<Keyring> OpenPass(const Config& c);
std::shared_ptr<Keyring> OpenSecretService(const Config& c);

// Whether a session bus is configured, without which the Secret Service is
// not available (cheap: OpenSecretService loads libsecret and asks the bus).
bool SessionBusConfigured();

// The JSON form of an item kept by the file and pass back ends.
std::string EncodeItem(const Item& item);
Result<Item> DecodeItem(std::string_view json);

std::string Base64Encode(std::string_view bytes, bool url);
// Standard or URL alphabet, padding optional.
Result<std::string> Base64Decode(std::string_view text, bool url);

// File names of items: "%" and "/" percent-encoded, and a leading ".".
std::string EscapeFileName(std::string_view key);
std::string UnescapeFileName(std::string_view name);

// The JWE compact form used by the file back end.
inline constexpr int kWriteIterations = 600000;
inline constexpr int kMinIterations = 1000;
inline constexpr int kMaxIterations = 10000000;
Result<std::string> JweEncrypt(std::string_view payload, std::string_view passphrase,
                               std::string_view created, int iterations = kWriteIterations);
Result<std::string> JweDecrypt(std::string_view compact, std::string_view passphrase);

}  // namespace cv::keyring::internal
