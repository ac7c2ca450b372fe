// The validation rules of the internal billing kinds.
#include <fmt/format.h>

#include "pkg/apis/billing/strategy.h"
#include "pkg/apis/billing/v1alpha1/tables/tables_catalog.h"
#include "pkg/apis/billing/zz_generated_deepcopy.h"
#include "platform/base/log.h"
#include "platform/record/written.h"

namespace cv::apis::billing {

namespace {

using apiserver::field::Forbidden;
using apiserver::field::Invalid;
using apiserver::field::JsonText;
using apiserver::field::Path;
using apiserver::field::Required;

// The cast is unchecked: obj must really be a K, which holds as long as each strategy is given
// objects of its own kind.
template <class K>
const K& As(const meta::Object& obj) {
  return static_cast<const K&>(obj);
}

// An internal record as JSON under its field names, nothing left out.
template <class T>
std::string Written(const T& v) {
  return record::WrittenForm<v1alpha1::Form>(v);
}

// A template so that private and public offers share one set of rules. Errors are gathered rather
// than stopping at the first, in the order once items, missing recurring list, recurring items.
template <class Spec>
ErrorList ValidateOffer(const Spec& spec) {
  ErrorList errs;
  const Path root("spec");
  for (const auto& item : spec.Once) {
    const Path p = root.Child("once").Key(item.Key);
    validateOfferItem(errs, p, item);
    validateOfferItemOnce(errs, p, item);
  }
  if (spec.Recurring.empty()) errs.push_back(Required(root.Child("recurring"), "At least one recurring item is required"));
  for (const auto& item : spec.Recurring) validateOfferItem(errs, root.Child("recurring").Key(item.Key), item);
  return errs;
}

// The type decides which part must be present and which must be absent. It is compared exactly, so
// "Stripe" falls through to the invalid type error, and then neither part is looked at.
ErrorList ValidateSubscription(const SubscriptionSpec& spec) {
  ErrorList errs;
  const Path root("spec");
  if (spec.Type == "suger") {
    if (spec.Stripe) errs.push_back(Forbidden(root.Child("stripe"), ""));
    if (!spec.Suger) {
      errs.push_back(Required(root.Child("suger"), ""));
    } else {
      if (spec.Suger->ID.empty()) errs.push_back(Required(root.Child("suger").Child("id"), ""));
      if (spec.Suger->Partner.empty()) errs.push_back(Required(root.Child("suger").Child("partner"), ""));
    }
  } else if (spec.Type == "stripe") {
    if (spec.Suger) errs.push_back(Forbidden(root.Child("suger"), ""));
    if (!spec.Stripe) {
      errs.push_back(Required(root.Child("stripe"), ""));
      // The checks below dereference spec.Stripe, so an absent part has to end the function here.
      return errs;
    }
    const Path stripe = root.Child("stripe");
    const auto& method = spec.Stripe->CollectionMethod;
    if (method.empty()) {
      errs.push_back(Required(stripe.Child("collectionMethod"), ""));
    } else if (method != "charge_automatically" && method != "send_invoice") {
      errs.push_back(Invalid(stripe.Child("collectionMethod"), method, ""));
    }
    // The due days count for send_invoice alone; with charge_automatically a value of -5 passes.
    // Here 0 passes, -1 is invalid and an absent value is required.
    if (method == "send_invoice") {
      const auto& days = spec.Stripe->DaysUntilDue;
      if (!days) {
        errs.push_back(Required(stripe.Child("daysUntilDue"), ""));
      } else if (*days < 0) {
        errs.push_back(Invalid(stripe.Child("daysUntilDue"), int64_t{*days}, ""));
      }
    }
  } else {
    errs.push_back(Invalid(root.Child("type"), std::string(spec.Type), ""));
  }
  return errs;
}

}  // namespace

// A reference without a name passes; the namespace is the one field examined.
void validateProductReference(ErrorList& errs, const Path& path, const ProductReference& ref) {
  if (ref.Namespace.empty()) errs.push_back(Required(path.Child("namespace"), ""));
}

// The checks are independent, so one item can collect several errors. An item with both price and
// priceRef is reported for that and still has the product of each checked.
void validateOfferItem(ErrorList& errs, const Path& path, const OfferItem& item) {
  // A lambda, so that the item is turned into JSON when an error needs it and not for each valid
  // item.
  const auto bad = [&] { return JsonText{Written(item)}; };
  if (!item.Price && !item.PriceRef) errs.push_back(Invalid(path, bad(), "Required: price or priceRef"));
  if (item.Price && item.PriceRef) errs.push_back(Invalid(path, bad(), "The price and priceRef cannot both be specified"));
  if (item.Price) {
    validateProductReference(errs, path.Child("price").Child("product"), item.Price->Product);
    const auto& recurring = item.Price->Recurring;
    // Recurring and UsageType are both optional and are tested before use. What counts is that
    // Quantity is present, not its value, so a metered item with quantity 0 is refused.
    if (recurring && recurring->UsageType && *recurring->UsageType == "metered" && item.Quantity) {
      errs.push_back(Invalid(path, bad(), "A usage-based item cannot specify a quantity"));
    }
  }
  if (item.PriceRef) validateProductReference(errs, path.Child("priceRef").Child("product"), item.PriceRef->Product);
}

// Called after validateOfferItem for once items, so its error follows the general ones for the
// same path. Any recurring part is refused, whatever its usage type.
void validateOfferItemOnce(ErrorList& errs, const Path& path, const OfferItem& item) {
  if (item.Price && item.Price->Recurring) {
    errs.push_back(Invalid(path, JsonText{Written(item)}, "item should not have a recurring price"));
  }
}

ErrorList PrivateOfferStrategy::Validate(const Context&, const meta::Object& obj) const {
  const auto& offer = As<PrivateOffer>(obj);
  // The level is tested first so that the message is not formatted when it would not be logged.
  if (log::Enabled(5)) log::V(5, fmt::format("Validating fields for PrivateOffer {}", offer.ObjectMeta.Name));
  return ValidateOffer(offer.Spec);
}

ErrorList PublicOfferStrategy::Validate(const Context&, const meta::Object& obj) const {
  return ValidateOffer(As<PublicOffer>(obj).Spec);
}

// Compares prices by key, not by position. A new key matches no stored price and passes, and a
// removed price is not visited. If several stored prices share the key, each one that differs adds
// its own error.
ErrorList ProductStrategy::ValidateUpdate(const Context&, const meta::Object& obj, const meta::Object& old) const {
  ErrorList errs;
  const auto& stored = As<Product>(old).Spec.Prices;
  for (const auto& n : As<Product>(obj).Spec.Prices) {
    const std::string written = Written(n);
    for (const auto& o : stored) {
      if (o.Key != n.Key) continue;
      // Only the active flag may change.
      auto c = DeepCopy(&o);
      // Taking over the new flag in the copy makes a change of Active vanish from the comparison
      // below. If just one side has a Stripe part nothing is copied, and the written forms differ.
      if (c->Stripe && n.Stripe) c->Stripe->Active = n.Stripe->Active;
      if (Written(*c) != written) {
        errs.push_back(Forbidden(Path("spec").Child("prices").Key(n.Key), "price field is not updatable"));
      }
    }
  }
  return errs;
}

ErrorList SubscriptionStrategy::Validate(const Context&, const meta::Object& obj) const {
  return ValidateSubscription(As<Subscription>(obj).Spec);
}

// The old object is ignored, so an update may repair a stored subscription that breaks the rules,
// but may not leave it broken.
ErrorList SubscriptionStrategy::ValidateUpdate(const Context&, const meta::Object& obj, const meta::Object&) const {
  return ValidateSubscription(As<Subscription>(obj).Spec);
}

ErrorList SubscriptionIntentStrategy::Validate(const Context&, const meta::Object& obj) const {
  const auto& spec = As<SubscriptionIntent>(obj).Spec;
  ErrorList errs;
  const Path root("spec");
  // A missing offerRef and one with an empty name give the same error at spec.offerRef.name. The
  // first test also guards the dereference in the second.
  if (!spec.OfferRef || spec.OfferRef->Name.empty()) errs.push_back(Required(root.Child("offerRef").Child("name"), ""));
  if (spec.Type != "stripe" && spec.Type != "suger") {
    errs.push_back(Invalid(root.Child("type"), std::string(spec.Type), "Invalid Subscription type"));
  }
  // Presence is all that is asked of the part here; its id and partner are not examined, unlike in
  // ValidateSubscription.
  if (spec.Type == "suger" && !spec.Suger) errs.push_back(Required(root.Child("suger"), ""));
  if (spec.Type == "stripe" && spec.Suger) errs.push_back(Forbidden(root.Child("suger"), ""));
  return errs;
}

ErrorList TestClockStrategy::Validate(const Context&, const meta::Object&) const { return {}; }

}  // namespace cv::apis::billing
