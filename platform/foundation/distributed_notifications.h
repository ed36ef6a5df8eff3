#pragma once

// Distributed notifications: notifications posted from one process to the observers of every
// process of the same user. A notification has a name, an object (a string, or none) and a
// dictionary of details.
//
// Transport: each process that observes listens on a Unix stream socket in the folder
// $HOME/Library/Caches/distnote (made 0700; a folder that is a link, is not the user's or is open
// to others is refused). A post connects to every socket there and writes one JSON object
// {"name": text, "object": text or null, "userInfo": object} and closes. Both ends check the
// other's kernel credentials (SO_PEERCRED): only a peer of the same user id is written to or read
// from. A message over kMaxDistributedNotificationBytes, one that is not such an object, or one
// that does not arrive whole within two seconds is dropped with a log line. Sockets nobody listens
// on any more are removed by the next post.
//
// Observers name the notifications they want by name (empty: any) and object (none: any) and get
// them as blocks on their queue. The folder is taken from HOME when an observer is added: a
// change of HOME moves the listening socket with the next observer added.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/queue.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

inline constexpr std::size_t kMaxDistributedNotificationBytes = 256u * 1024u;

struct DistributedNotification {
  std::string name;
  std::optional<std::string> object;
  Dictionary userInfo;
};

// Removes its observer when it goes out of scope or on remove(), also from inside the observer's
// own block (no later notification reaches it).
class DistributedObserver {
 public:
  DistributedObserver() = default;
  DistributedObserver(DistributedObserver&&) noexcept = default;
  DistributedObserver& operator=(DistributedObserver&& other) noexcept;
  ~DistributedObserver() { remove(); }

  void remove();
  bool active() const;

  struct Entry;

 private:
  friend class DistributedNotificationCenter;
  explicit DistributedObserver(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<Entry> entry_;
};

class DistributedNotificationCenter {
 public:
  using Callback = std::function<void(const DistributedNotification&)>;

  static DistributedNotificationCenter& defaultCenter();

  // An error when the folder or the socket cannot be made (the observer is then not added).
  Result<DistributedObserver> addObserver(std::string name, std::optional<std::string> object,
                                          Queue queue, Callback callback);

  // Sends to every listening process of this user (this one too); an error when the folder is
  // refused, the notification cannot be written as JSON or is over the cap.
  Status post(const DistributedNotification& notification);

  // The folder of the sockets for the current HOME.
  static std::string socketFolder();

  DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
  DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

  struct Impl;

 private:
  DistributedNotificationCenter();
  ~DistributedNotificationCenter();
  std::unique_ptr<Impl> impl_;
};

}  // namespace ns
