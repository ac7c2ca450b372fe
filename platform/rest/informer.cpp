/*
 * Keeps a local copy of one resource in step with the server and tells handlers what changed. Run
 * starts two threads: Reflect fills items_ through ListAndReplace and WatchOnce, and Deliver
 * drains queue_ into the handlers. They meet under mu_, where a change to the cache and its
 * notification are made in one hold, so the queue follows the order of the cache's changes.
 * Handlers must be in place before Run, since Deliver walks them without the lock.
 */
#include "platform/rest/informer.h"

#include <algorithm>
#include <random>
#include <thread>

#include "platform/meta/status.h"
#include "platform/meta/watch.h"

namespace cv::rest::cache {

namespace {

constexpr int64_t kPageSize = 500;
constexpr int64_t kMinWatchTimeoutSeconds = 300;
// A watch that ends sooner than this without an event counts as a failure.
constexpr auto kShortWatch = std::chrono::seconds(1);
// How often Run looks at its stop signal.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// One engine per thread, because a std::mt19937_64 cannot be shared between threads without a
// lock.
std::mt19937_64& Random() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng;
}

const std::string& ResourceVersionOf(const meta::Object& obj) {
  static const std::string empty;
  const meta::ObjectMeta* m = obj.GetObjectMeta();
  return m != nullptr ? m->ResourceVersion : empty;
}

bool Expired(const meta::Status& st) {
  return st.Code == 410 || st.Reason == meta::reason::kExpired || st.Reason == meta::reason::kGone;
}

}  // namespace

std::string MetaNamespaceKeyFunc(const meta::Object& obj) {
  // A tombstone brings the key its object was cached under, so a handler that stores by key finds
  // the entry to remove.
  if (const auto* d = dynamic_cast<const DeletedFinalStateUnknown*>(&obj)) return d->Key;
  const meta::ObjectMeta* m = obj.GetObjectMeta();
  if (m == nullptr) return "";
  return m->Namespace.empty() ? m->Name : m->Namespace + "/" + m->Name;
}

SharedIndexInformer::SharedIndexInformer(ListWatch lw, ObjectPtr example, std::chrono::milliseconds resync,
                                         Indexers indexers, Backoff backoff)
    : lw_(std::move(lw)),
      example_(std::move(example)),
      resync_(resync),
      indexers_(std::move(indexers)),
      backoff_(backoff) {}

SharedIndexInformer::~SharedIndexInformer() = default;

void SharedIndexInformer::AddEventHandler(std::shared_ptr<ResourceEventHandler> handler) {
  std::lock_guard l(mu_);
  handlers_.push_back(std::move(handler));
}

void SharedIndexInformer::Run(const http::Context& stop) {
  {
    std::lock_guard l(mu_);
    if (ran_) return;
    ran_ = true;
    stop_ = stop;
  }
  std::thread reflector([this] { Reflect(); });
  std::thread delivery([this] { Deliver(); });
  {
    std::unique_lock l(mu_);
    while (!stop.Done()) wake_.wait_for(l, kStopPoll);
    // Set under the lock WatchOnce takes to register its watcher: either the watcher is seen and
    // stopped here, or WatchOnce sees stopping_ and leaves. Otherwise the join below could wait
    // out a watch of several minutes.
    stopping_ = true;
    if (current_watch_ != nullptr) current_watch_->Stop();
  }
  wake_.notify_all();
  reflector.join();
  delivery.join();
}

bool SharedIndexInformer::Stopping() const {
  std::lock_guard l(mu_);
  return stopping_;
}

void SharedIndexInformer::Sleep(std::chrono::milliseconds d) {
  if (backoff_.clock != nullptr) {
    backoff_.clock->Sleep(d);
    return;
  }
  std::unique_lock l(mu_);
  wake_.wait_for(l, d, [this] { return stopping_; });
}

std::chrono::milliseconds SharedIndexInformer::NextBackoff() {
  TimePoint now = backoff_.clock != nullptr ? backoff_.clock->Now() : std::chrono::system_clock::now();
  std::lock_guard l(mu_);
  // With the defaults, failures in a row give steps of 800, 1600, 3200 ms and on to 25600, then
  // 30000 at the cap. A gap longer than `reset` since the last failure starts over; step_ is 0
  // only before the first one.
  if (step_.count() == 0 || now - last_failure_ > backoff_.reset) {
    step_ = backoff_.initial;
  } else {
    step_ = std::min(step_ * 2, backoff_.cap);
  }
  last_failure_ = now;
  // Adds 0 to step_ - 1 ms, so a step of 800 waits 800 to 1599 ms and clients that failed together
  // spread out.
  std::uniform_int_distribution<int64_t> jitter(0, std::max<int64_t>(step_.count() - 1, 0));
  return step_ + std::chrono::milliseconds(jitter(Random()));
}

void SharedIndexInformer::Reflect() {
  bool need_list = true;
  int expired = 0;  // watches in a row that expired before any event
  while (!Stopping()) {
    if (need_list) {
      if (!ListAndReplace()) {
        Sleep(NextBackoff());
        continue;
      }
      need_list = false;
    }
    switch (WatchOnce()) {
      case WatchEnd::kQuiet:
        expired = 0;
        break;
      case WatchEnd::kShortQuiet:
      case WatchEnd::kFailed:
        Sleep(NextBackoff());
        break;
      case WatchEnd::kExpired:
        need_list = true;
        // An event shows that the listed version was usable, so the count starts again: a first
        // expiry lists at once, a second in a row waits first.
        if (watch_delivered_) expired = 0;
        // A server whose fresh versions expire at once must not be listed
        // in a loop.
        if (expired++ > 0) Sleep(NextBackoff());
        break;
      case WatchEnd::kStopped:
        return;
    }
  }
}

bool SharedIndexInformer::ListAndReplace() {
  meta::ListOptions opts;
  {
    std::lock_guard l(mu_);
    // "0" lets the server answer the first list from whatever version it has at hand. Later lists
    // ask for data no older than last_rv_, and after an expiry "" asks for the most recent state.
    opts.ResourceVersion = rv_unavailable_ ? "" : last_rv_.empty() ? "0" : last_rv_;
  }
  opts.Limit = kPageSize;
  ListResult all;
  for (;;) {
    auto page = lw_.List(opts);
    if (!page) {
      if (!opts.Continue.empty() && meta::IsResourceExpired(page.error())) {
        // The pages' version expired meanwhile: the whole list at once.
        opts.Continue.clear();
        opts.Limit = 0;
        all.Items.clear();
        continue;
      }
      if (meta::IsResourceExpired(page.error()) || meta::IsGone(page.error())) {
        std::lock_guard l(mu_);
        rv_unavailable_ = true;
      }
      return false;
    }
    for (auto& item : page->Items) all.Items.push_back(std::move(item));
    all.ListMeta = std::move(page->ListMeta);
    if (all.ListMeta.Continue.empty()) break;
    if (Stopping() || !CheckContinue(opts.Continue, all.ListMeta.Continue)) return false;
    opts.Continue = all.ListMeta.Continue;
    // The continue token already carries the version of the first page, so later pages must not
    // name one.
    opts.ResourceVersion.clear();
    opts.ResourceVersionMatch.clear();
  }

  // Taken only once the pages are in, so readers do not wait on the network. Comparing, queueing
  // and replacing then happen in one hold.
  std::lock_guard l(mu_);
  std::map<std::string, ObjectPtr> fresh;
  for (auto& item : all.Items) {
    std::string key = MetaNamespaceKeyFunc(*item);
    auto old = items_.find(key);
    if (old != items_.end()) {
      Push({Notification::kUpdate, old->second, item});
    } else {
      Push({Notification::kAdd, nullptr, item});
    }
    fresh[key] = std::move(item);
  }
  // What is cached but no longer listed was removed unseen by a watch. With a and b cached and b
  // and c listed, the queue gets an update of b, an add of c and a tombstone for a.
  for (auto& [key, obj] : items_) {
    if (fresh.count(key) != 0) continue;
    auto tomb = std::make_shared<DeletedFinalStateUnknown>();
    tomb->Key = key;
    tomb->Obj = obj;
    Push({Notification::kDelete, nullptr, std::move(tomb)});
  }
  items_ = std::move(fresh);
  last_rv_ = all.ListMeta.ResourceVersion;
  rv_unavailable_ = false;
  synced_ = true;
  return true;
}

SharedIndexInformer::WatchEnd SharedIndexInformer::WatchOnce() {
  meta::ListOptions opts;
  {
    std::lock_guard l(mu_);
    opts.ResourceVersion = last_rv_;
  }
  opts.AllowWatchBookmarks = true;
  // Gives 300 to 599 s, so that informers started together do not reopen their watches together.
  std::uniform_int_distribution<int64_t> seconds(kMinWatchTimeoutSeconds, 2 * kMinWatchTimeoutSeconds - 1);
  opts.TimeoutSeconds = seconds(Random());
  auto started = std::chrono::steady_clock::now();
  watch_delivered_ = false;
  auto w = lw_.Watch(opts);
  if (!w) {
    if (meta::IsResourceExpired(w.error()) || meta::IsGone(w.error())) {
      std::lock_guard l(mu_);
      rv_unavailable_ = true;
      return WatchEnd::kExpired;
    }
    return Stopping() ? WatchEnd::kStopped : WatchEnd::kFailed;
  }
  std::unique_ptr<typed::Watcher> watcher = std::move(*w);
  {
    std::lock_guard l(mu_);
    if (stopping_) return WatchEnd::kStopped;
    current_watch_ = watcher.get();
  }
  // Declared after `watcher` and so destroyed before it: current_watch_ is cleared while the
  // watcher still lives, and Run cannot stop a dead one. The destructor locks mu_, so a lock held
  // in the function's outer scope would deadlock.
  struct Unregister {
    SharedIndexInformer* self;
    ~Unregister() {
      std::lock_guard l(self->mu_);
      self->current_watch_ = nullptr;
    }
  } unregister{this};

  bool any = false;
  while (auto e = watcher->Next()) {
    if (e->Type == meta::kWatchError) {
      const auto* st = dynamic_cast<const meta::Status*>(e->Object.get());
      if (st != nullptr && Expired(*st)) {
        std::lock_guard l(mu_);
        rv_unavailable_ = true;
        return WatchEnd::kExpired;
      }
      return Stopping() ? WatchEnd::kStopped : WatchEnd::kFailed;
    }
    any = true;
    watch_delivered_ = true;
    std::lock_guard l(mu_);
    if (stopping_) return WatchEnd::kStopped;
    Apply(e->Type, e->Object);
  }
  if (Stopping()) return WatchEnd::kStopped;
  if (!any && std::chrono::steady_clock::now() - started < kShortWatch) return WatchEnd::kShortQuiet;
  return WatchEnd::kQuiet;
}

// The cache, not the event type, decides between add and update: an added event for a key already
// held goes out as an update. A delete is passed on even when the key is not cached.
void SharedIndexInformer::Apply(const std::string& type, const ObjectPtr& obj) {
  const std::string& rv = ResourceVersionOf(*obj);
  // A bookmark carries no change; it only moves last_rv_ on, so the next watch starts from a
  // version less likely to have expired.
  if (type == meta::kWatchBookmark) {
    if (!rv.empty()) last_rv_ = rv;
    return;
  }
  std::string key = MetaNamespaceKeyFunc(*obj);
  auto it = items_.find(key);
  if (type == meta::kWatchDeleted) {
    if (it != items_.end()) items_.erase(it);
    Push({Notification::kDelete, nullptr, obj});
  } else if (it != items_.end()) {
    Push({Notification::kUpdate, it->second, obj});
    it->second = obj;
  } else {
    Push({Notification::kAdd, nullptr, obj});
    items_[key] = obj;
  }
  if (!rv.empty()) last_rv_ = rv;
}

void SharedIndexInformer::Push(Notification n) {
  queue_.push_back(std::move(n));
  wake_.notify_all();
}

void SharedIndexInformer::Deliver() {
  auto next_resync = std::chrono::steady_clock::now() + resync_;
  std::unique_lock l(mu_);
  for (;;) {
    if (stopping_ || stop_.Done()) return;
    if (!queue_.empty()) {
      Notification n = std::move(queue_.front());
      queue_.pop_front();
      // Handlers run without mu_, which is not recursive, so they can call List or GetByKey, and a
      // slow one does not hold up the reflector.
      l.unlock();
      for (const auto& h : handlers_) {
        if (stop_.Done()) break;
        switch (n.kind) {
          case Notification::kAdd:
            h->OnAdd(n.new_obj);
            break;
          case Notification::kUpdate:
            h->OnUpdate(n.old_obj, n.new_obj);
            break;
          case Notification::kDelete:
            h->OnDelete(n.new_obj);
            break;
        }
      }
      l.lock();
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    // Reached only with an empty queue, so a resync never overtakes a waiting change. It repeats
    // the cached objects as updates whose old and new pointers are the same.
    if (resync_.count() > 0 && synced_ && now >= next_resync) {
      for (const auto& [key, obj] : items_) queue_.push_back({Notification::kUpdate, obj, obj});
      next_resync = now + resync_;
      continue;
    }
    auto until = now + kStopPoll;
    if (resync_.count() > 0) until = std::min(until, next_resync);
    wake_.wait_until(l, until);
  }
}

std::vector<ObjectPtr> SharedIndexInformer::List() const {
  std::lock_guard l(mu_);
  std::vector<ObjectPtr> out;
  for (const auto& [key, obj] : items_) out.push_back(obj);
  return out;
}

ObjectPtr SharedIndexInformer::GetByKey(const std::string& key) const {
  std::lock_guard l(mu_);
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : it->second;
}

// No index is stored: a call runs the index function over the whole cache under mu_, so that
// function must not call back into the informer. An unknown index name gives an empty result.
std::vector<ObjectPtr> SharedIndexInformer::ByIndex(const std::string& index, const std::string& value) const {
  std::lock_guard l(mu_);
  std::vector<ObjectPtr> out;
  auto fn = indexers_.find(index);
  if (fn == indexers_.end()) return out;
  for (const auto& [key, obj] : items_) {
    auto values = fn->second(*obj);
    if (std::find(values.begin(), values.end(), value) != values.end()) out.push_back(obj);
  }
  return out;
}

// Turns true once the first full list is in the cache, which can be before the handlers have been
// told of it.
bool SharedIndexInformer::HasSynced() const {
  std::lock_guard l(mu_);
  return synced_;
}

std::string SharedIndexInformer::LastSyncResourceVersion() const {
  std::lock_guard l(mu_);
  return last_rv_;
}

}  // namespace cv::rest::cache
