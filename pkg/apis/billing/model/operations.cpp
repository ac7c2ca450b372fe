/*
 * Answers questions about references, offer prices and product prices without changing the
 * records.
 */
#include "pkg/apis/billing/model/catalog.h"

namespace cv::apis::billing::model {

std::string ProductReference::RefName() const { return Namespace + "/" + Name; }

bool OfferItemPrice::IsAdvanced() const {
  // A tier list that is set decides before the usage type is looked at.
  if (Tiers.has_value()) return true;
  // An unset usage type counts as not advanced, like "licensed".
  return Recurring && Recurring->UsageType && *Recurring->UsageType != "licensed";
}

Opt<ProductStatusPrice> ProductStatus::PriceByKey(std::string_view key) const {
  for (const auto& p : Prices) {
    // The first match wins if a key occurs twice.
    if (p.Key == key) return p;
  }
  return nullptr;
}

}  // namespace cv::apis::billing::model
