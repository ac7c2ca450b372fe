#include "platform/kubectl/visitor.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/status.h"
#include "platform/rest/watch.h"

namespace cv::kubectl {

namespace {

// A status error with the same reason and code and another message.
cv::Error ReplaceStatusMessage(const cv::Error& err, std::string message) {
  const meta::Status* st = meta::StatusOf(err);
  if (!st) return cv::Error(std::move(message));
  meta::Status copy = *st;
  copy.Message = std::move(message);
  return meta::NewStatusError(std::move(copy));
}

}  // namespace

std::string Info::ResourceString() const { return rest::GroupResourceOf(mapping.resource).String(); }

void Info::Refresh(nlohmann::json obj) {
  name = std::string(GetName(obj));
  if (mapping.namespaced) {
    auto ns = GetNamespace(obj);
    if (!ns.empty()) namespace_ = std::string(ns);
  }
  resource_version = std::string(GetResourceVersion(obj));
  object = std::make_shared<nlohmann::json>(std::move(obj));
}

Result<void> Info::Get(const http::Context& ctx) {
  if (!client) return Fail("no client for " + ResourceString());
  auto req = client->Get();
  req.NamespaceIfScoped(namespace_, mapping.namespaced).Resource(mapping.resource.Resource).Name(name).Context(ctx);
  CV_ASSIGN_OR_RETURN(auto obj, req.Do().Into());
  Refresh(std::move(obj));
  return {};
}

BuilderResult::BuilderResult() = default;
BuilderResult::BuilderResult(cv::Error err) : err_(std::move(err)) {}
BuilderResult::~BuilderResult() = default;
BuilderResult::BuilderResult(BuilderResult&&) noexcept = default;
BuilderResult& BuilderResult::operator=(BuilderResult&&) noexcept = default;

const std::vector<rest::RESTMapping>& BuilderResult::Mappings() const {
  static const std::vector<rest::RESTMapping> kNone;
  if (impl_ && impl_->manifests) return impl_->manifests->Mappings();
  return impl_ ? impl_->mappings : kNone;
}

size_t BuilderResult::Sources() const {
  if (!impl_) return 0;
  if (impl_->manifests) return impl_->manifests->Sources();
  std::set<int> streams;
  size_t args = 0;
  for (const auto& w : impl_->work) {
    if (w.stream != 0) {
      streams.insert(w.stream);
    } else {
      ++args;
    }
  }
  return args + streams.size();
}

BuilderResult& BuilderResult::IgnoreErrors(std::function<bool(const cv::Error&)> ignore) {
  if (impl_) impl_->ignore = std::move(ignore);
  return *this;
}

namespace {

void ApplyHeaders(rest::Request& req, const Builder::State& s) {
  for (const auto& [k, v] : s.headers) req.SetHeader(k, v);
  for (const auto& [k, v] : s.params) req.Param(k, v);
}

// The continue token of a list answer, read from its top-level metadata
// without decoding the items; none when the metadata does not come before
// the items or the body is not an object.
std::optional<std::string> PeekContinue(const std::string& body) {
  struct Peek {
    using json = nlohmann::json;
    int depth = 0;
    bool in_meta = false, at_continue = false, done = false;
    std::string token;
    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(json::number_integer_t) { return Value(); }
    bool number_unsigned(json::number_unsigned_t) { return Value(); }
    bool number_float(json::number_float_t, const std::string&) { return Value(); }
    bool binary(json::binary_t&) { return Value(); }
    bool string(std::string& v) {
      if (in_meta && depth == 2 && at_continue) token = v;
      return Value();
    }
    bool start_object(size_t) { return Open(); }
    bool start_array(size_t) { return depth > 0 && Open(); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& k) {
      if (depth == 1) {
        if (k == "items" || k == "rows") return false;
        in_meta = k == "metadata";
      }
      at_continue = in_meta && depth == 2 && k == "continue";
      return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    bool Value() {
      at_continue = false;
      return depth > 0;
    }
    bool Open() {
      at_continue = false;
      return ++depth <= 64;
    }
    bool Close() {
      if (--depth == 1 && in_meta) {
        done = true;
        return false;
      }
      return true;
    }
  } peek;
  nlohmann::json::sax_parse(body, &peek);
  if (!peek.done) return std::nullopt;
  return std::move(peek.token);
}

// The info of the object itself.
Result<void> VisitObject(const Info& base, nlohmann::json obj, const VisitorFunc& fn) {
  Info info = base;
  info.object = std::make_shared<nlohmann::json>(std::move(obj));
  info.resource_version = std::string(GetResourceVersion(*info.object));
  return fn(info);
}

// Visits each item of a list (or the object itself) as an info of its own,
// each item with a client (and so a bucket) of its own, as kubectl's.
// `flatten_failed` tells that the list could not be flattened.
Result<void> VisitFlattened(const Info& base, nlohmann::json obj, const Builder::State& s, const VisitorFunc& fn,
                            bool& flatten_failed) {
  if (s.flatten && IsList(obj) && !IsTable(obj)) {
    auto items = FlattenList(std::move(obj));
    if (!items) {
      flatten_failed = true;
      return Fail(std::move(items.error()));
    }
    for (auto& item : *items) {
      Info info = base;
      if (info.client) {
        CV_ASSIGN_OR_RETURN(info.client, s.f->ClientForMapping(info.mapping));
      }
      info.namespace_.clear();
      info.Refresh(std::move(item));
      CV_RETURN_IF_ERROR(fn(info));
    }
    return {};
  }
  return VisitObject(base, std::move(obj), fn);
}

// A GET of the info's object.
rest::Request GetRequest(const Info& info, const Builder::State& s) {
  auto req = info.client->Get();
  req.NamespaceIfScoped(info.namespace_, info.mapping.namespaced)
      .Resource(info.mapping.resource.Resource)
      .Name(info.name)
      .Context(s.ctx);
  // Objects of manifests are read again without it.
  if (!s.subresource.empty() && info.from_args) req.SubResource({s.subresource});
  ApplyHeaders(req, s);
  return req;
}

// The failure to get the info's object. An object not found in a namespace
// (but "default") that does not exist either is told as the namespace's
// absence, as kubectl tells it: the namespace is asked for with the same
// headers and parameters.
cv::Error GetError(const Info& info, const Builder::State& s, cv::Error err) {
  if (!meta::IsNotFound(err) || !info.mapping.namespaced || info.namespace_.empty() || info.namespace_ == "default") {
    return err;
  }
  auto req = info.client->Get();
  req.AbsPath({"api", "v1"}).Suffix({"namespaces", info.namespace_}).Context(s.ctx);
  ApplyHeaders(req, s);
  auto ns = req.Do().Error();
  return !ns && meta::IsNotFound(ns.error()) ? std::move(ns.error()) : err;
}

// A page of the list a selector names, from continue token `cont`.
rest::Request ListRequest(const Info& info, const Builder::State& s, const std::string& cont) {
  auto req = info.client->Get();
  req.NamespaceIfScoped(info.namespace_, info.mapping.namespaced)
      .Resource(info.mapping.resource.Resource)
      .Context(s.ctx);
  if (s.label) req.Param("labelSelector", *s.label);
  if (s.field) req.Param("fieldSelector", *s.field);
  if (s.chunk != 0) req.Param("limit", std::to_string(s.chunk));
  if (!cont.empty()) req.Param("continue", cont);
  ApplyHeaders(req, s);
  return req;
}

cv::Error ListError(const Info& info, const Builder::State& s, const cv::Error& e) {
  if (!meta::IsBadRequest(e) && !meta::IsNotFound(e)) return e;
  const std::string label = s.label.value_or(""), field = s.field.value_or("");
  if (label.empty() && field.empty()) {
    return ReplaceStatusMessage(e, fmt::format("Unable to list \"{}\": {}", info.mapping.resource.String(), e.message()));
  }
  return ReplaceStatusMessage(
      e, fmt::format("Unable to find \"{}\" that match label selector \"{}\", field selector \"{}\": {}",
                     info.mapping.resource.String(), label, field, e.message()));
}

// Objects named by arguments: fetched (unless the command needs only the
// name) and visited whole. kubectl's builder fetches them after it has
// flattened what it visits, so one with an "items" array stays one object.
Result<void> VisitNamed(const Info& named, const Builder::State& s, const VisitorFunc& fn) {
  // Commands that only need the name (delete) don't read the object.
  if (!s.require_object && !s.latest) {
    Info info = named;
    return fn(info);
  }
  auto obj = GetRequest(named, s).Do().Into();
  if (!obj) return Fail(GetError(named, s, std::move(obj.error())));
  return VisitObject(named, std::move(*obj), fn);
}

// The pages of a selector's list, each flattened. `list_failed` tells a
// failure to read a page from the visitor's own. When visiting goes on after
// failures, a page that cannot be flattened is handed to `page_failed` and
// the next page read, as kubectl's list visitor goes on.
Result<void> VisitSelector(const Info& sel, const Builder::State& s, const VisitorFunc& fn, bool& list_failed,
                           const std::function<void(cv::Error)>& page_failed) {
  std::string asked;  // the continue token `answer` was asked for with
  rest::Answer answer = ListRequest(sel, s, asked).Do();
  for (;;) {
    // With prefetching, the next page is asked for from the token read
    // ahead of the decoding; it is used only when the decoded list
    // names the same token.
    rest::Answer ahead_answer;
    std::optional<Worker> ahead;
    std::string ahead_cont;
    if (s.prefetch && answer.Error()) {
      if (auto c = PeekContinue(answer.Body()); c && !c->empty() && rest::CheckContinue(asked, *c)) {
        try {
          ahead.emplace([&ahead_answer, req = ListRequest(sel, s, *c)]() mutable { ahead_answer = req.Do(); });
          ahead_cont = std::move(*c);
        } catch (const StackExhausted&) {
          // No thread: the page is read after this one.
        }
      }
    }
    auto obj = answer.Into();
    answer = rest::Answer();
    if (!obj) {
      list_failed = true;
      return Fail(ListError(sel, s, obj.error()));
    }
    std::string cont(NestedString(*obj, {"metadata", "continue"}));
    bool unflattened = false;
    auto r = VisitFlattened(sel, std::move(*obj), s, fn, unflattened);
    if (!r && unflattened) {
      // A page that cannot be flattened fails as one that cannot be read;
      // when visiting goes on after failures, so does the paging.
      if (!s.continue_on_error) {
        list_failed = true;
        return r;
      }
      page_failed(std::move(r.error()));
      r = {};
    }
    if (!r || cont.empty()) return r;
    if (auto next = rest::CheckContinue(asked, cont); !next) {
      list_failed = true;
      return next;
    }
    asked = cont;
    if (ahead) ahead->Join();
    if (ahead && ahead_cont == cont) {
      answer = std::move(ahead_answer);
      continue;
    }
    // None read ahead, or one of a token the list does not name (dropped).
    answer = ListRequest(sel, s, cont).Do();
  }
}

// Decorators of the visitor of manifest objects.

// --latest: the object as the server has it. `failed` tells whether getting
// it failed: a failure told with those of reading the manifests.
VisitorFunc RetrieveLatest(const Builder::State& s, VisitorFunc next, bool& failed) {
  if (!s.latest || s.local) return next;
  return [&s, &failed, next = std::move(next)](Info& info) -> Result<void> {
    // An object without a name is taken as the manifest has it.
    failed = false;
    if (info.name.empty()) return next(info);
    if (info.mapping.namespaced && info.namespace_.empty()) {
      failed = true;
      return Fail(fmt::format("no namespace set on resource {} {}", info.mapping.resource.String(),
                              GoQuote(info.name)));
    }
    auto got = GetRequest(info, s).Do().Into();
    failed = !got;
    if (!got) return Fail(GetError(info, s, std::move(got.error())));
    info.object = std::make_shared<nlohmann::json>(std::move(*got));
    if (!IsTable(*info.object)) info.resource_version = std::string(GetResourceVersion(*info.object));
    return next(info);
  };
}

// -l over manifests: only the objects (as read, or as fetched again) whose
// labels match go on.
VisitorFunc FilterByLabels(const std::optional<LabelSelector>& filter, VisitorFunc next) {
  if (!filter) return next;
  return [&filter, next = std::move(next)](Info& info) -> Result<void> {
    if (!filter->Matches(GetLabels(*info.object))) return {};
    return next(info);
  };
}

// Refuses objects of another namespace than -n when it is enforced.
VisitorFunc RequireNamespace(const Builder::State& s, VisitorFunc next) {
  if (!s.enforce_ns) return next;
  return [&s, next = std::move(next)](Info& info) -> Result<void> {
    if (info.mapping.namespaced && info.namespace_ != s.ns) return Fail(NamespaceMismatch(info.namespace_, s.ns));
    return next(info);
  };
}

}  // namespace

Result<void> BuilderResult::Visit(const VisitorFunc& fn) {
  if (err_) return Fail(*err_);
  if (!impl_) return {};
  const auto& s = *impl_->s;
  // Failures to read a list, a manifest or (--latest) a manifest's object,
  // when visiting goes on after them, are told together as one aggregate
  // (even of one), those of the items of one manifest list as one aggregate
  // within it; the others (named objects, checks of what was read, the
  // visitor's own) one by one: what the reporter says of them differs.
  std::vector<cv::Error> errs, eager, of_list;
  int list = 0;
  auto end_list = [&] {
    if (auto agg = NewAggregate(std::move(of_list))) eager.push_back(std::move(*agg));
    of_list.clear();
  };
  // Several failures are told as an aggregate even when the ignored ones
  // leave only one: `failures` counts them all, those read together as one.
  size_t failures = 0;
  bool read_failed = false;
  bool from_source = false;
  auto handle = [&](Result<void> r) -> bool {
    bool together = s.continue_on_error && from_source;
    from_source = false;
    if (r) return true;
    if (together) {
      read_failed = true;
    } else {
      ++failures;
    }
    if (impl_->ignore && impl_->ignore(r.error())) return true;
    (together ? (list != 0 ? of_list : eager) : errs).push_back(r.error());
    return s.continue_on_error;
  };
  // The objects of names and selectors are held to an enforced namespace as
  // well; when visiting goes on after failures, one object's failure is told
  // and the next object visited.
  VisitorFunc required = RequireNamespace(s, std::cref(fn));
  VisitorFunc each = required;
  if (s.continue_on_error) {
    each = [&](Info& info) -> Result<void> {
      auto r = required(info);
      if (r) return {};
      ++failures;
      if (!(impl_->ignore && impl_->ignore(r.error()))) errs.push_back(r.error());
      return {};
    };
  }
  auto page_failed = [&](cv::Error e) {
    read_failed = true;
    if (!(impl_->ignore && impl_->ignore(e))) eager.push_back(std::move(e));
  };
  bool retrieve_failed = false;
  VisitorFunc manifest = RetrieveLatest(s, FilterByLabels(impl_->filter, required), retrieve_failed);
  // Visits one unit of work: false when the visit ends there.
  auto visit = [&](Work& w) -> bool {
    if (w.list != list) end_list();
    list = w.list;
    if (w.failed) {
      from_source = w.kind == Work::kManifest;
      return handle(Fail(w.error));
    }
    Result<void> r;
    switch (w.kind) {
      case Work::kNamed: r = VisitNamed(w.info, s, each); break;
      case Work::kSelector: r = VisitSelector(w.info, s, each, from_source, page_failed); break;
      case Work::kManifest: {
        Info info = w.info;
        r = manifest(info);
        from_source = retrieve_failed;
        break;
      }
    }
    return handle(std::move(r));
  };
  if (impl_->manifests) {
    // Each document's work is visited before the next document is read.
    std::vector<Work> batch;
    for (bool go = true; go;) {
      batch.clear();
      CV_ASSIGN_OR_RETURN(bool more, impl_->manifests->Next(batch));
      if (!more && batch.empty()) break;
      for (auto& w : batch) {
        if (!(go = visit(w))) break;
      }
      go = go && more;
    }
  } else {
    for (auto& w : impl_->work) {
      if (!visit(w)) break;
    }
  }
  end_list();
  if (auto agg = NewAggregate(std::move(eager))) errs.push_back(std::move(*agg));
  if (failures + (read_failed ? 1 : 0) > 1) {
    if (auto agg = NewAggregate(std::move(errs))) return Fail(std::move(*agg));
    return {};
  }
  if (auto err = Reduce(std::move(errs))) return Fail(std::move(*err));
  return {};
}

Result<std::vector<Info>> BuilderResult::Infos() {
  std::vector<Info> out;
  auto r = Visit([&](Info& info) -> Result<void> {
    out.push_back(info);
    return {};
  });
  if (!r) return Fail(r.error());
  return out;
}

Result<std::unique_ptr<rest::watch::Interface>> BuilderResult::Watch(const std::string& resource_version,
                                                                    const Info* visited) {
  if (err_) return Fail(*err_);
  // Of manifests, the first work read.
  const Work* front = nullptr;
  if (impl_ && impl_->manifests) {
    if (const auto& first = impl_->manifests->First()) front = &*first;
  } else if (impl_ && !impl_->work.empty()) {
    front = &impl_->work.front();
  }
  if (!front) return Fail("no resources to watch");
  const auto& s = *impl_->s;
  const bool selector = front->kind == Work::kSelector;
  const Info& info = visited && !selector ? *visited : front->info;
  if (impl_->work.size() != 1 && front->kind != Work::kManifest) {
    return Fail(fmt::format("watch is only supported on individual resources and resource collections, but {} resources were found",
                            impl_->work.size()));
  }
  auto req = info.client->Get();
  req.NamespaceIfScoped(info.namespace_, info.mapping.namespaced).Resource(info.mapping.resource.Resource).Context(s.ctx);
  req.Param("watch", "true");
  if (!resource_version.empty()) req.Param("resourceVersion", resource_version);
  std::string field = s.field.value_or("");
  if (!selector) field = "metadata.name=" + info.name;
  if (!field.empty()) req.Param("fieldSelector", field);
  if (selector && s.label) req.Param("labelSelector", *s.label);
  ApplyHeaders(req, s);
  return req.Watch();
}

}  // namespace cv::kubectl
