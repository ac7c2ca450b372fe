// The freedesktop Secret Service through libsecret. Items carry the
// attributes service, key and description; the secret is the item's data.
// libsecret and its GLib stack are loaded on first use, so that commands that
// never reach the credential store do not map them at start-up.

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <variant>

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
  X(secret_value_new)                        \
  X(secret_value_get)                        \
  X(secret_value_unref)                      \
  X(g_free)                                  \
  X(g_strndup)                               \
  X(g_error_free)                            \
  X(g_str_hash)                              \
  X(g_str_equal)                             \
  X(g_hash_table_new_full)                   \
  X(g_hash_table_insert)                     \
  X(g_hash_table_lookup)                     \
  X(g_hash_table_unref)                      \
  X(g_list_free_full)                        \
  X(g_object_unref)                          \
  X(g_variant_new_string)                    \
  X(g_variant_new_tuple)                     \
  X(g_variant_get_child_value)               \
  X(g_variant_n_children)                    \
  X(g_variant_get_boolean)                   \
  X(g_variant_get_string)                    \
  X(g_variant_unref)                         \
  X(g_bus_get_sync)                          \
  X(g_dbus_connection_call_sync)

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

std::string TakeError(const Api& g, GError* e, std::string_view what) {
  std::string msg = fmt::format("secret service: {}: {}", what, e != nullptr ? e->message : "failed");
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

class SecretServiceKeyring final : public Keyring {
 public:
  SecretServiceKeyring(const Api& g, std::string service, std::string collection)
      : g_(g), service_(std::move(service)), collection_(std::move(collection)) {}

  std::string_view Backend() const override { return kSecretServiceBackend; }

  // One D-Bus round trip per item and process: asking whether another process
  // changed the item would cost one too, so such a change is seen by the
  // next process.
  Result<Item> Get(std::string_view key) override {
    if (auto item = items_.Find(key)) return *item;
    Attrs a = Match(key);
    GError* err = nullptr;
    GList* found = g_.secret_password_searchv_sync(
        Schema(), a.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &err);
    if (err != nullptr) return Fail(TakeError(g_, err, "search"));
    if (found == nullptr) return Fail(ErrKeyNotFound);
    auto* r = static_cast<SecretRetrievable*>(found->data);
    Item item = Describe(r, key);
    SecretValue* value = g_.secret_retrievable_retrieve_secret_sync(r, nullptr, &err);
    g_.g_list_free_full(found, g_.g_object_unref);
    if (err != nullptr) return Fail(TakeError(g_, err, "read secret"));
    if (value == nullptr) return Fail("secret service: the item has no secret");
    gsize len = 0;
    const gchar* bytes = g_.secret_value_get(value, &len);
    item.data.assign(bytes, len);
    g_.secret_value_unref(value);
    items_.Remember(item);
    return item;
  }

  Result<Metadata> GetMetadata(std::string_view key) override {
    Attrs a = Match(key);
    GError* err = nullptr;
    GList* found = g_.secret_password_searchv_sync(Schema(), a.get(), SECRET_SEARCH_NONE, nullptr, &err);
    if (err != nullptr) return Fail(TakeError(g_, err, "search"));
    if (found == nullptr) return Fail(ErrKeyNotFound);
    auto* r = static_cast<SecretRetrievable*>(found->data);
    Metadata md;
    md.item = Describe(r, key);
    md.modification_time =
        TimePoint(std::chrono::seconds(g_.secret_retrievable_get_modified(r)));
    g_.g_list_free_full(found, g_.g_object_unref);
    return md;
  }

  Result<void> Set(const Item& item) override {
    items_.Forget(item.key);
    // The description is an attribute: clear first so that one item remains.
    Attrs m = Match(item.key);
    GError* err = nullptr;
    g_.secret_password_clearv_sync(Schema(), m.get(), nullptr, &err);
    if (err != nullptr) return Fail(TakeError(g_, err, "replace"));
    Attrs a = Match(item.key);
    a.Add("description", item.description);
    SecretValue* value = g_.secret_value_new(item.data.data(), static_cast<gssize>(item.data.size()),
                                             "application/octet-stream");
    const char* collection = collection_.empty() ? SECRET_COLLECTION_DEFAULT : collection_.c_str();
    gboolean ok = g_.secret_password_storev_binary_sync(Schema(), a.get(), collection, item.label.c_str(),
                                                        value, nullptr, &err);
    g_.secret_value_unref(value);
    if (!ok || err != nullptr) return Fail(TakeError(g_, err, "store"));
    // As a read gives it back: the keychain flags are not stored here.
    items_.Remember(Item{item.key, item.data, item.label, item.description});
    return {};
  }

  Result<void> Remove(std::string_view key) override {
    items_.Forget(key);
    Attrs a = Match(key);
    GError* err = nullptr;
    gboolean removed = g_.secret_password_clearv_sync(Schema(), a.get(), nullptr, &err);
    if (err != nullptr) return Fail(TakeError(g_, err, "remove"));
    if (!removed) return Fail(ErrKeyNotFound);
    return {};
  }

  Result<std::vector<std::string>> Keys() override {
    Attrs a(g_);
    a.Add("service", service_);
    GError* err = nullptr;
    GList* found = g_.secret_password_searchv_sync(Schema(), a.get(), SECRET_SEARCH_ALL, nullptr, &err);
    if (err != nullptr) return Fail(TakeError(g_, err, "search"));
    std::vector<std::string> keys;
    for (GList* l = found; l != nullptr; l = l->next) {
      GHashTable* attrs = g_.secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(l->data));
      std::string k = Attr(g_, attrs, "key");
      if (attrs != nullptr) g_.g_hash_table_unref(attrs);
      if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    g_.g_list_free_full(found, g_.g_object_unref);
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
  ItemMemo<std::monostate> items_;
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
