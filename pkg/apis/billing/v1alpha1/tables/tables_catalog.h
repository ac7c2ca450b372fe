#pragma once
// Field tables of billing.corvane.io/v1alpha1: offers and products.

#include "pkg/apis/billing/model/catalog.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_kinds.h"

namespace cv::apis::billing::v1alpha1 {

CV_BILLING_REFERENCE_TABLE(ProductReference)

constexpr auto CvTable(record::Tag<model::Tier>, Form) {
  using T = model::Tier;
  return record::MakeTable<T>("Tier",
      CV_FIELD(FlatAmount, "flatAmount", kOmitEmpty, 1),
      CV_FIELD(UnitAmount, "unitAmount", kOmitEmpty, 2),
      CV_FIELD(UpTo, "upTo", kOmitEmpty, 3));
}

CV_BILLING_RECURRENCE_TABLE(OfferItemPriceRecurring)

constexpr auto CvTable(record::Tag<model::OfferItemPrice>, Form) {
  using T = model::OfferItemPrice;
  return record::MakeTable<T>("OfferItemPrice",
      CV_FIELD(Product, "product", kAlways, 1),
      CV_FIELD(Currency, "currency", kOmitEmpty, 2),
      CV_FIELD(UnitAmount, "unitAmount", kOmitEmpty, 3),
      CV_FIELD(Recurring, "recurring", kOmitEmpty, 4),
      CV_FIELD(Tiers, "tiers", kOmitEmpty, 5),
      CV_FIELD(TiersMode, "tiersMode", kOmitEmpty, 6));
}

constexpr auto CvTable(record::Tag<model::PriceReference>, Form) {
  using T = model::PriceReference;
  return record::MakeTable<T>("PriceReference",
      CV_FIELD(Product, "product", kAlways, 1),
      CV_FIELD(Key, "key", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::OfferItem>, Form) {
  using T = model::OfferItem;
  return record::MakeTable<T>("OfferItem",
      CV_FIELD(Key, "key", kOmitEmpty, 1),
      CV_FIELD(Metadata, "metadata", kOmitEmpty, 2),
      CV_FIELD(PriceRef, "priceRef", kOmitEmpty, 3),
      CV_FIELD(Price, "price", kOmitEmpty, 4),
      CV_FIELD(Quantity, "quantity", kOmitEmpty, 5));
}

CV_BILLING_EMPTY_TABLE(StripePublicOfferSpec)
CV_BILLING_EMPTY_TABLE(PublicOfferStatus)

constexpr auto CvTable(record::Tag<model::PublicOfferSpec>, Form) {
  using T = model::PublicOfferSpec;
  return record::MakeTable<T>("PublicOfferSpec",
      CV_FIELD(Description, "description", kOmitEmpty, 1),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 2),
      CV_FIELD(Once, "once", kOmitEmpty, 3),
      CV_FIELD(Recurring, "recurring", kOmitEmpty, 4));
}

CV_STANDARD_KIND_TABLES(PublicOffer)

CV_BILLING_EMPTY_TABLE(StripePrivateOfferSpec)
CV_BILLING_EMPTY_TABLE(PrivateOfferStatus)

constexpr auto CvTable(record::Tag<model::PrivateOfferSpec>, Form) {
  using T = model::PrivateOfferSpec;
  return record::MakeTable<T>("PrivateOfferSpec",
      CV_FIELD(Description, "description", kOmitEmpty, 1),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 2),
      CV_FIELD(Once, "once", kOmitEmpty, 3),
      CV_FIELD(Recurring, "recurring", kOmitEmpty, 4),
      CV_FIELD(Duration, "duration", kOmitEmpty, 5));
}

CV_STANDARD_KIND_TABLES(PrivateOffer)

CV_BILLING_RECURRENCE_TABLE(StripePriceRecurrence)

constexpr auto CvTable(record::Tag<model::StripePriceSpec>, Form) {
  using T = model::StripePriceSpec;
  return record::MakeTable<T>("StripePriceSpec",
      CV_FIELD(Name, "name", kOmitEmpty, 1),
      CV_FIELD(Currency, "currency", kOmitEmpty, 2),
      CV_FIELD(UnitAmount, "unitAmount", kOmitEmpty, 3),
      CV_FIELD(Recurring, "recurring", kOmitEmpty, 4),
      CV_FIELD(Tiers, "tiers", kOmitEmpty, 5),
      CV_FIELD(TiersMode, "tiersMode", kOmitEmpty, 6),
      CV_FIELD(Active, "active", kOmitEmpty, 7));
}

constexpr auto CvTable(record::Tag<model::ProductPrice>, Form) {
  using T = model::ProductPrice;
  return record::MakeTable<T>("ProductPrice",
      CV_FIELD(Key, "key", kOmitEmpty, 1),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::StripeProductSpec>, Form) {
  using T = model::StripeProductSpec;
  return record::MakeTable<T>("StripeProductSpec",
      CV_FIELD(DefaultPriceKey, "defaultPriceKey", kOmitEmpty, 1));
}

constexpr auto CvTable(record::Tag<model::SugerProductSpec>, Form) {
  using T = model::SugerProductSpec;
  return record::MakeTable<T>("SugerProductSpec",
      CV_FIELD(ProductID, "productID", kAlways, 1),
      CV_FIELD(DimensionKey, "dimensionKey", kAlways, 2));
}

// Declared with suger before prices; on the wire prices is 4 and suger 5.
constexpr auto CvTable(record::Tag<model::ProductSpec>, Form) {
  using T = model::ProductSpec;
  return record::MakeTable<T>("ProductSpec",
      CV_FIELD(Name, "name", kOmitEmpty, 1),
      CV_FIELD(Description, "description", kOmitEmpty, 2),
      CV_FIELD(Stripe, "stripe", kOmitEmpty, 3),
      CV_FIELD(Suger, "suger", kOmitEmpty, 5),
      CV_FIELD(Prices, "prices", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::ProductStatusPrice>, Form) {
  using T = model::ProductStatusPrice;
  return record::MakeTable<T>("ProductStatusPrice",
      CV_FIELD(Key, "key", kOmitEmpty, 1),
      CV_FIELD(StripeID, "stripeID", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::ProductStatus>, Form) {
  using T = model::ProductStatus;
  return record::MakeTable<T>("ProductStatus",
      CV_FIELD(StripeID, "stripeID", kOmitEmpty, 1),
      CV_FIELD(Prices, "prices", kOmitEmpty, 2));
}

CV_STANDARD_KIND_TABLES(Product)

}  // namespace cv::apis::billing::v1alpha1
