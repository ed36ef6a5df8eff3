/*
 * Names, creates, lists and prunes the log files of one program in one folder. createNewLogFile()
 * claims a name built from the clock, records the creation time as a mark and calls
 * deleteOldLogFiles(), which works from sortedLogFiles(). Listing recognises files by parsing
 * their names in nameDate(), so the code that writes names and the code that parses them must
 * change together. State such as "rolled" is kept with the files through FileMarks, and the folder
 * is read anew for each listing.
 */
#include "platform/log/log_file_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/clock.h"
#include "platform/log/system_log.h"

namespace plog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNamePattern = "yyyy'-'MM'-'dd' 'HH'-'mm'";
constexpr std::string_view kExtension = ".log";
// Must match the length of the text kNamePattern produces, since nameDate() cuts the date out by
// position.
constexpr std::size_t kNameDateLength = 16;  // "2025-12-19 02-59"
constexpr std::string_view kRolledKey = "rolled";
constexpr std::string_view kCreatedKey = "created";

fs::path defaultDirectory() {
  const char* home = std::getenv("HOME");
  fs::path library;
  // Without HOME the logs go below the temporary folder, or below /tmp when that cannot be
  // determined.
  if (home != nullptr && *home != '\0') {
    library = fs::path(home) / "Library";
  } else {
    std::error_code error;
    library = fs::temp_directory_path(error);
    if (error) library = "/tmp";
  }
  return library / "Logs" / LogFileManager::processName();
}

std::string formatSeconds(double seconds) {
  char buffer[64];
  // to_chars writes the shortest text that reads back as the same double, whatever the locale, so
  // parseSeconds() restores the exact value.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
  return std::string(buffer, end);
}

std::optional<double> parseSeconds(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: "12.5x" is refused, not read as 12.5.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

LogFileManager::LogFileManager(std::optional<fs::path> logsDirectory, FileMarks marks)
    : directory_(logsDirectory ? std::move(*logsDirectory) : defaultDirectory()),
      marks_(marks),
      nameDates_(ns::DateFormatter::make(kNamePattern, ns::DateFormatter::Zone::Gmt)) {}

std::string LogFileManager::processName() {
  return program_invocation_short_name != nullptr ? program_invocation_short_name : "";
}

std::string LogFileManager::applicationName() const {
  return processName();
}

std::string LogFileManager::newLogFileName(double seconds) const {
  auto date = nameDates_ ? nameDates_->format(seconds) : std::string();
  return applicationName() + " " + date + std::string(kExtension);
}

std::optional<double> LogFileManager::nameDate(std::string_view fileName) const {
  // "<name> <date>[ <n>].log", the date exactly as the pattern writes it and n a try number (2, 3,
  // ...) as createNewLogFile writes it; anything else that merely begins with the name (another
  // program's "<name>.helper ..." or "<name>Beta ...") is not ours.
  auto prefix = applicationName();
  if (!nameDates_ || !fileName.starts_with(prefix) || !fileName.ends_with(kExtension)) {
    return std::nullopt;
  }
  // Prefix and extension can overlap: for a program called "a.log", the file "a.log" passes both
  // tests above, and the subtraction below would wrap around.
  if (fileName.size() < prefix.size() + kExtension.size()) return std::nullopt;
  auto middle = fileName.substr(prefix.size(), fileName.size() - prefix.size() - kExtension.size());
  if (middle.size() < 1 + kNameDateLength || middle[0] != ' ') return std::nullopt;
  // For a program "mail" and the file "mail 2025-12-19 02-59 2.log", the date text is "2025-12-19
  // 02-59" and the tail is " 2".
  auto dateText = middle.substr(1, kNameDateLength);
  auto tail = middle.substr(1 + kNameDateLength);
  if (!tail.empty()) {
    // A tail such as " 02" is refused here and " 1" further down, because the first try carries no
    // number and later ones have no leading zero.
    if (tail.size() < 2 || tail[0] != ' ' || tail[1] == '0') return std::nullopt;
    unsigned long attempt = 0;
    auto digits = tail.substr(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), attempt);
    if (error != std::errc() || end != digits.data() + digits.size() || attempt < 2) {
      return std::nullopt;
    }
  }
  auto date = nameDates_->parse(std::string(dateText));
  // Writing the date back and comparing turns away text that parses but is not what the formatter
  // would have written.
  if (!date || nameDates_->format(*date) != dateText) return std::nullopt;
  return date;
}

bool LogFileManager::isLogFile(std::string_view fileName) const {
  return nameDate(fileName).has_value();
}

bool LogFileManager::isRolled(const fs::path& file) const {
  // The presence of the mark is what counts; its value is not looked at.
  return marks_.get(file, kRolledKey).has_value();
}

void LogFileManager::markRolled(const fs::path& file) const {
  if (!marks_.set(file, kRolledKey, "1")) {
    systemLog("Could not mark the log file " + file.string() + " as rolled");
  }
}

double LogFileManager::creationDate(const fs::path& file) const {
  if (auto recorded = marks_.get(file, kCreatedKey)) {
    // The mark keeps the clock's full precision, while the name is exact only to the minute. A
    // missing or malformed mark falls back to the name.
    if (auto seconds = parseSeconds(*recorded)) return *seconds;
  }
  return nameDate(file.filename().string()).value_or(0);
}

std::vector<LogFileInfo> LogFileManager::sortedLogFiles() const {
  std::vector<LogFileInfo> files;
  std::error_code error;
  // With the error_code overloads a missing folder does not throw; the loop is skipped and the
  // list stays empty.
  for (fs::directory_iterator it(directory_, error), end; !error && it != end;
       it.increment(error)) {
    auto name = it->path().filename().string();
    if (!it->is_regular_file(error) || !isLogFile(name)) continue;
    LogFileInfo info;
    info.path = it->path();
    info.creationDate = creationDate(info.path);
    info.size = it->file_size(error);
    info.rolled = isRolled(info.path);
    files.push_back(std::move(info));
  }
  // Newest first; within one date the later name (" 3" after " 2") is the newer file.
  std::sort(files.begin(), files.end(), [](const LogFileInfo& a, const LogFileInfo& b) {
    if (a.creationDate != b.creationDate) return a.creationDate > b.creationDate;
    // Comparing lengths first puts " 10" ahead of " 9", which plain text order would reverse.
    return a.path.filename().string().size() != b.path.filename().string().size()
               ? a.path.filename().string().size() > b.path.filename().string().size()
               : a.path.filename() > b.path.filename();
  });
  return files;
}

bool LogFileManager::ensureDirectory() const {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error || !fs::is_directory(directory_, error)) {
    reportLogFailure("Could not create the log folder " + directory_.string() + ": " +
                     (error ? error.message() : std::string("not a folder")));
    return false;
  }
  return true;
}

std::optional<fs::path> LogFileManager::createNewLogFile() {
  if (!ensureDirectory()) return std::nullopt;
  auto now = ns::Clock::shared().now();
  auto name = newLogFileName(now);
  auto base = name.substr(0, name.size() - kExtension.size());
  // O_EXCL makes creation fail when the name is taken, so two processes cannot both claim one
  // file. Only EEXIST moves on to the next number: a second file within the minute 02-59 ends in
  // "02-59 2.log".
  for (unsigned long attempt = 1;; ++attempt) {
    auto candidate =
        attempt == 1 ? name : base + " " + std::to_string(attempt) + std::string(kExtension);
    auto path = directory_ / candidate;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      marks_.set(path, kCreatedKey, formatSeconds(now));
      deleteOldLogFiles(path);
      return path;
    }
    int error = errno;
    if (error != EEXIST) {
      reportLogFailure("Could not create the log file " + path.string() + ": " +
                       std::generic_category().message(error));
      return std::nullopt;
    }
  }
}

void LogFileManager::deleteOldLogFiles(const std::optional<fs::path>& current) {
  auto files = sortedLogFiles();
  std::size_t first = 0;
  if (current) {
    // The file being written is never deleted, wherever its creation date puts it (a clock set
    // back makes a new file older than the rolled ones).
    std::erase_if(files, [&](const LogFileInfo& file) { return file.path == *current; });
  } else if (!files.empty() && !files.front().rolled) {
    // With no current file named, the newest one is spared and left out of the count when it is
    // not marked as rolled.
    first = 1;
  }
  // The list runs from newest to oldest, so the files from this index on are the oldest ones
  // beyond the limit.
  for (std::size_t i = first + kMaximumRolledFiles; i < files.size(); ++i) {
    std::error_code error;
    fs::remove(files[i].path, error);
    // A "rolled" record left behind would make a later log file of the same name look rolled from
    // the start.
    marks_.removeSideRecord(files[i].path, kRolledKey);
    marks_.removeSideRecord(files[i].path, kCreatedKey);
  }
}

}  // namespace plog
