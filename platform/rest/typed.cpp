#include "platform/rest/typed.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/meta/status.h"
#include "platform/rest/typed_impl.h"
#include "platform/rest/watch.h"
#include "platform/runtime/codec.h"

namespace cv::rest::typed {

void SetConfigDefaults(Config& config, const GroupVersion& gv) {
  config.group_version = gv;
  config.api_path = "/apis";
  if (config.user_agent.empty()) config.user_agent = DefaultUserAgent();
}

Result<std::shared_ptr<const GroupClient>> GroupClient::ForConfig(const Config& config, const GroupVersion& gv,
                                                                  const runtime::Scheme& scheme) {
  Config copy = config;
  SetConfigDefaults(copy, gv);
  CV_ASSIGN_OR_RETURN(std::shared_ptr<rest::RESTClient> rest, rest::RESTClient::For(copy));
  return std::make_shared<const GroupClient>(std::move(rest), scheme);
}

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

nanoseconds ListTimeout(const meta::ListOptions& opts) {
  return opts.TimeoutSeconds ? nanoseconds(seconds(*opts.TimeoutSeconds)) : nanoseconds(0);
}

Result<void> DecodeAnswer(const Answer& a, const runtime::JsonSerializer& s, runtime::TypeKey key, void* out) {
  CV_RETURN_IF_ERROR(a.ErrorOrEmpty());
  return s.Decode(a.Body(), key, out);
}

Error NoClient() { return Error("the group client is absent"); }

// Typed events over a watch stream of JSON events.
class TypedWatcher final : public Watcher {
 public:
  TypedWatcher(std::unique_ptr<watch::Interface> w, runtime::JsonSerializer s, const runtime::TypeOps* ops)
      : w_(std::move(w)), s_(s), ops_(ops) {}

  std::optional<WatchEvent> Next() override {
    if (done_) return std::nullopt;
    auto e = w_->Next();
    if (!e) return std::nullopt;
    std::string text = e->object->dump();
    if (e->type == watch::kError) {
      auto st = meta::ParseStatus(text);
      if (st) {
        st->TypeMeta = {};
        return WatchEvent{e->type, std::make_shared<meta::Status>(std::move(*st))};
      }
      return Final(st.error().message());
    }
    std::shared_ptr<meta::Object> obj = ops_->new_object();
    if (auto r = s_.Decode(text, ops_->key, obj.get()); !r) return Final(r.error().message());
    return WatchEvent{e->type, std::move(obj)};
  }
  void Stop() override { w_->Stop(); }

 private:
  std::optional<WatchEvent> Final(const std::string& why) {
    done_ = true;
    w_->Stop();
    std::string msg = "unable to decode an event from the watch stream: " + why;
    auto st = std::make_shared<meta::Status>();
    st->StatusText = meta::kStatusFailure;
    st->Message = msg;
    st->Reason = meta::reason::kInternalError;
    st->Details.ensure().Causes.vec().push_back({"ClientWatchDecoding", msg, ""});
    st->Code = 500;
    return WatchEvent{watch::kError, std::move(st)};
  }

  std::unique_ptr<watch::Interface> w_;
  runtime::JsonSerializer s_;
  const runtime::TypeOps* ops_;
  bool done_ = false;
};

}  // namespace

#define CV_TYPED_PREAMBLE                                      \
  if (!group_) return Fail(NoClient());                        \
  const auto& rest = *group_->RESTClient();                    \
  const auto& gv = group_->group_version();                    \
  runtime::ParameterCodec pc(group_->scheme());                \
  runtime::JsonSerializer ser(group_->scheme());               \
  (void)pc;                                                    \
  (void)ser;                                                   \
  (void)gv

Result<void> ResourceCore::Create(const http::Context& ctx, runtime::TypeKey key, const void* obj,
                                  const meta::CreateOptions& opts, void* out) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Post();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced).Resource(scope_.plural).Params(pc.EncodeParameters(opts, gv));
  CV_ASSIGN_OR_RETURN(std::string body, ser.Encode(key, obj, gv));
  r.Timeout(rest.timeout()).Body(std::move(body)).Context(ctx);
  return DecodeAnswer(r.Do(), ser, key, out);
}

Result<void> ResourceCore::Delete(const http::Context& ctx, std::string_view name,
                                  const meta::DeleteOptions& opts) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Delete();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced).Resource(scope_.plural).Name(name);
  CV_ASSIGN_OR_RETURN(std::string body, ser.Encode<meta::Form>(opts, gv));
  r.Timeout(rest.timeout()).Body(std::move(body)).Context(ctx);
  return r.Do().Error();
}

Result<void> ResourceCore::DeleteCollection(const http::Context& ctx, const meta::DeleteOptions& opts,
                                            const meta::ListOptions& list_opts) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Delete();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced)
      .Resource(scope_.plural)
      .Params(pc.EncodeParameters(list_opts, gv))
      .Timeout(ListTimeout(list_opts));
  CV_ASSIGN_OR_RETURN(std::string body, ser.Encode<meta::Form>(opts, gv));
  r.Body(std::move(body)).Context(ctx);
  return r.Do().Error();
}

Result<void> ResourceCore::Get(const http::Context& ctx, std::string_view name, const meta::GetOptions& opts,
                               runtime::TypeKey key, void* out) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Get();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced)
      .Resource(scope_.plural)
      .Name(name)
      .Params(pc.EncodeParameters(opts, gv))
      .Timeout(rest.timeout())
      .Context(ctx);
  return DecodeAnswer(r.Do(), ser, key, out);
}

Result<void> ResourceCore::List(const http::Context& ctx, const meta::ListOptions& opts, runtime::TypeKey key,
                                void* out) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Get();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced)
      .Resource(scope_.plural)
      .Params(pc.EncodeParameters(opts, gv))
      .Timeout(ListTimeout(opts))
      .Context(ctx);
  return DecodeAnswer(r.Do(), ser, key, out);
}

Result<void> ResourceCore::Patch(const http::Context& ctx, std::string_view name, std::string_view patch_type,
                                 std::string data, const meta::PatchOptions& opts,
                                 const std::vector<std::string>& subresources, runtime::TypeKey key,
                                 void* out) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Patch(std::string(patch_type));
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced).Resource(scope_.plural).Name(name);
  if (!subresources.empty()) r.SubResource(subresources);
  r.Params(pc.EncodeParameters(opts, gv)).Timeout(rest.timeout()).Body(std::move(data)).Context(ctx);
  return DecodeAnswer(r.Do(), ser, key, out);
}

Result<void> ResourceCore::Update(const http::Context& ctx, runtime::TypeKey key, const void* obj,
                                  std::string_view name, bool status, const meta::UpdateOptions& opts,
                                  void* out) const {
  CV_TYPED_PREAMBLE;
  Request r = rest.Put();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced).Resource(scope_.plural).Name(name);
  if (status) r.SubResource({"status"});
  r.Params(pc.EncodeParameters(opts, gv));
  CV_ASSIGN_OR_RETURN(std::string body, ser.Encode(key, obj, gv));
  r.Timeout(rest.timeout()).Body(std::move(body)).Context(ctx);
  return DecodeAnswer(r.Do(), ser, key, out);
}

Result<std::unique_ptr<Watcher>> ResourceCore::Watch(const http::Context& ctx, const meta::ListOptions& opts,
                                                     runtime::TypeKey key) const {
  CV_TYPED_PREAMBLE;
  const runtime::TypeOps* ops = group_->scheme().Ops(key);
  if (ops == nullptr || ops->new_object == nullptr) return Fail(group_->scheme().NotRegisteredForType(key));
  meta::ListOptions watch_opts = opts;
  watch_opts.Watch = true;
  Request r = rest.Get();
  r.NamespaceIfScoped(scope_.ns, scope_.namespaced)
      .Resource(scope_.plural)
      .Params(pc.EncodeParameters(watch_opts, gv))
      .Timeout(ListTimeout(opts))
      .Context(ctx);
  CV_ASSIGN_OR_RETURN(std::unique_ptr<watch::Interface> w, r.Watch());
  return std::unique_ptr<Watcher>(std::make_unique<TypedWatcher>(std::move(w), ser, ops));
}

#undef CV_TYPED_PREAMBLE

}  // namespace cv::rest::typed
