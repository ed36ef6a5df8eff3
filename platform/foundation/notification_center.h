#pragma once

// Notifications: a name, the object that posts (or none) and a dictionary of details.
//
// An observer names the notifications it wants by name and/or object (an empty name or a null
// object matches any). Observers are called in the order they were added. A plain observer runs on
// the posting thread during post(); a queue observer runs as a block on its queue. A post calls the
// observers present when it started, minus any removed meanwhile (also from inside a callback);
// observers added from inside a callback see the next post. The centre does not keep the observed
// object alive.
//
// addObserver returns a token that removes the observer when it goes out of scope (or on
// remove()); release() keeps the observer for the life of the centre.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/queue.h"
#include "platform/foundation/value.h"
#include "platform/objc/object.h"

namespace ns {

struct Notification {
  std::string name;
  objc::Id object;
  Dictionary userInfo;
};

class NotificationCenter;

class ObserverToken {
 public:
  ObserverToken() = default;
  ObserverToken(ObserverToken&& other) noexcept;
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ~ObserverToken() { remove(); }

  // Removes the observer; a no-op when already removed.
  void remove();
  // Leaves the observer in place for good.
  void release();
  bool active() const;

 private:
  friend class NotificationCenter;
  struct Entry;
  explicit ObserverToken(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  [[nodiscard]] ObserverToken addObserver(std::string name, const objc::Id& object,
                                          Callback callback);
  [[nodiscard]] ObserverToken addObserver(std::string name, const objc::Id& object, Queue queue,
                                          Callback callback);

  void post(const Notification& notification);
  void post(std::string name, objc::Id object = nullptr, Dictionary userInfo = {});

 private:
  friend class ObserverToken;
  struct Impl;
  ObserverToken add(std::string name, const objc::Id& object, std::optional<Queue> queue,
                    Callback callback);
  std::shared_ptr<Impl> impl_;
};

// Posts on the default centre at once when called on the main thread; from any other thread the
// post is put on the main queue, so observers always run on the main thread.
void postOnMainQueue(std::string name, objc::Id object = nullptr, Dictionary userInfo = {});

}  // namespace ns
