/*
 * Unpacks a tar archive with libarchive in two passes over the same path. The first pass checks
 * the entries and skips their data; the second repeats the checks and writes to disk. Both go
 * through one loop that hands a visitor the cleaned relative name, so the rules are the same in
 * each. The target folder is made between the passes, and a failure while writing removes it
 * again.
 */
#include "update_helper/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

namespace upd {

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

ns::Result<ReadArchive> openArchive(const std::filesystem::path& path) {
  ReadArchive reader(archive_read_new(), &archive_read_free);
  if (!reader) return ns::Error{"the archive reader could not be made"};
  // Only gzip and tar are enabled, so input in another format fails to open or to read as an
  // archive.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    // libarchive may have no message to give, and building a std::string from null is undefined,
    // hence the fallback to empty text.
    return ns::Error{
        "the update archive cannot be opened: " +
        std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "")};
  }
  return reader;
}

// The entry's name as a relative path inside the folder, or an error.
ns::Result<std::filesystem::path> checkedName(const char* raw) {
  if (!raw || !*raw) return ns::Error{"an archive entry has no name"};
  const std::filesystem::path name(raw);
  if (name.is_absolute())
    return ns::Error{"an archive entry has an absolute name: " + name.string()};
  std::filesystem::path clean;
  // Rebuilding the name drops "." and empty parts: "./a//b/" becomes "a/b". A ".." is refused even
  // where it would cancel out, as in "a/../b".
  for (const auto& part : name) {
    if (part == "..") return ns::Error{"an archive entry leaves the folder: " + name.string()};
    if (part == "." || part.empty()) continue;
    clean /= part;
  }
  // Names such as "./" have nothing left after cleaning, so an archive with an entry for its own
  // top folder is refused.
  if (clean.empty()) return ns::Error{"an archive entry names the folder itself"};
  return clean;
}

// A link's target, read from the folder of the link, must not leave the unpacked folder.
bool linkStaysInside(const std::filesystem::path& name, const char* target) {
  if (!target || !*target) return false;
  const std::filesystem::path to(target);
  if (to.is_absolute()) return false;
  // Depth counts the folders between the unpacked folder and the link. For "a/b/link" it starts at
  // 2, so "../../c" goes 1, 0, 1 and passes, while "../../../c" reaches -1 and fails. The test is
  // made at each step, because a later part could bring the count back up.
  int depth = 0;
  for (const auto& part : name.parent_path()) {
    if (!part.empty()) ++depth;
  }
  for (const auto& part : to) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

// Running counts for one pass; the loop starts each pass with fresh ones, so the second is not
// charged for the first.
struct Totals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

ns::Result<std::filesystem::path> checkEntry(archive_entry* entry, const UnpackLimits& limits,
                                             Totals& totals) {
  auto name = checkedName(archive_entry_pathname(entry));
  if (!name) return name;
  // The count is raised before the comparison, so exactly maxEntries entries are accepted and the
  // next one is refused.
  if (++totals.entries > limits.maxEntries) return ns::Error{"the archive has too many entries"};
  // This must come before the type switch: a tar hard link that carries data can be reported as a
  // regular file.
  if (archive_entry_hardlink(entry)) {
    return ns::Error{"an archive entry is a hard link: " + name->string()};
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      break;
    case AE_IFREG: {
      const auto size = archive_entry_size(entry);
      // The sign is tested first, since a negative size cast to unsigned would turn into a huge
      // value.
      if (size < 0 || static_cast<std::uint64_t>(size) > limits.maxEntryBytes) {
        return ns::Error{"an archive entry is too large: " + name->string()};
      }
      // Sizes come from the entry headers and count regular files only. With the default limits
      // two files of 512 MiB make exactly 1 GiB and pass; one more byte fails.
      totals.bytes += static_cast<std::uint64_t>(size);
      if (totals.bytes > limits.maxTotalBytes) return ns::Error{"the archive unpacks too large"};
      break;
    }
    case AE_IFLNK:
      if (!linkStaysInside(*name, archive_entry_symlink(entry))) {
        return ns::Error{"an archive entry links out of the folder: " + name->string()};
      }
      break;
    default:
      return ns::Error{"an archive entry is neither a folder, a file nor a link: " +
                       name->string()};
  }
  return name;
}

// Runs `visit` on each entry after its checks pass and stops at the first error, from the reader,
// the checks or the visitor. The entry pointer belongs to the reader and is valid only during the
// visit.
ns::Status forEachEntry(const std::filesystem::path& path, const UnpackLimits& limits,
                        const std::function<ns::Status(archive*, archive_entry*,
                                                       const std::filesystem::path&)>& visit) {
  auto reader = openArchive(path);
  if (!reader) return ns::Error{reader.error()};
  Totals totals;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader->get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings from libarchive are not ARCHIVE_OK either, so they also end the pass as damage.
    if (r != ARCHIVE_OK) {
      const char* why = archive_error_string(reader->get());
      return ns::Error{"the update archive is damaged: " + std::string(why ? why : "")};
    }
    auto name = checkEntry(entry, limits, totals);
    if (!name) return ns::Error{name.error()};
    if (auto status = visit(reader->get(), entry, *name); !status) return status;
  }
  return {};
}

}  // namespace

ns::Status unpackArchive(const std::filesystem::path& archivePath,
                         const std::filesystem::path& target, const UnpackLimits& limits) {
  // Every entry is checked before anything is written.
  auto checked = forEachEntry(archivePath, limits,
                              [](archive* reader, archive_entry*, const std::filesystem::path&) {
                                // Skipping here rather than leaving it to the next header read
                                // lets a failure in the data be reported before the folder exists.
                                return archive_read_data_skip(reader) == ARCHIVE_OK
                                           ? ns::Status{}
                                           : ns::Status{ns::Error{"the update archive is damaged"}};
                              });
  if (!checked) return checked;

  // mkdir fails if the path already exists, which guarantees that the cleanup below removes only a
  // folder this call made.
  if (::mkdir(target.c_str(), 0700) != 0) {
    return ns::Error{"the unpack folder cannot be made: " + target.string()};
  }
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(),
                                                                 &archive_write_free);
  // Names were checked to be relative and are written under the target's absolute path; links on
  // the way are not followed.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  auto written = forEachEntry(
      archivePath, limits,
      [&](archive* reader, archive_entry* entry, const std::filesystem::path& name) -> ns::Status {
        const auto destination = target / name;
        archive_entry_set_pathname(entry, destination.c_str());
        // The mask drops write permission for group and others along with the setuid, setgid and
        // sticky bits: 04777 becomes 0755 and 0664 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
          const char* why = archive_error_string(writer.get());
          return ns::Error{"an archive entry cannot be written: " + name.string() + ": " +
                           (why ? why : "")};
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
          const void* block = nullptr;
          size_t size = 0;
          la_int64_t offset = 0;
          // Each block is written at the offset the reader reports, so gaps in a sparse file keep
          // their place.
          for (;;) {
            const int r = archive_read_data_block(reader, &block, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK ||
                archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
              return ns::Error{"an archive entry cannot be written: " + name.string()};
            }
          }
        }
        return archive_write_finish_entry(writer.get()) == ARCHIVE_OK
                   ? ns::Status{}
                   : ns::Status{ns::Error{"an archive entry cannot be finished: " + name.string()}};
      });
  if (!written) {
    // A cleanup error is ignored so that the caller gets the reason the unpacking failed.
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    return written;
  }
  return {};
}

}  // namespace upd
