#pragma once
// Registration of the internal form of flink.corvane.io with the API-server
// builder framework: the resource entries of FlinkCluster and of its status,
// the storage strategies and the versioned entry of the internal version.
// Built once by Register() at start-up.

#include <vector>

#include "pkg/apis/flink/types.h"
#include "platform/apiserver/field.h"
#include "platform/apiserver/registry.h"
#include "platform/apiserver/strategy.h"
#include "platform/base/error.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::apis::flink {

// The default strategy with the group's validation, which refuses nothing.
class FlinkClusterStrategy : public apiserver::StorageStrategy {
 public:
  explicit FlinkClusterStrategy(const apiserver::DefaultStrategyRefs& d) : StorageStrategy(d) {}
  // Traces the object's name at verbosity 5; the list is empty.
  apiserver::field::ErrorList Validate(const apiserver::Context& ctx, const meta::Object& obj) const override;
};

class FlinkClusterStatusStrategy : public apiserver::StatusStrategy {
 public:
  explicit FlinkClusterStatusStrategy(const apiserver::DefaultStrategyRefs& d) : StatusStrategy(d) {}
};

// Builds the entries; start-up only, before the served version registers.
void Register();

// The entries and strategies of the kind: the resource "flinkclusters" with
// the categories "all" and "flink", its status resource, and the internal
// version's storage entry with FlinkClusterStrategy.
const apiserver::KindEntries& FlinkClusterEntries();
const apiserver::Accessors& FlinkClusterAccessors();

// The group entry: flink.corvane.io/__internal with the two resource entries.
const apiserver::GroupEntry& FlinkGroupEntry();
const meta::GroupVersion& FlinkGroupVersion();

// The internal registration chain: the group entry's steps (none), then
// RegisterDefaults; the first failure stops it.
Result<void> AddToScheme(runtime::Scheme& scheme);
// Registers no defaulting function.
Result<void> RegisterDefaults(runtime::Scheme& scheme);

}  // namespace cv::apis::flink
