/*
 * Defines the plain data records for offers and products. An offer holds items, and an item can
 * carry its own price or a reference made of a product and a price key; a product lists its prices
 * by key, and its status pairs keys with provider identifiers. Opt marks values that may be
 * absent, which differs from zero or empty. Equality is defaulted throughout, so a new member
 * joins comparisons without further work.
 */
#pragma once
// The catalogue kinds: public and private offers, and products with their
// prices at the payment provider.

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/apis/billing/model/common.h"

namespace cv::apis::billing::model {

// All parts are optional, and a tier with none of them set is still distinct from an absent entry
// in a list of optional tiers.
struct Tier {
  Opt<meta::Quantity> FlatAmount;
  Opt<meta::Quantity> UnitAmount;
  Opt<meta::Quantity> UpTo;
  friend bool operator==(const Tier&, const Tier&) = default;
};

struct OfferItemPriceRecurring {
  std::string Interval;
  // Absent and 0 are different values here, so test for presence before reading.
  Opt<int64_t> IntervalCount;
  Opt<std::string> UsageType;  // "licensed" or "metered"
  Opt<std::string> AggregateUsage;
  friend bool operator==(const OfferItemPriceRecurring&, const OfferItemPriceRecurring&) = default;
};

struct OfferItemPrice {
  // The model:: prefix matters where a member shares its name with a type: the qualified name
  // still finds the type and not the member.
  model::ProductReference Product;
  std::string Currency;
  Opt<meta::Quantity> UnitAmount;
  Opt<model::OfferItemPriceRecurring> Recurring;
  // Elements are optional themselves, so code walking the tiers has to allow for an absent entry.
  List<Opt<model::Tier>> Tiers;
  Opt<std::string> TiersMode;
  // Whether the price needs the payment provider's advanced form: tiers
  // present (also empty), or a recurring usage type other than "licensed".
  bool IsAdvanced() const;
  friend bool operator==(const OfferItemPrice&, const OfferItemPrice&) = default;
};

// Refers to a price by product and key together; the key alone does not say which product it
// belongs to.
struct PriceReference {
  model::ProductReference Product;
  std::string Key;
  friend bool operator==(const PriceReference&, const PriceReference&) = default;
};

struct OfferItem {
  std::string Key;
  Map<std::string> Metadata;
  // The type allows a reference, an inline price, both or neither, so a reader must check each
  // before use.
  Opt<model::PriceReference> PriceRef;
  Opt<model::OfferItemPrice> Price;
  Opt<meta::Quantity> Quantity;
  friend bool operator==(const OfferItem&, const OfferItem&) = default;
};

// Has no fields, so any two are equal and the only information is whether the optional holding it
// is set. Copies must keep that presence.
struct StripePublicOfferSpec {
  friend bool operator==(const StripePublicOfferSpec&, const StripePublicOfferSpec&) = default;
};

struct PublicOfferSpec {
  std::string Description;
  Opt<model::StripePublicOfferSpec> Stripe;
  List<model::OfferItem> Once;
  List<model::OfferItem> Recurring;
  friend bool operator==(const PublicOfferSpec&, const PublicOfferSpec&) = default;
};

struct PublicOfferStatus {
  friend bool operator==(const PublicOfferStatus&, const PublicOfferStatus&) = default;
};

// Defaulted equality also compares the meta::Object base, then type information and metadata, so
// two offers with equal specs but different names are unequal.
struct PublicOffer final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PublicOfferSpec Spec;
  model::PublicOfferStatus Status;

  CV_META_OBJECT_KIND(PublicOffer)
  friend bool operator==(const PublicOffer&, const PublicOffer&) = default;
};

struct PublicOfferList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PublicOffer> Items;

  CV_META_LIST_KIND(PublicOfferList)
  friend bool operator==(const PublicOfferList&, const PublicOfferList&) = default;
};

struct StripePrivateOfferSpec {
  friend bool operator==(const StripePrivateOfferSpec&, const StripePrivateOfferSpec&) = default;
};

struct PrivateOfferSpec {
  std::string Description;
  Opt<model::StripePrivateOfferSpec> Stripe;
  List<model::OfferItem> Once;
  List<model::OfferItem> Recurring;
  // The one field that PublicOfferSpec does not have; the rest of the two specs must be kept in
  // step by hand.
  Opt<meta::Duration> Duration;
  friend bool operator==(const PrivateOfferSpec&, const PrivateOfferSpec&) = default;
};

struct PrivateOfferStatus {
  friend bool operator==(const PrivateOfferStatus&, const PrivateOfferStatus&) = default;
};

struct PrivateOffer final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::PrivateOfferSpec Spec;
  model::PrivateOfferStatus Status;

  CV_META_OBJECT_KIND(PrivateOffer)
  friend bool operator==(const PrivateOffer&, const PrivateOffer&) = default;
};

struct PrivateOfferList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  List<model::PrivateOffer> Items;

  CV_META_LIST_KIND(PrivateOfferList)
  friend bool operator==(const PrivateOfferList&, const PrivateOfferList&) = default;
};

// Has the same four fields as OfferItemPriceRecurring but is a separate type, so values are
// carried over field by field and a field added to one does not appear in the other.
struct StripePriceRecurrence {
  std::string Interval;
  Opt<int64_t> IntervalCount;
  Opt<std::string> UsageType;
  Opt<std::string> AggregateUsage;
  friend bool operator==(const StripePriceRecurrence&, const StripePriceRecurrence&) = default;
};

// Every part can be absent, unlike OfferItemPrice, where product and currency are plain members.
struct StripePriceSpec {
  Opt<std::string> Name;
  Opt<std::string> Currency;
  Opt<meta::Quantity> UnitAmount;
  Opt<model::StripePriceRecurrence> Recurring;
  List<Opt<model::Tier>> Tiers;
  Opt<std::string> TiersMode;
  // Has three states: unset, false and true. Testing the optional itself tells only whether a
  // value was given.
  Opt<bool> Active;
  friend bool operator==(const StripePriceSpec&, const StripePriceSpec&) = default;
};

// The key stands outside the optional provider part, so a price can be identified even when Stripe
// is unset.
struct ProductPrice {
  std::string Key;
  Opt<model::StripePriceSpec> Stripe;
  friend bool operator==(const ProductPrice&, const ProductPrice&) = default;
};

struct StripeProductSpec {
  Opt<std::string> DefaultPriceKey;
  friend bool operator==(const StripeProductSpec&, const StripeProductSpec&) = default;
};

struct SugerProductSpec {
  std::string ProductID;
  std::string DimensionKey;
  friend bool operator==(const SugerProductSpec&, const SugerProductSpec&) = default;
};

struct ProductSpec {
  std::string Name;
  Opt<std::string> Description;
  // The two provider parts are independent optionals; a product can have either, both or neither.
  Opt<model::StripeProductSpec> Stripe;
  Opt<model::SugerProductSpec> Suger;
  List<model::ProductPrice> Prices;
  friend bool operator==(const ProductSpec&, const ProductSpec&) = default;
};

struct ProductStatusPrice {
  std::string Key;
  std::string StripeID;
  friend bool operator==(const ProductStatusPrice&, const ProductStatusPrice&) = default;
};

struct ProductStatus {
  std::string StripeID;
  // Nothing here keeps keys unique. With keys a, b, a, PriceByKey("a") gives the first entry and
  // the third is not reachable through it. The result is a copy, so changing it leaves this list
  // as it was.
  List<model::ProductStatusPrice> Prices;
  // A copy of the first price whose key is `key`; unset when none is.
  Opt<model::ProductStatusPrice> PriceByKey(std::string_view key) const;
  friend bool operator==(const ProductStatus&, const ProductStatus&) = default;
};

struct Product final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ObjectMeta ObjectMeta;
  model::ProductSpec Spec;
  model::ProductStatus Status;

  CV_META_OBJECT_KIND(Product)
  friend bool operator==(const Product&, const Product&) = default;
};

struct ProductList final : meta::Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;
  // Items are held by value, each with its own type information and metadata besides the list's.
  List<model::Product> Items;

  CV_META_LIST_KIND(ProductList)
  friend bool operator==(const ProductList&, const ProductList&) = default;
};

}  // namespace cv::apis::billing::model
