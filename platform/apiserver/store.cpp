/*
 * Holds one kind's objects in a map behind a mutex and takes each write through the same steps:
 * copy the request, let a strategy prepare the copy, validate it, store it. Objects are
 * deep-copied on the way in and out, so callers never hold a pointer into the map. Ordinary and
 * status updates share one path and differ in the strategy handed to it.
 */
#include "platform/apiserver/store.h"

#include <fmt/format.h>

#include "platform/meta/status.h"

namespace cv::apiserver {

// The resource entry and both strategies are held by reference or pointer, so they must outlive
// the store.
Store::Store(std::string group, const ResourceEntry& resource, const StorageStrategy& strategy,
             const StorageStrategy* status)
    : group_(std::move(group)), resource_(resource), strategy_(strategy), status_(status) {}

// Get builds the same key from its arguments, so the two formats must change together.
std::string Store::KeyOf(const meta::Object& obj) const {
  const meta::ObjectMeta& m = *obj.GetObjectMeta();
  return strategy_.NamespaceScoped() ? m.Namespace + "/" + m.Name : m.Name;
}

Result<std::unique_ptr<meta::Object>> Store::Create(const Context& ctx, const meta::Object& obj) {
  std::unique_ptr<meta::Object> in = obj.DeepCopyObject();
  strategy_.PrepareForCreate(*resource_.Access, *in);
  if (auto errs = strategy_.Validate(ctx, *in); !errs.empty()) {
    return Fail(NewInvalid(group_, resource_.Kind, in->GetObjectMeta()->Name, errs));
  }
  std::lock_guard l(mu_);
  auto key = KeyOf(*in);
  if (objects_.contains(key)) return Fail(meta::NewAlreadyExists({group_, resource_.Name}, in->GetObjectMeta()->Name));
  // Copied before the move below, which leaves `in` null.
  auto out = in->DeepCopyObject();
  objects_.emplace(std::move(key), std::move(in));
  return out;
}

Result<std::unique_ptr<meta::Object>> Store::UpdateWith(const Context& ctx, const meta::Object& obj,
                                                        const StorageStrategy& strategy, bool create_missing) {
  std::unique_lock l(mu_);
  auto it = objects_.find(KeyOf(obj));
  if (it == objects_.end()) {
    if (!create_missing) return Fail(meta::NewNotFound({group_, resource_.Name}, obj.GetObjectMeta()->Name));
    // Create locks the same non-recursive mutex, so still holding it here would deadlock.
    l.unlock();
    return Create(ctx, obj);
  }
  std::unique_ptr<meta::Object> in = obj.DeepCopyObject();
  // Points into the map: valid only until the new object replaces this one below.
  const meta::Object& old = *it->second;
  // A request cannot set the generation.
  in->GetObjectMeta()->Generation = old.GetObjectMeta()->Generation;
  strategy.PrepareForUpdate(*resource_.Access, *in, old);
  // Only the copy has been changed so far, so a refusal leaves the stored object as it was.
  if (auto errs = strategy.ValidateUpdate(ctx, *in, old); !errs.empty()) {
    return Fail(NewInvalid(group_, resource_.Kind, in->GetObjectMeta()->Name, errs));
  }
  auto out = in->DeepCopyObject();
  it->second = std::move(in);
  return out;
}

Result<std::unique_ptr<meta::Object>> Store::Update(const Context& ctx, const meta::Object& obj) {
  return UpdateWith(ctx, obj, strategy_, strategy_.AllowCreateOnUpdate());
}

Result<std::unique_ptr<meta::Object>> Store::UpdateStatus(const Context& ctx, const meta::Object& obj) {
  if (status_ == nullptr) {
    return Fail(fmt::format("the resource {} has no status subresource", resource_.Name));
  }
  // Passes false outright, since the status strategy inherits an AllowCreateOnUpdate that returns
  // true.
  return UpdateWith(ctx, obj, *status_, false);
}

Result<std::unique_ptr<meta::Object>> Store::Get(std::string_view ns, std::string_view name) const {
  std::lock_guard l(mu_);
  std::string key = strategy_.NamespaceScoped() ? fmt::format("{}/{}", ns, name) : std::string(name);
  auto it = objects_.find(key);
  if (it == objects_.end()) return Fail(meta::NewNotFound({group_, resource_.Name}, name));
  return it->second->DeepCopyObject();
}

}  // namespace cv::apiserver
