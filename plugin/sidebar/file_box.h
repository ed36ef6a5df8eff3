#pragma once

// The sidebar's file-box actions. Opening a file downloads it from the CRM into the plug-in's
// folder in the user's Caches folder and hands it to the system to open; adding files lets the
// user pick files and uploads each into the shown contact's file box.
//
// A download fetches and writes on a global queue, so that the client never waits for the CRM on
// the main thread; the written file is put in place, opened and any error shown on the main
// queue. Its bytes first go into a temporary file (only the user may read it) beside the target,
// which is then renamed over the target: a failed download keeps the old file. A name from the CRM
// becomes one file-name component that stays in the folder; a directory in the way is never
// removed (the next numbered name is tried), a symbolic link in the way is replaced, not followed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error_value.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::sidebar {

class SidebarController;

inline constexpr const char* kFileBoxErrorDomain = "FileBox";
inline constexpr std::int64_t kFileBoxNoFreeName = 10001;
inline constexpr std::int64_t kFileBoxNoFolder = 10002;
inline constexpr std::int64_t kFileBoxNotWritten = 10003;
inline constexpr int kMostNumberedNames = 10;
inline constexpr std::size_t kMostFileNameBytes = 255;
inline constexpr const char* kDownloadFolderName = "Quorvella";
inline constexpr std::string_view kFailureReasonKey = "NSLocalizedFailureReason";

// One file-name component of a name from the CRM: what follows its last "/" or "\", without
// control characters (NUL included), at most 255 bytes (the extension kept, no character cut),
// and "file" for what is left empty, "." or "..".
std::string safeFileName(std::string_view name);
// "%@-%@.%@" of the name without its extension, the counter and the extension ("notes" gives
// "notes-1."), shortened before the counter to stay within 255 bytes.
std::string numberedFileName(const std::string& name, int counter);

// A "FileBox" error with its localized description and failure reason.
ns::ErrorValue fileBoxError(std::int64_t code,
                            const std::optional<ns::ErrorValue>& underlying = std::nullopt);

// Where a step of the download left the file, or why it could not.
struct FileStep {
  std::filesystem::path path;
  std::optional<ns::ErrorValue> error;
};

// Any thread: makes the folder when it is not there (10002), then writes the bytes into a new
// temporary file in it, readable and writable by the user only (10003, nothing left behind).
FileStep writeBeside(const std::filesystem::path& folder, const ns::Data& data);
// Renames the written file over folder/name, or, while that cannot be replaced, over the numbered
// names 1 to 10; with none free, 10001 and the written file is removed.
FileStep putInPlace(const std::filesystem::path& folder, const std::string& name,
                    const std::filesystem::path& written);

// The "file://" address of a path.
std::string fileURL(const std::filesystem::path& path);

// The actions (main thread).
void downloadAndOpenFile(SidebarController& sidebar, const objc::Id& file);
void addNewFile(SidebarController& sidebar);
void showFileBoxError(SidebarController& sidebar, const ns::ErrorValue& error);

}  // namespace qv::sidebar
