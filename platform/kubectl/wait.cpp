/*
 * Waits for deleted objects to disappear from the server, one after another, against a single
 * deadline. WaitForDeletion hands an object to WaitForOne, which reads it by name and then repeats
 * WatchOnce rounds until one reports it gone. A round whose watch ends early answers false, which
 * leads to a fresh list rather than an error. Replaced tells by UID whether the name now belongs
 * to another object.
 */
#include "platform/kubectl/wait.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/status.h"
#include "platform/rest/limiter.h"
#include "platform/rest/watch.h"

namespace cv::kubectl {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

cv::Error TimedOut(const Info& info) {
  return cv::Error(
      fmt::format("timed out waiting for the condition on {}/{}", info.mapping.resource.Resource, info.name));
}

rest::Request Start(const Info& info, rest::Request req, const http::Context& ctx) {
  req.NamespaceIfScoped(info.namespace_, info.mapping.namespaced).Resource(info.mapping.resource.Resource).Context(ctx);
  return req;
}

// Whether `obj` is another object than the deleted one.
bool Replaced(const nlohmann::json& obj, const std::string& uid) { return !uid.empty() && GetUID(obj) != uid; }

// One list-then-watch round: true once the object is gone, false when the
// watch ended before that.
Result<bool> WatchOnce(const DeletedObject& d, const http::Context& ctx) {
  const Info& info = d.info;
  std::string selector = "metadata.name=" + info.name;
  auto list = Start(info, info.client->Get(), ctx).Param("fieldSelector", selector).Do().Into();
  if (!list) return Fail(list.error());
  auto items = ExtractList(*list);
  // Without a UID, Replaced answers false, so any object still listed under the name keeps the
  // wait going.
  if (items.empty() || Replaced(items.front(), d.uid)) return true;

  // Watching from the list's version picks up changes made since that list, so a deletion between
  // the two requests is not missed.
  auto watch = Start(info, info.client->Get(), ctx)
                   .Param("fieldSelector", selector)
                   .Param("watch", "true")
                   .Param("resourceVersion", std::string(GetResourceVersion(*list)))
                   .Watch();
  if (!watch) return Fail(watch.error());
  while (auto ev = (*watch)->Next()) {
    if (ev->type == rest::watch::kError) {
      auto st = meta::StatusFromJson(*ev->object);
      if (st && st->Code == 410) return false;  // expired: list again
      if (st) return Fail(meta::NewStatusError(*st));
      return Fail("unexpected watch event");
    }
    if (ev->type == rest::watch::kDeleted && !Replaced(*ev->object, d.uid)) return true;
    // A bookmark carries a resource version rather than a full object, so its missing UID would
    // pass for a replacement.
    if (ev->type != rest::watch::kBookmark && Replaced(*ev->object, d.uid)) return true;
  }
  return false;
}

Result<void> WaitForOne(const DeletedObject& d, SteadyTime deadline) {
  const Info& info = d.info;
  http::Context ctx = http::Context().WithDeadline(deadline);
  auto obj = Start(info, info.client->Get(), ctx).Name(info.name).Do().Into();
  if (!obj) {
    if (meta::IsNotFound(obj.error())) return {};
    if (ctx.Done()) return Fail(TimedOut(info));
    return Fail(obj.error());
  }
  if (Replaced(*obj, d.uid)) return {};
  while (!ctx.Done()) {
    auto gone = WatchOnce(d, ctx);
    if (!gone) {
      // A round cut off by the deadline fails as well; leaving the loop reports the timeout
      // instead of the transport's error.
      if (ctx.Done()) break;
      return Fail(gone.error());
    }
    if (*gone) return {};
  }
  return Fail(TimedOut(info));
}

}  // namespace

Result<void> WaitForDeletion(const std::vector<DeletedObject>& objects, SteadyTime deadline) {
  // One bucket paces the reads of all the waits.
  auto limiter = rest::LimiterFor(kVerbQPS, kVerbBurst, nullptr);
  for (const auto& d : objects) {
    if (d.removed) continue;
    // The limiter goes on a copy, so the caller's object keeps its own client.
    DeletedObject paced = d;
    if (paced.info.client) paced.info.client = paced.info.client->WithLimiter(limiter);
    CV_RETURN_IF_ERROR(WaitForOne(paced, deadline));
  }
  return {};
}

}  // namespace cv::kubectl
