#pragma once
// Back ends of the credential store (internal).

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyring/keyring.h"

namespace cv::keyring::internal {

// What tells one version of a file from another: an atomic replacement
// is a new inode, and a write in place changes the modification time.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  static FileId Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// The items this process has read or written, each with the version of its
// stored form (a FileId, or where the Secret Service keeps the item and when
// it last changed) that it was read from or written as: a second read of an
// unchanged item is answered from memory, and the process's own writes and
// removals keep it current.
template <class Version>
class ItemMemo {
 public:
  // The item of `key` remembered at `version`, if any.
  std::optional<Item> Find(std::string_view key, const Version& version = {}) const {
    std::lock_guard l(mu_);
    auto it = items_.find(key);
    if (it == items_.end() || !(it->second.version == version)) return std::nullopt;
    return it->second.item;
  }
  // The version the item of `key` is remembered at, if any.
  std::optional<Version> Remembered(std::string_view key) const {
    std::lock_guard l(mu_);
    auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second.version;
  }
  void Remember(const Item& item, const Version& version = {}) {
    std::lock_guard l(mu_);
    items_.insert_or_assign(item.key, Entry{version, item});
  }
  void Forget(std::string_view key) {
    std::lock_guard l(mu_);
    if (auto it = items_.find(key); it != items_.end()) items_.erase(it);
  }

 private:
  struct Entry {
    Version version;
    Item item;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> items_;
};

// Each returns nullptr when the back end is not available here.
std::shared_ptr<Keyring> OpenFile(const Config& c);
std::shared_ptr<Keyring> OpenPass(const Config& c);
std::shared_ptr<Keyring> OpenSecretService(const Config& c);

// Whether a session bus is configured, without which the Secret Service is
// not available (cheap: OpenSecretService loads libsecret and asks the bus).
bool SessionBusConfigured();

// Whether `bytes` are a whole OpenPGP message as gpg encrypts one: complete
// packets ending with encrypted data (an ASCII-armoured one: its end line
// there). A file that gpg was writing in place when it stopped is not.
bool WholeEncryptedMessage(std::string_view bytes);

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
