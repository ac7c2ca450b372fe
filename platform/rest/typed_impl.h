/*
 * Splits a typed resource client into a thin template and a core that knows no record type.
 * ResourceClient turns K or KList into a runtime::TypeKey and an untyped pointer and passes both
 * to ResourceCore, so the request code is not instantiated again for each kind. Answers travel
 * back through the `out` pointer into a local record, which is returned only after the core
 * reports success. The group client and the scope are fixed at construction and serve every
 * request of that client.
 */
#pragma once
// The definition of NewResourceClient: include it where a group client
// instantiates its resources (once per kind, in that group's .cpp).

#include <memory>
#include <string>
#include <utility>

#include "platform/rest/typed.h"

namespace cv::rest::typed {

// The requests of one resource, written once over type-erased records.
class ResourceCore {
 public:
  ResourceCore(std::shared_ptr<const GroupClient> group, ResourceScope scope)
      : group_(std::move(group)), scope_(std::move(scope)) {}

  // `key` describes both `obj` and `out`, so the two must point to the same record type; behind
  // void pointers the compiler cannot check this.
  Result<void> Create(const http::Context& ctx, runtime::TypeKey key, const void* obj,
                      const meta::CreateOptions& opts, void* out) const;
  Result<void> Delete(const http::Context& ctx, std::string_view name, const meta::DeleteOptions& opts) const;
  Result<void> DeleteCollection(const http::Context& ctx, const meta::DeleteOptions& opts,
                                const meta::ListOptions& list_opts) const;
  Result<void> Get(const http::Context& ctx, std::string_view name, const meta::GetOptions& opts,
                   runtime::TypeKey key, void* out) const;
  // Here `key` is that of the list record, because `out` receives the whole list and not one item.
  Result<void> List(const http::Context& ctx, const meta::ListOptions& opts, runtime::TypeKey key,
                    void* out) const;
  Result<void> Patch(const http::Context& ctx, std::string_view name, std::string_view patch_type,
                     std::string data, const meta::PatchOptions& opts,
                     const std::vector<std::string>& subresources, runtime::TypeKey key, void* out) const;
  // PUT to the object's name, with "status" appended when `status`.
  Result<void> Update(const http::Context& ctx, runtime::TypeKey key, const void* obj, std::string_view name,
                      bool status, const meta::UpdateOptions& opts, void* out) const;
  Result<std::unique_ptr<Watcher>> Watch(const http::Context& ctx, const meta::ListOptions& opts,
                                         runtime::TypeKey key) const;

 private:
  // Shared ownership keeps the group client alive for as long as this core exists, even if the
  // caller drops its own pointer.
  std::shared_ptr<const GroupClient> group_;
  ResourceScope scope_;
};

// Form is part of every key made here, so one struct can be served under several forms with a
// separate client type for each.
template <class Form, class K, class KList>
class ResourceClient final : public ResourceInterface<K, KList> {
 public:
  ResourceClient(std::shared_ptr<const GroupClient> group, ResourceScope scope)
      : core_(std::move(group), std::move(scope)) {}

  Result<K> Create(const http::Context& ctx, const K& obj, const meta::CreateOptions& opts) const override {
    K out;
    // On failure the macro returns the error and `out` is discarded, so a partly filled record
    // never reaches the caller. K must be default constructible for this pattern.
    CV_RETURN_IF_ERROR(core_.Create(ctx, Key(), &obj, opts, &out));
    return out;
  }
  Result<void> Delete(const http::Context& ctx, std::string_view name,
                      const meta::DeleteOptions& opts) const override {
    return core_.Delete(ctx, name, opts);
  }
  Result<void> DeleteCollection(const http::Context& ctx, const meta::DeleteOptions& opts,
                                const meta::ListOptions& list_opts) const override {
    return core_.DeleteCollection(ctx, opts, list_opts);
  }
  Result<K> Get(const http::Context& ctx, std::string_view name, const meta::GetOptions& opts) const override {
    K out;
    CV_RETURN_IF_ERROR(core_.Get(ctx, name, opts, Key(), &out));
    return out;
  }
  Result<KList> List(const http::Context& ctx, const meta::ListOptions& opts) const override {
    KList out;
    // The key is built from KList in place: Key() names K and would not match the type of `out`.
    CV_RETURN_IF_ERROR(core_.List(ctx, opts, runtime::KeyOf<KList, Form>(), &out));
    return out;
  }
  Result<K> Patch(const http::Context& ctx, std::string_view name, std::string_view patch_type, std::string data,
                  const meta::PatchOptions& opts, const std::vector<std::string>& subresources) const override {
    K out;
    CV_RETURN_IF_ERROR(core_.Patch(ctx, name, patch_type, std::move(data), opts, subresources, Key(), &out));
    return out;
  }
  Result<K> Update(const http::Context& ctx, const K& obj, const meta::UpdateOptions& opts) const override {
    K out;
    // The name comes from the object itself, so path and body cannot disagree. The `false` keeps
    // the request on the object; UpdateStatus differs only in passing `true`.
    CV_RETURN_IF_ERROR(core_.Update(ctx, Key(), &obj, obj.ObjectMeta.Name, false, opts, &out));
    return out;
  }
  Result<K> UpdateStatus(const http::Context& ctx, const K& obj, const meta::UpdateOptions& opts) const override {
    K out;
    CV_RETURN_IF_ERROR(core_.Update(ctx, Key(), &obj, obj.ObjectMeta.Name, true, opts, &out));
    return out;
  }
  Result<std::unique_ptr<Watcher>> Watch(const http::Context& ctx, const meta::ListOptions& opts) const override {
    // Events carry single objects, so the watch gets the key of K although it takes the same
    // options as List.
    return core_.Watch(ctx, opts, Key());
  }

 private:
  static runtime::TypeKey Key() { return runtime::KeyOf<K, Form>(); }
  ResourceCore core_;
};

template <class Form, class K, class KList>
std::unique_ptr<ResourceInterface<K, KList>> NewResourceClient(std::shared_ptr<const GroupClient> group,
                                                               ResourceScope scope) {
  return std::make_unique<ResourceClient<Form, K, KList>>(std::move(group), std::move(scope));
}

}  // namespace cv::rest::typed
