/*
 * Keeps a list of shared observer entries and hands each notification to the ones that match. The
 * list, a token, a running post and queued blocks can all hold the same entry, so its active flag,
 * not its presence in the list, decides whether the callback still runs. The mutex guards only the
 * list; callbacks are called without it.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "platform/foundation/run_loop.h"

namespace ns {

struct ObserverToken::Entry {
  std::string name;
  const void* objectAddress = nullptr;  // identity only
  objc::WeakId object;
  std::optional<Queue> queue;
  NotificationCenter::Callback callback;
  std::atomic<bool> active{true};
  std::weak_ptr<void> center;  // the centre's list, to take the entry out of it

  bool matches(const Notification& notification) const {
    if (!name.empty() && name != notification.name) return false;
    if (objectAddress == nullptr) return true;
    // A new object can be given the address of a dead one, so the address counts only while the
    // observed object is still alive.
    return notification.object.get() == objectAddress && !object.expired();
  }
};

struct NotificationCenter::Impl {
  std::mutex mutex;
  std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

  void erase(const ObserverToken::Entry* entry) {
    std::lock_guard lock(mutex);
    std::erase_if(entries, [&](const auto& candidate) { return candidate.get() == entry; });
  }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    // The observer held until now goes first, as its entry is about to be overwritten.
    remove();
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

void ObserverToken::remove() {
  auto entry = std::exchange(entry_, nullptr);
  if (!entry) return;
  // Cleared before the list is touched, because a post in progress or a queued block may hold the
  // entry and checks this flag. A callback already running on another thread is not waited for.
  entry->active = false;
  // The reference is weak, so a token may outlive the centre; then there is no list left to
  // update.
  if (auto center = std::static_pointer_cast<NotificationCenter::Impl>(entry->center.lock())) {
    center->erase(entry.get());
  }
}

void ObserverToken::release() {
  // The flag stays set and the list keeps the entry, so the callback goes on running while
  // active() on this token turns false.
  entry_ = nullptr;
}

bool ObserverToken::active() const {
  return entry_ && entry_->active;
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(std::string name, const objc::Id& object,
                                              Callback callback) {
  return add(std::move(name), object, std::nullopt, std::move(callback));
}

ObserverToken NotificationCenter::addObserver(std::string name, const objc::Id& object, Queue queue,
                                              Callback callback) {
  return add(std::move(name), object, std::move(queue), std::move(callback));
}

ObserverToken NotificationCenter::add(std::string name, const objc::Id& object,
                                      std::optional<Queue> queue, Callback callback) {
  auto entry = std::make_shared<ObserverToken::Entry>();
  entry->name = std::move(name);
  entry->objectAddress = object.get();
  entry->object = object;
  entry->queue = std::move(queue);
  entry->callback = std::move(callback);
  entry->center = impl_;
  std::lock_guard lock(impl_->mutex);
  impl_->entries.push_back(entry);
  return ObserverToken(std::move(entry));
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<ObserverToken::Entry>> observers;
  {
    std::lock_guard lock(impl_->mutex);
    // Copied so that callbacks run without the lock and can add or remove observers or post again;
    // the mutex is not recursive.
    observers = impl_->entries;
  }
  for (const auto& entry : observers) {
    if (!entry->active || !entry->matches(notification)) continue;
    if (entry->queue) {
      entry->queue->async([entry, notification] {
        // Checked again because the observer may have been removed between queueing and running.
        // The block owns copies of the entry pointer and the notification, so both last until
        // then.
        if (entry->active) entry->callback(notification);
      });
    } else {
      entry->callback(notification);
    }
  }
}

void NotificationCenter::post(std::string name, objc::Id object, Dictionary userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void postOnMainQueue(std::string name, objc::Id object, Dictionary userInfo) {
  Notification notification{std::move(name), std::move(object), std::move(userInfo)};
  if (RunLoop::isMainThread()) {
    NotificationCenter::defaultCenter().post(notification);
    return;
  }
  Queue::main().async([notification = std::move(notification)] {
    NotificationCenter::defaultCenter().post(notification);
  });
}

}  // namespace ns
