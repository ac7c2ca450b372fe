/*
 * Holds the records of three kinds in which the spec carries what is asked and the status carries
 * the answer. Customer portal requests and entitlement reviews are registered with create-only
 * storages, which hand the posted object back; test clocks go through strategies like the purchase
 * kinds. The list types wrap the same records, and equality is field by field.
 */
#pragma once
// The kinds that serve single requests: customer portal links, marketplace
// entitlement reviews and test clocks.

#include <string>

#include "pkg/apis/billing/model/common.h"

namespace cv::apis::billing::model {

struct StripeCustomerPortalRequestSpec {
  std::string Configuration;
  friend bool operator==(const StripeCustomerPortalRequestSpec&, const StripeCustomerPortalRequestSpec&) = default;
};

struct CustomerPortalRequestSpec {
  std::string ReturnURL;
  // Optional block; test it before reading Configuration.
  Opt<model::StripeCustomerPortalRequestSpec> Stripe;
  friend bool operator==(const CustomerPortalRequestSpec&, const CustomerPortalRequestSpec&) = default;
};

struct StripeCustomerPortalRequestStatus {
  std::string ID;
  friend bool operator==(const StripeCustomerPortalRequestStatus&,
                         const StripeCustomerPortalRequestStatus&) = default;
};

struct CustomerPortalRequestStatus {
  // Part of the status, but the create-only storage does not clear it: a URL posted with the
  // request comes back unchanged.
  std::string URL;
  Opt<model::StripeCustomerPortalRequestStatus> Stripe;
  List<model::Condition> Conditions;
  friend bool operator==(const CustomerPortalRequestStatus&, const CustomerPortalRequestStatus&) = default;
};

// Namespaced, unlike the other two kinds in this header.
struct CustomerPortalRequest final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::CustomerPortalRequestSpec Spec;
  model::CustomerPortalRequestStatus Status;

  // The definitions come from kinds.cpp, which must list the kind.
  CV_META_OBJECT_KIND(CustomerPortalRequest)
  friend bool operator==(const CustomerPortalRequest&, const CustomerPortalRequest&) = default;
};

struct CustomerPortalRequestList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::CustomerPortalRequest> Items;

  CV_META_LIST_KIND(CustomerPortalRequestList)
  friend bool operator==(const CustomerPortalRequestList&, const CustomerPortalRequestList&) = default;
};

// The entitlement is identified by this ID alone; there is no optional provider block as in the
// portal request.
struct SugerEntitlementReviewSpec {
  std::string EntitlementID;
  friend bool operator==(const SugerEntitlementReviewSpec&, const SugerEntitlementReviewSpec&) = default;
};

struct SugerEntitlementReviewStatus {
  // Organization and BuyerID are plain strings, so empty is their only unset state.
  std::string Organization;
  std::string BuyerID;
  List<model::Condition> Conditions;
  friend bool operator==(const SugerEntitlementReviewStatus&, const SugerEntitlementReviewStatus&) = default;
};

// Registered without a namespace, so ObjectMeta.Namespace does not take part in its identity.
struct SugerEntitlementReview final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SugerEntitlementReviewSpec Spec;
  model::SugerEntitlementReviewStatus Status;

  CV_META_OBJECT_KIND(SugerEntitlementReview)
  friend bool operator==(const SugerEntitlementReview&, const SugerEntitlementReview&) = default;
};

struct SugerEntitlementReviewList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::SugerEntitlementReview> Items;

  CV_META_LIST_KIND(SugerEntitlementReviewList)
  friend bool operator==(const SugerEntitlementReviewList&, const SugerEntitlementReviewList&) = default;
};

struct TestClockSpec {
  // Separate from ObjectMeta.Name: an object named "c" can hold a clock named "clock".
  std::string Name;
  meta::Time FrozenTime;
  friend bool operator==(const TestClockSpec&, const TestClockSpec&) = default;
};

struct TestClockStatus {
  // Belongs to the status, so a create through the store clears a posted value and only a status
  // update sets it.
  std::string StripeID;
  List<model::Condition> Conditions;
  friend bool operator==(const TestClockStatus&, const TestClockStatus&) = default;
};

// Not namespaced. Changing Spec raises the generation, changing Status does not.
struct TestClock final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::TestClockSpec Spec;
  model::TestClockStatus Status;

  CV_META_OBJECT_KIND(TestClock)
  friend bool operator==(const TestClock&, const TestClock&) = default;
};

struct TestClockList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::TestClock> Items;

  CV_META_LIST_KIND(TestClockList)
  friend bool operator==(const TestClockList&, const TestClockList&) = default;
};

}  // namespace cv::apis::billing::model
