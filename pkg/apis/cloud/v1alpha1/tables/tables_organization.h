/*
 * Lays out the organization, secret, registration and subscription kinds for JSON and the wire
 * schema. Provider-specific records come first and are embedded by the specs further down; the
 * shared Domain, PoolRef, Condition and Toleration tables come from tables_common.h. The kinds
 * take their outer tables from a macro, except Secret, whose data sits beside its spec and status
 * and so needs a table written out. In the larger specs the order of the lines differs from the
 * order of the field numbers, so read the numbers and not the positions.
 */
#pragma once
// JSON tables of cloud.corvane.io/v1alpha1: organizations, secrets, self-registrations and Stripe subscriptions.

#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_common.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::cloud::v1alpha1 {

constexpr auto CvTable(record::Tag<model::GCloudOrganizationSpec>, Form) {
  using T = model::GCloudOrganizationSpec;
  return record::MakeTable<T>("GCloudOrganizationSpec",
      CV_FIELD(Project, "project", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::BillingAccountSpec>, Form) {
  using T = model::BillingAccountSpec;
  return record::MakeTable<T>("BillingAccountSpec",
      CV_FIELD(Email, "email", kAlways, 1).Cast("UserEmail"));
}

constexpr auto CvTable(record::Tag<model::OrganizationSuger>, Form) {
  using T = model::OrganizationSuger;
  // The list key is written even when there are no buyers, while the suger key that holds this
  // record in OrganizationSpec is itself left out when empty.
  return record::MakeTable<T>("OrganizationSuger",
      CV_FIELD(BuyerIDs, "buyerIDs", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::OrganizationStripe>, Form) {
  using T = model::OrganizationStripe;
  return record::MakeTable<T>("OrganizationStripe",
      CV_FIELD(CollectionMethod, "collectionMethod", kOmitEmpty, 1),
      CV_FIELD(DaysUntilDue, "daysUntilDue", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::OrganizationSpec>, Form) {
  using T = model::OrganizationSpec;
  // Line order and number order differ: suger is 12 but follows 6, and stripe is 11 but sits
  // between 8 and 9. Numbers 1 to 12 are all taken, so a new field starts at 13 wherever its line
  // is placed. Every key is optional, so an organization spec with nothing set writes no keys. The
  // metadata key here lies inside spec and does not clash with the object's own metadata key.
  return record::MakeTable<T>("OrganizationSpec",
      CV_FIELD(Domains, "domains", kOmitEmpty, 1),
      CV_FIELD(DefaultPoolRef, "defaultPoolRef", kOmitEmpty, 2),
      CV_FIELD(Type, "type", kOmitEmpty, 3).Cast("OrganizationType"),
      CV_FIELD(GCloud, "gcloud", kOmitEmpty, 4).Cast("GCloudOrganizationSpec"),
      CV_FIELD(BillingAccount, "billingAccount", kOmitEmpty, 5),
      CV_FIELD(AWSMarketplaceToken, "awsMarketplaceToken", kOmitEmpty, 6).Masked(),
      CV_FIELD(Suger, "suger", kOmitEmpty, 12),
      CV_FIELD(CloudFeature, "cloudFeature", kOmitEmpty, 7),
      CV_FIELD(BillingType, "billingType", kOmitEmpty, 8).Cast("BillingType"),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 11),
      CV_FIELD(DisplayName, "displayName", kOmitEmpty, 9),
      CV_FIELD(Metadata, "metadata", kOmitEmpty, 10));
}

constexpr auto CvTable(record::Tag<model::OrganizationStatus>, Form) {
  using T = model::OrganizationStatus;
  return record::MakeTable<T>("OrganizationStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1),
      CV_FIELD(SubscriptionName, "subscriptionName", kOmitEmpty, 2));
}

CV_STANDARD_KIND_TABLES(Organization)

constexpr auto CvTable(record::Tag<model::SecretSpec>, Form) {
  // Secret keeps its content in top-level fields, so both its spec and its status are empty
  // records. They still need tables because the Secret table refers to them.
  return record::MakeTable<model::SecretSpec>("SecretSpec");
}

constexpr auto CvTable(record::Tag<model::SecretStatus>, Form) {
  return record::MakeTable<model::SecretStatus>("SecretStatus");
}

constexpr auto CvTable(record::Tag<model::Secret>, Form) {
  using T = model::Secret;
  // Written out because the standard layout has no room for fields beside spec and status.
  // TypeMeta is inline with an empty key, so its keys appear at the top level, and it has no field
  // number. Metadata, spec and status take 1 to 3, and the secret's own fields continue from 4.
  // Spec and status are written even though they hold nothing. The data field carries Masked(),
  // since it is the payload of the secret.
  return record::MakeTable<T>("Secret",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(ObjectMeta, "metadata", kAlways, 1),
      CV_FIELD(Spec, "spec", kAlways, 2),
      CV_FIELD(Status, "status", kAlways, 3),
      CV_FIELD(InstanceName, "instanceName", kAlways, 4),
      CV_FIELD(Location, "location", kAlways, 5),
      CV_FIELD(Data, "data", kOmitEmpty, 6).Masked(),
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 7),
      CV_FIELD(Tolerations, "tolerations", kOmitEmpty, 8));
}

// Only the list table is requested, because the table for Secret itself stands above; asking for
// the full set would define that overload twice.
CV_STANDARD_LIST_TABLE(Secret)

constexpr auto CvTable(record::Tag<model::SelfRegistrationAws>, Form) {
  using T = model::SelfRegistrationAws;
  // The token is always written, so an unset one appears as an empty value and not as a missing
  // key. It is a credential, hence Masked().
  return record::MakeTable<T>("SelfRegistrationAws",
      CV_FIELD(RegistrationToken, "registrationToken", kAlways, 1).Masked());
}

constexpr auto CvTable(record::Tag<model::SelfRegistrationStripe>, Form) {
  return record::MakeTable<model::SelfRegistrationStripe>("SelfRegistrationStripe");
}

constexpr auto CvTable(record::Tag<model::SelfRegistrationSuger>, Form) {
  using T = model::SelfRegistrationSuger;
  return record::MakeTable<T>("SelfRegistrationSuger",
      CV_FIELD(EntitlementID, "entitlementID", kAlways, 1));
}

constexpr auto CvTable(record::Tag<model::SelfRegistrationSpec>, Form) {
  using T = model::SelfRegistrationSpec;
  // The aws and stripe keys are written for every registration, whatever its type, while suger is
  // dropped when empty; a reader should go by type and not by which keys are present. Suger has
  // number 6 though it is listed before metadata, which has 5, so the next free number is 7.
  return record::MakeTable<T>("SelfRegistrationSpec",
      CV_FIELD(DisplayName, "displayName", kAlways, 1),
      CV_FIELD(Type, "type", kAlways, 2).Cast("RegistrationType"),
      CV_FIELD(Aws, "aws", kAlways, 3),
      CV_FIELD(Stripe, "stripe", kAlways, 4),
      CV_FIELD(Suger, "suger", kOmitEmpty, 6),
      CV_FIELD(Metadata, "metadata", kOmitEmpty, 5));
}

constexpr auto CvTable(record::Tag<model::SelfRegistrationStatus>, Form) {
  return record::MakeTable<model::SelfRegistrationStatus>("SelfRegistrationStatus");
}

CV_STANDARD_KIND_TABLES(SelfRegistration)

constexpr auto CvTable(record::Tag<model::SubscriptionItem>, Form) {
  using T = model::SubscriptionItem;
  return record::MakeTable<T>("SubscriptionItem",
      CV_FIELD(SubscriptionId, "subscriptionId", kAlways, 1),
      CV_FIELD(PriceId, "priceId", kAlways, 2),
      CV_FIELD(NickName, "nickName", kAlways, 3),
      CV_FIELD(Type, "type", kAlways, 4));
}

constexpr auto CvTable(record::Tag<model::StripeSubscriptionSpec>, Form) {
  using T = model::StripeSubscriptionSpec;
  // Only the customer is always written; product and quantities are left out when empty, so a
  // reader must accept a spec that names a customer alone.
  return record::MakeTable<T>("StripeSubscriptionSpec",
      CV_FIELD(CustomerId, "customerId", kAlways, 1),
      CV_FIELD(Product, "product", kOmitEmpty, 2),
      CV_FIELD(Quantities, "quantities", kOmitEmpty, 3));
}

constexpr auto CvTable(record::Tag<model::StripeSubscriptionStatus>, Form) {
  using T = model::StripeSubscriptionStatus;
  // The observed generation is dropped when empty, unlike in PoolMemberStatus, where it is always
  // written. A missing key here therefore means that no generation is recorded.
  return record::MakeTable<T>("StripeSubscriptionStatus",
      CV_FIELD(ObservedGeneration, "observedGeneration", kOmitEmpty, 1),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 2),
      CV_FIELD(SubscriptionItems, "subscriptionItems", kOmitEmpty, 3));
}

CV_STANDARD_KIND_TABLES(StripeSubscription)

}  // namespace cv::apis::cloud::v1alpha1
