/*
 * Moves files between the CRM and the user's disk and puts errors on a sheet. A download reads
 * what it needs from the sidebar first, fetches and writes a temporary file on the global queue
 * through writeBeside, then goes back to the main queue for putInPlace and the opening. Both steps
 * hand on a FileStep, whose error, when set, ends the chain at showFileBoxError. An upload starts
 * in the panel's handler, with one global block per chosen file. The blocks hold the sidebar
 * weakly, so a transfer can outlive it.
 */
#include "plugin/sidebar/file_box.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/search_paths.h"
#include "platform/foundation/url.h"
#include "platform/xmlrpc/base64.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/person_text.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

namespace fs = std::filesystem;
using objc::Id;

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

ns::ErrorValue posixError(int number) {
  return {"NSPOSIXErrorDomain", number,
          ns::Dictionary{{std::string(ns::kLocalizedDescriptionKey), std::strerror(number)}}};
}

ns::ErrorValue systemError(const std::error_code& error) {
  return posixError(error.value());
}

// The bytes of a UTF-8 character after its first have the form 10xxxxxx: 0xA9 masks to 0x80, while
// a lead byte such as 0xC3 masks to 0xC0.
bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cutTo(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // text[end] is the first byte to be dropped; if it continues a character, the cut moves back to
  // that character's lead byte. "aé" is 61 C3 A9, so a limit of 2 meets A9, steps back to C3 and
  // keeps "a".
  while (end > 0 && isContinuationByte(text[end]))
    --end;
  text.resize(end);
  return text;
}

// The name's stem and extension (with its dot) as the platform's path functions split them: a
// leading dot starts no extension.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
  const fs::path path(name);
  return {path.stem().string(), path.extension().string()};
}

// Whether `target` names an entry directly inside `folder`.
bool liesIn(const fs::path& folder, const fs::path& target) {
  // Compares path text without touching the disk. Joining an absolute name replaces the folder and
  // joining "a/b" adds a level, so both fail the parent test.
  const fs::path name = target.filename();
  return target.parent_path() == folder && !name.empty() && name != "." && name != ".." &&
         name.string().find('/') == std::string::npos;
}

// The shown contact's identifier, 0 without one.
long long contactIdentifier(SidebarController& sidebar) {
  return integerValue(sidebar.customer(), "identifier");
}

std::shared_ptr<ui::Window> sidebarWindow(SidebarController& sidebar) {
  const auto view = sidebar.viewIfLoaded();
  return view ? view->window() : nullptr;
}

ns::Data readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return ns::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shows the error on the sidebar that is still there.
void showOn(const std::weak_ptr<objc::Object>& weakSidebar, const ns::ErrorValue& error) {
  // lock() gives null once the sidebar is gone; the error is then dropped without a sheet or a log
  // line.
  const auto sidebar = std::dynamic_pointer_cast<SidebarController>(weakSidebar.lock());
  if (sidebar) showFileBoxError(*sidebar, error);
}

}  // namespace

std::string safeFileName(std::string_view name) {
  if (const auto at = name.find_last_of("/\\"); at != std::string_view::npos)
    name.remove_prefix(at + 1);
  std::string kept;
  kept.reserve(name.size());
  for (const char c : name) {
    // Compared unsigned, since a signed char would make the bytes of non-ASCII UTF-8 negative and
    // drop them as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) kept += c;
  }
  if (kept.size() > kMostFileNameBytes) {
    // The stem gives way so that the file keeps its type: 300 bytes ending in ".pdf" become 251 of
    // the stem plus 4. An extension that fills the limit by itself leaves no room for a stem, so
    // the name is cut as a whole.
    auto [stem, extension] = splitExtension(kept);
    kept = extension.size() < kMostFileNameBytes
               ? cutTo(std::move(stem), kMostFileNameBytes - extension.size()) + extension
               : cutTo(std::move(kept), kMostFileNameBytes);
  }
  // Checked last, because the stripping above can itself leave one of these.
  if (kept.empty() || kept == "." || kept == "..") return "file";
  return kept;
}

std::string numberedFileName(const std::string& name, int counter) {
  auto [stem, extension] = splitExtension(name);
  if (!extension.empty()) extension.erase(0, 1);
  const std::string tail = "-" + std::to_string(counter) + "." + extension;
  // The stem pays for the tail: "-2.pdf" takes 6 bytes, so the stem may keep 249.
  if (stem.size() + tail.size() > kMostFileNameBytes && tail.size() < kMostFileNameBytes)
    stem = cutTo(std::move(stem), kMostFileNameBytes - tail.size());
  return stem + tail;
}

ns::ErrorValue fileBoxError(std::int64_t code, const std::optional<ns::ErrorValue>& underlying) {
  const char* key = code == kFileBoxNoFreeName ? "COULD_NOT_CREATE_TEMP_FILE_NAME"
                    : code == kFileBoxNoFolder ? "COULD_NOT_CREATE_TEMP_FOLDER"
                                               : "COULD_NOT_CREATE_FILE";
  ns::Dictionary info{{std::string(ns::kLocalizedDescriptionKey), localized(key)},
                      {std::string(kFailureReasonKey), localized("SORRY_CANNOT_DO_ANYTHING")}};
  // showFileBoxError writes this cause to the log; the sheet shows just the description and the
  // reason.
  if (underlying) info.emplace(std::string(ns::kUnderlyingErrorKey), underlying->toValue());
  return {kFileBoxErrorDomain, code, std::move(info)};
}

FileStep writeBeside(const fs::path& folder, const ns::Data& data) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    // Asked again after creating, since a file may stand where the folder should be; when there is
    // no error code, that case is reported as not_a_directory.
    if (error || !fs::is_directory(folder, error))
      return {{},
              fileBoxError(
                  kFileBoxNoFolder,
                  systemError(error ? error : std::make_error_code(std::errc::not_a_directory)))};
  }
  // Made in the target's folder because rename() works within one file system. mkostemp writes the
  // name it chose back into the pattern, so the string must be mutable and is read again
  // afterwards.
  std::string pattern = (folder / ".download-XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return {{}, fileBoxError(kFileBoxNotWritten, posixError(errno))};
  const fs::path written(pattern);
  int failure = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
  // write() may accept part of the data: if 4 of 10 bytes go out, the next call sends 6 from
  // offset 4. An interrupted call is repeated, and a return of 0 counts as EIO so that the loop
  // cannot spin. Empty data skips the loop and leaves an empty file.
  for (std::size_t done = 0; failure == 0 && done < data.size();) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failure = wrote < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Flushed before the rename, so that a late write error shows up while the old file still
  // stands.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // The descriptor is closed after a failure too, but the first error recorded is the one
  // reported.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    fs::remove(written, error);
    return {{}, fileBoxError(kFileBoxNotWritten, posixError(failure))};
  }
  return {written, std::nullopt};
}

FileStep putInPlace(const fs::path& folder, const std::string& name, const fs::path& written) {
  std::error_code ignored;
  // Counter 0 is the plain name, so at most eleven targets are tried. On each way out the written
  // file has either been moved or is removed.
  for (int counter = 0; counter <= kMostNumberedNames; ++counter) {
    const fs::path target = folder / (counter == 0 ? name : numberedFileName(name, counter));
    if (!liesIn(folder, target)) break;
    // rename() replaces a file or a symbolic link (the link itself), never a directory.
    if (::rename(written.c_str(), target.c_str()) == 0) return {target, std::nullopt};
    // Saved at once, because the status call below may overwrite errno.
    const int failure = errno;
    // With nothing at the target, the failure is not a name already taken, so it is reported
    // instead of trying the next number. symlink_status looks at the link itself, so a dangling
    // link counts as present.
    if (!fs::exists(fs::symlink_status(target, ignored))) {
      fs::remove(written, ignored);
      return {{}, fileBoxError(kFileBoxNotWritten, posixError(failure))};
    }
  }
  fs::remove(written, ignored);
  return {{}, fileBoxError(kFileBoxNoFreeName)};
}

std::string fileURL(const fs::path& path) {
  std::string url = "file://";
  for (const auto& part : path.lexically_normal()) {
    if (part == "/") continue;
    url += "/" + ns::percentEncode(part.string());
  }
  return url;
}

void downloadAndOpenFile(SidebarController& sidebar, const Id& file) {
  if (!file) return;
  const long long identifier = integerValue(file, "identifier");
  const std::string name = safeFileName(recordText(file, "fileName"));
  const Id client = sidebar.remoteController();
  const auto caches = ns::userCachesFolder();
  const std::weak_ptr<objc::Object> weakSidebar = sidebar.self();
  if (!caches) {
    showFileBoxError(sidebar, fileBoxError(kFileBoxNoFolder));
    return;
  }
  const fs::path folder = *caches / kDownloadFolderName;
  ns::Queue::global().async([client, identifier, name, folder, weakSidebar] {
    // A missing client ends like an answer that holds no data: kFileBoxNotWritten without an
    // underlying error.
    const Id bytes =
        client ? objc::send<Id>(client, "downloadFileBoxItem:",
                                Id(ns::ValueObject::make(static_cast<std::int64_t>(identifier))))
               : nullptr;
    const ns::Value answer = bytes ? ns::valueOf(bytes) : ns::Value();
    const auto* data = answer.as<ns::Data>();
    if (data == nullptr) {
      ns::Queue::main().async(
          [weakSidebar] { showOn(weakSidebar, fileBoxError(kFileBoxNotWritten)); });
      return;
    }
    FileStep written = writeBeside(folder, *data);
    // Placing on the main queue makes two downloads of one name rename one after the other.
    ns::Queue::main().async([written = std::move(written), folder, name, weakSidebar] {
      if (written.error) {
        showOn(weakSidebar, *written.error);
        return;
      }
      const FileStep placed = putInPlace(folder, name, written.path);
      if (placed.error) {
        showOn(weakSidebar, *placed.error);
        return;
      }
      // Reached even when the sidebar has gone; just the error sheets depend on it.
      ui::Workspace::shared().openURL(fileURL(placed.path));
    });
  });
}

void addNewFile(SidebarController& sidebar) {
  auto panel = ui::OpenPanel::make();
  panel->canChooseFiles = true;
  panel->canChooseDirectories = false;
  panel->allowsMultipleSelection = true;
  panel->allowsOtherFileTypes = true;
  panel->prompt = localized("UPLOAD");
  const std::weak_ptr<objc::Object> weakSidebar = sidebar.self();
  // Weak, so that the handler does not keep alive the panel it is handed to.
  const std::weak_ptr<ui::OpenPanel> weakPanel = panel;
  panel->beginSheetModalForWindow(sidebarWindow(sidebar), [weakSidebar, weakPanel](long response) {
    const auto me = std::dynamic_pointer_cast<SidebarController>(weakSidebar.lock());
    const auto chosen = weakPanel.lock();
    if (response != ui::kModalResponseOK || !me || !chosen) return;
    // Taken here, on the main thread: each block reads and encodes its own file.
    const Id client = me->remoteController();
    // Fixed here, so showing another contact later does not redirect uploads under way.
    const long long contact = contactIdentifier(*me);
    if (!client) return;
    for (const fs::path& path : chosen->urls()) {
      ns::Queue::global().async([client, contact, path, name = path.filename().string()] {
        const ns::Data contents = readWhole(path);
        std::string text;
        text.reserve(xmlrpc::base64Length(contents.size()));
        xmlrpc::appendBase64(text, contents);
        (void)objc::send<Id>(client, "uploadToFileBoxWithName:andData:contactId:", name, text,
                             Id(ns::ValueObject::make(static_cast<std::int64_t>(contact))));
      });
    }
  });
}

void showFileBoxError(SidebarController& sidebar, const ns::ErrorValue& error) {
  const auto underlying = error.underlyingError();
  // Logged before the alert is made, so the error is on record even when there is no alert to
  // show.
  ns::logLine("File box: " + error.description() +
              (underlying ? ", underlying: " + underlying->description() : std::string()));
  auto alert = ui::Alert::make();
  if (!alert) return;
  alert->setMessageText(error.localizedDescription());
  if (const auto* reason = ns::find(error.userInfo, kFailureReasonKey)) {
    if (const auto* text = reason->as<std::string>()) alert->setInformativeText(*text);
  }
  alert->addButton("OK");
  alert->beginSheetModalForWindow(sidebarWindow(sidebar), {});
}

}  // namespace qv::sidebar
