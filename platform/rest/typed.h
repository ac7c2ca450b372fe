#pragma once
// Typed resource clients: one template over a kind's record and its list
// record with the nine operations, and the group client they share.
//
//   auto pc = cs->CloudV1alpha1()->PulsarInstances("ns")->Get(ctx, "name", {});
//
// Each operation sends exactly one request: bodies and answers go through the
// scheme's JSON serializer without conversion (bodies carry `apiVersion` and
// `kind` of the client's group version; returned objects carry neither),
// options through its parameter codec. Operations other than List, Watch and
// DeleteCollection send the client's time-out as `timeout`.
//
// Tests build group clients against a fake transport (Config::transport), or
// implement ResourceInterface themselves.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/meta/options.h"
#include "platform/meta/types.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"
#include "platform/runtime/scheme.h"

namespace cv::rest::typed {

// Patch media types.
inline constexpr std::string_view kJSONPatchType = "application/json-patch+json";
inline constexpr std::string_view kMergePatchType = "application/merge-patch+json";
inline constexpr std::string_view kStrategicMergePatchType = "application/strategic-merge-patch+json";
inline constexpr std::string_view kApplyPatchType = "application/apply-patch+yaml";

// One event of a typed watch: Object is the resource's record, or a
// meta::Status for ERROR events; its `apiVersion` and `kind` are cleared.
struct WatchEvent {
  std::string Type;
  std::shared_ptr<meta::Object> Object;
};

class Watcher {
 public:
  virtual ~Watcher() = default;
  // The next event; none once the stream has ended. An event that cannot be
  // decoded comes as a final ERROR event.
  virtual std::optional<WatchEvent> Next() = 0;
  // Ends the stream; safe from another thread.
  virtual void Stop() = 0;
};

template <class K, class KList>
class ResourceInterface {
 public:
  virtual ~ResourceInterface() = default;
  virtual Result<K> Create(const http::Context& ctx, const K& obj, const meta::CreateOptions& opts) const = 0;
  virtual Result<void> Delete(const http::Context& ctx, std::string_view name,
                              const meta::DeleteOptions& opts) const = 0;
  virtual Result<void> DeleteCollection(const http::Context& ctx, const meta::DeleteOptions& opts,
                                        const meta::ListOptions& list_opts) const = 0;
  virtual Result<K> Get(const http::Context& ctx, std::string_view name, const meta::GetOptions& opts) const = 0;
  virtual Result<KList> List(const http::Context& ctx, const meta::ListOptions& opts) const = 0;
  // `data` is sent unchanged with `patch_type` as its content type; the
  // subresources are appended to the path after the name.
  virtual Result<K> Patch(const http::Context& ctx, std::string_view name, std::string_view patch_type,
                          std::string data, const meta::PatchOptions& opts,
                          const std::vector<std::string>& subresources) const = 0;
  virtual Result<K> Update(const http::Context& ctx, const K& obj, const meta::UpdateOptions& opts) const = 0;
  virtual Result<K> UpdateStatus(const http::Context& ctx, const K& obj,
                                 const meta::UpdateOptions& opts) const = 0;
  virtual Result<std::unique_ptr<Watcher>> Watch(const http::Context& ctx, const meta::ListOptions& opts) const = 0;
};

// The REST interface and scheme of one group version, shared by its typed
// resource clients.
class GroupClient {
 public:
  // Copies `config`, applies SetConfigDefaults for `gv` and builds the REST
  // client; its error is returned unchanged.
  static Result<std::shared_ptr<const GroupClient>> ForConfig(const Config& config, const GroupVersion& gv,
                                                              const runtime::Scheme& scheme);
  GroupClient(std::shared_ptr<rest::RESTClient> rest, const runtime::Scheme& scheme)
      : rest_(std::move(rest)), scheme_(&scheme) {}

  const std::shared_ptr<rest::RESTClient>& RESTClient() const { return rest_; }
  const runtime::Scheme& scheme() const { return *scheme_; }
  const GroupVersion& group_version() const { return *rest_->group_version(); }

 private:
  std::shared_ptr<rest::RESTClient> rest_;
  const runtime::Scheme* scheme_;
};

// The group version, API path "/apis" and, when empty, the default user agent.
void SetConfigDefaults(Config& config, const GroupVersion& gv);

// Where a resource lives: its plural and scope (and namespace).
struct ResourceScope {
  std::string_view plural;
  bool namespaced = false;
  std::string ns;
};

// A typed client of the resource of K in Form over `group` (which may be
// null: every operation then fails before anything is sent).
template <class Form, class K, class KList>
std::unique_ptr<ResourceInterface<K, KList>> NewResourceClient(std::shared_ptr<const GroupClient> group,
                                                               ResourceScope scope);

}  // namespace cv::rest::typed
