#pragma once
// The storage strategies of the internal billing kinds: <Kind>Strategy over
// the framework's default storage strategy and <Kind>StatusStrategy over its
// default status strategy, each with the kind's scope and checks.

#include "pkg/apis/billing/types.h"
#include "platform/apiserver/field.h"
#include "platform/apiserver/strategy.h"

namespace cv::apis::billing {

using apiserver::Context;
using apiserver::field::ErrorList;

// A kind's two strategy types; MEMBERS are the storage strategy's own
// overrides. SCOPED: whether both answer namespace-scoped.
#define CV_BILLING_STRATEGIES(Kind, SCOPED, MEMBERS)                                              \
  class Kind##Strategy : public apiserver::StorageStrategy {                                    \
   public:                                                                                      \
    explicit Kind##Strategy(const apiserver::DefaultStrategyRefs& d) : StorageStrategy(d) {}    \
    bool NamespaceScoped() const override { return SCOPED; }                                    \
    MEMBERS                                                                                     \
  };                                                                                            \
  class Kind##StatusStrategy : public apiserver::StatusStrategy {                               \
   public:                                                                                      \
    explicit Kind##StatusStrategy(const apiserver::DefaultStrategyRefs& d) : StatusStrategy(d) {} \
    bool NamespaceScoped() const override { return SCOPED; }                                    \
  };
#define CV_BILLING_VALIDATE ErrorList Validate(const Context& ctx, const meta::Object& obj) const override;
#define CV_BILLING_VALIDATE_UPDATE \
  ErrorList ValidateUpdate(const Context& ctx, const meta::Object& obj, const meta::Object& old) const override;

CV_BILLING_STRATEGIES(PaymentIntent, true, )
CV_BILLING_STRATEGIES(PrivateOffer, true, CV_BILLING_VALIDATE)
CV_BILLING_STRATEGIES(Product, true, CV_BILLING_VALIDATE_UPDATE)
CV_BILLING_STRATEGIES(PublicOffer, false, CV_BILLING_VALIDATE)
CV_BILLING_STRATEGIES(SetupIntent, true, )
// ValidateUpdate applies the create rules to the new object only.
CV_BILLING_STRATEGIES(Subscription, true, CV_BILLING_VALIDATE CV_BILLING_VALIDATE_UPDATE)
CV_BILLING_STRATEGIES(SubscriptionIntent, true, CV_BILLING_VALIDATE)
// Validate accepts every create.
CV_BILLING_STRATEGIES(TestClock, false, CV_BILLING_VALIDATE)

#undef CV_BILLING_VALIDATE
#undef CV_BILLING_VALIDATE_UPDATE
#undef CV_BILLING_STRATEGIES

// The checks of one offer item, adding to `errs`.
void validateOfferItem(ErrorList& errs, const apiserver::field::Path& path, const OfferItem& item);
void validateOfferItemOnce(ErrorList& errs, const apiserver::field::Path& path, const OfferItem& item);
void validateProductReference(ErrorList& errs, const apiserver::field::Path& path, const ProductReference& ref);

}  // namespace cv::apis::billing
