#pragma once
// An in-memory registry store: the framework's generic create, update and
// status-update paths over one kind's strategies.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/apiserver/registry.h"
#include "platform/apiserver/strategy.h"
#include "platform/base/error.h"
#include "platform/meta/types.h"

namespace cv::apiserver {

class Store {
 public:
  // `status` may be null (no status resource).
  Store(std::string group, const ResourceEntry& resource, const StorageStrategy& strategy,
        const StorageStrategy* status);

  // Prepares and validates a copy of `obj` and stores it; a non-empty error
  // list refuses it as an invalid object, an existing name as already existing.
  Result<std::unique_ptr<meta::Object>> Create(const Context& ctx, const meta::Object& obj);
  // Updates through the resource (creating a missing object when the strategy
  // allows it).
  Result<std::unique_ptr<meta::Object>> Update(const Context& ctx, const meta::Object& obj);
  // Updates through the status resource.
  Result<std::unique_ptr<meta::Object>> UpdateStatus(const Context& ctx, const meta::Object& obj);
  Result<std::unique_ptr<meta::Object>> Get(std::string_view ns, std::string_view name) const;

 private:
  std::string KeyOf(const meta::Object& obj) const;
  Result<std::unique_ptr<meta::Object>> UpdateWith(const Context& ctx, const meta::Object& obj,
                                                   const StorageStrategy& strategy, bool create_missing);

  std::string group_;
  const ResourceEntry& resource_;
  const StorageStrategy& strategy_;
  const StorageStrategy* status_;
  mutable std::mutex mu_;
  std::map<std::string, std::unique_ptr<meta::Object>, std::less<>> objects_;
};

}  // namespace cv::apiserver
