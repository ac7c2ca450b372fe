#pragma once
// Field tables of billing.corvane.io/v1alpha1: customer portal requests,
// marketplace entitlement reviews and test clocks.

#include "pkg/apis/billing/model/requests.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_kinds.h"

namespace cv::apis::billing::v1alpha1 {

constexpr auto CvTable(record::Tag<model::StripeCustomerPortalRequestSpec>, Form) {
  using T = model::StripeCustomerPortalRequestSpec;
  return record::MakeTable<T>("StripeCustomerPortalRequestSpec",
      CV_FIELD(Configuration, "configuration", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::CustomerPortalRequestSpec>, Form) {
  using T = model::CustomerPortalRequestSpec;
  return record::MakeTable<T>("CustomerPortalRequestSpec",
      CV_FIELD(ReturnURL, "returnURL", kOmitEmpty, 2),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::StripeCustomerPortalRequestStatus>, Form) {
  using T = model::StripeCustomerPortalRequestStatus;
  return record::MakeTable<T>("StripeCustomerPortalRequestStatus",
      CV_FIELD(ID, "id", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::CustomerPortalRequestStatus>, Form) {
  using T = model::CustomerPortalRequestStatus;
  return record::MakeTable<T>("CustomerPortalRequestStatus",
      CV_FIELD(URL, "url", kOmitEmpty, 1),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 2),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 3));
}

CV_STANDARD_KIND_TABLES(CustomerPortalRequest)

constexpr auto CvTable(record::Tag<model::SugerEntitlementReviewSpec>, Form) {
  using T = model::SugerEntitlementReviewSpec;
  return record::MakeTable<T>("SugerEntitlementReviewSpec",
      CV_FIELD(EntitlementID, "entitlementID", kOmitEmpty, 1));
}

// Declared with the conditions last; on the wire they are field 3.
constexpr auto CvTable(record::Tag<model::SugerEntitlementReviewStatus>, Form) {
  using T = model::SugerEntitlementReviewStatus;
  return record::MakeTable<T>("SugerEntitlementReviewStatus",
      CV_FIELD(Organization, "organization", kAlways, 4),
      CV_FIELD(BuyerID, "buyerID", kAlways, 5),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 3));
}

CV_STANDARD_KIND_TABLES(SugerEntitlementReview)

// Declared with the name first; on the wire it is field 2.
constexpr auto CvTable(record::Tag<model::TestClockSpec>, Form) {
  using T = model::TestClockSpec;
  return record::MakeTable<T>("TestClockSpec",
      CV_FIELD(Name, "name", kOmitEmpty, 2),
      CV_FIELD(FrozenTime, "frozenTime", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::TestClockStatus>, Form) {
  using T = model::TestClockStatus;
  return record::MakeTable<T>("TestClockStatus",
      CV_FIELD(StripeID, "stripeID", kOmitEmpty, 1),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 2));
}

CV_STANDARD_KIND_TABLES(TestClock)

}  // namespace cv::apis::billing::v1alpha1
