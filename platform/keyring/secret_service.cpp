// The freedesktop Secret Service through libsecret. Items carry the
// attributes service, key and description; the secret is the item's data.
// libsecret and its GLib stack are loaded on first use, so that commands that
// never reach the credential store do not map them at start-up.

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/dynlib.h"
#include "platform/keyring/backends.h"

namespace cv::keyring::internal {

namespace {

#define CV_SECRET_FUNCTIONS(X)               \
  X(secret_password_searchv_sync)            \
  X(secret_password_clearv_sync)             \
  X(secret_password_storev_binary_sync)      \
  X(secret_retrievable_retrieve_secret_sync) \
  X(secret_retrievable_get_attributes)       \
  X(secret_retrievable_get_label)            \
  X(secret_retrievable_get_modified)         \
  X(secret_item_delete_sync)                 \
  X(secret_item_get_locked)                  \
  X(secret_error_get_quark)                  \
  X(secret_value_new)                        \
  X(secret_value_get)                        \
  X(secret_value_unref)                      \
  X(g_free)                                  \
  X(g_strndup)                               \
  X(g_error_free)                            \
  X(g_dbus_error_quark)                      \
  X(g_str_hash)                              \
  X(g_str_equal)                             \
  X(g_hash_table_new_full)                   \
  X(g_hash_table_insert)                     \
  X(g_hash_table_lookup)                     \
  X(g_hash_table_size)                       \
  X(g_hash_table_unref)                      \
  X(g_list_free_full)                        \
  X(g_object_unref)                          \
  X(g_variant_new_string)                    \
  X(g_variant_new_tuple)                     \
  X(g_variant_get_child_value)               \
  X(g_variant_n_children)                    \
  X(g_variant_get_boolean)                   \
  X(g_variant_get_string)                    \
  X(g_variant_get_variant)                   \
  X(g_variant_is_of_type)                    \
  X(g_variant_get_uint64)                    \
  X(g_dbus_proxy_get_object_path)            \
  X(g_variant_unref)                         \
  X(g_bus_get_sync)                          \
  X(g_dbus_connection_call_sync)             \
  X(secret_service_get_sync)                 \
  X(secret_service_unlock_sync)              \
  X(secret_collection_for_alias_sync)        \
  X(secret_collection_get_locked)

struct Api {
  CV_DYNLIB_TABLE(CV_SECRET_FUNCTIONS)
};

// libsecret's functions (its GLib dependencies resolve through it), or
// nullptr when it is not installed.
const Api* Lib() { return dynlib::LoadOnce<Api>({"libsecret-1.so.0"}); }

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"description", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// What every failure on a locked collection says, after its context.
constexpr std::string_view kLocked =
    "the keyring is locked: unlock it by logging in to the desktop session or with \"gnome-keyring-daemon "
    "--replace --unlock\" (its password on standard input), or choose another store with --keyring-backend";

std::string Failure(std::string_view what, std::string_view cause) {
  return fmt::format("secret service: {}: {}", what, cause);
}

// Whether the service refused because the object is locked.
bool IsLocked(const Api& g, const GError* e) {
  return e != nullptr && e->domain == g.secret_error_get_quark() && e->code == SECRET_ERROR_IS_LOCKED;
}

std::string TakeError(const Api& g, GError* e, std::string_view what) {
  std::string msg = Failure(what, IsLocked(g, e) ? kLocked : std::string_view(e != nullptr ? e->message : "failed"));
  if (e != nullptr) g.g_error_free(e);
  return msg;
}

class Attrs {
 public:
  explicit Attrs(const Api& g)
      : g_(g), h_(g.g_hash_table_new_full(g.g_str_hash, g.g_str_equal, g.g_free, g.g_free)) {}
  Attrs(Attrs&& o) noexcept : g_(o.g_), h_(std::exchange(o.h_, nullptr)) {}
  Attrs& operator=(Attrs&&) = delete;
  ~Attrs() {
    if (h_ != nullptr) g_.g_hash_table_unref(h_);
  }

  void Add(std::string_view k, std::string_view v) {
    g_.g_hash_table_insert(h_, g_.g_strndup(k.data(), k.size()), g_.g_strndup(v.data(), v.size()));
  }
  GHashTable* get() const { return h_; }

 private:
  const Api& g_;
  GHashTable* h_;
};

std::string Attr(const Api& g, GHashTable* attrs, const char* name) {
  if (attrs == nullptr) return "";
  auto* v = static_cast<const char*>(g.g_hash_table_lookup(attrs, name));
  return v != nullptr ? v : "";
}

// How often a search runs again when the items it found vanish before they
// are read.
constexpr int kSearches = 5;

// Whether `e` tells that an item went away while it was being read (another
// writer replaced or removed it after a search found it). Then, unless this
// was the last of kSearches tries, frees it: the caller searches again.
bool Vanished(const Api& g, GError*& e, int attempt) {
  if (e == nullptr || attempt >= kSearches) return false;
  const bool gone = (e->domain == g.secret_error_get_quark() && e->code == SECRET_ERROR_NO_SUCH_OBJECT) ||
                    (e->domain == g.g_dbus_error_quark() &&
                     (e->code == G_DBUS_ERROR_UNKNOWN_METHOD || e->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
                      e->code == G_DBUS_ERROR_UNKNOWN_INTERFACE));
  if (!gone) return false;
  g.g_error_free(e);
  e = nullptr;
  return true;
}

// The items a search found (SecretItem, proxies of the service's objects),
// freed at the end.
class Found {
 public:
  Found(const Api& g, GList* list) : g_(g), list_(list) {}
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  ~Found() {
    if (list_ != nullptr) g_.g_list_free_full(list_, g_.g_object_unref);
  }
  GList* list() const { return list_; }
  SecretRetrievable* first() const {
    return list_ == nullptr ? nullptr : static_cast<SecretRetrievable*>(list_->data);
  }

 private:
  const Api& g_;
  GList* list_;
};

// Where the service keeps an item, and when the item last changed (in
// whole seconds).
struct Stamp {
  std::string path;
  guint64 modified = 0;
  bool operator==(const Stamp&) const = default;
};

// The Modified property of the item at `path`, asked of the service itself:
// one round trip, where a search costs several. None when the item is gone.
std::optional<guint64> ModifiedAt(const Api& g, const std::string& path) {
  GDBusConnection* bus = g.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // the process's one
  if (bus == nullptr) return std::nullopt;
  GVariant* args[] = {g.g_variant_new_string("org.freedesktop.Secret.Item"), g.g_variant_new_string("Modified")};
  GError* err = nullptr;
  GVariant* reply =
      g.g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path.c_str(), "org.freedesktop.DBus.Properties",
                                    "Get", g.g_variant_new_tuple(args, 2), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                    &err);
  g.g_object_unref(bus);
  if (reply == nullptr) {
    if (err != nullptr) g.g_error_free(err);
    return std::nullopt;
  }
  GVariant* boxed = g.g_variant_get_child_value(reply, 0);
  GVariant* value = g.g_variant_get_variant(boxed);
  std::optional<guint64> modified;
  if (g.g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) modified = g.g_variant_get_uint64(value);
  g.g_variant_unref(value);
  g.g_variant_unref(boxed);
  g.g_variant_unref(reply);
  return modified;
}

class SecretServiceKeyring final : public Keyring {
 public:
  SecretServiceKeyring(const Api& g, std::string service, std::string collection)
      : g_(g), service_(std::move(service)), collection_(std::move(collection)) {}

  std::string_view Backend() const override { return kSecretServiceBackend; }

  // An item read before is answered from memory while the service still
  // keeps it where it was, unchanged since.
  Result<Item> Get(std::string_view key) override {
    if (auto stamp = items_.Remembered(key); stamp && ModifiedAt(g_, stamp->path) == stamp->modified) {
      if (auto item = items_.Find(key, *stamp)) return *item;
    }
    Attrs a = Match(key);
    for (int attempt = 1;; ++attempt) {
      // The service stamps a change with its second: an item changed in the
      // second of the search may change again unseen, and is not kept.
      const auto searched = static_cast<guint64>(std::max<time_t>(std::time(nullptr), 0));
      CV_ASSIGN_OR_RETURN(auto found, Search(a, SECRET_SEARCH_UNLOCK));
      SecretRetrievable* r = found->first();
      if (r == nullptr) {
        items_.Forget(key);
        return Fail(ErrKeyNotFound);
      }
      const gchar* path = g_.g_dbus_proxy_get_object_path(reinterpret_cast<GDBusProxy*>(r));
      const Stamp stamp{path != nullptr ? path : "", g_.secret_retrievable_get_modified(r)};
      Item item = Describe(r, key);
      GError* err = nullptr;
      SecretValue* value = g_.secret_retrievable_retrieve_secret_sync(r, nullptr, &err);
      if (Vanished(g_, err, attempt)) continue;
      if (err != nullptr) return Fail(TakeError(g_, err, "read secret"));
      if (value == nullptr) return Fail("secret service: the item has no secret");
      gsize len = 0;
      const gchar* bytes = g_.secret_value_get(value, &len);
      item.data.assign(bytes, len);
      g_.secret_value_unref(value);
      if (!stamp.path.empty() && stamp.modified < searched) items_.Remember(item, stamp);
      else items_.Forget(key);
      return item;
    }
  }

  Result<Metadata> GetMetadata(std::string_view key) override {
    CV_ASSIGN_OR_RETURN(auto found, Search(Match(key), SECRET_SEARCH_NONE));
    SecretRetrievable* r = found->first();
    if (r == nullptr) return Fail(ErrKeyNotFound);
    Metadata md;
    md.item = Describe(r, key);
    md.modification_time =
        TimePoint(std::chrono::seconds(g_.secret_retrievable_get_modified(r)));
    return md;
  }

  // Stores first, replacing in place an item of the same attributes, then
  // removes the key's other items (another description): a reader always
  // finds one.
  Result<void> Set(const Item& item) override {
    items_.Forget(item.key);
    Attrs a = Match(item.key);
    a.Add("description", item.description);
    GError* err = nullptr;
    SecretValue* value = g_.secret_value_new(item.data.data(), static_cast<gssize>(item.data.size()),
                                             "application/octet-stream");
    const char* collection = collection_.empty() ? SECRET_COLLECTION_DEFAULT : collection_.c_str();
    gboolean ok = g_.secret_password_storev_binary_sync(Schema(), a.get(), collection, item.label.c_str(),
                                                        value, nullptr, &err);
    g_.secret_value_unref(value);
    if (!ok || err != nullptr) return Fail(TakeError(g_, err, "store"));
    for (int attempt = 1;; ++attempt) {
      CV_ASSIGN_OR_RETURN(auto found, Search(Match(item.key), SECRET_SEARCH_ALL));
      std::vector<SecretRetrievable*> others;
      bool stored = false;
      for (GList* l = found->list(); l != nullptr; l = l->next) {
        auto* r = static_cast<SecretRetrievable*>(l->data);
        if (HasAttributes(r, a)) stored = true;
        else others.push_back(r);
      }
      // Where the stored item cannot be told apart, none is removed.
      if (!stored) return {};
      bool again = false;
      for (SecretRetrievable* r : others) {
        g_.secret_item_delete_sync(reinterpret_cast<SecretItem*>(r), nullptr, &err);
        again = Vanished(g_, err, attempt);
        if (again) break;
        if (err != nullptr) return Fail(TakeError(g_, err, "replace"));
      }
      if (!again) return {};
    }
  }

  // The collection that Set stores in is unlocked, asking the service to
  // unlock it where it is locked (the service shows the desktop's prompt,
  // where it has one). What cannot be learnt is left to Set.
  Result<void> Writable() override {
    SecretService* service = g_.secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (service == nullptr) return {};
    const char* alias = collection_.empty() ? SECRET_COLLECTION_DEFAULT : collection_.c_str();
    SecretCollection* collection =
        g_.secret_collection_for_alias_sync(service, alias, SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool locked = false;
    if (collection != nullptr && g_.secret_collection_get_locked(collection)) {
      GList one{collection, nullptr, nullptr};
      GError* err = nullptr;
      locked = g_.secret_service_unlock_sync(service, &one, nullptr, nullptr, &err) <= 0;
      if (err != nullptr) g_.g_error_free(err);
    }
    if (collection != nullptr) g_.g_object_unref(collection);
    g_.g_object_unref(service);
    if (locked) return Fail(Failure("store", kLocked));
    return {};
  }

  Result<void> Remove(std::string_view key) override {
    items_.Forget(key);
    Attrs a = Match(key);
    for (int attempt = 1;; ++attempt) {
      GError* err = nullptr;
      gboolean removed = g_.secret_password_clearv_sync(Schema(), a.get(), nullptr, &err);
      if (Vanished(g_, err, attempt)) continue;
      if (err != nullptr) return Fail(TakeError(g_, err, "remove"));
      if (removed) return {};
      // Items of a locked collection are neither cleared nor told.
      CV_ASSIGN_OR_RETURN(auto found, Search(a, SECRET_SEARCH_ALL));
      for (GList* l = found->list(); l != nullptr; l = l->next) {
        if (g_.secret_item_get_locked(static_cast<SecretItem*>(l->data))) return Fail(Failure("remove", kLocked));
      }
      return Fail(ErrKeyNotFound);
    }
  }

  Result<std::vector<std::string>> Keys() override {
    Attrs a(g_);
    a.Add("service", service_);
    CV_ASSIGN_OR_RETURN(auto found, Search(a, SECRET_SEARCH_ALL));
    std::vector<std::string> keys;
    for (GList* l = found->list(); l != nullptr; l = l->next) {
      GHashTable* attrs = g_.secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(l->data));
      std::string k = Attr(g_, attrs, "key");
      if (attrs != nullptr) g_.g_hash_table_unref(attrs);
      if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

 private:
  Attrs Match(std::string_view key) const {
    Attrs a(g_);
    a.Add("service", service_);
    a.Add("key", key);
    return a;
  }

  // The items of `attrs`, loaded; searched again (kSearches times at most)
  // while items vanish between the search and their loading.
  Result<std::unique_ptr<Found>> Search(const Attrs& attrs, SecretSearchFlags flags) const {
    for (int attempt = 1;; ++attempt) {
      GError* err = nullptr;
      GList* found = g_.secret_password_searchv_sync(Schema(), attrs.get(), flags, nullptr, &err);
      if (Vanished(g_, err, attempt)) continue;
      if (err != nullptr) return Fail(TakeError(g_, err, "search"));
      return std::make_unique<Found>(g_, found);
    }
  }

  // Whether the item's attributes are `attrs`, the schema's name aside.
  bool HasAttributes(SecretRetrievable* r, const Attrs& attrs) const {
    GHashTable* have = g_.secret_retrievable_get_attributes(r);
    if (have == nullptr) return false;
    guint extra = g_.g_hash_table_lookup(have, "xdg:schema") != nullptr ? 1 : 0;
    bool same = g_.g_hash_table_size(have) == g_.g_hash_table_size(attrs.get()) + extra;
    for (const char* name : {"service", "key", "description"}) {
      same = same && Attr(g_, have, name) == Attr(g_, attrs.get(), name);
    }
    g_.g_hash_table_unref(have);
    return same;
  }

  Item Describe(SecretRetrievable* r, std::string_view key) const {
    Item item;
    item.key = key;
    gchar* label = g_.secret_retrievable_get_label(r);
    if (label != nullptr) {
      item.label = label;
      g_.g_free(label);
    }
    GHashTable* attrs = g_.secret_retrievable_get_attributes(r);
    item.description = Attr(g_, attrs, "description");
    if (attrs != nullptr) g_.g_hash_table_unref(attrs);
    return item;
  }

  const Api& g_;
  std::string service_;
  std::string collection_;
  ItemMemo<Stamp> items_;
};

// The reply's first value, a new reference.
GVariant* First(const Api& g, GVariant* reply) { return g.g_variant_get_child_value(reply, 0); }

// True when the bus's reply to `method` names the Secret Service as owned
// (NameHasOwner) or activatable (ListActivatableNames).
bool SaysReachable(const Api& g, GDBusConnection* bus, const char* method) {
  const bool has_owner = std::string_view(method) == "NameHasOwner";
  GVariant* params = nullptr;
  if (has_owner) {
    GVariant* name = g.g_variant_new_string("org.freedesktop.secrets");
    params = g.g_variant_new_tuple(&name, 1);
  }
  GError* err = nullptr;
  GVariant* reply =
      g.g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (reply == nullptr) {
    if (err != nullptr) g.g_error_free(err);
    return false;
  }
  bool reachable = false;
  GVariant* value = First(g, reply);
  if (has_owner) {
    reachable = g.g_variant_get_boolean(value) != FALSE;
  } else {
    const gsize n = g.g_variant_n_children(value);
    for (gsize i = 0; i < n && !reachable; ++i) {
      GVariant* name = g.g_variant_get_child_value(value, i);
      reachable = std::string_view(g.g_variant_get_string(name, nullptr)) == "org.freedesktop.secrets";
      g.g_variant_unref(name);
    }
  }
  g.g_variant_unref(value);
  g.g_variant_unref(reply);
  return reachable;
}

// True when a session bus is configured and the Secret Service runs on it or
// can be started by it. Never starts a bus of its own.
bool ServiceReachable(const Api& g) {
  GError* err = nullptr;
  GDBusConnection* bus = g.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    if (err != nullptr) g.g_error_free(err);
    return false;
  }
  bool reachable = SaysReachable(g, bus, "NameHasOwner") || SaysReachable(g, bus, "ListActivatableNames");
  g.g_object_unref(bus);
  return reachable;
}

}  // namespace

bool SessionBusConfigured() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return addr != nullptr && *addr != '\0';
}

std::shared_ptr<Keyring> OpenSecretService(const Config& c) {
  // Without a session bus there is nothing to reach: libsecret stays unloaded.
  if (!SessionBusConfigured()) return nullptr;
  const Api* g = Lib();
  if (g == nullptr || !ServiceReachable(*g)) return nullptr;
  return std::make_shared<SecretServiceKeyring>(*g, c.service_name, c.libsecret_collection_name);
}

}  // namespace cv::keyring::internal
