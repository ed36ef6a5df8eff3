/*
 * Turns kernel notices about files, folders and processes into calls on the main thread. One
 * watcher thread sleeps in epoll_wait, drains inotify or takes the tag of an ended process, and
 * hands the work to the serial queue, where the path and process tables are read and changed;
 * reports go from there to the main thread. Methods that touch the tables wait on the serial
 * queue, while work on that queue reaches the main thread through async alone, so a waiting main
 * thread cannot deadlock with it. The watcher starts with the first path or process added and runs
 * until the queue object is destroyed.
 */
#include "update_helper/file_event_queue.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/appkit/running_application.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/queue.h"

namespace upd {

namespace {

constexpr const char* kClassName = "ODRFileEventQueue";

// Every kind of change is asked of the kernel; an entry's own mask filters what it reports, so
// two paths of one file (one inotify watch) can ask for different events.
constexpr std::uint32_t kInotifyMask = IN_MOVE_SELF | IN_MODIFY | IN_DELETE_SELF | IN_ATTRIB |
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Tags carried in epoll's user data tell the watcher which descriptor woke it. 0 and 1 are fixed
// here, so process tags count up from 2.
constexpr std::uint64_t kStopTag = 0;
constexpr std::uint64_t kInotifyTag = 1;

// Sole owner of a descriptor, closed on destruction; -1 means it holds none. Being movable but not
// copyable, it cannot close one number twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct PathEntry {
  std::string path;
  Fd fd;  // opened for events only (O_PATH); keeps the watched file the one first opened
  // The inotify watch; paths that lead to the same file share one number.
  int wd = -1;
  std::uint64_t mask = 0;
  FileEventQueue::PathBlock block;
  bool atomically = false;
  bool isDirectory = false;
  // Size and link count as last seen, the baseline the next event is compared with.
  off_t size = 0;
  nlink_t links = 0;
};

struct ProcessEntry {
  // The epoll tag, not the process id, so two watches of one process stay separate entries.
  std::uint64_t id = 0;
  std::string name;
  std::string bundleID;
  pid_t pid = -1;
  Fd pidfd;
  FileEventQueue::ProcessBlock block;
};

// Reads the kernel's short name for the process, which is cut to 15 characters:
// "update-helper-tool" comes back as "update-helper-t". When the process is already gone the
// stream does not open and the name is empty.
std::string processName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<std::string> fileEventNotificationNames(std::uint64_t bits) {
  // The table's order is the reporting order, not the order of the bit values: bits 3 (delete 1,
  // write 2) give the write name first, then the delete name.
  static constexpr std::array<std::pair<std::uint64_t, const char*>, 7> kOrder = {{
      {FileEvent::kRename, kFileEventRenameNotification},
      {FileEvent::kWrite, kFileEventWriteNotification},
      {FileEvent::kDelete, kFileEventDeleteNotification},
      {FileEvent::kAttributeChange, kFileEventAttributeChangeNotification},
      {FileEvent::kSizeIncrease, kFileEventSizeIncreaseNotification},
      {FileEvent::kLinkCountChange, kFileEventLinkCountChangeNotification},
      {FileEvent::kAccessRevocation, kFileEventAccessRevocationNotification},
  }};
  std::vector<std::string> names;
  for (const auto& [bit, name] : kOrder) {
    if (bits & bit) names.emplace_back(name);
  }
  return names;
}

struct FileEventQueue::Core {
  Fd epoll;
  Fd inotify;
  Fd stop;
  ns::Queue serial = ns::Queue::serial(std::string(kClassName) + ".modifyEventQueue");

  // Changed on the serial queue only.
  std::map<std::string, PathEntry, std::less<>> paths;
  // The reverse of paths: every path listed under a watch has an entry in paths with that same wd.
  // Both maps must change in the same step on the serial queue, because pathEvent looks entries up
  // with at().
  std::map<int, std::set<std::string>> wdPaths;
  std::vector<ProcessEntry> processes;
  std::uint64_t nextProcessTag = 2;

  std::mutex threadMutex;
  std::thread thread;
  std::atomic<bool> keepRunning{false};
  // Reads 0 or 1, since keepRunning is cleared nowhere but in the destructor.
  std::atomic<int> threadsStarted{0};

  // Weak, because the queue owns Core; a strong pointer back would keep both alive for good.
  std::weak_ptr<FileEventQueue> owner;
  mutable std::mutex delegateMutex;
  std::weak_ptr<FileEventDelegate> delegate;
  std::atomic<bool> alwaysPost{false};

  bool synchronouslyAdd(const std::string& path, PathBlock block, std::uint64_t mask,
                        bool atomically);
  void synchronouslyRemove(const std::string& path);
  void pathEvent(int wd, std::uint32_t raw);
  void processEnded(std::uint64_t tag);
  static void readInotify(const std::shared_ptr<Core>& core);
  static void watcherThread(const std::shared_ptr<Core>& core);
  // Runs the block on the serial queue and waits for it; a call from inside the queue is refused
  // (and logged by the queue) rather than deadlocking.
  void onSerial(const std::function<void()>& block) {
    if (!serial.sync(block))
      ns::log("%@: a change from inside its own queue was refused", kClassName);
  }
};

bool FileEventQueue::Core::synchronouslyAdd(const std::string& path, PathBlock block,
                                            std::uint64_t mask, bool atomically) {
  // Widening needs no kernel call, as the watch already asks for every kind of change. A path
  // watched for write (2) and added again for delete (1) ends with mask 3.
  if (auto it = paths.find(path); it != paths.end()) {
    it->second.mask |= mask;
    return true;
  }
  // Held in an Fd from the start, so each early return below closes it.
  Fd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  // Watched through the descriptor, so the watch is on the file that was opened even when the
  // path was replaced meanwhile.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd.get());
  const int wd = ::inotify_add_watch(inotify.get(), byDescriptor.c_str(), kInotifyMask);
  if (wd < 0) return false;
  PathEntry entry;
  entry.path = path;
  entry.fd = std::move(fd);
  entry.wd = wd;
  entry.mask = mask;
  entry.block = std::move(block);
  entry.atomically = atomically;
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.size = st.st_size;
  entry.links = st.st_nlink;
  // For a file already watched through another path the kernel returns the existing wd, and this
  // path joins its set.
  wdPaths[wd].insert(path);
  paths.emplace(path, std::move(entry));
  return true;
}

void FileEventQueue::Core::synchronouslyRemove(const std::string& path) {
  auto it = paths.find(path);
  if (it == paths.end()) return;
  const int wd = it->second.wd;
  auto& shared = wdPaths[wd];
  shared.erase(path);
  // The kernel watch belongs to the file, not the path, so it is dropped only when the last path
  // using it goes.
  if (shared.empty()) {
    wdPaths.erase(wd);
    ::inotify_rm_watch(inotify.get(), wd);
  }
  // Must stay the last step: removeAllPaths passes a reference to this entry's own key, so path is
  // dangling once the entry is erased.
  paths.erase(it);
}

void FileEventQueue::Core::pathEvent(int wd, std::uint32_t raw) {
  auto watched = wdPaths.find(wd);
  // Notices can still arrive for a watch already removed, among them the kernel's own IN_IGNORED
  // after inotify_rm_watch; they find no paths and end here.
  if (watched == wdPaths.end()) return;
  for (const std::string& path : watched->second) {
    PathEntry& entry = paths.at(path);
    std::uint64_t bits = 0;
    struct stat st {};
    // Asks the descriptor, not the path, so the figures are those of the file first opened even
    // when another now has its name.
    const bool stated = ::fstat(entry.fd.get(), &st) == 0;
    if (raw & IN_MOVE_SELF) bits |= FileEvent::kRename;
    if ((raw & IN_MODIFY) ||
        (entry.isDirectory && (raw & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))) {
      bits |= FileEvent::kWrite;
    }
    if (raw & IN_DELETE_SELF) bits |= FileEvent::kDelete;
    if (stated) {
      // The size is compared with the last one seen: growth from 100 to 150 bytes gives write and
      // size increase (2 + 4 = 6), while a shrink or an overwrite in place gives write alone.
      if ((raw & IN_MODIFY) && st.st_size > entry.size) bits |= FileEvent::kSizeIncrease;
      // The kernel raises IN_ATTRIB for a changed link count too, so the count is tested first and
      // a new hard link (1 to 2) is not also reported as an attribute change.
      if (st.st_nlink != entry.links) {
        bits |= FileEvent::kLinkCountChange;
        // The open descriptor keeps an unlinked file alive, which holds back IN_DELETE_SELF; a
        // count of 0 is what shows the deletion. Unlinking a file with one link gives 16 + 1 = 17,
        // reported as delete, then link-count change.
        if (st.st_nlink == 0) bits |= FileEvent::kDelete;
      } else if (raw & IN_ATTRIB) {
        bits |= FileEvent::kAttributeChange;
      }
      // Stored before the mask is applied, so the baseline moves on even when this event is not
      // reported.
      entry.size = st.st_size;
      entry.links = st.st_nlink;
    }
    // The kernel sends IN_UNMOUNT without being asked, which is why kInotifyMask does not list it.
    if (raw & IN_UNMOUNT) bits |= FileEvent::kAccessRevocation;
    bits &= entry.mask;
    if (bits == 0) continue;
    // Everything the report needs is copied, because the entry may be removed or added anew before
    // the main thread runs this.
    ns::Queue::main().async([weakOwner = owner, path, names = fileEventNotificationNames(bits),
                             block = entry.block, atomically = entry.atomically] {
      auto queue = weakOwner.lock();
      if (!queue) return;
      auto& core = *queue->core_;
      std::shared_ptr<FileEventDelegate> told;
      {
        // The lock covers just the taking of the pointer. The delegate is called after its
        // release, so it may itself call setDelegate.
        std::lock_guard lock(core.delegateMutex);
        told = core.delegate.lock();
      }
      for (const auto& name : names) {
        if (told) told->fileEventReceivedNotification(*queue, name, path);
        if (block) block(*queue, name, path);
        if ((!told && !block) || core.alwaysPost) {
          ns::NotificationCenter::defaultCenter().post(name, nullptr,
                                                       ns::Dictionary{{"path", path}});
        }
      }
      // Comes after all the names, and does nothing if a callback has removed the path meanwhile.
      if (atomically) queue->readdPath(path);
    });
  }
}

void FileEventQueue::Core::processEnded(std::uint64_t tag) {
  for (auto it = processes.begin(); it != processes.end(); ++it) {
    if (it->id != tag) continue;
    if (it->block) {
      // Values are copied out because the entry is erased below, before the main thread gets to
      // the block.
      ns::Queue::main().async([weakOwner = owner, block = it->block, name = it->name,
                               bundleID = it->bundleID, pid = it->pid] {
        if (auto queue = weakOwner.lock()) block(*queue, name, bundleID, pid);
      });
    }
    ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, it->pidfd.get(), nullptr);
    processes.erase(it);
    return;
  }
}

void FileEventQueue::Core::readInotify(const std::shared_ptr<Core>& core) {
  // The buffer is read as inotify_event records, hence the alignment.
  alignas(inotify_event) char buffer[8192];
  // Merges all pending notices of one watch into a single mask, so ten quick writes to a file lead
  // to one report. Reports of one batch go out by watch number, not in order of arrival.
  std::map<int, std::uint32_t> gathered;
  for (;;) {
    const ssize_t n = ::read(core->inotify.get(), buffer, sizeof buffer);
    // The descriptor is non-blocking, so a failed read normally means that the pending notices are
    // used up.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      gathered[event->wd] |= event->mask;
      // Records vary in length: a 16-byte header followed by a padded name of len bytes, so a name
      // field of 16 moves on by 32. The name is unused; a change inside a folder is reported under
      // the folder's path.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  for (const auto& [wd, raw] : gathered) {
    // Core owns the serial queue, so its pending work holds Core weakly rather than keeping it
    // alive through its own member.
    core->serial.async([weak = std::weak_ptr<Core>(core), wd, raw] {
      if (auto c = weak.lock()) c->pathEvent(wd, raw);
    });
  }
}

void FileEventQueue::Core::watcherThread(const std::shared_ptr<Core>& core) {
  std::array<epoll_event, 16> events{};
  // A timeout (0) or an interrupted wait (-1) skips the inner loop and comes back to this test.
  while (core->keepRunning) {
    const int n =
        ::epoll_wait(core->epoll.get(), events.data(), static_cast<int>(events.size()), 1000);
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
      // The destructor clears keepRunning before it writes to the eventfd, so the outer loop ends
      // after this batch.
      if (tag == kStopTag) continue;
      if (tag == kInotifyTag) {
        readInotify(core);
      } else {
        core->serial.async([weak = std::weak_ptr<Core>(core), tag] {
          if (auto c = weak.lock()) c->processEnded(tag);
        });
      }
    }
  }
}

std::shared_ptr<FileEventQueue> FileEventQueue::create() {
  auto core = std::make_shared<Core>();
  core->epoll = Fd(::epoll_create1(EPOLL_CLOEXEC));
  core->inotify = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  core->stop = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  // Whichever descriptors did open are closed with core. On each failing path no FileEventQueue
  // exists yet, so its destructor can rely on core_ being set.
  if (core->epoll.get() < 0 || core->inotify.get() < 0 || core->stop.get() < 0) return nullptr;
  epoll_event stopEvent{};
  stopEvent.events = EPOLLIN;
  stopEvent.data.u64 = kStopTag;
  epoll_event inotifyEvent{};
  inotifyEvent.events = EPOLLIN;
  inotifyEvent.data.u64 = kInotifyTag;
  if (::epoll_ctl(core->epoll.get(), EPOLL_CTL_ADD, core->stop.get(), &stopEvent) != 0 ||
      ::epoll_ctl(core->epoll.get(), EPOLL_CTL_ADD, core->inotify.get(), &inotifyEvent) != 0) {
    return nullptr;
  }
  std::shared_ptr<FileEventQueue> queue(new FileEventQueue());
  // Must come before core is moved into the queue, and pathEvent and processEnded need it to reach
  // the callbacks.
  core->owner = queue;
  queue->core_ = std::move(core);
  return queue;
}

// Stops the watcher before emptying the path table. The flag is cleared first, then the eventfd
// wakes epoll_wait, which could otherwise sleep for up to a second; as nothing reads the eventfd
// it stays readable, so the wake-up cannot be missed.
FileEventQueue::~FileEventQueue() {
  core_->keepRunning = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(core_->stop.get(), &one, sizeof one);
  {
    std::lock_guard lock(core_->threadMutex);
    if (core_->thread.joinable()) {
      // A thread cannot join itself. Once detached, it still holds its own pointer to Core, so the
      // descriptors stay open until its loop ends.
      if (core_->thread.get_id() == std::this_thread::get_id()) {
        core_->thread.detach();
      } else {
        core_->thread.join();
      }
    }
  }
  removeAllPaths();
}

void FileEventQueue::setDelegate(std::weak_ptr<FileEventDelegate> delegate) {
  std::lock_guard lock(core_->delegateMutex);
  core_->delegate = std::move(delegate);
}

void FileEventQueue::setShouldAlwaysPostNotifications(bool always) {
  core_->alwaysPost = always;
}

bool FileEventQueue::shouldAlwaysPostNotifications() const {
  return core_->alwaysPost;
}

void FileEventQueue::addPath(const std::string& path, std::uint64_t mask) {
  addPathToQueue(path, nullptr, mask, false);
}

void FileEventQueue::addPath(const std::string& path, PathBlock block, std::uint64_t mask) {
  addPathToQueue(path, std::move(block), mask, false);
}

void FileEventQueue::addAtomicPath(const std::string& path, std::uint64_t mask) {
  addPathToQueue(path, nullptr, mask, true);
}

void FileEventQueue::addAtomicPath(const std::string& path, PathBlock block, std::uint64_t mask) {
  addPathToQueue(path, std::move(block), mask, true);
}

void FileEventQueue::addPathToQueue(const std::string& path, PathBlock block, std::uint64_t mask,
                                    bool atomically) {
  // Stays false too when the serial queue refuses the call, so that case is logged as well.
  bool added = false;
  core_->onSerial(
      [&] { added = core_->synchronouslyAdd(path, std::move(block), mask, atomically); });
  if (!added) {
    ns::log(
        "%@ tried to add the path %@ to watchedPathEntries, but the PathEntry was nil. \nIt's "
        "possible that the host process has hit its max open file descriptors limit.",
        kClassName, path);
    return;
  }
  // Changes made before the thread runs are not lost; inotify keeps them queued until they are
  // read.
  startWatcherIfNeeded();
}

void FileEventQueue::removePath(const std::string& path) {
  core_->onSerial([&] { core_->synchronouslyRemove(path); });
}

void FileEventQueue::removeAllPaths() {
  core_->onSerial([&] {
    while (!core_->paths.empty())
      core_->synchronouslyRemove(core_->paths.begin()->first);
  });
}

// Opens the path afresh, so the watch moves to whatever file now has that name, with its size and
// link count as the new baseline.
void FileEventQueue::readdPath(const std::string& path) {
  core_->onSerial([&] {
    auto it = core_->paths.find(path);
    if (it == core_->paths.end()) return;
    // Copied first, because the removal destroys the entry that holds them.
    PathBlock block = it->second.block;
    const std::uint64_t mask = it->second.mask;
    const bool atomically = it->second.atomically;
    core_->synchronouslyRemove(path);
    core_->synchronouslyAdd(path, std::move(block), mask, atomically);
  });
}

std::size_t FileEventQueue::numberOfWatchedPaths() const {
  std::size_t count = 0;
  core_->onSerial([&] { count = core_->paths.size(); });
  return count;
}

std::uint64_t FileEventQueue::subscriptionFlags(const std::string& path) const {
  std::uint64_t mask = 0;
  core_->onSerial([&] {
    if (auto it = core_->paths.find(path); it != core_->paths.end()) mask = it->second.mask;
  });
  return mask;
}

bool FileEventQueue::executeBlockForProcessIDOnExit(ProcessBlock block, pid_t processID) {
  // Ids of 0 and below name no single process.
  if (processID <= 0) return false;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, processID, 0));
  if (pidfd < 0) return false;
  return watchProcess(processID, pidfd, processName(processID), "", std::move(block));
}

bool FileEventQueue::executeBlockForBundleIDOnExit(ProcessBlock block,
                                                   const std::string& bundleID) {
  auto app = ui::RunningApplication::find(bundleID);
  if (!app) return false;
  const pid_t pid = app->processIdentifier();
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  // The application's own descriptor was taken when its id was learned: while it has not ended,
  // the id cannot have passed to another process, so the new descriptor is of the same process.
  if (app->hasEnded()) {
    ::close(pidfd);
    return false;
  }
  // The identifier is passed as the name as well, so the block gets it in both arguments; the
  // helper's mail client watch compares the first.
  return watchProcess(pid, pidfd, bundleID, bundleID, std::move(block));
}

bool FileEventQueue::watchProcess(pid_t pid, int pidfd, std::string name, std::string bundleID,
                                  ProcessBlock block) {
  bool registered = false;
  core_->onSerial([&] {
    ProcessEntry entry;
    entry.id = core_->nextProcessTag++;
    entry.name = std::move(name);
    entry.bundleID = std::move(bundleID);
    entry.pid = pid;
    // From here the entry owns the descriptor, and the early return below closes it.
    entry.pidfd = Fd(pidfd);
    entry.block = std::move(block);
    epoll_event event{};
    // A process descriptor stays readable once the process has ended. One-shot delivery keeps
    // epoll_wait from returning it again and again until processEnded has run on the serial queue.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = entry.id;
    if (::epoll_ctl(core_->epoll.get(), EPOLL_CTL_ADD, pidfd, &event) != 0) return;
    // The process may end before this line, but processEnded must then wait its turn on this same
    // serial queue, so it finds the entry.
    core_->processes.push_back(std::move(entry));
    registered = true;
  });
  if (registered) startWatcherIfNeeded();
  return registered;
}

std::size_t FileEventQueue::numberOfWatchedProcesses() const {
  std::size_t count = 0;
  core_->onSerial([&] { count = core_->processes.size(); });
  return count;
}

void FileEventQueue::startWatcherIfNeeded() {
  // Testing, setting and starting are one step, so at most one watcher thread runs.
  std::lock_guard lock(core_->threadMutex);
  if (core_->keepRunning) return;
  core_->keepRunning = true;
  ++core_->threadsStarted;
  // The thread holds Core, not the FileEventQueue, so it does not keep the queue object from being
  // destroyed.
  core_->thread = std::thread([core = core_] { Core::watcherThread(core); });
}

bool FileEventQueue::watcherThreadRunning() const {
  return core_->keepRunning;
}

int FileEventQueue::watcherThreadsStarted() const {
  return core_->threadsStarted;
}

}  // namespace upd
