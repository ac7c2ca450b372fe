#pragma once
// A storage that answers a create and nothing else: one instance per kind for
// the whole process, whose constructor only records the options getter.

#include <memory>
#include <mutex>

#include "platform/apiserver/registry.h"

namespace cv::apiserver {

template <class K, bool kNamespaced>
class CreateOnlyStorage final : public Storage {
 public:
  // The one storage of kind K.
  static CreateOnlyStorage& Instance() {
    static CreateOnlyStorage s;
    return s;
  }
  // Stores `getter` in Instance() (replacing the one before) and returns it.
  static Storage* Construct(const OptionsGetter* getter) {
    CreateOnlyStorage& s = Instance();
    std::lock_guard l(s.mu_);
    s.getter_ = getter;
    return &s;
  }

  std::unique_ptr<meta::Object> New() const override { return std::make_unique<K>(); }
  bool NamespaceScoped() const override { return kNamespaced; }
  // Returns the posted object unchanged: nothing is validated, named or
  // stored, so this storage cannot serve a real create as it stands.
  Result<std::unique_ptr<meta::Object>> Create(const Context&, std::unique_ptr<meta::Object> obj, ValidateObjectFunc,
                                               const meta::CreateOptions&) override {
    return obj;
  }
  const OptionsGetter* RestOptionsGetter() const {
    std::lock_guard l(mu_);
    return getter_;
  }

 private:
  CreateOnlyStorage() = default;
  mutable std::mutex mu_;
  const OptionsGetter* getter_ = nullptr;
};

}  // namespace cv::apiserver
