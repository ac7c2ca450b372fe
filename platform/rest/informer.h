#pragma once
// A watch-based shared index informer: it lists a resource, then watches it
// from the list's resource version, keeps a local cache and hands every add,
// change and removal to its event handlers.
//
//   cache::SharedIndexInformer inf(lw, std::make_shared<K>(), {}, {});
//   inf.AddEventHandler(handler);
//   inf.Run(ctx);  // blocks until ctx is done
//
// One reflector thread lists and watches: a watch that ends is opened again
// from the last resource version seen; an expired version lists again (at
// once the first time, after the back-off when the watch of the list that
// followed expires too, with no event between); failed lists and watches are
// retried after an exponential back-off. One delivery
// thread calls the handlers, one notification at a time, in the order the
// informer learnt of them, never on the thread that called Run.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/meta/options.h"
#include "platform/meta/types.h"
#include "platform/rest/typed.h"

namespace cv::rest::cache {

using ObjectPtr = std::shared_ptr<const meta::Object>;

// A list answer taken apart: its metadata and its items.
struct ListResult {
  meta::ListMeta ListMeta;
  std::vector<ObjectPtr> Items;
};

using ListFunc = std::function<Result<ListResult>(const meta::ListOptions&)>;
using WatchFunc = std::function<Result<std::unique_ptr<typed::Watcher>>(const meta::ListOptions&)>;

struct ListWatch {
  ListFunc List;
  WatchFunc Watch;
};

// A typed list as a ListResult.
template <class KList>
ListResult ToListResult(KList list) {
  using K = typename decltype(list.Items)::value_type;
  ListResult out;
  out.ListMeta = std::move(list.ListMeta);
  for (auto& item : list.Items) out.Items.push_back(std::make_shared<const K>(std::move(item)));
  return out;
}

// The list and watch functions over a typed resource client that `client()`
// gives on each call; `tweak`, when set, changes a fresh copy of the options
// before every request. Requests carry a context that is never cancelled.
template <class K, class KList>
ListWatch NewListWatch(std::function<std::unique_ptr<typed::ResourceInterface<K, KList>>()> client,
                       std::function<void(meta::ListOptions&)> tweak = nullptr) {
  ListWatch lw;
  lw.List = [client, tweak](const meta::ListOptions& opts) -> Result<ListResult> {
    meta::ListOptions copy = opts;
    if (tweak) tweak(copy);
    CV_ASSIGN_OR_RETURN(KList list, client()->List(http::Context::Background(), copy));
    return ToListResult(std::move(list));
  };
  lw.Watch = [client, tweak](const meta::ListOptions& opts) {
    meta::ListOptions copy = opts;
    if (tweak) tweak(copy);
    return client()->Watch(http::Context::Background(), copy);
  };
  return lw;
}

// What the delete callback receives for an object whose removal the informer
// noticed only by listing again: its key and the last state it saw.
struct DeletedFinalStateUnknown final : meta::Object {
  meta::TypeMeta TypeMeta;
  std::string Key;
  ObjectPtr Obj;

  meta::TypeMeta* GetObjectKind() override { return &TypeMeta; }
  const meta::TypeMeta* GetObjectKind() const override { return &TypeMeta; }
  std::unique_ptr<meta::Object> DeepCopyObject() const override {
    return std::make_unique<DeletedFinalStateUnknown>(*this);
  }
};

class ResourceEventHandler {
 public:
  virtual ~ResourceEventHandler() = default;
  virtual void OnAdd(const ObjectPtr& obj) = 0;
  virtual void OnUpdate(const ObjectPtr& old_obj, const ObjectPtr& new_obj) = 0;
  // `obj` is the last state, or a DeletedFinalStateUnknown.
  virtual void OnDelete(const ObjectPtr& obj) = 0;
};

// "namespace/name", or "name" for objects without a namespace.
std::string MetaNamespaceKeyFunc(const meta::Object& obj);

// Index name to the function that gives an object's index values.
using IndexFunc = std::function<std::vector<std::string>(const meta::Object&)>;
using Indexers = std::map<std::string, IndexFunc>;

// Waits between retries: doubling from `initial` up to `cap`, with up to as
// much again added at random; back to `initial` after `reset` without failures.
struct Backoff {
  std::chrono::milliseconds initial{800};
  std::chrono::milliseconds cap{30000};
  std::chrono::milliseconds reset{120000};
  // Waits and the time they are measured in come from this clock when set
  // (tests); its waits do not end early when the informer stops.
  Clock* clock = nullptr;
};

class SharedIndexInformer {
 public:
  // `example` is an empty object of the kind; a resync period of 0 never
  // delivers cached objects again on its own.
  SharedIndexInformer(ListWatch lw, ObjectPtr example, std::chrono::milliseconds resync, Indexers indexers,
                      Backoff backoff = {});
  ~SharedIndexInformer();
  SharedIndexInformer(const SharedIndexInformer&) = delete;
  SharedIndexInformer& operator=(const SharedIndexInformer&) = delete;

  // Handlers are added before Run.
  void AddEventHandler(std::shared_ptr<ResourceEventHandler> handler);
  // Lists, watches and delivers until `stop` is done; then ends an in-flight
  // watch, waits for the informer's threads and returns. Runs once.
  void Run(const http::Context& stop);

  // The cache: every object by key, and the keys' objects of one index value.
  std::vector<ObjectPtr> List() const;
  ObjectPtr GetByKey(const std::string& key) const;
  std::vector<ObjectPtr> ByIndex(const std::string& index, const std::string& value) const;
  bool HasSynced() const;
  // The resource version the next watch starts from.
  std::string LastSyncResourceVersion() const;

 private:
  struct Notification {
    enum Kind { kAdd, kUpdate, kDelete } kind;
    ObjectPtr old_obj, new_obj;
  };

  void Reflect();
  void Deliver();
  // One list (in pages) that replaces the cache; false when it failed.
  bool ListAndReplace();
  enum class WatchEnd { kQuiet, kShortQuiet, kFailed, kExpired, kStopped };
  WatchEnd WatchOnce();
  // Under mu_: the cache and the queue after one watch event.
  void Apply(const std::string& type, const ObjectPtr& obj);
  void Push(Notification n);
  void Sleep(std::chrono::milliseconds d);
  std::chrono::milliseconds NextBackoff();
  bool Stopping() const;

  ListWatch lw_;
  ObjectPtr example_;
  std::chrono::milliseconds resync_;
  Indexers indexers_;
  Backoff backoff_;
  std::vector<std::shared_ptr<ResourceEventHandler>> handlers_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  http::Context stop_;
  bool ran_ = false;
  bool stopping_ = false;
  bool synced_ = false;
  bool rv_unavailable_ = false;  // the last version expired: list without one
  std::string last_rv_;
  std::map<std::string, ObjectPtr> items_;
  std::deque<Notification> queue_;
  typed::Watcher* current_watch_ = nullptr;
  std::chrono::milliseconds step_{0};
  TimePoint last_failure_{};
  bool watch_delivered_ = false;  // the last watch had an event (reflector thread only)
};

}  // namespace cv::rest::cache
