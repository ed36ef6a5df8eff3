/*
 * Stores, reads and clears small named values that belong to a file. Unless side records were
 * chosen outright, set() and get() try the extended attribute first and then the side record, so a
 * mark written either way is found again and the attribute wins when both exist.
 * removeSideRecord() leaves attributes alone, as those vanish with the file.
 */
#include "platform/log/file_marks.h"

#include <sys/xattr.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace plog {
namespace {

bool refusesUserAttributes(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES;
}

}  // namespace

std::string FileMarks::attributeName(std::string_view key) {
  return std::string("user.plog.") + std::string(key);
}

std::filesystem::path FileMarks::sideRecordPath(const std::filesystem::path& file,
                                                std::string_view key) {
  auto name = "." + file.filename().string() + "." + std::string(key);
  return file.parent_path() / name;
}

bool FileMarks::set(const std::filesystem::path& file, std::string_view key,
                    std::string_view value) const {
  if (preferred_ == Store::ExtendedAttributes) {
    auto name = attributeName(key);
    if (::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) return true;
    // Only a refusal leads on to the side record; other errors, such as a missing file or a full
    // disk, fail the call.
    if (!refusesUserAttributes(errno)) return false;
  }
  std::error_code error;
  // Without this check a side record could be created for a file that does not exist.
  if (!std::filesystem::exists(file, error)) return false;
  std::ofstream record(sideRecordPath(file, key), std::ios::binary | std::ios::trunc);
  record.write(value.data(), static_cast<std::streamsize>(value.size()));
  return static_cast<bool>(record);
}

std::optional<std::string> FileMarks::get(const std::filesystem::path& file,
                                          std::string_view key) const {
  if (preferred_ == Store::ExtendedAttributes) {
    auto name = attributeName(key);
    char buffer[256];
    auto length = ::getxattr(file.c_str(), name.c_str(), buffer, sizeof buffer);
    // A length of 0 is a mark that is present but empty, which differs from no mark at all.
    if (length >= 0) return std::string(buffer, static_cast<std::size_t>(length));
  }
  std::ifstream record(sideRecordPath(file, key), std::ios::binary);
  if (!record) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>());
}

void FileMarks::removeSideRecord(const std::filesystem::path& file, std::string_view key) const {
  std::error_code error;
  std::filesystem::remove(sideRecordPath(file, key), error);
}

}  // namespace plog
