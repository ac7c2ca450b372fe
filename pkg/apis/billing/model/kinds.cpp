// The API object interface of the billing kinds and list kinds.
#include "pkg/apis/billing/model/catalog.h"
#include "pkg/apis/billing/model/purchase.h"
#include "pkg/apis/billing/model/requests.h"

namespace cv::apis::billing::model {

// Each use defines two classes' interface methods: the kind's own and those of its list, whose
// name is made by pasting on List, so Product also covers ProductList.
#define CV_BILLING_KIND_DEFS(Kind) \
  CV_META_OBJECT_KIND_DEFS(Kind)   \
  CV_META_LIST_KIND_DEFS(Kind##List)
// A kind whose header declares the object macros needs its line here, or its methods stay
// undefined at link time.
CV_BILLING_KIND_DEFS(CustomerPortalRequest)
CV_BILLING_KIND_DEFS(PaymentIntent)
CV_BILLING_KIND_DEFS(PrivateOffer)
CV_BILLING_KIND_DEFS(Product)
CV_BILLING_KIND_DEFS(PublicOffer)
CV_BILLING_KIND_DEFS(SetupIntent)
CV_BILLING_KIND_DEFS(Subscription)
CV_BILLING_KIND_DEFS(SubscriptionIntent)
CV_BILLING_KIND_DEFS(SugerEntitlementReview)
CV_BILLING_KIND_DEFS(TestClock)
#undef CV_BILLING_KIND_DEFS

}  // namespace cv::apis::billing::model
