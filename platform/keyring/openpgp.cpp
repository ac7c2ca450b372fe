// The framing of an OpenPGP message (RFC 4880, section 4), enough to tell a
// whole encrypted file from one cut short.

#include <cstdint>

#include "platform/keyring/backends.h"

namespace cv::keyring::internal {

namespace {

// Packet tags of encrypted data: symmetrically encrypted, with integrity
// protection, AEAD.
bool IsEncryptedData(unsigned tag) { return tag == 9 || tag == 18 || tag == 20; }

}  // namespace

bool WholeEncryptedMessage(std::string_view b) {
  constexpr std::string_view kArmor = "-----BEGIN PGP MESSAGE-----";
  if (b.starts_with(kArmor)) return b.find("-----END PGP MESSAGE-----", kArmor.size()) != std::string_view::npos;
  size_t i = 0;
  const size_t n = b.size();
  auto byte = [&](size_t at) { return static_cast<uint8_t>(b[at]); };
  // Takes a body of `len` bytes at i.
  auto body = [&](uint64_t len) {
    if (n - i < len) return false;
    i += static_cast<size_t>(len);
    return true;
  };
  unsigned last = 0;
  while (i < n) {
    const uint8_t ctb = byte(i++);
    if ((ctb & 0x80) == 0) return false;
    if ((ctb & 0x40) != 0) {
      last = ctb & 0x3f;
      for (bool partial = true; partial;) {  // a body of partial lengths ends with a length of its own
        if (i >= n) return false;
        const uint8_t l = byte(i++);
        uint64_t len = l;
        partial = false;
        if (l >= 192 && l < 224) {
          if (i >= n) return false;
          len = ((uint64_t{l} - 192) << 8) + byte(i++) + 192;
        } else if (l == 255) {
          if (n - i < 4) return false;
          len = uint64_t{byte(i)} << 24 | uint64_t{byte(i + 1)} << 16 | uint64_t{byte(i + 2)} << 8 | byte(i + 3);
          i += 4;
        } else if (l >= 224) {
          len = uint64_t{1} << (l & 0x1f);
          partial = true;
        }
        if (!body(len)) return false;
      }
    } else {
      last = (ctb >> 2) & 0x0f;
      const unsigned type = ctb & 3;
      if (type == 3) return IsEncryptedData(last);  // to the end of the file: no cut shows
      const size_t size = size_t{1} << type;
      if (n - i < size) return false;
      uint64_t len = 0;
      for (size_t k = 0; k < size; ++k) len = len << 8 | byte(i + k);
      i += size;
      if (!body(len)) return false;
    }
  }
  return IsEncryptedData(last);
}

}  // namespace cv::keyring::internal
