// A table that leaves out a member of its record does not compile; with
// CV_ALL_ROWS the same table has every row and compiles.
#include <string>

#include "platform/record/field.h"

namespace sample {

struct Form {};

struct Ref {
  std::string Namespace;
  std::string Name;
  int Weight = 0;
};

constexpr auto CvTable(cv::record::Tag<Ref>, Form) {
  using T = Ref;
  return cv::record::MakeTable<T>("Ref",
      CV_FIELD(Namespace, "namespace", kOmitEmpty, 1),
#ifdef CV_ALL_ROWS
      CV_FIELD(Weight, "weight", kOmitEmpty, 3),
#endif
      CV_FIELD(Name, "name", kAlways, 2));
}

static_assert(cv::record::kTable<Ref, Form>.name == "Ref");

}  // namespace sample
