#pragma once

// A watcher of files, folders and processes. Paths are watched through inotify, processes through
// a process descriptor taken when the process id is learned, and one watcher thread waits on both
// (epoll) until it is stopped through an eventfd.
//
// A path event is reported by its names, in this order: rename, write, delete, attribute change,
// size increase, link-count change, access revocation. For each name, on the main thread: the
// delegate is told, the path's block is called, and the name is posted on the default notification
// centre with "path" in the user information when there is neither a delegate nor a block, or when
// shouldAlwaysPostNotifications is set. A path added atomically is watched anew after every event,
// so a file replaced by an atomic save stays watched.
//
// A process watch runs its block once, on the main thread, after the process has ended, and then
// leaves the list. Scheduled work holds the queue and the delegate weakly: one that went away is
// not called. Every change of the collections runs on one serial queue.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace upd {

namespace FileEvent {
inline constexpr std::uint64_t kDelete = 1;
inline constexpr std::uint64_t kWrite = 2;
inline constexpr std::uint64_t kSizeIncrease = 4;
inline constexpr std::uint64_t kAttributeChange = 8;
inline constexpr std::uint64_t kLinkCountChange = 16;
inline constexpr std::uint64_t kRename = 32;
inline constexpr std::uint64_t kAccessRevocation = 64;
inline constexpr std::uint64_t kAll = 127;
}  // namespace FileEvent

inline constexpr const char* kFileEventRenameNotification = "ODRFileEventRenameNotification";
inline constexpr const char* kFileEventWriteNotification = "ODRFileEventWriteNotification";
inline constexpr const char* kFileEventDeleteNotification = "ODRFileEventDeleteNotification";
inline constexpr const char* kFileEventAttributeChangeNotification =
    "ODRFileEventAttributeChangeNotification";
inline constexpr const char* kFileEventSizeIncreaseNotification =
    "ODRFileEventSizeIncreaseNotification";
inline constexpr const char* kFileEventLinkCountChangeNotification =
    "ODRFileEventLinkCountChangeNotification";
inline constexpr const char* kFileEventAccessRevocationNotification =
    "ODRFileEventAccessRevocationNotification";

// The notification names of a set of event bits, in reporting order.
std::vector<std::string> fileEventNotificationNames(std::uint64_t bits);

class FileEventQueue;

class FileEventDelegate {
 public:
  virtual ~FileEventDelegate() = default;
  virtual void fileEventReceivedNotification(FileEventQueue& queue, const std::string& name,
                                             const std::string& path) = 0;
};

class FileEventQueue : public std::enable_shared_from_this<FileEventQueue> {
 public:
  using PathBlock =
      std::function<void(FileEventQueue& queue, const std::string& name, const std::string& path)>;
  using ProcessBlock = std::function<void(FileEventQueue& queue, const std::string& name,
                                          const std::string& bundleID, pid_t processID)>;

  // None when the kernel queue cannot be made.
  static std::shared_ptr<FileEventQueue> create();
  ~FileEventQueue();
  FileEventQueue(const FileEventQueue&) = delete;
  FileEventQueue& operator=(const FileEventQueue&) = delete;

  void setDelegate(std::weak_ptr<FileEventDelegate> delegate);
  void setShouldAlwaysPostNotifications(bool always);
  bool shouldAlwaysPostNotifications() const;

  // An absent path, or one that cannot be watched, adds nothing (and logs why). Adding a watched
  // path again widens its mask to the union; its block and atomic mark stay.
  void addPath(const std::string& path, std::uint64_t mask = FileEvent::kAll);
  void addPath(const std::string& path, PathBlock block, std::uint64_t mask = FileEvent::kAll);
  void addAtomicPath(const std::string& path, std::uint64_t mask = FileEvent::kAll);
  void addAtomicPath(const std::string& path, PathBlock block,
                     std::uint64_t mask = FileEvent::kAll);
  void removePath(const std::string& path);
  void removeAllPaths();
  void readdPath(const std::string& path);
  std::size_t numberOfWatchedPaths() const;
  // The mask a path is watched for, 0 when it is not watched.
  std::uint64_t subscriptionFlags(const std::string& path) const;

  // False, and nothing watched, when no such process runs.
  bool executeBlockForProcessIDOnExit(ProcessBlock block, pid_t processID);
  // The running application registered under the identifier.
  bool executeBlockForBundleIDOnExit(ProcessBlock block, const std::string& bundleID);
  std::size_t numberOfWatchedProcesses() const;

  bool watcherThreadRunning() const;
  // How many watcher threads this queue has started.
  int watcherThreadsStarted() const;

  struct Core;

 private:
  FileEventQueue() = default;
  void addPathToQueue(const std::string& path, PathBlock block, std::uint64_t mask,
                      bool atomically);
  bool watchProcess(pid_t pid, int pidfd, std::string name, std::string bundleID,
                    ProcessBlock block);
  void startWatcherIfNeeded();
  std::shared_ptr<Core> core_;
};

}  // namespace upd
