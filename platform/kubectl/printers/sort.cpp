/*
 * Puts the items of a list or the rows of a table in the order of one field before another printer
 * shows them. The field becomes a JSONPath, SortKeys copies one key out of each element, and
 * SortOrder sorts indexes by those keys without touching the elements. SortObjects then moves a
 * vector's objects into that order, while the printer builds a rearranged document and hands it to
 * delegate_. A bad path or keys that can't be compared end the call before delegate_ prints.
 */
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <utility>

#include "platform/base/gosort.h"
#include "platform/base/stack.h"
#include "platform/kubectl/printers/jsonpath.h"
#include "platform/kubectl/printers/printers.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/quantity.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

Result<bool> IsLess(const json& a, const json& b) {
  if (a.is_null() && b.is_null()) return false;
  if (a.is_null()) return true;
  if (b.is_null()) return false;
  if (a.is_string() && b.is_string()) {
    const auto& s1 = a.get_ref<const std::string&>();
    const auto& s2 = b.get_ref<const std::string&>();
    // kubectl 1.32 compares such strings byte by byte ("c10" < "c2").
    auto q1 = meta::Quantity::Parse(s1);
    if (!q1) return s1 < s2;
    auto q2 = meta::Quantity::Parse(s2);
    if (!q2) return s1 < s2;
    // The strings "9" and "10" both parse, so 9 comes before 10, though by bytes "10" would come
    // first.
    return q1->Cmp(*q2) < 0;
  }
  if (a.is_number_float() && b.is_number_float()) return a.get<double>() < b.get<double>();
  if (a.is_number_integer() && b.is_number_integer()) {
    // nlohmann counts unsigned values as integers too. One above the int64_t range would turn
    // negative if read as int64_t, so such pairs are compared as doubles.
    if (a.is_number_unsigned() || b.is_number_unsigned()) return a.get<double>() < b.get<double>();
    return a.get<int64_t>() < b.get<int64_t>();
  }
  // Mixed pairs end here as well: 1 with 1.5, or a string with a number, is an error.
  if (a.is_string() || a.is_number()) return Fail("unsortable interface: interface");
  return Fail(fmt::format("unsortable type: {}", a.is_boolean() ? "bool" : a.is_object() ? "map[string]interface {}" : "[]interface {}"));
}

// Sorts `keys` (the first value found per element, or null when none) and
// returns the order. As kubectl, with Go's sort.Sort: not stable, and an
// element without a key is less than any other, so ties come out where that
// sort leaves them.
Result<std::vector<size_t>> SortOrder(const std::vector<std::optional<json>>& keys, std::string_view field) {
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // less can only answer true or false, so the first error is kept here and later comparisons
  // return false until the sort runs out.
  std::optional<Error> err;
  auto less = [&](size_t i, size_t j) {
    const auto& x = keys[order[i]];
    const auto& y = keys[order[j]];
    if (err) return false;
    // Two missing keys are each less than the other. std::sort forbids such an ordering, so GoSort
    // can't be swapped for it.
    if (!x) return true;
    if (!y) return false;
    auto is_less = IsLess(*x, *y);
    if (!is_less) {
      err = Error(fmt::format("Field {} in *unstructured.Unstructured is an unsortable type: interface, err: {}",
                              field, is_less.error().message()));
      return false;
    }
    return *is_less;
  };
  // i and j are positions in order, and only indexes move: keys 3, 1, 2 give the order 1, 2, 0.
  GoSort(order.size(), less, [&](size_t i, size_t j) { std::swap(order[i], order[j]); });
  if (err) return Fail(*err);
  return order;
}

// The sort key of each element: its first value at `parser`, or none.
Result<std::vector<std::optional<json>>> SortKeys(JSONPath& parser, const std::vector<const json*>& elems,
                                                  std::string_view field) {
  std::vector<std::optional<json>> keys;
  keys.reserve(elems.size());
  bool found = false;
  static const json kNull;
  for (const json* e : elems) {
    // A null element is searched as a JSON null, so it still takes a slot and keys[i] stays the
    // key of elems[i].
    CV_ASSIGN_OR_RETURN(auto values, parser.FindResults(e != nullptr ? *e : kNull));
    if (!values.empty() && !values[0].empty()) {
      keys.emplace_back(values[0][0].get());
      found = true;
    } else {
      keys.emplace_back();
    }
  }
  if (!elems.empty() && !found) {
    return Fail(fmt::format("couldn't find any field with path {} in the list of objects", GoQuote(field)));
  }
  return keys;
}

}  // namespace

Result<std::vector<size_t>> SortOrderOf(const std::vector<const json*>& objs, std::string_view field_input) {
  CV_ASSIGN_OR_RETURN(auto field, RelaxedJSONPathExpression(field_input));
  JSONPath parser("sorting");
  parser.AllowMissingKeys(true);
  CV_RETURN_IF_ERROR(parser.Parse(field));
  // The keys are copies of values as deep as the objects.
  return WithDataStack([&]() -> Result<std::vector<size_t>> {
    CV_ASSIGN_OR_RETURN(auto keys, SortKeys(parser, objs, field));
    return SortOrder(keys, field);
  });
}

Result<void> SortObjects(std::vector<json>& objs, std::string_view field_input) {
  std::vector<const json*> elems;
  for (const auto& o : objs) elems.push_back(&o);
  // The objects move only once the order is known, so the pointers hold until then and an error
  // leaves objs as it was.
  CV_ASSIGN_OR_RETURN(auto order, SortOrderOf(elems, field_input));
  std::vector<json> sorted;
  sorted.reserve(objs.size());
  for (size_t i : order) sorted.push_back(std::move(objs[i]));
  objs = std::move(sorted);
  return {};
}

Result<void> SortingPrinter::PrintObj(const json& obj, std::ostream& out) {
  return WithDataStack([&]() -> Result<void> {
    if (IsTable(obj)) {
      const json* rows = NestedField(obj, {"rows"});
      if (rows == nullptr || !rows->is_array() || rows->size() <= 1) return delegate_->PrintObj(obj, out);
      auto relaxed = RelaxedJSONPathExpression(field_);
      std::string field = relaxed ? *relaxed : field_;
      JSONPath parser("sorting");
      parser.AllowMissingKeys(true);
      if (auto r = parser.Parse(field); !r) return Fail(fmt::format("sorting error: {}", r.error().message()));
      std::vector<const json*> elems;
      for (const json& row : *rows) elems.push_back(NestedField(row, {"object"}));
      CV_ASSIGN_OR_RETURN(auto keys, SortKeys(parser, elems, field));
      CV_ASSIGN_OR_RETURN(auto order, SortOrder(keys, field));
      // rows points into obj, not into this copy, so it stays valid while the copy's rows are
      // replaced.
      json table = obj;
      json sorted = json::array();
      for (size_t i : order) sorted.push_back((*rows)[i]);
      table["rows"] = std::move(sorted);
      return delegate_->PrintOwned(table, out);
    }
    if (IsList(obj)) {
      std::vector<json> items = ExtractList(obj);
      if (items.empty()) return delegate_->PrintObj(obj, out);
      // Unlike a table of one row, a list of one item goes through the sort, so a path it lacks is
      // an error.
      CV_RETURN_IF_ERROR(SortObjects(items, field_));
      json list = obj;
      json arr = json::array();
      for (auto& i : items) arr.push_back(std::move(i));
      list["items"] = std::move(arr);
      return delegate_->PrintOwned(list, out);
    }
    return delegate_->PrintObj(obj, out);
  });
}

}  // namespace cv::kubectl
