#pragma once
// `create subscription`: a subscription intent for an offer, followed through
// the intent informer until the service activates or cancels it.

#include <functional>
#include <memory>
#include <string>

#include "pkg/apis/billing/v1alpha1/types.h"
#include "pkg/cmd/create/resource.h"
#include "platform/record/holders.h"
#include "platform/rest/informer.h"

namespace cv::cmd::create {

namespace billingv1 = apis::billing::v1alpha1;

// The portal's return address (the service's web console).
extern const char* const kConsoleURL;
// The default public offer.
inline constexpr const char* kDefaultPublicOffer = "CV2_OD_HOSTED_CLOUD";

// An informer event handler that hands each object to one function: adds,
// updates that change the object (K compared field by field) and deletes,
// with a tombstone's last known state unwrapped. `removed`, when set, takes
// the deletes in place of `fn`.
template <class K>
class WorkFunc final : public rest::cache::ResourceEventHandler {
 public:
  using Func = std::function<void(const rest::cache::ObjectPtr&)>;
  explicit WorkFunc(Func fn, Func removed = nullptr) : fn_(std::move(fn)), removed_(std::move(removed)) {}

  void OnAdd(const rest::cache::ObjectPtr& obj) override { fn_(obj); }
  void OnUpdate(const rest::cache::ObjectPtr& old_obj, const rest::cache::ObjectPtr& new_obj) override {
    const auto* a = dynamic_cast<const K*>(old_obj.get());
    const auto* b = dynamic_cast<const K*>(new_obj.get());
    if (a != nullptr && b != nullptr && *a == *b) return;
    fn_(new_obj);
  }
  void OnDelete(const rest::cache::ObjectPtr& obj) override {
    rest::cache::ObjectPtr last = obj;
    if (const auto* t = dynamic_cast<const rest::cache::DeletedFinalStateUnknown*>(obj.get())) last = t->Obj;
    (removed_ ? removed_ : fn_)(last);
  }

 private:
  Func fn_, removed_;
};

struct CreateSubscriptionOptions : ResourceOptions {
  std::string OfferName;
  std::string OfferType;
  bool Continue = false;
  record::Opt<billingv1::OfferReference> offerRef;  // made by Validate

  Result<void> Validate();
  billingv1::SubscriptionIntent Build() const;
  Result<void> Run();
};

std::unique_ptr<cli::Command> NewCmdCreateSubscription(std::shared_ptr<cmdutil::Factory> factory,
                                                       RunFunc<CreateSubscriptionOptions> runF = nullptr);

}  // namespace cv::cmd::create
