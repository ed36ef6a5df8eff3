#pragma once

// The default log-file manager: where the log files live, how new ones are named, which files of
// the folder are its own, which are rolled, and which go.
//
// Creation dates: the manager records the platform clock's time as a mark on each file it makes
// (see FileMarks) and reads it back; a file without that mark dates from the time in its name.
// File-system birth and change times are not used, because they follow the real clock rather than
// the platform clock that the rolling timer and the tests run on, and every file of ours carries a
// readable date in its name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/date_formatter.h"
#include "platform/log/file_marks.h"

namespace plog {

struct LogFileInfo {
  std::filesystem::path path;
  double creationDate = 0;  // seconds since 1970
  std::uintmax_t size = 0;
  bool rolled = false;
};

class LogFileManager {
 public:
  static constexpr std::size_t kMaximumRolledFiles = 5;

  // Without a folder, the logs go to "Logs/<process name>" in the user's Library folder
  // ($HOME/Library; the temporary folder when there is no HOME).
  explicit LogFileManager(std::optional<std::filesystem::path> logsDirectory = std::nullopt,
                          FileMarks marks = FileMarks());
  virtual ~LogFileManager() = default;

  LogFileManager(const LogFileManager&) = delete;
  LogFileManager& operator=(const LogFileManager&) = delete;

  // The prefix of every file name, and the prefix by which the manager knows its own files.
  virtual std::string applicationName() const;

  const std::filesystem::path& logsDirectory() const { return directory_; }

  // True when `fileName` is one of this manager's files: its whole name is "<prefix> <date>.log" or
  // "<prefix> <date> <n>.log", with the date exactly as the file-name pattern writes it and n a try
  // number from 2 on.
  bool isLogFile(std::string_view fileName) const;

  // This manager's files in the folder, newest first.
  virtual std::vector<LogFileInfo> sortedLogFiles() const;

  // Makes a new empty file named after the application and the clock's time, numbered " 2",
  // " 3", ... on a clash, then deletes the old files. Nothing when the folder or the file cannot
  // be made (reported to the system log).
  virtual std::optional<std::filesystem::path> createNewLogFile();

  // Keeps the current file and the 5 newest of the others. The current file is `current` when
  // given (never deleted, whatever its date), else the newest file when it is not rolled.
  void deleteOldLogFiles(const std::optional<std::filesystem::path>& current = std::nullopt);

  bool isRolled(const std::filesystem::path& file) const;
  void markRolled(const std::filesystem::path& file) const;
  double creationDate(const std::filesystem::path& file) const;

  // The name a file made at `seconds` gets before any clash numbering.
  std::string newLogFileName(double seconds) const;

  static std::string processName();

 private:
  std::optional<double> nameDate(std::string_view fileName) const;
  bool ensureDirectory() const;

  std::filesystem::path directory_;
  FileMarks marks_;
  std::optional<ns::DateFormatter> nameDates_;
};

}  // namespace plog
