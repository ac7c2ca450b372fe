/*
 * Defines the organization kind with its billing settings, plus the secret, self-registration and
 * Stripe subscription kinds. Each kind combines metadata, a Spec and a Status, and each has a list
 * kind holding whole objects. Stripe ids are not fields: they are kept as annotations and reached
 * through getters and setters defined in operations.cpp. Optional parts use Opt, List and Map,
 * whose absent state differs from an empty or zero value. The object interface comes from macros
 * defined in kinds_organization.cpp.
 */
#pragma once
// Organizations, secrets, self-registrations and Stripe subscriptions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/identity.h"
#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::cloud::model {

using OrganizationType = std::string;
using BillingType = std::string;
using RegistrationType = std::string;

struct GCloudOrganizationSpec {
  std::string Project;
  friend bool operator==(const GCloudOrganizationSpec&, const GCloudOrganizationSpec&) = default;
};

struct BillingAccountSpec {
  // UserEmail comes from identity.h and is a plain string; its format is not checked here.
  UserEmail Email;
  friend bool operator==(const BillingAccountSpec&, const BillingAccountSpec&) = default;
};

struct OrganizationSuger {
  // An absent list and an empty one are kept apart by deep copies.
  List<std::string> BuyerIDs;
  friend bool operator==(const OrganizationSuger&, const OrganizationSuger&) = default;
};

struct OrganizationStripe {
  std::string CollectionMethod;
  // Optional so that a present 0 can be told from no value given.
  Opt<int64_t> DaysUntilDue;
  friend bool operator==(const OrganizationStripe&, const OrganizationStripe&) = default;
};

// The provider parts are independent optionals, and nothing in this record forces them to agree
// with Type or BillingType. Code that reads one must first check that it is present.
struct OrganizationSpec {
  // Order matters: the service domain is the first entry whose Type is "service".
  List<model::Domain> Domains;
  Opt<model::PoolRef> DefaultPoolRef;
  OrganizationType Type;
  Opt<model::GCloudOrganizationSpec> GCloud;
  Opt<model::BillingAccountSpec> BillingAccount;
  std::string AWSMarketplaceToken;
  Opt<model::OrganizationSuger> Suger;
  // Three states per feature: true, false, or no entry in the map.
  Map<bool> CloudFeature;
  // The qualifier is required because the member has the same name as its type alias.
  model::BillingType BillingType;
  Opt<model::OrganizationStripe> Stripe;
  std::string DisplayName;
  Map<std::string> Metadata;
  friend bool operator==(const OrganizationSpec&, const OrganizationSpec&) = default;
};

struct OrganizationStatus {
  // Subscription and payment checks each read the first condition of their type, so a later
  // duplicate has no effect.
  List<model::Condition> Conditions;
  std::string SubscriptionName;
  friend bool operator==(const OrganizationStatus&, const OrganizationStatus&) = default;
};

// Subscribed and HasPaymentMethod come from Status, the customer id from the annotations, and the
// service domain from Spec.
struct Organization final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::OrganizationSpec Spec;
  model::OrganizationStatus Status;

  CV_META_OBJECT_KIND(Organization)
  std::string GetStripeCustomerId() const;
  // Replaces an earlier id. Passing "" keeps the key with an empty value and does not remove it.
  void SetStripeCustomerId(std::string_view id);
  // The first domain of type "service", or nullptr.
  model::Domain* GetServiceDomain();
  // Same lookup for a const organization; the pointer refers into Spec.Domains and must not
  // outlive it.
  const model::Domain* GetServiceDomain() const;
  // False when the condition is missing, as well as when its status is anything but "True".
  bool IsSubscribed() const;
  bool HasPaymentMethod() const;
  friend bool operator==(const Organization&, const Organization&) = default;
};

struct OrganizationList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::Organization> Items;

  CV_META_LIST_KIND(OrganizationList)
  friend bool operator==(const OrganizationList&, const OrganizationList&) = default;
};

// Empty, as is SecretStatus: the payload of a Secret sits directly on the object, beside Spec and
// Status.
struct SecretSpec {
  friend bool operator==(const SecretSpec&, const SecretSpec&) = default;
};

struct SecretStatus {
  friend bool operator==(const SecretStatus&, const SecretStatus&) = default;
};

// Unlike the other kinds here, it has data fields outside Spec, so code that copies or compares
// only Spec would miss its contents.
struct Secret final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SecretSpec Spec;
  model::SecretStatus Status;
  std::string InstanceName;
  std::string Location;
  // Values are held as plain strings with no encoding applied by this record. A present but empty
  // map stays distinct from an absent one.
  Map<std::string> Data;
  // Held by value, so "no pool member" can only show as empty strings, not as an absent reference.
  model::PoolMemberReference PoolMemberRef;
  List<model::Toleration> Tolerations;

  CV_META_OBJECT_KIND(Secret)
  friend bool operator==(const Secret&, const Secret&) = default;
};

struct SecretList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::Secret> Items;

  CV_META_LIST_KIND(SecretList)
  friend bool operator==(const SecretList&, const SecretList&) = default;
};

struct SelfRegistrationAws {
  std::string RegistrationToken;
  friend bool operator==(const SelfRegistrationAws&, const SelfRegistrationAws&) = default;
};

// Has no fields, so inside an Opt its presence is the only information it carries.
struct SelfRegistrationStripe {
  friend bool operator==(const SelfRegistrationStripe&, const SelfRegistrationStripe&) = default;
};

struct SelfRegistrationSuger {
  std::string EntitlementID;
  friend bool operator==(const SelfRegistrationSuger&, const SelfRegistrationSuger&) = default;
};

// Type and the three provider parts are set separately; the record does not enforce that exactly
// one part is present or that it fits Type.
struct SelfRegistrationSpec {
  std::string DisplayName;
  RegistrationType Type;
  Opt<model::SelfRegistrationAws> Aws;
  Opt<model::SelfRegistrationStripe> Stripe;
  Opt<model::SelfRegistrationSuger> Suger;
  Map<std::string> Metadata;
  friend bool operator==(const SelfRegistrationSpec&, const SelfRegistrationSpec&) = default;
};

struct SelfRegistrationStatus {
  friend bool operator==(const SelfRegistrationStatus&, const SelfRegistrationStatus&) = default;
};

struct SelfRegistration final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::SelfRegistrationSpec Spec;
  model::SelfRegistrationStatus Status;

  CV_META_OBJECT_KIND(SelfRegistration)
  friend bool operator==(const SelfRegistration&, const SelfRegistration&) = default;
};

struct SelfRegistrationList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::SelfRegistration> Items;

  CV_META_LIST_KIND(SelfRegistrationList)
  friend bool operator==(const SelfRegistrationList&, const SelfRegistrationList&) = default;
};

struct SubscriptionItem {
  std::string SubscriptionId;
  std::string PriceId;
  std::string NickName;
  std::string Type;
  friend bool operator==(const SubscriptionItem&, const SubscriptionItem&) = default;
};

struct StripeSubscriptionSpec {
  std::string CustomerId;
  std::string Product;
  // Zero and missing are different: a key can be present with quantity 0.
  Map<int64_t> Quantities;
  friend bool operator==(const StripeSubscriptionSpec&, const StripeSubscriptionSpec&) = default;
};

struct StripeSubscriptionStatus {
  // Initialised explicitly, because a plain integer member would otherwise be left indeterminate
  // in a default-initialised object.
  int64_t ObservedGeneration = 0;
  List<model::Condition> Conditions;
  // Each element is itself optional, so a list of size 2 may hold an absent item; check each one
  // before reading it.
  List<Opt<model::SubscriptionItem>> SubscriptionItems;
  friend bool operator==(const StripeSubscriptionStatus&, const StripeSubscriptionStatus&) = default;
};

// The Stripe subscription id lives in an annotation, so it is in neither Spec nor Status.
struct StripeSubscription final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::StripeSubscriptionSpec Spec;
  model::StripeSubscriptionStatus Status;

  CV_META_OBJECT_KIND(StripeSubscription)
  std::string GetStripeSubscriptionId() const;
  // Creates the annotation map when it is absent and overwrites an earlier id; the getter returns
  // "" until this has been called or the key is set otherwise.
  void SetStripeSubscriptionId(std::string_view id);
  friend bool operator==(const StripeSubscription&, const StripeSubscription&) = default;
};

struct StripeSubscriptionList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  // Holds subscriptions by value, so copying the list copies the objects too.
  List<model::StripeSubscription> Items;

  CV_META_LIST_KIND(StripeSubscriptionList)
  friend bool operator==(const StripeSubscriptionList&, const StripeSubscriptionList&) = default;
};

}  // namespace cv::apis::cloud::model
