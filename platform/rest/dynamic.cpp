/*
 * Turns a resource identity, a namespace and JSON objects into REST requests and hands the answers
 * back as JSON. The verb methods take a fresh request from the shared client, let Start lay down
 * the path, then add name, subresource, options and body before sending. Options travel in the
 * query, except delete options, which go in the body. Before sending, objects are checked only for
 * a metadata.name, and only where the path needs one.
 */
#include "platform/rest/dynamic.h"

#include <nlohmann/json.hpp>

namespace cv::rest {

namespace {

void AddQuery(Request& r, const meta::QueryParams& q) {
  for (const auto& [k, v] : q) r.Param(k, v);
}

// Yields "" when metadata is absent or not an object, or when the name is absent or not a string,
// so callers test only for empty. An obj that is not a JSON object ends there too, as find then
// gives end().
std::string NameOf(const nlohmann::json& obj) {
  auto md = obj.find("metadata");
  if (md == obj.end() || !md->is_object()) return "";
  auto n = md->find("name");
  return n != md->end() && n->is_string() ? n->get<std::string>() : "";
}

// Carries TimeoutSeconds over to the request's own timeout: 30 becomes 30 s, unset becomes 0.
std::chrono::nanoseconds ListTimeout(const meta::ListOptions& o) {
  return o.TimeoutSeconds ? std::chrono::seconds(*o.TimeoutSeconds) : std::chrono::seconds(0);
}

}  // namespace

DynamicResource::DynamicResource(std::shared_ptr<const RESTClient> client, meta::GroupVersionResource gvr,
                                 std::string ns)
    : client_(std::move(client)), gvr_(std::move(gvr)), ns_(std::move(ns)) {}

DynamicResource DynamicResource::Namespace(std::string ns) const { return DynamicResource(client_, gvr_, std::move(ns)); }

// Group "" with version v1 starts the path with /api/v1, while group apps gives /apis/apps/v1. An
// empty ns_ adds no namespace, which addresses cluster-scoped objects or the resource across
// namespaces.
Request DynamicResource::Start(Request r) const {
  if (gvr_.Group.empty()) r.AbsPath({"/api", gvr_.Version});
  else r.AbsPath({"/apis", gvr_.Group, gvr_.Version});
  if (!ns_.empty()) r.Namespace(ns_);
  r.Resource(gvr_.Resource);
  return r;
}

Result<nlohmann::json> DynamicResource::Get(const http::Context& ctx, const std::string& name,
                                            const meta::GetOptions& opts,
                                            const std::vector<std::string>& sub) const {
  Request r = Start(client_->Get());
  r.Name(name).Context(ctx);
  if (!sub.empty()) r.SubResource(sub);
  AddQuery(r, opts.ToQuery());
  return r.Do().Into();
}

Result<nlohmann::json> DynamicResource::List(const http::Context& ctx, const meta::ListOptions& opts) const {
  Request r = Start(client_->Get());
  r.Context(ctx).Timeout(ListTimeout(opts));
  AddQuery(r, opts.ToQuery());
  return r.Do().Into();
}

Result<nlohmann::json> DynamicResource::Create(const http::Context& ctx, const nlohmann::json& obj,
                                               const meta::CreateOptions& opts,
                                               const std::vector<std::string>& sub) const {
  Request r = Start(client_->Post());
  // A subresource belongs to a named object, so the name must be in the path. A plain create posts
  // to the collection and leaves an unnamed object for the server to judge.
  if (!sub.empty()) {
    std::string name = NameOf(obj);
    if (name.empty()) return Fail("name is required");
    r.Name(name).SubResource(sub);
  }
  r.Context(ctx).BodyJSON(obj);
  AddQuery(r, opts.ToQuery());
  return r.Do().Into();
}

Result<nlohmann::json> DynamicResource::Update(const http::Context& ctx, const nlohmann::json& obj,
                                               const meta::UpdateOptions& opts,
                                               const std::vector<std::string>& sub) const {
  std::string name = NameOf(obj);
  // Fails before a request is built, since a PUT without a name would address the collection.
  if (name.empty()) return Fail("name is required");
  Request r = Start(client_->Put());
  r.Name(name).Context(ctx).BodyJSON(obj);
  if (!sub.empty()) r.SubResource(sub);
  AddQuery(r, opts.ToQuery());
  return r.Do().Into();
}

Result<nlohmann::json> DynamicResource::UpdateStatus(const http::Context& ctx, const nlohmann::json& obj,
                                                     const meta::UpdateOptions& opts) const {
  return Update(ctx, obj, opts, {"status"});
}

Result<nlohmann::json> DynamicResource::Patch(const http::Context& ctx, const std::string& name,
                                              const std::string& patch_type, const std::string& data,
                                              const meta::PatchOptions& opts,
                                              const std::vector<std::string>& sub) const {
  // The patch goes out as given, neither parsed nor compared with patch_type.
  Request r = Start(client_->Patch(patch_type));
  r.Name(name).Context(ctx).Body(data);
  if (!sub.empty()) r.SubResource(sub);
  AddQuery(r, opts.ToQuery());
  return r.Do().Into();
}

Result<void> DynamicResource::Delete(const http::Context& ctx, const std::string& name,
                                     const meta::DeleteOptions& opts, const std::vector<std::string>& sub) const {
  Request r = Start(client_->Delete());
  r.Name(name).Context(ctx).Body(opts.ToJson()).SetHeader("Content-Type", "application/json");
  if (!sub.empty()) r.SubResource(sub);
  return r.Do().Error();
}

Result<void> DynamicResource::DeleteCollection(const http::Context& ctx, const meta::DeleteOptions& opts,
                                               const meta::ListOptions& list_opts) const {
  // No name is set, so the path is the collection itself. The list options in the query narrow
  // what is deleted, and empty ones narrow nothing.
  Request r = Start(client_->Delete());
  r.Context(ctx).Timeout(ListTimeout(list_opts)).Body(opts.ToJson()).SetHeader("Content-Type", "application/json");
  AddQuery(r, list_opts.ToQuery());
  return r.Do().Error();
}

Result<std::unique_ptr<watch::Interface>> DynamicResource::Watch(const http::Context& ctx,
                                                                 const meta::ListOptions& opts) const {
  meta::ListOptions o = opts;
  // Set on a copy, so a caller who left Watch false still gets a stream and keeps its options
  // unchanged.
  o.Watch = true;
  Request r = Start(client_->Get());
  r.Context(ctx).Timeout(ListTimeout(o));
  AddQuery(r, o.ToQuery());
  return r.Watch();
}

Result<std::shared_ptr<DynamicClient>> DynamicClient::NewForConfig(const Config& config) {
  Config c = config;
  // Cleared on a copy so that the client is not bound to one group version; Start supplies the
  // /api or /apis prefix for the resource at hand.
  c.api_path.clear();
  c.group_version.reset();
  CV_ASSIGN_OR_RETURN(auto rc, RESTClient::UnversionedFor(c));
  auto d = std::make_shared<DynamicClient>();
  d->client_ = rc;
  return d;
}

DynamicResource DynamicClient::Resource(const meta::GroupVersionResource& gvr) const {
  return DynamicResource(client_, gvr);
}

}  // namespace cv::rest
