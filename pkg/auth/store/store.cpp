#include "pkg/auth/store/store.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "pkg/auth/claims.h"
#include "platform/base/file.h"
#include "platform/base/lock_file.h"
#include "platform/base/path.h"

namespace cv::auth::store {

std::string HashKeyringKey(std::string_view audience) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(audience.data()), audience.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool IsGrantKey(std::string_view key) {
  if (key.size() != 2 * SHA_DIGEST_LENGTH) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct GrantLock::Held {
  std::recursive_mutex mu;
  int depth = 0;  // takes of the thread that holds mu; guarded by mu, as is `files`
  std::vector<file::LockFile> files;
};

namespace {

// Tells once, for the whole process, that a grant goes unlocked, and why.
void TellUnlocked(const std::string& why) {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  const std::string line = fmt::format("{}{}\n", kUnlockedText, why);
  (void)file::WriteAll(STDERR_FILENO, line);
}

}  // namespace

GrantLock GrantLock::Take(const std::string& dir, std::string_view key) {
  if (dir.empty()) return GrantLock(nullptr);
  const std::string name = ".grant-" + std::string(key) + ".lock";
  Result<std::vector<file::LockFile>> files = file::OpenUserLock(dir, name);
  // By the file, whatever spelling of its folder led to it.
  const std::string id = files ? files->front().Id() : path::Join(dir, name);
  static std::mutex mu;
  static auto* const held = new std::map<std::string, std::unique_ptr<Held>>;  // never freed, as locks may outlive it
  Held* h;
  {
    std::lock_guard l(mu);
    std::unique_ptr<Held>& slot = (*held)[id];
    if (!slot) slot = std::make_unique<Held>();
    h = slot.get();
  }
  h->mu.lock();
  if (h->depth++ == 0) {
    if (!files) {
      TellUnlocked(files.error().message());
    } else {
      file::LockWait wait([] { (void)file::WriteAll(STDERR_FILENO, kWaitingText); });
      for (auto& f : *files) {
        if (auto r = f.Lock(wait); !r) {
          TellUnlocked(f.path() + ": " + r.error().message());
          continue;
        }
        h->files.push_back(std::move(f));
      }
    }
  }
  return GrantLock(h);
}

GrantLock::~GrantLock() {
  if (held_ == nullptr) return;
  if (--held_->depth == 0) held_->files.clear();
  held_->mu.unlock();
}

bool GrantLock::Outermost() const { return held_ == nullptr || held_->depth == 1; }

KeyringStore::KeyringStore(std::shared_ptr<keyring::Keyring> kr, Clock& clock, std::string lock_dir)
    : kr_(std::move(kr)), clock_(&clock), lock_dir_(std::move(lock_dir)) {}

// The one rule of the grant's lock: no command asks the user, nor waits for
// the foreground, while it holds the lock, which other commands wait on.
// `op` runs under it where the keyring asks nothing (keyring::NoAsking); when
// a read or a write in it would have (keyring::ErrUnlockNeeded), the
// outermost take of the lock lets it go, has the keyring ask or wait
// (Unlock, `for_write` for a write; its failure told after `context`), and
// runs `op` again. A nested take leaves that to the outermost, to which the
// failure goes.
template <class T>
Result<T> KeyringStore::UnderLock(const std::string& key, bool for_write, std::string_view context,
                                  const std::function<Result<T>()>& op) {
  for (;;) {
    {
      GrantLock grant_lock = GrantLock::Take(lock_dir_, key);
      keyring::NoAsking no_asking;
      Result<T> r = op();
      if (r || !r.error().Is(keyring::ErrUnlockNeeded) || !grant_lock.Outermost()) return r;
    }
    if (auto r = kr_->Unlock(key, for_write); !r) {
      return context.empty() ? Fail(r.error()) : Fail(context, r.error());
    }
  }
}

Result<void> KeyringStore::Locked(std::string_view audience, const std::function<Result<void>()>& op) {
  return UnderLock<void>(HashKeyringKey(audience), /*for_write=*/false, "", op);
}

namespace {

// The label of the stored item of `key`, "" when there is none.
Result<std::string> StoredLabel(keyring::Keyring& kr, std::string_view key) {
  auto md = kr.GetMetadata(key);
  if (md && md->item) return md->item->label;
  if (!md && md.error().Is(keyring::ErrKeyNotFound)) return std::string();
  auto item = kr.Get(key);
  if (item) return item->label;
  if (item.error().Is(keyring::ErrKeyNotFound)) return std::string();
  return Fail(item.error());
}

// A failure to read the stored grant, told as what it is when the item
// cannot be read back.
Error Unreadable(Error e) {
  if (!e.Is(keyring::ErrItemUnreadable)) return e;
  return Error::Wrap(kUnreadableLogin, std::move(e));
}

}  // namespace

Result<void> KeyringStore::SaveGrant(std::string_view audience, AuthorizationGrant grant) {
  std::string key = HashKeyringKey(audience);
  std::string user_name;
  bool stored_label = false;
  if (grant.type == GrantTypeDeviceCode) {
    if (!grant.token) return Fail(ErrAuthDataNotUsable);
    // An invalidated token names nobody: keep the label the item has.
    stored_label = grant.token->access_token.empty();
    if (!stored_label) {
      CV_ASSIGN_OR_RETURN(user_name, ExtractUserName(*grant.token));
    }
  } else if (grant.type == GrantTypeClientCredentials) {
    if (!grant.client_credentials) return Fail(ErrAuthDataNotUsable);
    user_name = grant.client_credentials->client_email;
  } else {
    return Fail(ErrAuthDataNotUsable);
  }
  CV_ASSIGN_OR_RETURN(std::string data, MarshalGrant(grant));
  constexpr std::string_view kContext = "unable to update the keyring";
  return UnderLock<void>(key, /*for_write=*/true, kContext, [&]() -> Result<void> {
    std::lock_guard l(lock_);
    keyring::Item item;
    item.label = user_name;
    if (stored_label) {
      auto label = StoredLabel(*kr_, key);
      if (!label) return Fail(kContext, Unreadable(label.error()));
      item.label = std::move(*label);
    }
    item.key = key;
    item.data = data;
    item.description = ItemDescription;
    if (auto r = kr_->Set(item); !r) return Fail(kContext, r.error());
    return {};
  });
}

Result<AuthorizationGrant> KeyringStore::LoadGrant(std::string_view audience) {
  std::string key = HashKeyringKey(audience);
  auto item = UnderLock<keyring::Item>(key, /*for_write=*/false, "", [&] {
    std::lock_guard l(lock_);
    return kr_->Get(key);
  });
  if (!item) {
    if (item.error().Is(keyring::ErrKeyNotFound)) return Fail(ErrAuthDataNotAvailable);
    return Fail(Unreadable(item.error()));
  }
  auto grant = UnmarshalGrant(item->data);
  if (!grant) return Fail(ErrAuthDataNotUsable);
  if (grant->type == GrantTypeDeviceCode) {
    if (!grant->token) return Fail(ErrAuthDataNotUsable);
  } else if (grant->type == GrantTypeClientCredentials) {
    if (!grant->client_credentials) return Fail(ErrAuthDataNotUsable);
  } else {
    return Fail(ErrAuthDataNotUsable);
  }
  return grant;
}

Result<std::string> KeyringStore::WhoAmI(std::string_view audience) {
  constexpr std::string_view kContext = "unable to get information from the keyring";
  std::string key = HashKeyringKey(audience);
  return UnderLock<std::string>(key, /*for_write=*/false, kContext, [&]() -> Result<std::string> {
    std::lock_guard l(lock_);
    auto md = kr_->GetMetadata(key);
    if (md && md->item) return md->item->label;
    if (md || md.error().Is(keyring::ErrMetadataNeedsCredentials)) {
      auto item = kr_->Get(key);
      if (item) return item->label;
      if (item.error().Is(keyring::ErrKeyNotFound)) return Fail(ErrAuthDataNotAvailable);
      return Fail(kContext, Unreadable(item.error()));
    }
    if (md.error().Is(keyring::ErrKeyNotFound)) return Fail(ErrAuthDataNotAvailable);
    return Fail(kContext, md.error());
  });
}

Result<void> KeyringStore::Logout() {
  std::vector<std::string> keys;
  {
    std::lock_guard l(lock_);
    auto listed = kr_->Keys();
    if (!listed) return Fail("unable to get information from the keyring", listed.error());
    keys = std::move(*listed);
  }
  std::optional<Error> last;
  for (const auto& key : keys) {
    // Only the items this store writes: a shared store may hold others.
    if (!IsGrantKey(key)) continue;
    GrantLock grant_lock = GrantLock::Take(lock_dir_, key);
    std::lock_guard l(lock_);
    if (auto r = kr_->Remove(key); !r) last = r.error();
  }
  if (last) return Fail("unable to update the keyring", *last);
  return {};
}

}  // namespace cv::auth::store
