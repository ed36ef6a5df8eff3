/*
 * Copies a file or folder tree into a destination folder, swaps it into place, and removes such
 * items again. install finds or makes the folder, fills a staging folder through copyTree, checks
 * or sets ownership and mode, clears the quarantine mark and renames the copy to its final name; a
 * failure before that rename leaves an existing target in place. helperMode is process-wide and
 * has to be set before install is called, since it selects who owns the copy and whether links are
 * refused.
 */
#include "installer/file_install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> helperMode{false};
std::function<void(int)>& stepObserver() {
  static std::function<void(int)> observer;
  return observer;
}
int stepCount = 0;

// Counts even without an observer. A single regular file going into an existing folder makes four
// steps: staging folder made, file copied, rename, staging removed.
void step() {
  ++stepCount;
  if (stepObserver()) stepObserver()(stepCount);
}

// Folds the permission errors into 513 and passes others through: EROFS gives 513, ENOSPC its own
// number. Zero becomes 1 so that a failure can't read as kResultDone.
long codeFor(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return kResultNotPermitted;
  return error == 0 ? 1 : error;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Swapping hands the old descriptor to the other object, whose destructor closes it; in
  // openFolder this closes each parent once the walk has moved past it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct Owner {
  bool set = false;  // helper mode: give every entry this owner
  uid_t uid = 0;
  gid_t gid = 0;
};

// Opens a folder walking from the root one component at a time; in helper mode a link on the
// way is refused (ELOOP).
Fd openFolder(const fs::path& folder, bool noFollow, int& error) {
  if (!noFollow) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = fd ? 0 : errno;
    return fd;
  }
  const fs::path absolute = fs::absolute(folder).lexically_normal();
  Fd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& part : absolute.relative_path()) {
    if (part.empty()) continue;
    Fd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // With O_DIRECTORY and O_NOFOLLOW a link fails as ENOTDIR, so that becomes ELOOP; a plain
      // file in the path is reported the same way.
      error = errno == ENOTDIR ? ELOOP : errno;
      return Fd();
    }
    current = std::move(next);
  }
  error = 0;
  return current;
}

// Makes the folder and its missing parents, mode 0755, for the owner.
int makeFolders(const fs::path& folder, const Owner& owner) {
  fs::path built;
  for (const auto& part : fs::absolute(folder).lexically_normal()) {
    built /= part;
    // For /a/b/c this tries /, /a, /a/b and /a/b/c in turn. Folders that exist answer EEXIST and
    // keep their owner and mode.
    if (::mkdir(built.c_str(), 0755) == 0) {
      step();
      if (owner.set && ::lchown(built.c_str(), owner.uid, owner.gid) != 0) return errno;
      ::chmod(built.c_str(), 0755);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  return 0;
}

int copyFile(int sourceFolder, const char* name, int targetFolder, mode_t mode,
             const Owner& owner) {
  Fd in(::openat(sourceFolder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return errno;
  Fd out(::openat(targetFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode & 07777));
  if (!out) return errno;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) return errno;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
      if (put < 0) return errno;
      done += put;
    }
  }
  // The umask cuts the mode given at creation, for example 0755 to 0700 under 077, so the full
  // mode is set again here.
  if (::fchmod(out.get(), mode & 07777) != 0) return errno;
  if (owner.set && ::fchown(out.get(), owner.uid, owner.gid) != 0) return errno;
  if (::fsync(out.get()) != 0) return errno;
  step();
  return 0;
}

// Copies the tree under sourceFolder/name into targetFolder/name, links as links.
int copyTree(int sourceFolder, const char* name, int targetFolder, const Owner& owner) {
  struct stat info {};
  if (::fstatat(sourceFolder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> link(static_cast<size_t>(info.st_size) + 1);
    const ssize_t size = ::readlinkat(sourceFolder, name, link.data(), link.size());
    if (size < 0) return errno;
    link[static_cast<size_t>(size)] = 0;
    if (::symlinkat(link.data(), targetFolder, name) != 0) return errno;
    if (owner.set && ::fchownat(targetFolder, name, owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW))
      return errno;
    step();
    return 0;
  }
  if (S_ISREG(info.st_mode)) return copyFile(sourceFolder, name, targetFolder, info.st_mode, owner);
  if (!S_ISDIR(info.st_mode)) return 0;  // devices, sockets and pipes are not copied
  // Starts as 0700 so that children can be created even when the source folder is read-only, such
  // as 0555; the real mode is set once they are in.
  if (::mkdirat(targetFolder, name, 0700) != 0) return errno;
  step();
  Fd in(::openat(sourceFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Fd out(::openat(targetFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in || !out) return errno;
  // The names are gathered first, so the listing is closed before the recursion. It goes through
  // the open descriptor and so lists the very folder that was opened, even if its path has
  // changed.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/self/fd/" + std::to_string(in.get()), error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) return error.value();
  for (const auto& child : names) {
    if (int failed = copyTree(in.get(), child.c_str(), out.get(), owner)) return failed;
  }
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) return errno;
  if (owner.set && ::fchown(out.get(), owner.uid, owner.gid) != 0) return errno;
  if (::fsync(out.get()) != 0) return errno;
  return 0;
}

// Failures are only logged, and a missing mark or a file system without attributes isn't even
// that. A link is cleared itself and not followed, so a root that is a link or a file needs no
// walk.
void removeQuarantine(const fs::path& root) {
  std::error_code error;
  auto clear = [](const fs::path& path) {
    if (::lremovexattr(path.c_str(), kQuarantineAttribute) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
      ns::log("could not clear the quarantine mark of %@", path.string());
    }
  };
  clear(root);
  if (!fs::is_directory(fs::symlink_status(root))) return;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    clear(it->path());
  }
}

// Removes staging folders an earlier, interrupted run left in the folder for this item.
void cleanUpStaging(const fs::path& folder, const std::string& name) {
  std::error_code error;
  const std::string prefix = "." + name + kStagingMark;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace

void setStandAloneInstaller() {
  helperMode = true;
}
bool isStandAloneInstaller() {
  return helperMode;
}
void setFileStepObserver(std::function<void(int)> observer) {
  stepObserver() = std::move(observer);
  stepCount = 0;
}

long install(const fs::path& source, const fs::path& destinationFolder, uid_t uid, gid_t gid) {
  const bool helper = helperMode;
  const Owner owner{helper, uid, gid};
  const std::string name = source.filename().string();
  std::error_code error;
  // A source path ending in a slash has an empty filename and counts as missing; a dangling link
  // counts as present, because the link itself is examined.
  if (name.empty() || !fs::exists(fs::symlink_status(source, error))) {
    return kResultSourceMissing;
  }
  if (!fs::exists(fs::symlink_status(destinationFolder, error))) {
    if (int failed = makeFolders(destinationFolder, owner)) {
      ns::logLine("Error: could not create Bundles directory - Authenticating to try again.");
      return codeFor(failed);
    }
  }
  int openError = 0;
  Fd folder = openFolder(destinationFolder, helper, openError);
  if (!folder) {
    ns::logLine(
        "Error: Bundle Directory does not exist - could not be created - Authenticating to "
        "attempt again");
    return codeFor(openError);
  }
  struct stat target {};
  // Decides the rename flag below. A link as target counts as existing; outside helper mode the
  // link itself is swapped out, not what it points to.
  const bool replacing = ::fstatat(folder.get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && helper && S_ISLNK(target.st_mode)) {
    ns::log("refusing to replace the link %@", (destinationFolder / name).string());
    return ELOOP;
  }
  // Going through /proc/self/fd ties the cleanup and the new staging folder to the opened folder,
  // even if its path is renamed meanwhile.
  const fs::path folderPath = "/proc/self/fd/" + std::to_string(folder.get());
  cleanUpStaging(folderPath, name);

  // The staging folder is private to this run, beside the target (same file system).
  std::string pattern = (folderPath / ("." + name + kStagingMark + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ns::logLine("Error: could not copy new bundle. Authenticating to attempt again");
    return codeFor(errno);
  }
  const std::string stagingName = fs::path(pattern).filename().string();
  const fs::path staging = destinationFolder / stagingName;
  auto dropStaging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  step();
  Fd stagingFd(::openat(folder.get(), stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  Fd sourceParent(::open(source.parent_path().empty() ? "." : source.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!stagingFd || !sourceParent) {
    // errno is kept first because removing the staging folder may overwrite it.
    const int failed = errno;
    dropStaging();
    return codeFor(failed);
  }
  if (int failed = copyTree(sourceParent.get(), name.c_str(), stagingFd.get(), owner)) {
    ns::logLine("Error: could not copy new bundle. Authenticating to attempt again");
    dropStaging();
    return codeFor(failed);
  }
  const fs::path copy = staging / name;
  if (helper) {
    ns::log("Setting bundle ownership and permissions  %lu:%lu", static_cast<unsigned long>(uid),
            static_cast<unsigned long>(gid));
    // Only the top item is forced to 0755; entries inside keep the modes copied from the source.
    Fd top(::openat(stagingFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (top) ::fchmod(top.get(), 0755);
  } else {
    struct stat copied {};
    if (::lstat(copy.c_str(), &copied) != 0) {
      dropStaging();
      return codeFor(errno);
    }
    // A mismatch ends in 513 before the target is touched. Only the first one found is logged: a
    // copy with the right ids but mode 0700 reports permissions.
    const char* wrong = copied.st_uid != uid ? "Error: User id incorrect!  Authenticating to change"
                        : copied.st_gid != gid
                            ? "Error: Group id incorrect! Authenticating to change"
                        : (copied.st_mode & 07777) != 0755
                            ? "Error: File permissions incorrect! Authenticating to change"
                            : nullptr;
    if (wrong) {
      ns::logLine(wrong);
      dropStaging();
      return kResultNotPermitted;
    }
  }
  // Done while the copy is still in staging, so the item doesn't appear under its final name
  // before the attempt to clear its mark.
  ns::log("Removing %@ from quarantine", (destinationFolder / name).string());
  removeQuarantine(copy);
  ::fsync(stagingFd.get());

  // The one step that changes what the target is: exchange with the old tree, or move in.
  const unsigned flags = replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  // The exchange leaves the old tree in staging under the same name. With nothing to replace,
  // RENAME_NOREPLACE fails with EEXIST if an item has turned up since the check.
  if (::renameat2(stagingFd.get(), name.c_str(), folder.get(), name.c_str(), flags) != 0) {
    const int failed = errno;
    ns::logLine("Error: could not remove existing bundle. Authenticating to attempt again");
    dropStaging();
    return codeFor(failed);
  }
  ::fsync(folder.get());
  step();
  dropStaging();  // now holds the old tree, if any
  step();
  return kResultDone;
}

// Nothing at the path counts as success, so a second call also returns 0. A link is removed
// itself, dangling or not, and what it points to stays.
long uninstall(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return kResultDone;
  fs::remove_all(path, error);
  if (error) {
    ns::log("remove Error: %@", error.message());
    return codeFor(error.value());
  }
  return kResultDone;
}

// A failure is only logged; the caller isn't told.
void enableBundles() {
  auto status = ns::UserDefaults::standard().updatePersistentDomain(
      "com.apple.mail", [](ns::Dictionary& domain) { domain["EnableBundles"] = true; });
  if (!status) ns::log("could not turn on bundle loading: %@", status.error());
}

}  // namespace installer
