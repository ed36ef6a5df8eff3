/*
 * Passes notifications between processes of one user over Unix sockets that are found by listing a
 * folder. Posting writes the notification as JSON and sends it to the sockets there one after
 * another. Adding an observer opens this process's socket and starts a detached thread, which
 * accepts a connection, reads it to its end, parses it and queues a block for the observers that
 * match. That thread and the callers share the observer list and the listening socket under one
 * mutex; posting takes no lock. A handle owns its observer's entry and the centre holds it weakly,
 * so dropping the handle ends later delivery.
 */
#include "platform/foundation/distributed_notifications.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/log.h"

namespace ns {
namespace {

// Covers a whole message, not one read: readMessage turns it into a deadline, so a peer that sends
// a byte now and then cannot stretch it.
constexpr int kReadTimeoutMs = 2000;
constexpr const char* kSocketSuffix = ".sock";

// A file descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so the descriptor keeps one owner and is closed once.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    // Back to -1, so that a second reset or the destructor does not close a number the process has
    // since reused.
    fd_ = -1;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The peer's user id is ours.
bool samePeerUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == ::geteuid();
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminator copied below needs a byte too: Linux gives sun_path 108 bytes, so a path of 107
  // characters passes and one of 108 does not.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Makes the folder when missing; refuses one that is a link, not a folder, not ours or open to
// others.
Status checkedFolder(const std::string& folder) {
  std::error_code error;
  // The error is not looked at: if a parent is still missing, mkdir fails next and reports it.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"cannot make " + folder + ": " + std::strerror(errno)};
  struct stat info {};
  // lstat describes the entry itself, so a link fails the folder test below even when it points to
  // a good folder.
  if (::lstat(folder.c_str(), &info) != 0)
    return Error{"cannot read " + folder + ": " + std::strerror(errno)};
  // 077 picks out the group and other bits: mode 0700 leaves 0 and passes, mode 0750 leaves 050
  // and is refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return Error{"refused the notification folder " + folder +
                 ": it is not a private folder of this user"};
  return {};
}

// Process id, six hex digits and the suffix: process 4242 drawing 0x1a2b gets "4242-001a2b.sock".
// The random part keeps names apart when one process listens again or an id is reused.
std::string uniqueSocketName() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
  char text[48];
  std::snprintf(text, sizeof text, "%d-%06x%s", static_cast<int>(::getpid()), digits(device),
                kSocketSuffix);
  return text;
}

// Reads until the peer closes, the cap is passed or the time is up.
std::optional<std::string> readMessage(int fd, bool& oversized) {
  std::string message;
  char buffer[16384];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // poll takes a negative time as no limit, so a passed deadline has to end here. Less than a
    // millisecond left rounds down to 0 and counts as passed.
    if (left <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return std::nullopt;
    // The close is the end mark, as no length is sent ahead. A sender that stops early also ends
    // up here with a short text, which is left for parseMessage to judge.
    if (got == 0) return message;
    message.append(buffer, static_cast<std::size_t>(got));
    // Exactly 262144 bytes still pass. The test follows the append, so the text grows past the cap
    // by at most one buffer.
    if (message.size() > kMaxDistributedNotificationBytes) {
      oversized = true;
      return std::nullopt;
    }
  }
}

std::optional<DistributedNotification> parseMessage(const std::string& text) {
  auto read = readJson(text, JsonLimits{.maxBytes = kMaxDistributedNotificationBytes});
  if (!read) return std::nullopt;
  const auto* object = read->as<Dictionary>();
  if (!object) return std::nullopt;
  const Value* name = find(*object, "name");
  if (!name || !name->as<std::string>()) return std::nullopt;
  DistributedNotification notification{*name->as<std::string>(), std::nullopt, {}};
  // A missing or null object means none. Another type, such as "object": 5, rejects the whole
  // message instead of passing as none; userInfo is treated likewise.
  if (const Value* sender = find(*object, "object")) {
    if (const auto* senderText = sender->as<std::string>()) {
      notification.object = *senderText;
    } else if (!sender->isNull()) {
      return std::nullopt;
    }
  }
  if (const Value* details = find(*object, "userInfo")) {
    if (const auto* dictionary = details->as<Dictionary>()) {
      notification.userInfo = *dictionary;
    } else if (!details->isNull()) {
      return std::nullopt;
    }
  }
  return notification;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // A receiver may close early, for instance on an oversized message. Without MSG_NOSIGNAL that
    // would raise SIGPIPE, which by default ends the process.
    const ssize_t wrote = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

struct DistributedObserver::Entry {
  std::string name;
  std::optional<std::string> object;
  // Optional so that an entry can be made before its queue is known. deliver uses it unchecked, so
  // it must be set before the entry joins the list.
  std::optional<Queue> queue;
  DistributedNotificationCenter::Callback callback;
  std::atomic<bool> active{true};
};

DistributedObserver& DistributedObserver::operator=(DistributedObserver&& other) noexcept {
  if (this != &other) {
    // The old observer is switched off first. Merely replacing the pointer would leave it active
    // for blocks that still hold the entry.
    remove();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void DistributedObserver::remove() {
  // Queued blocks may keep the entry alive after the reset below; the cleared flag is what makes
  // them skip the callback.
  if (entry_) entry_->active = false;
  entry_.reset();
}

bool DistributedObserver::active() const {
  return entry_ && entry_->active;
}

struct DistributedNotificationCenter::Impl {
  std::mutex lock;
  std::vector<std::weak_ptr<DistributedObserver::Entry>> observers;
  Fd listener;
  std::string listeningFolder;
  std::string socketPath;
  Fd wakeRead;
  Fd wakeWrite;
  bool threadStarted = false;

  // The caller holds the lock. The new socket is bound and listening before the old one is given
  // up, so a failure up to that point leaves the old one in use.
  Status listenIn(const std::string& folder) {
    if (listener.valid() && listeningFolder == folder) return {};
    if (auto checked = checkedFolder(folder); !checked.ok()) return checked;
    const std::string path = folder + "/" + uniqueSocketName();
    const auto address = socketAddress(path);
    if (!address) return Error{"the notification socket path is too long: " + path};
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return Error{std::string("cannot make a socket: ") + std::strerror(errno)};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(fd.get(), 64) != 0) {
      return Error{"cannot listen on " + path + ": " + std::strerror(errno)};
    }
    // The old name goes away so that posters no longer find it in the former folder.
    if (!socketPath.empty()) ::unlink(socketPath.c_str());
    listener = std::move(fd);
    listeningFolder = folder;
    socketPath = path;
    if (!threadStarted) {
      int pipeFds[2];
      if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return Error{"cannot make a pipe"};
      wakeRead = Fd(pipeFds[0]);
      wakeWrite = Fd(pipeFds[1]);
      threadStarted = true;
      std::thread([this] { serve(); }).detach();
    } else {
      const char byte = 1;
      // The write cannot block, and a full pipe means a wake-up is already waiting, so the result
      // does not matter.
      [[maybe_unused]] const auto woke = ::write(wakeWrite.get(), &byte, 1);
    }
    return {};
  }

  // The listening thread: lives as long as the process (the centre is never destroyed).
  void serve() {
    for (;;) {
      int listening = -1;
      {
        const std::lock_guard guard(lock);
        listening = listener.get();
      }
      pollfd waits[2] = {{listening, POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
      // The one-second limit makes the loop read the listener again even without a wake-up.
      const int ready = ::poll(waits, 2, 1000);
      if (ready <= 0) continue;
      if (waits[1].revents & POLLIN) {
        char drain[64];
        while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
        }
        continue;
      }
      if (!(waits[0].revents & POLLIN)) continue;
      Fd connection;
      {
        const std::lock_guard guard(lock);
        // The listener may have been replaced during the poll. Checking and accepting under one
        // lock keeps the descriptor from being closed in between.
        if (listener.get() != listening) continue;
        connection = Fd(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      }
      if (!connection.valid()) continue;
      // Connections are read one at a time on this thread, so a slow sender holds up the next for
      // as long as readMessage allows.
      receive(connection.get());
    }
  }

  void receive(int fd) {
    if (!samePeerUser(fd)) {
      logLine("A distributed notification from another user was refused");
      return;
    }
    bool oversized = false;
    const auto message = readMessage(fd, oversized);
    if (!message) {
      logLine(oversized
                  ? "A distributed notification over " +
                        std::to_string(kMaxDistributedNotificationBytes) + " bytes was dropped"
                  : std::string("A distributed notification that did not arrive whole was "
                                "dropped"));
      return;
    }
    auto notification = parseMessage(*message);
    if (!notification) {
      logLine("A distributed notification that is not a notification object was dropped");
      return;
    }
    deliver(std::make_shared<const DistributedNotification>(std::move(*notification)));
  }

  void deliver(const std::shared_ptr<const DistributedNotification>& notification) {
    std::vector<std::shared_ptr<DistributedObserver::Entry>> matching;
    {
      const std::lock_guard guard(lock);
      // Dropped observers are cleared out here, on the next delivery, since remove does not touch
      // the list.
      std::erase_if(observers, [](const auto& weak) {
        const auto entry = weak.lock();
        return !entry || !entry->active;
      });
      for (const auto& weak : observers) {
        const auto entry = weak.lock();
        if (!entry) continue;
        if (!entry->name.empty() && entry->name != notification->name) continue;
        // An observer with an object needs an equal one: a notification without an object does not
        // match it.
        if (entry->object && entry->object != notification->object) continue;
        matching.push_back(entry);
      }
    }
    for (const auto& entry : matching) {
      entry->queue->async([entry, notification] {
        // Tested again when the block runs, as the observer may have been removed while it waited.
        // The captured entry keeps the callback alive until then.
        if (entry->active) entry->callback(*notification);
      });
    }
  }
};

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  // Never destroyed: its thread serves until the process ends.
  static DistributedNotificationCenter* const center = new DistributedNotificationCenter();
  return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
DistributedNotificationCenter::~DistributedNotificationCenter() = default;

std::string DistributedNotificationCenter::socketFolder() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/Library/Caches/distnote";
}

Result<DistributedObserver> DistributedNotificationCenter::addObserver(
    std::string name, std::optional<std::string> object, Queue queue, Callback callback) {
  auto entry = std::make_shared<DistributedObserver::Entry>();
  entry->name = std::move(name);
  entry->object = std::move(object);
  entry->queue = std::move(queue);
  entry->callback = std::move(callback);
  // Held until the entry is in the list. A thread started by listenIn waits for this lock first,
  // so it cannot deliver before the first observer is there.
  const std::lock_guard guard(impl_->lock);
  if (auto listening = impl_->listenIn(socketFolder()); !listening.ok())
    return Error{listening.error()};
  impl_->observers.push_back(entry);
  return DistributedObserver(entry);
}

// Success means that the message was formed and the folder accepted, not that somebody received
// it: sockets that fail are passed over.
Status DistributedNotificationCenter::post(const DistributedNotification& notification) {
  Dictionary message{{"name", notification.name},
                     {"object", notification.object ? Value(*notification.object) : Value()},
                     {"userInfo", notification.userInfo}};
  auto text = writeJson(Value(std::move(message)));
  if (!text) return Error{"the notification cannot be written: " + text.error()};
  if (text->size() > kMaxDistributedNotificationBytes)
    return Error{"the notification is over " + std::to_string(kMaxDistributedNotificationBytes) +
                 " bytes"};
  const std::string folder = socketFolder();
  if (auto checked = checkedFolder(folder); !checked.ok()) return checked;
  std::vector<std::string> sockets;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* item = ::readdir(listing)) {
      const std::string entryName = item->d_name;
      if (entryName.size() > std::strlen(kSocketSuffix) && entryName.ends_with(kSocketSuffix))
        sockets.push_back(folder + "/" + entryName);
    }
    ::closedir(listing);
  }
  for (const auto& path : sockets) {
    const auto address = socketAddress(path);
    if (!address) continue;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) continue;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      struct stat info {};
      // A refused connection on an existing socket file means its listener is gone, so the file is
      // removed. Other failures leave it alone.
      if (errno == ECONNREFUSED && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());
      continue;
    }
    if (!samePeerUser(fd.get())) continue;
    const timeval timeout{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // A failed write does not stop the loop. The descriptor closes at the end of the pass, which
    // tells the receiver that the message is complete.
    writeAll(fd.get(), *text);
  }
  return {};
}

}  // namespace ns
