/*
 * Stores passwords as a JSON array of dictionaries in one file and looks them up by service and
 * account. A lookup reads the file without a lock. A change goes through update, which takes the
 * process mutex and then the file lock, reads the items, lets a callback edit them and has
 * writeItems replace the file whole. An empty path stands for a keychain without a home, and the
 * public operations check for it before touching the disk.
 */
#include "platform/security/keychain.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/value.h"

namespace sec {
namespace {

// 1,048,576 bytes, the limit for both the raw read and the JSON reader.
constexpr std::size_t kMaxFileBytes = 1u << 20;

// Reads errno, so call it straight after the system call that failed, before anything else can
// change it.
ns::Error failure(const std::string& what, const std::filesystem::path& path) {
  return ns::Error{what + " " + path.string() + ": " + std::strerror(errno)};
}

// Owns the descriptor and closes it once, hence no copying. A negative value is accepted and left
// alone, so the result of open can be wrapped first and tested afterwards.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writers of this process take the mutex; the advisory lock on the lock file keeps other
// processes out of the same read-modify-write.
std::mutex& processMutex() {
  static std::mutex mutex;
  return mutex;
}

ns::Status ensureFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return ns::Error{"cannot make " + folder.string() + ": " + error.message()};
  // Needed even when the folder was already there, since create_directories leaves the mode of an
  // existing folder as it is.
  if (::chmod(folder.c_str(), 0700) != 0) return failure("cannot protect", folder);
  return {};
}

using Items = ns::Array;

// A missing or empty file counts as no items, so the first password can be stored without any
// setup. Content that is not a JSON array is an error instead, which stops update from writing
// over a file it could not understand.
ns::Result<Items> readItems(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Items{};
    return failure("cannot open", path);
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure("cannot read", path);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Tested after each chunk, so at most one buffer (8192 bytes) beyond the limit is held in
    // memory.
    if (text.size() > kMaxFileBytes) return ns::Error{"the keychain file is too large"};
  }
  if (text.empty()) return Items{};
  auto value = ns::readJson(text, {.maxBytes = kMaxFileBytes, .maxDepth = 8});
  const Items* items = value ? value->as<Items>() : nullptr;
  // The reader's message could quote the file; a keychain error never does.
  if (items == nullptr) return ns::Error{"the keychain file " + path.string() + " is unreadable"};
  return *items;
}

ns::Status writeItems(const std::filesystem::path& path, const Items& items) {
  auto text = ns::writeJson(ns::Value(items), true);
  if (!text) return ns::Error{"the keychain cannot be written"};
  const std::filesystem::path beside = path.string() + ".new";
  {
    FileDescriptor fd(
        ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return failure("cannot write", beside);
    // The mode given to open applies only when the file is created; a ".new" file left by an
    // interrupted write would keep its old mode without this.
    if (::fchmod(fd.get(), 0600) != 0) return failure("cannot protect", beside);
    std::string_view rest = *text;
    while (!rest.empty()) {
      const ssize_t put = ::write(fd.get(), rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failure("cannot write", beside);
      // write may accept only part of the text, so the loop goes on with what is left.
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the real name
    // pointing at incomplete content.
    if (::fsync(fd.get()) != 0) return failure("cannot sync", beside);
  }
  if (::rename(beside.c_str(), path.c_str()) != 0) return failure("cannot replace", path);
  FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. The result is not checked, because the new file is already in
  // place by now.
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

// An entry that is not a dictionary, or lacks either field as text, matches nothing, so lookups
// pass over it and changes keep it.
bool isItem(const ns::Value& item, std::string_view service, std::string_view account) {
  const auto* fields = item.as<ns::Dictionary>();
  if (fields == nullptr) return false;
  const auto* s = ns::find(*fields, "service");
  const auto* a = ns::find(*fields, "account");
  return s && a && s->as<std::string>() && a->as<std::string>() &&
         *s->as<std::string>() == service && *a->as<std::string>() == account;
}

// Runs `change` on the items read under both locks and writes them back when it says so.
ns::Status update(const std::filesystem::path& path, const std::function<bool(Items&)>& change) {
  // Comes first because the lock file lives in this folder.
  if (auto made = ensureFolder(path.parent_path()); !made) return made;
  std::lock_guard guard(processMutex());
  // The lock needs a file of its own: each write renames a new file over the keychain, so a lock
  // held on the old one would not stop a process that opens the new one.
  const std::filesystem::path lockPath = path.string() + ".lock";
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return failure("cannot lock", lockPath);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure("cannot lock", lockPath);
  }
  auto items = readItems(path);
  if (!items) return ns::Error{items.error()};
  // False from the callback means nothing changed: the file is left untouched and the call
  // succeeds. Both locks are released on return.
  if (!change(*items)) return {};
  return writeItems(path, *items);
}

constexpr const char* kNoHome = "the user has no home folder";

// HOME when set and not empty, else the password database's home of the process's user.
std::optional<std::filesystem::path> homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are tested. A
  // home that is not an absolute path is refused.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the path has to copy it before the function returns.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

Keychain Keychain::user() {
  const auto home = homeFolder();
  if (!home) {
    ns::logLine("The keychain is not available: " + std::string(kNoHome));
    return Keychain(std::filesystem::path());
  }
  return Keychain(*home / "Library" / "Keychains" / "quorvella-standin.json");
}

ns::Result<std::optional<std::string>> Keychain::password(std::string_view service,
                                                          std::string_view account) const {
  if (file_.empty()) return ns::Error{kNoHome};
  // No lock: the file is only ever replaced whole, so a reader sees the old items or the new.
  auto items = readItems(file_);
  if (!items) return ns::Error{items.error()};
  for (const auto& item : *items) {
    if (!isItem(item, service, account)) continue;
    const auto* secret = ns::find(*item.as<ns::Dictionary>(), "password");
    // The first match with a text password wins; a match without one is skipped and the search
    // goes on.
    if (secret && secret->as<std::string>()) return std::optional(*secret->as<std::string>());
  }
  // An empty optional is a success meaning "no such item", distinct from the error returned when
  // the file cannot be read.
  return std::optional<std::string>();
}

ns::Status Keychain::setPassword(std::string_view service, std::string_view account,
                                 std::string_view password) {
  if (file_.empty()) return ns::Error{kNoHome};
  return update(file_, [&](Items& items) {
    ns::Dictionary fields{{"service", std::string(service)},
                          {"account", std::string(account)},
                          {"password", std::string(password)}};
    for (auto& item : items) {
      if (isItem(item, service, account)) {
        // Replaces the whole entry, so any other fields it had are dropped. Only the first match
        // is changed.
        item = std::move(fields);
        return true;
      }
    }
    items.emplace_back(std::move(fields));
    return true;
  });
}

ns::Status Keychain::deletePassword(std::string_view service, std::string_view account) {
  if (file_.empty()) return ns::Error{kNoHome};
  return update(file_, [&](Items& items) {
    const auto before = items.size();
    // Removes every match, not just the first. When the count stays the same the callback returns
    // false and the file is not rewritten.
    std::erase_if(items, [&](const ns::Value& item) { return isItem(item, service, account); });
    return items.size() != before;
  });
}

}  // namespace sec
