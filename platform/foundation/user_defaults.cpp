/*
 * Stores each defaults domain as a property list under $HOME/Library/Preferences. A change takes a
 * process mutex and a lock on a file beside the plist, reads the stored dictionary, edits it, and
 * replaces the file through a synced temporary and a rename. Readers take no lock, since the
 * rename shows them either the old file or the new one. A file that cannot be read as a dictionary
 * is renamed aside before a write or removal, and the change notification goes out after the locks
 * are released.
 */
#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/plist.h"

namespace ns {
namespace {

namespace fs = std::filesystem;

std::mutex& writersMutex() {
  static std::mutex mutex;
  return mutex;
}

// The name becomes a file name, so a slash, a zero byte or a leading dot is refused. The length is
// limited before suffixes such as ".plist" and ".lock" are added.
bool validName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name.size() < 200;
}

Result<fs::path> domainPath(std::string_view name) {
  if (!validName(name)) return Error{"user defaults: refused domain name"};
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Error{"user defaults: HOME is not set"};
  return fs::path(home) / "Library" / "Preferences" / (std::string(name) + ".plist");
}

// Reads errno, so call it before anything else that may change errno, including cleanup.
std::string errnoText(const std::string& what, const fs::path& path) {
  return "user defaults: " + what + " " + path.string() + ": " + std::strerror(errno);
}

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The in-process writer lock plus the advisory lock on the domain's lock file.
class DomainLock {
 public:
  // Locks a separate ".lock" file because each write replaces the plist itself: a lock on the old
  // file would not hold back a process that opens the new one. guard_ is declared first, so the
  // mutex is taken before the file lock and released after the descriptor is closed, which drops
  // the file lock.
  explicit DomainLock(const fs::path& plist)
      : guard_(writersMutex()),
        fd_(::open((plist.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.get() >= 0) {
      // A signal can interrupt the wait for the lock; only that case is tried again.
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  bool locked() const { return fd_.get() >= 0; }

 private:
  std::lock_guard<std::mutex> guard_;
  Fd fd_;
};

enum class FileState { kMissing, kReadable, kUnreadable };

struct ReadResult {
  FileState state = FileState::kMissing;
  Dictionary domain;
};

// Tells a missing file from an unreadable one, as both give an empty dictionary but only the
// second has content to keep. A valid property list whose root is not a dictionary, such as an
// array, counts as unreadable.
ReadResult readDomainFile(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return {};
  auto value = readPlistFile(path, PlistSource::kOwnFile);
  if (value && value->as<Dictionary>()) {
    return {FileState::kReadable, std::move(*value->as<Dictionary>())};
  }
  logLine("user defaults: " + path.string() + " is not a readable property list (" +
          (value ? std::string("not a dictionary") : value.error()) +
          "); reading it as empty, and keeping it aside before it is replaced");
  return {FileState::kUnreadable, {}};
}

std::string timestamp() {
  const auto seconds = static_cast<std::time_t>(Clock::shared().now());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Call with the domain locked. If the name is taken, as when two files are kept within the same
// second, "-2" is appended, then "-3" and so on, so an earlier kept file is not overwritten.
Status keepAside(const fs::path& path) {
  const std::string base = path.string() + ".unreadable-" + timestamp();
  std::string aside = base;
  std::error_code error;
  for (int n = 2; fs::exists(aside, error); ++n)
    aside = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), aside.c_str()) != 0)
    return Error{errnoText("cannot keep aside", path)};
  logLine("user defaults: kept the unreadable " + path.string() + " as " + aside);
  return {};
}

// Call with the domain locked. The dictionary is turned into XML first, so a value that cannot be
// written leaves the stored file untouched.
Status writeWhole(const fs::path& path, const Dictionary& domain) {
  auto xml = writePlistXml(Value(domain));
  if (!xml) return Error{"user defaults: " + xml.error()};
  if (readDomainFile(path).state == FileState::kUnreadable) {
    if (auto kept = keepAside(path); !kept) return kept;
  }
  static std::atomic<unsigned> serial{0};
  // Lies in the plist's own folder, since rename cannot cross file systems. The process id and the
  // serial keep the names of concurrent writers apart.
  const fs::path temporary = path.string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                             std::to_string(serial.fetch_add(1));
  {
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return Error{errnoText("cannot create", temporary)};
    std::size_t written = 0;
    while (written < xml->size()) {
      // write may take only part of the data: if 100 of 250 bytes go out, the next round sends the
      // remaining 150 from offset 100.
      const ssize_t n = ::write(fd.get(), xml->data() + written, xml->size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The message is built before unlink, which could overwrite errno.
        const auto failed = Error{errnoText("cannot write", temporary)};
        ::unlink(temporary.c_str());
        return failed;
      }
      written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0) {
      const auto failed = Error{errnoText("cannot sync", temporary)};
      ::unlink(temporary.c_str());
      return failed;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const auto failed = Error{errnoText("cannot replace", path)};
    ::unlink(temporary.c_str());
    return failed;
  }
  Fd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the folder makes the rename itself durable. The result is not checked, because the new
  // file is already in place.
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

Status ensureFolder(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return Error{"user defaults: cannot create " + path.parent_path().string()};
  return {};
}

void postDidChange() {
  NotificationCenter::defaultCenter().post(std::string(kUserDefaultsDidChange));
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults;
  return defaults;
}

// Gives nullopt for a missing file or a refused name, but an empty dictionary for an unreadable
// file.
std::optional<Dictionary> UserDefaults::persistentDomain(std::string_view name) const {
  auto path = domainPath(name);
  if (!path) {
    logLine(path.error());
    return std::nullopt;
  }
  auto read = readDomainFile(*path);
  if (read.state == FileState::kMissing) return std::nullopt;
  return std::move(read.domain);
}

Status UserDefaults::setPersistentDomain(const Dictionary& domain, std::string_view name) {
  return updatePersistentDomain(name, [&](Dictionary& stored) { stored = domain; });
}

Status UserDefaults::updatePersistentDomain(std::string_view name,
                                            const std::function<void(Dictionary&)>& change) {
  auto path = domainPath(name);
  if (!path) return Error{path.error()};
  // Must come before DomainLock, which creates its lock file in this folder.
  if (auto made = ensureFolder(*path); !made) return made;
  {
    DomainLock lock(*path);
    if (!lock.locked()) return Error{errnoText("cannot lock", *path)};
    Dictionary domain = readDomainFile(*path).domain;
    // Runs with the writer mutex held, so change must not write or remove a domain itself: the
    // mutex is not recursive and the call would deadlock. For a missing or unreadable file it
    // starts from an empty dictionary.
    change(domain);
    if (auto written = writeWhole(*path, domain); !written) {
      logLine(written.error());
      return written;
    }
  }
  // Posted outside the lock's scope, so an observer can write defaults in response.
  postDidChange();
  return {};
}

Status UserDefaults::removePersistentDomain(std::string_view name) {
  auto path = domainPath(name);
  if (!path) return Error{path.error()};
  {
    std::error_code error;
    // Removing an absent domain succeeds without a notification and without creating a lock file.
    if (!fs::exists(*path, error)) return {};
    DomainLock lock(*path);
    if (!lock.locked()) return Error{errnoText("cannot lock", *path)};
    if (readDomainFile(*path).state == FileState::kUnreadable) {
      // The rename already takes the file out of the domain's place, so there is nothing left to
      // unlink.
      if (auto kept = keepAside(*path); !kept) return kept;
    } else if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
      return Error{errnoText("cannot remove", *path)};
    }
  }
  postDidChange();
  return {};
}

}  // namespace ns
