/*
 * Turns a list of entry descriptions into a gzip-compressed tar file through libarchive, writing a
 * header for each entry and then the bytes of regular files. Names and link targets are passed on
 * as given, so a test can build parent paths, outside links or device entries for an unpacker to
 * refuse.
 */
#pragma once

// Writes tar.gz archives of chosen entries, including ones no honest archive holds.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

struct TarEntry {
  std::string name = {};
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
  std::string content = {};       // a file's bytes
  std::string link = {};          // a symbolic link's target
  std::string hardlink = {};      // set: a hard link to this name
  unsigned mode = 0644;
};

// Gives false when the output file cannot be opened.
inline bool writeTarGz(const std::filesystem::path& path, const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    return false;
  }
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    // The header states the size ahead of the data, so it must agree with the condition for
    // writing data below: 3 for a regular file holding "2.0", 0 for a folder, a device or a link.
    // A hard link keeps the regular file type, hence the extra test.
    archive_entry_set_size(entry, e.type == AE_IFREG && e.hardlink.empty()
                                      ? static_cast<la_int64_t>(e.content.size())
                                      : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && e.hardlink.empty() && !e.content.empty()) {
      archive_write_data(a, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return true;
}

}  // namespace qvtest
