/*
 * Turns a feed address into either an unpacked update on disk, a "nothing newer" answer or a
 * refusal with its reason. The feed is judged first, and no folder is created until it offers a
 * newer version. From then on everything happens in a fresh work folder: the archive is stored,
 * verified as stored, and unpacked only after that. Each failure along the way goes through one
 * helper that deletes the folder, while success leaves it in place and returns its path.
 */
#include "update_helper/update_download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/url_loading.h"
#include "update_helper/archive_signature.h"
#include "update_helper/archive_unpack.h"

namespace upd {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFeedBytes = 64 * 1024;

// Pass `workFolder` in every refusal made after the folder exists, or the download stays on disk.
// An error while deleting is dropped so that the caller still gets the original reason.
CheckResult refused(std::string message, const fs::path& workFolder = {}) {
  if (!workFolder.empty()) {
    std::error_code ignored;
    fs::remove_all(workFolder, ignored);
  }
  CheckResult result;
  result.outcome = CheckOutcome::kRefused;
  result.message = std::move(message);
  return result;
}

bool writePrivateFile(const fs::path& path, const std::string& bytes) {
  // O_EXCL makes an existing file or link at this path a failure instead of something to write
  // through; mode 0600 keeps the archive to this user.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write() may take fewer bytes than asked, so the loop goes on from `done` until all are out.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // close() stands first in the condition so the descriptor is released even when the sync failed.
  return ::close(fd) == 0 && synced;
}

}  // namespace

CheckResult checkAndPrepareUpdate(const std::string& feedURL, const std::string& installedVersion,
                                  const std::string& publicKeyBase64,
                                  const fs::path& cachesFolder) {
  if (!isHttpsURL(feedURL)) return refused("the update feed is not an https address");
  auto feed = ns::loadSynchronously({.url = feedURL, .maxBodyBytes = kMaxFeedBytes});
  if (!feed) return refused("the update feed could not be fetched: " + feed.error().message);
  if (feed.response().statusCode != 200) {
    return refused("the update feed answered " + std::to_string(feed.response().statusCode));
  }
  auto item = parseUpdateFeed(feed.response().body);
  if (!item) return refused(item.error());
  // A version that cannot be compared, such as an installed "1.2b", also lands here and is
  // reported as no update, not as a refusal.
  if (!isStrictlyNewerVersion(item->version, installedVersion)) {
    CheckResult none;
    none.outcome = CheckOutcome::kNoUpdate;
    none.item = *item;
    none.message = kNoUpdateMessage;
    return none;
  }

  std::error_code ec;
  const auto base = cachesFolder / "QVLUpdateHelper";
  fs::create_directories(base, ec);
  ::chmod(base.c_str(), 0700);
  std::string pattern = (base / "update-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so `work` can only be taken from it
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return refused("no private folder for the update");
  const fs::path work = pattern;

  // The answer may not be longer than the feed says; a shorter one fails the length check.
  auto archive = ns::loadSynchronously(
      {.url = item->archiveURL, .timeoutSeconds = 600, .maxBodyBytes = item->length});
  if (!archive) {
    return refused("the update archive could not be fetched: " + archive.error().message, work);
  }
  if (archive.response().statusCode != 200) {
    return refused("the update archive answered " + std::to_string(archive.response().statusCode),
                   work);
  }
  const auto archivePath = work / "update.tar.gz";
  if (!writePrivateFile(archivePath, archive.response().body)) {
    return refused("the update archive could not be stored", work);
  }
  // Must come before unpacking: the check reads the stored file, the same one unpackArchive opens
  // next.
  if (auto verified = verifyArchive(archivePath, item->length, item->signature, publicKeyBase64);
      !verified) {
    return refused(verified.error(), work);
  }
  const auto unpacked = work / "unpacked";
  if (auto status = unpackArchive(archivePath, unpacked); !status) {
    return refused(status.error(), work);
  }
  CheckResult ready;
  ready.outcome = CheckOutcome::kReady;
  ready.item = *item;
  ready.workFolder = work;
  ready.unpackedFolder = unpacked;
  ready.message = "update " + item->version + " is ready";
  return ready;
}

}  // namespace upd
