#pragma once

// Small named marks kept with a file: a user extended attribute ("user.plog.<key>"), or, where the
// file system refuses user extended attributes, a hidden side record ".<file name>.<key>" in the
// same folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plog {

class FileMarks {
 public:
  enum class Store { ExtendedAttributes, SideRecords };

  // SideRecords skips the extended attributes altogether (the fall-back path, chosen outright).
  explicit FileMarks(Store preferred = Store::ExtendedAttributes) : preferred_(preferred) {}

  bool set(const std::filesystem::path& file, std::string_view key, std::string_view value) const;
  std::optional<std::string> get(const std::filesystem::path& file, std::string_view key) const;
  // Removes the side records of `file` for `key`, if any.
  void removeSideRecord(const std::filesystem::path& file, std::string_view key) const;

  static std::string attributeName(std::string_view key);
  static std::filesystem::path sideRecordPath(const std::filesystem::path& file,
                                              std::string_view key);

 private:
  Store preferred_;
};

}  // namespace plog
