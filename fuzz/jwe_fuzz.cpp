// The file credential store's JWE reader, with the passphrase of the seeds.

#include <cstdint>
#include <string_view>

#include "platform/keyring/backends.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cv::keyring::internal::JweDecrypt(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  return 0;
}
