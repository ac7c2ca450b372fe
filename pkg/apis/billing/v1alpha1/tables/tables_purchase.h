#pragma once
// Field tables of billing.corvane.io/v1alpha1: subscriptions, subscription
// intents, payment and setup intents.

#include "pkg/apis/billing/model/purchase.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_catalog.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_kinds.h"

namespace cv::apis::billing::v1alpha1 {

constexpr auto CvTable(record::Tag<model::SubscriptionItem>, Form) {
  using T = model::SubscriptionItem;
  return record::MakeTable<T>("SubscriptionItem",
      CV_FIELD(Key, "key", kOmitEmpty, 1),
      CV_FIELD(Metadata, "metadata", kOmitEmpty, 2),
      CV_FIELD(Product, "product", kAlways, 3),
      CV_FIELD(Quantity, "quantity", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::StripeSubscriptionSpec>, Form) {
  using T = model::StripeSubscriptionSpec;
  return record::MakeTable<T>("StripeSubscriptionSpec",
      CV_FIELD(ID, "id", kOmitEmpty, 1),
      CV_FIELD(CollectionMethod, "collectionMethod", kOmitEmpty, 2),
      CV_FIELD(DaysUntilDue, "daysUntilDue", kOmitEmpty, 3));
}

// Declared with the id first; on the wire it is field 4.
constexpr auto CvTable(record::Tag<model::SugerSubscriptionSpec>, Form) {
  using T = model::SugerSubscriptionSpec;
  return record::MakeTable<T>("SugerSubscriptionSpec",
      CV_FIELD(ID, "id", kAlways, 4),
      CV_FIELD(Partner, "partner", kOmitEmpty, 2),
      CV_FIELD(BuyerID, "buyerID", kOmitEmpty, 3));
}

// The wire names the two dates after the object timestamps.
constexpr auto CvTable(record::Tag<model::SubscriptionSpec>, Form) {
  using T = model::SubscriptionSpec;
  return record::MakeTable<T>("SubscriptionSpec",
      CV_FIELD(Type, "type", kOmitEmpty, 11).Cast("SubscriptionType"),
      CV_FIELD(Description, "description", kOmitEmpty, 2),
      CV_FIELD(StartDate, "startDate", kAlways, 8).WireName("creationTimestamp"),
      CV_FIELD(EndDate, "endDate", kOmitEmpty, 9).WireName("endTimestamp"),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 3),
      CV_FIELD(Suger, "suger", kOmitEmpty, 10),
      CV_FIELD(Once, "once", kOmitEmpty, 4),
      CV_FIELD(Recurring, "recurring", kOmitEmpty, 5));
}

CV_BILLING_REFERENCE_TABLE(SetupIntentReference)

constexpr auto CvTable(record::Tag<model::SubscriptionStatusSubscriptionItem>, Form) {
  using T = model::SubscriptionStatusSubscriptionItem;
  return record::MakeTable<T>("SubscriptionStatusSubscriptionItem",
      CV_FIELD(Product, "product", kOmitEmpty, 1),
      CV_FIELD(Key, "key", kOmitEmpty, 2),
      CV_FIELD(StripeID, "stripeID", kOmitEmpty, 3),
      CV_FIELD(SugerID, "sugerID", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::SubscriptionStatus>, Form) {
  using T = model::SubscriptionStatus;
  return record::MakeTable<T>("SubscriptionStatus",
      CV_FIELD(PendingSetupIntent, "pendingSetupIntent", kOmitEmpty, 1),
      CV_FIELD(Items, "items", kOmitEmpty, 2),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 3));
}

CV_STANDARD_KIND_TABLES(Subscription)

constexpr auto CvTable(record::Tag<model::OfferReference>, Form) {
  using T = model::OfferReference;
  return record::MakeTable<T>("OfferReference",
      CV_FIELD(Kind, "kind", kAlways, 1),
      CV_FIELD(Name, "name", kAlways, 2),
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::SugerSubscriptionIntentSpec>, Form) {
  using T = model::SugerSubscriptionIntentSpec;
  return record::MakeTable<T>("SugerSubscriptionIntentSpec",
      CV_FIELD(ID, "id", kAlways, 1));
}

// Declared with the type first; on the wire it is field 4.
constexpr auto CvTable(record::Tag<model::SubscriptionIntentSpec>, Form) {
  using T = model::SubscriptionIntentSpec;
  return record::MakeTable<T>("SubscriptionIntentSpec",
      CV_FIELD(Type, "type", kOmitEmpty, 4).Cast("SubscriptionIntentType"),
      CV_FIELD(OfferRef, "offerRef", kOmitEmpty, 2),
      CV_FIELD(Suger, "suger", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::SubscriptionIntentStatus>, Form) {
  using T = model::SubscriptionIntentStatus;
  return record::MakeTable<T>("SubscriptionIntentStatus",
      CV_FIELD(SubscriptionName, "subscriptionName", kOmitEmpty, 1),
      CV_FIELD(PaymentIntentName, "paymentIntentName", kOmitEmpty, 2),
      CV_FIELD(SetupIntentName, "setupIntentName", kOmitEmpty, 3),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 4));
}

CV_STANDARD_KIND_TABLES(SubscriptionIntent)

// The client secret travels in JSON and on the wire, but no text shows it.
constexpr auto CvTable(record::Tag<model::StripePaymentIntent>, Form) {
  using T = model::StripePaymentIntent;
  return record::MakeTable<T>("StripePaymentIntent",
      CV_FIELD(ID, "id", kOmitEmpty, 1),
      CV_FIELD(ClientSecret, "clientSecret", kOmitEmpty, 2).Masked());
}

constexpr auto CvTable(record::Tag<model::PaymentIntentSpec>, Form) {
  using T = model::PaymentIntentSpec;
  return record::MakeTable<T>("PaymentIntentSpec",
      CV_FIELD(Type, "type", kOmitEmpty, 1).Cast("PaymentIntentType"),
      CV_FIELD(SubscriptionName, "subscriptionName", kOmitEmpty, 2),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::PaymentIntentStatus>, Form) {
  using T = model::PaymentIntentStatus;
  return record::MakeTable<T>("PaymentIntentStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(PaymentIntent)

constexpr auto CvTable(record::Tag<model::StripeSetupIntent>, Form) {
  using T = model::StripeSetupIntent;
  return record::MakeTable<T>("StripeSetupIntent",
      CV_FIELD(ID, "id", kOmitEmpty, 1),
      CV_FIELD(ClientSecret, "clientSecret", kOmitEmpty, 2).Masked());
}

constexpr auto CvTable(record::Tag<model::SetupIntentSpec>, Form) {
  using T = model::SetupIntentSpec;
  return record::MakeTable<T>("SetupIntentSpec",
      CV_FIELD(Type, "type", kOmitEmpty, 1).Cast("SetupIntentType"),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::SetupIntentStatus>, Form) {
  using T = model::SetupIntentStatus;
  return record::MakeTable<T>("SetupIntentStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));
}

CV_STANDARD_KIND_TABLES(SetupIntent)

CV_BILLING_REFERENCE_TABLE(PaymentIntentReference)
CV_BILLING_REFERENCE_TABLE(SubscriptionReference)

}  // namespace cv::apis::billing::v1alpha1
