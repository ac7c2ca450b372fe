// The JWT claim reader.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/jwt/jwt.h"

// Claims or refusal, the result is dropped; only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cv::jwt::ParseClaimsUnverified(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
