#pragma once
// What the records of the billing group share: the holders, the platform's
// standard condition and the references to products.

#include <string>

#include "platform/meta/duration.h"
#include "platform/meta/quantity.h"
#include "platform/meta/time.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::billing::model {

using record::List;
using record::Map;
using record::Opt;

using meta::Condition;

struct ProductReference {
  std::string Name;
  std::string Namespace;
  // "<namespace>/<name>", with the separator also when either is empty.
  std::string RefName() const;
  friend bool operator==(const ProductReference&, const ProductReference&) = default;
};

}  // namespace cv::apis::billing::model
