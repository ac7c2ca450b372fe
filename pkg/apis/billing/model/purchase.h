/*
 * Holds the data of a purchase as plain records that refer to one another by name, not by pointer.
 * A subscription intent points at an offer, and its status has room for the names of the
 * subscription, payment intent and setup intent that belong to it. The payment intent names its
 * subscription, while a subscription's status can refer to a pending setup intent. The kinds pair
 * a spec with a status and have a list type beside them; equality compares the records field by
 * field, so a new field joins the comparison by itself.
 */
#pragma once
// The kinds that carry a purchase: subscription intents, the payment and
// setup intents that they wait for, and subscriptions.

#include <cstdint>
#include <string>

#include "pkg/apis/billing/model/common.h"

namespace cv::apis::billing::model {

using SubscriptionType = std::string;        // "stripe" or "suger"
using SubscriptionIntentType = std::string;  // "stripe" or "suger"
using PaymentIntentType = std::string;
using SetupIntentType = std::string;

// Subscriptions.

struct SubscriptionItem {
  std::string Key;
  Map<std::string> Metadata;
  // The field name hides the kind Product inside this struct, so types are written with their
  // namespace here and in the records below.
  model::ProductReference Product;
  // Unset is a different state from a quantity of zero.
  Opt<meta::Quantity> Quantity;
  friend bool operator==(const SubscriptionItem&, const SubscriptionItem&) = default;
};

struct StripeSubscriptionSpec {
  std::string ID;
  std::string CollectionMethod;  // "charge_automatically" or "send_invoice"
  // Optional, so that an absent term can be told from zero days.
  Opt<int64_t> DaysUntilDue;
  friend bool operator==(const StripeSubscriptionSpec&, const StripeSubscriptionSpec&) = default;
};

struct SugerSubscriptionSpec {
  std::string ID;
  std::string Partner;
  std::string BuyerID;
  friend bool operator==(const SugerSubscriptionSpec&, const SugerSubscriptionSpec&) = default;
};

// Type is a plain string, and the Stripe and Suger blocks are optional independently of it. The
// struct itself accepts a type with no block or with both, so code that reads a block must test
// that it is set.
struct SubscriptionSpec {
  SubscriptionType Type;
  std::string Description;
  meta::Time StartDate;
  // Unlike StartDate this may be unset, which keeps a subscription without an end apart from one
  // with a date.
  Opt<meta::Time> EndDate;
  Opt<model::StripeSubscriptionSpec> Stripe;
  Opt<model::SugerSubscriptionSpec> Suger;
  // One-time and recurring items share one record type; only the list that an item stands in tells
  // them apart, so moving an item between the lists changes its meaning.
  List<model::SubscriptionItem> Once;
  List<model::SubscriptionItem> Recurring;
  friend bool operator==(const SubscriptionSpec&, const SubscriptionSpec&) = default;
};

struct SetupIntentReference {
  std::string Name;
  std::string Namespace;
  friend bool operator==(const SetupIntentReference&, const SetupIntentReference&) = default;
};

struct SubscriptionStatusSubscriptionItem {
  // A plain string, where the spec's item holds a ProductReference with name and namespace apart.
  std::string Product;
  std::string Key;
  std::string StripeID;
  std::string SugerID;
  friend bool operator==(const SubscriptionStatusSubscriptionItem&,
                         const SubscriptionStatusSubscriptionItem&) = default;
};

struct SubscriptionStatus {
  // Carries name and namespace, whereas SubscriptionIntentStatus keeps the bare name of its setup
  // intent.
  Opt<model::SetupIntentReference> PendingSetupIntent;
  List<model::SubscriptionStatusSubscriptionItem> Items;
  List<model::Condition> Conditions;
  friend bool operator==(const SubscriptionStatus&, const SubscriptionStatus&) = default;
};

struct Subscription final : meta::Object {
  // Left empty when the registry's constructors make the object, so the kind cannot be read from a
  // fresh one.
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SubscriptionSpec Spec;
  model::SubscriptionStatus Status;

  // Declares the object interface; the matching definitions come from the kind's line in
  // kinds.cpp.
  CV_META_OBJECT_KIND(Subscription)
  friend bool operator==(const Subscription&, const Subscription&) = default;
};

struct SubscriptionList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  // Holds the subscriptions by their full record type, so Subscription must be complete before
  // this point.
  List<model::Subscription> Items;

  CV_META_LIST_KIND(SubscriptionList)
  friend bool operator==(const SubscriptionList&, const SubscriptionList&) = default;
};

// Subscription intents.

struct OfferReference {
  std::string Kind;  // "PublicOffer" or "PrivateOffer"
  std::string Name;
  // PrivateOffer is a namespaced kind and PublicOffer is not, so the namespace matters for
  // references to private offers.
  std::string Namespace;
  friend bool operator==(const OfferReference&, const OfferReference&) = default;
};

struct SugerSubscriptionIntentSpec {
  std::string ID;
  friend bool operator==(const SugerSubscriptionIntentSpec&, const SugerSubscriptionIntentSpec&) = default;
};

struct SubscriptionIntentSpec {
  SubscriptionIntentType Type;
  // Optional beside the Suger block: an intent can be described by an offer, by an ID, or by
  // neither as far as the struct goes.
  Opt<model::OfferReference> OfferRef;
  Opt<model::SugerSubscriptionIntentSpec> Suger;
  friend bool operator==(const SubscriptionIntentSpec&, const SubscriptionIntentSpec&) = default;
};

// The three names are plain strings, so an empty one is the only way to show that there is no such
// object. They carry no namespace of their own.
struct SubscriptionIntentStatus {
  std::string SubscriptionName;
  std::string PaymentIntentName;
  std::string SetupIntentName;
  List<model::Condition> Conditions;
  friend bool operator==(const SubscriptionIntentStatus&, const SubscriptionIntentStatus&) = default;
};

struct SubscriptionIntent final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SubscriptionIntentSpec Spec;
  model::SubscriptionIntentStatus Status;

  CV_META_OBJECT_KIND(SubscriptionIntent)
  friend bool operator==(const SubscriptionIntent&, const SubscriptionIntent&) = default;
};

struct SubscriptionIntentList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::SubscriptionIntent> Items;

  CV_META_LIST_KIND(SubscriptionIntentList)
  friend bool operator==(const SubscriptionIntentList&, const SubscriptionIntentList&) = default;
};

// Payment intents. The client secret is a credential: its rows are masked.

struct StripePaymentIntent {
  std::string ID;
  // The string holds the clear value, and the default equality compares it too.
  std::string ClientSecret;
  friend bool operator==(const StripePaymentIntent&, const StripePaymentIntent&) = default;
};

struct PaymentIntentSpec {
  PaymentIntentType Type;
  // The link back to the subscription, by bare name; SetupIntentSpec has no such field, as there
  // the subscription's status refers to the setup intent.
  std::string SubscriptionName;
  Opt<model::StripePaymentIntent> Stripe;
  friend bool operator==(const PaymentIntentSpec&, const PaymentIntentSpec&) = default;
};

struct PaymentIntentStatus {
  // The only status field: progress is told through conditions, with no separate phase to keep in
  // step.
  List<model::Condition> Conditions;
  friend bool operator==(const PaymentIntentStatus&, const PaymentIntentStatus&) = default;
};

struct PaymentIntent final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PaymentIntentSpec Spec;
  model::PaymentIntentStatus Status;

  CV_META_OBJECT_KIND(PaymentIntent)
  friend bool operator==(const PaymentIntent&, const PaymentIntent&) = default;
};

struct PaymentIntentList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PaymentIntent> Items;

  CV_META_LIST_KIND(PaymentIntentList)
  friend bool operator==(const PaymentIntentList&, const PaymentIntentList&) = default;
};

// Setup intents.

struct StripeSetupIntent {
  std::string ID;
  // Clear text like the payment intent's secret, so printing or dumping the record exposes it.
  std::string ClientSecret;
  friend bool operator==(const StripeSetupIntent&, const StripeSetupIntent&) = default;
};

// Same shape as PaymentIntentSpec but without a subscription name.
struct SetupIntentSpec {
  SetupIntentType Type;
  Opt<model::StripeSetupIntent> Stripe;
  friend bool operator==(const SetupIntentSpec&, const SetupIntentSpec&) = default;
};

struct SetupIntentStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const SetupIntentStatus&, const SetupIntentStatus&) = default;
};

struct SetupIntent final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SetupIntentSpec Spec;
  model::SetupIntentStatus Status;

  CV_META_OBJECT_KIND(SetupIntent)
  friend bool operator==(const SetupIntent&, const SetupIntent&) = default;
};

struct SetupIntentList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::SetupIntent> Items;

  CV_META_LIST_KIND(SetupIntentList)
  friend bool operator==(const SetupIntentList&, const SetupIntentList&) = default;
};

// References of the served form only (no internal twin).

struct PaymentIntentReference {
  // Same two fields as SetupIntentReference, yet a type of its own, so that references to
  // different kinds cannot be mixed up by assignment.
  std::string Name;
  std::string Namespace;
  friend bool operator==(const PaymentIntentReference&, const PaymentIntentReference&) = default;
};

struct SubscriptionReference {
  std::string Name;
  std::string Namespace;
  friend bool operator==(const SubscriptionReference&, const SubscriptionReference&) = default;
};

}  // namespace cv::apis::billing::model
