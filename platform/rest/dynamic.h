/*
 * Gives access to resources whose type is known only at run time, in two steps: a DynamicClient
 * built from a Config hands out DynamicResource values, and those send the requests. A
 * DynamicResource carries its own resource and namespace beside the shared REST client, so
 * narrowing it with Namespace gives a new value and leaves the first as it was. Failures come back
 * in the Result.
 */
#pragma once
// A client of any resource over JSON objects (the DOM).

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/meta/options.h"
#include "platform/meta/types.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/rest/watch.h"

namespace cv::rest {

// A small value type: copies share one RESTClient and keep it alive, so a DynamicResource can
// outlive the DynamicClient it came from.
class DynamicResource {
 public:
  DynamicResource(std::shared_ptr<const RESTClient> client, meta::GroupVersionResource gvr,
                  std::string ns = "");
  // The same resource in namespace `ns` ("" = cluster scope / all namespaces).
  DynamicResource Namespace(std::string ns) const;

  // Entries of `subresources` extend the path of the named object; an empty list reads the object
  // itself.
  Result<nlohmann::json> Get(const http::Context& ctx, const std::string& name,
                             const meta::GetOptions& opts = {},
                             const std::vector<std::string>& subresources = {}) const;
  // Limit and Continue page through large lists.
  Result<nlohmann::json> List(const http::Context& ctx, const meta::ListOptions& opts = {}) const;
  // With subresources, `obj` must carry metadata.name, or the call fails before sending.
  Result<nlohmann::json> Create(const http::Context& ctx, const nlohmann::json& obj,
                                const meta::CreateOptions& opts = {},
                                const std::vector<std::string>& subresources = {}) const;
  // The object's metadata.name names it.
  Result<nlohmann::json> Update(const http::Context& ctx, const nlohmann::json& obj,
                                const meta::UpdateOptions& opts = {},
                                const std::vector<std::string>& subresources = {}) const;
  Result<nlohmann::json> UpdateStatus(const http::Context& ctx, const nlohmann::json& obj,
                                      const meta::UpdateOptions& opts = {}) const;
  // `patch_type` is the media type (application/merge-patch+json, ...).
  Result<nlohmann::json> Patch(const http::Context& ctx, const std::string& name,
                               const std::string& patch_type, const std::string& data,
                               const meta::PatchOptions& opts = {},
                               const std::vector<std::string>& subresources = {}) const;
  // Reports success or the error; the body of the answer is not returned.
  Result<void> Delete(const http::Context& ctx, const std::string& name,
                      const meta::DeleteOptions& opts = {},
                      const std::vector<std::string>& subresources = {}) const;
  Result<void> DeleteCollection(const http::Context& ctx, const meta::DeleteOptions& opts = {},
                                const meta::ListOptions& list_opts = {}) const;
  // Watches whatever `opts` says about Watch; the caller owns the returned stream.
  Result<std::unique_ptr<watch::Interface>> Watch(const http::Context& ctx,
                                                  const meta::ListOptions& opts = {}) const;

  const meta::GroupVersionResource& resource() const { return gvr_; }

 private:
  Request Start(Request r) const;

  std::shared_ptr<const RESTClient> client_;
  meta::GroupVersionResource gvr_;
  // Empty leaves the namespace out of the path.
  std::string ns_;
};

class DynamicClient {
 public:
  // One client for every group version of the server (paths /api/v1..., /apis/g/v/...).
  static Result<std::shared_ptr<DynamicClient>> NewForConfig(const Config& config);
  DynamicResource Resource(const meta::GroupVersionResource& gvr) const;

 private:
  // Set only by NewForConfig, so a client is obtained there and not by default construction.
  std::shared_ptr<const RESTClient> client_;
};

}  // namespace cv::rest
