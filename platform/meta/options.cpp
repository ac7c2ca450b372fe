/*
 * Turns each option record into sorted query parameters. Every ToQuery fills a local Query through
 * adders that decide whether a field is sent at all, then calls Take for the sorted pairs.
 * DeleteOptions can also be written as a JSON body through the record layer.
 */
#include "platform/meta/options.h"

#include <algorithm>

#include "platform/meta/tables.h"
#include "platform/record/json.h"

namespace cv::meta {
namespace {

// Collects pairs in call order. Plain fields are dropped at their zero value, while Opt fields are
// dropped only when unset, so an Opt holding 0, false or "" is still sent.
class Query {
 public:
  void Str(std::string_view k, const std::string& v) {
    if (!v.empty()) q_.emplace_back(std::string(k), v);
  }
  void Bool(std::string_view k, bool v) {
    if (v) q_.emplace_back(std::string(k), "true");
  }
  void Int(std::string_view k, int64_t v) {
    if (v != 0) q_.emplace_back(std::string(k), std::to_string(v));
  }
  void OptInt(std::string_view k, const Opt<int64_t>& v) {
    if (v) q_.emplace_back(std::string(k), std::to_string(*v));
  }
  void OptBool(std::string_view k, const Opt<bool>& v) {
    if (v) q_.emplace_back(std::string(k), *v ? "true" : "false");
  }
  void OptStr(std::string_view k, const Opt<std::string>& v) {
    if (v) q_.emplace_back(std::string(k), *v);
  }
  // Adds one pair per element, so an empty list adds nothing.
  void Each(std::string_view k, const List<std::string>& v) {
    for (const auto& s : v) q_.emplace_back(std::string(k), s);
  }
  // Call this last: it moves the pairs out of the Query. The sort is stable, so repeated keys such
  // as dryRun keep the order of their list.
  QueryParams Take() {
    std::stable_sort(q_.begin(), q_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return std::move(q_);
  }

 private:
  QueryParams q_;
};

}  // namespace

QueryParams GetOptions::ToQuery() const {
  Query q;
  q.Str("resourceVersion", ResourceVersion);
  return q.Take();
}

QueryParams ListOptions::ToQuery() const {
  Query q;
  q.Str("labelSelector", LabelSelector);
  q.Str("fieldSelector", FieldSelector);
  q.Bool("watch", Watch);
  q.Bool("allowWatchBookmarks", AllowWatchBookmarks);
  q.Str("resourceVersion", ResourceVersion);
  q.Str("resourceVersionMatch", ResourceVersionMatch);
  q.OptInt("timeoutSeconds", TimeoutSeconds);
  // A limit of 0 is left out, whereas a timeoutSeconds set to 0 is sent as "0".
  q.Int("limit", Limit);
  q.Str("continue", Continue);
  q.OptBool("sendInitialEvents", SendInitialEvents);
  return q.Take();
}

QueryParams ExportOptions::ToQuery() const {
  Query q;
  q.Bool("export", Export);
  q.Bool("exact", Exact);
  return q.Take();
}

QueryParams CreateOptions::ToQuery() const {
  Query q;
  q.Each("dryRun", DryRun);
  q.Str("fieldManager", FieldManager);
  q.Str("fieldValidation", FieldValidation);
  return q.Take();
}

QueryParams UpdateOptions::ToQuery() const {
  Query q;
  q.Each("dryRun", DryRun);
  q.Str("fieldManager", FieldManager);
  q.Str("fieldValidation", FieldValidation);
  return q.Take();
}

QueryParams PatchOptions::ToQuery() const {
  Query q;
  q.Each("dryRun", DryRun);
  q.OptBool("force", Force);
  q.Str("fieldManager", FieldManager);
  q.Str("fieldValidation", FieldValidation);
  return q.Take();
}

QueryParams DeleteOptions::ToQuery() const {
  Query q;
  // A grace period set to 0 is sent as "0"; only an unset one is omitted.
  q.OptInt("gracePeriodSeconds", GracePeriodSeconds);
  q.OptBool("orphanDependents", OrphanDependents);
  q.OptStr("propagationPolicy", PropagationPolicy);
  q.Each("dryRun", DryRun);
  return q.Take();
}

std::string DeleteOptions::ToJson() const { return record::ToJson<Form>(*this); }

}  // namespace cv::meta
