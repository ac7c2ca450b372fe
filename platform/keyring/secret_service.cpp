// The freedesktop Secret Service through libsecret. Items carry the
// attributes service, key and description; the secret is the item's data.

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdlib>

#include "platform/keyring/backends.h"

namespace cv::keyring::internal {

namespace {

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

std::string TakeError(GError* e, std::string_view what) {
  std::string msg = fmt::format("secret service: {}: {}", what, e != nullptr ? e->message : "failed");
  if (e != nullptr) g_error_free(e);
  return msg;
}

struct Attrs {
  GHashTable* h = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~Attrs() { g_hash_table_unref(h); }
  void Add(std::string_view k, std::string_view v) {
    g_hash_table_insert(h, g_strndup(k.data(), k.size()), g_strndup(v.data(), v.size()));
  }
};

std::string Attr(GHashTable* attrs, const char* name) {
  if (attrs == nullptr) return "";
  auto* v = static_cast<const char*>(g_hash_table_lookup(attrs, name));
  return v != nullptr ? v : "";
}

class SecretServiceKeyring final : public Keyring {
 public:
  SecretServiceKeyring(std::string service, std::string collection)
      : service_(std::move(service)), collection_(std::move(collection)) {}

  std::string_view Backend() const override { return kSecretServiceBackend; }

  Result<Item> Get(std::string_view key) override {
    Attrs a = Match(key);
    GError* err = nullptr;
    GList* found = secret_password_searchv_sync(
        Schema(), a.h,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &err);
    if (err != nullptr) return Fail(TakeError(err, "search"));
    if (found == nullptr) return Fail(ErrKeyNotFound);
    auto* r = static_cast<SecretRetrievable*>(found->data);
    Item item = Describe(r, key);
    SecretValue* value = secret_retrievable_retrieve_secret_sync(r, nullptr, &err);
    g_list_free_full(found, g_object_unref);
    if (err != nullptr) return Fail(TakeError(err, "read secret"));
    if (value == nullptr) return Fail("secret service: the item has no secret");
    gsize len = 0;
    const gchar* bytes = secret_value_get(value, &len);
    item.data.assign(bytes, len);
    secret_value_unref(value);
    return item;
  }

  Result<Metadata> GetMetadata(std::string_view key) override {
    Attrs a = Match(key);
    GError* err = nullptr;
    GList* found = secret_password_searchv_sync(Schema(), a.h, SECRET_SEARCH_NONE, nullptr, &err);
    if (err != nullptr) return Fail(TakeError(err, "search"));
    if (found == nullptr) return Fail(ErrKeyNotFound);
    auto* r = static_cast<SecretRetrievable*>(found->data);
    Metadata md;
    md.item = Describe(r, key);
    md.modification_time =
        TimePoint(std::chrono::seconds(secret_retrievable_get_modified(r)));
    g_list_free_full(found, g_object_unref);
    return md;
  }

  Result<void> Set(const Item& item) override {
    // The description is an attribute: clear first so that one item remains.
    Attrs m = Match(item.key);
    GError* err = nullptr;
    secret_password_clearv_sync(Schema(), m.h, nullptr, &err);
    if (err != nullptr) return Fail(TakeError(err, "replace"));
    Attrs a = Match(item.key);
    a.Add("description", item.description);
    SecretValue* value = secret_value_new(item.data.data(), static_cast<gssize>(item.data.size()),
                                          "application/octet-stream");
    const char* collection = collection_.empty() ? SECRET_COLLECTION_DEFAULT : collection_.c_str();
    gboolean ok = secret_password_storev_binary_sync(Schema(), a.h, collection, item.label.c_str(),
                                                     value, nullptr, &err);
    secret_value_unref(value);
    if (!ok || err != nullptr) return Fail(TakeError(err, "store"));
    return {};
  }

  Result<void> Remove(std::string_view key) override {
    Attrs a = Match(key);
    GError* err = nullptr;
    gboolean removed = secret_password_clearv_sync(Schema(), a.h, nullptr, &err);
    if (err != nullptr) return Fail(TakeError(err, "remove"));
    if (!removed) return Fail(ErrKeyNotFound);
    return {};
  }

  Result<std::vector<std::string>> Keys() override {
    Attrs a;
    a.Add("service", service_);
    GError* err = nullptr;
    GList* found = secret_password_searchv_sync(Schema(), a.h, SECRET_SEARCH_ALL, nullptr, &err);
    if (err != nullptr) return Fail(TakeError(err, "search"));
    std::vector<std::string> keys;
    for (GList* l = found; l != nullptr; l = l->next) {
      GHashTable* attrs = secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(l->data));
      std::string k = Attr(attrs, "key");
      if (attrs != nullptr) g_hash_table_unref(attrs);
      if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    g_list_free_full(found, g_object_unref);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

 private:
  Attrs Match(std::string_view key) const {
    Attrs a;
    a.Add("service", service_);
    a.Add("key", key);
    return a;
  }

  static Item Describe(SecretRetrievable* r, std::string_view key) {
    Item item;
    item.key = key;
    gchar* label = secret_retrievable_get_label(r);
    if (label != nullptr) {
      item.label = label;
      g_free(label);
    }
    GHashTable* attrs = secret_retrievable_get_attributes(r);
    item.description = Attr(attrs, "description");
    if (attrs != nullptr) g_hash_table_unref(attrs);
    return item;
  }

  std::string service_;
  std::string collection_;
};

// True when a session bus is configured and the Secret Service runs on it or
// can be started by it. Never starts a bus of its own.
bool ServiceReachable() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr == nullptr || *addr == '\0') return false;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    if (err != nullptr) g_error_free(err);
    return false;
  }
  bool reachable = false;
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    bool has_owner = std::string_view(method) == "NameHasOwner";
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        has_owner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (reply == nullptr) {
      if (err != nullptr) g_error_free(err);
      err = nullptr;
      continue;
    }
    if (has_owner) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      reachable = owned;
    } else {
      GVariantIter* it = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply, "(as)", &it);
      while (g_variant_iter_next(it, "&s", &name)) {
        if (std::string_view(name) == "org.freedesktop.secrets") reachable = true;
      }
      g_variant_iter_free(it);
    }
    g_variant_unref(reply);
    if (reachable) break;
  }
  g_object_unref(bus);
  return reachable;
}

}  // namespace

std::shared_ptr<Keyring> OpenSecretService(const Config& c) {
  if (!ServiceReachable()) return nullptr;
  return std::make_shared<SecretServiceKeyring>(c.service_name, c.libsecret_collection_name);
}

}  // namespace cv::keyring::internal
