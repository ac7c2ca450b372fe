#include "pkg/auth/store/store.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include "pkg/auth/claims.h"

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

KeyringStore::KeyringStore(std::shared_ptr<keyring::Keyring> kr, Clock& clock)
    : kr_(std::move(kr)), clock_(&clock) {}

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

}  // namespace

Result<void> KeyringStore::SaveGrant(std::string_view audience, AuthorizationGrant grant) {
  std::lock_guard l(lock_);
  std::string key = HashKeyringKey(audience);
  std::string user_name;
  if (grant.type == GrantTypeDeviceCode) {
    if (!grant.token) return Fail(ErrAuthDataNotUsable);
    if (grant.token->access_token.empty()) {
      // An invalidated token names nobody: keep the label the item has.
      auto label = StoredLabel(*kr_, key);
      if (!label) return Fail("unable to update the keyring", label.error());
      user_name = std::move(*label);
    } else {
      CV_ASSIGN_OR_RETURN(user_name, ExtractUserName(*grant.token));
    }
  } else if (grant.type == GrantTypeClientCredentials) {
    if (!grant.client_credentials) return Fail(ErrAuthDataNotUsable);
    user_name = grant.client_credentials->client_email;
  } else {
    return Fail(ErrAuthDataNotUsable);
  }
  CV_ASSIGN_OR_RETURN(std::string data, MarshalGrant(grant));
  keyring::Item item;
  item.key = std::move(key);
  item.data = std::move(data);
  item.label = std::move(user_name);
  item.description = ItemDescription;
  if (auto r = kr_->Set(item); !r) return Fail("unable to update the keyring", r.error());
  return {};
}

Result<AuthorizationGrant> KeyringStore::LoadGrant(std::string_view audience) {
  std::lock_guard l(lock_);
  auto item = kr_->Get(HashKeyringKey(audience));
  if (!item) {
    if (item.error().Is(keyring::ErrKeyNotFound)) return Fail(ErrAuthDataNotAvailable);
    return Fail(item.error());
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
  std::lock_guard l(lock_);
  std::string key = HashKeyringKey(audience);
  auto md = kr_->GetMetadata(key);
  if (md && md->item) return md->item->label;
  if (md || md.error().Is(keyring::ErrMetadataNeedsCredentials)) {
    auto item = kr_->Get(key);
    if (item) return item->label;
    if (item.error().Is(keyring::ErrKeyNotFound)) return Fail(ErrAuthDataNotAvailable);
    return Fail("unable to get information from the keyring", item.error());
  }
  if (md.error().Is(keyring::ErrKeyNotFound)) return Fail(ErrAuthDataNotAvailable);
  return Fail("unable to get information from the keyring", md.error());
}

Result<void> KeyringStore::Logout() {
  std::lock_guard l(lock_);
  auto keys = kr_->Keys();
  if (!keys) return Fail("unable to get information from the keyring", keys.error());
  std::optional<Error> last;
  for (const auto& key : *keys) {
    // Only the items this store writes: a shared store may hold others.
    if (!IsGrantKey(key)) continue;
    if (auto r = kr_->Remove(key); !r) last = r.error();
  }
  if (last) return Fail("unable to update the keyring", *last);
  return {};
}

}  // namespace cv::auth::store
