/*
 * Writes a request for a separate tool as an XML property list, or shows an alert when that tool
 * cannot be found. launchToolCommand checks the bundle, the tool and the folder in that order
 * before it builds the request, so a failed check leaves no action file behind. The tool's path
 * serves only as proof that it is installed; the request travels through the file alone. The alert
 * is built on the main queue from values gathered beforehand, and its suppression box stores the
 * setting that later requests read.
 */
#include "plugin/core/utilities/plugin_manager_request.h"

#include <openssl/rand.h>

#include <cstdio>
#include <fstream>

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "plugin/core/home_folder.h"
#include "plugin/core/utilities/settings_keys.h"

namespace qv::core {
namespace {

constexpr const char* kLaunchRoutine = "TSKLaunchCommandForBundle";
constexpr const char* kDialogRoutine = "TSKPresentDialogForMissingPluginManager";

// The caller's class and method lead the line, so the log points to the code that made the request
// and not to this helper.
void logLine(const ToolCaller& caller, const char* routine, const std::string& message) {
  QVL_LOG_ERROR("[%@ %@] Macro(%@): %@", caller.className, caller.methodName, std::string(routine),
                message);
}

// A new globally unique name: 32 random hexadecimal digits in the usual groups.
std::string uniqueName() {
  unsigned char bytes[16];
  // Any result but 1 means the bytes cannot be used; the empty name then keeps launchToolCommand
  // from writing.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  // These two lines set the version digit to 4 and the top two bits of byte 8 to binary 10, as a
  // random UUID needs: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // 32 digits, 4 hyphens and the terminating null make 37.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// A missing domain or a missing key counts as not suppressed, so the alert is shown until the user
// ticks its box.
bool suppressed() {
  const auto mail = ns::UserDefaults::standard().persistentDomain(kMailDefaultsDomain);
  const ns::Value* value = mail ? ns::find(*mail, kSuppressMissingVLNAlertKey) : nullptr;
  return value != nullptr && value->boolValue();
}

std::string bundleName(const std::shared_ptr<ns::Bundle>& bundle) {
  const ns::Value* name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleName") : nullptr;
  // Without a bundle, or when the entry is not a string, the name is empty and the alert's message
  // shows empty quotes.
  return name && name->as<std::string>() ? *name->as<std::string>() : std::string();
}

// The download page: only an https address with a host.
std::optional<std::string> downloadPage(const std::shared_ptr<ns::Bundle>& bundle) {
  const auto file = bundle ? bundle->pathForResource("MakerServices", "plist") : std::nullopt;
  if (!file) return std::nullopt;
  const auto read = ns::readPlistFile(*file);
  const auto* values = read ? read->as<ns::Dictionary>() : nullptr;
  const ns::Value* page = values ? ns::find(*values, "PluginManagerDownloadPage") : nullptr;
  const auto* text = page ? page->as<std::string>() : nullptr;
  if (!text) return std::nullopt;
  const auto url = ns::URL::parse(*text);
  if (!url || url->scheme != "https" || url->host.empty() || !text->starts_with("https://") ||
      text->size() <= 8 || (*text)[8] == '/')
    return std::nullopt;
  return *text;
}

}  // namespace

std::optional<std::filesystem::path> locatePluginManagerTool() {
  auto& workspace = ui::Workspace::shared();
  if (auto tool = workspace.fullPathForApplication(kToolIdentifier)) return tool;
  std::error_code error;
  std::optional<std::filesystem::path> manager = workspace.applicationsFolder() / "Vellarin.app";
  // An error from this test lands in `error` instead of being thrown and counts as absence, so the
  // lookup by identifier follows.
  if (!std::filesystem::exists(*manager, error))
    manager = workspace.fullPathForApplication(kManagerIdentifier);
  if (!manager) return std::nullopt;
  const auto inside = *manager / "Contents" / "Resources" / "Tessick.app";
  if (std::filesystem::exists(inside, error)) return inside;
  return std::nullopt;
}

std::optional<std::filesystem::path> launchToolCommand(
    const ToolCaller& caller, const std::shared_ptr<ns::Bundle>& bundle, const std::string& action,
    const std::optional<ns::Dictionary>& otherValues) {
  if (!bundle) {
    logLine(caller, kLaunchRoutine,
            "ERROR in TSKLaunchCommandForBundle() Macro: Cannot pass a nil bundle");
    return std::nullopt;
  }
  if (!locatePluginManagerTool()) {
    logLine(
        caller, kLaunchRoutine,
        "ERROR in TSKLaunchCommandForBundle() Macro: Tessick application wasn't found anywhere");
    // When the alert is suppressed only the line above is logged; the second line goes with the
    // alert.
    if (!suppressed()) {
      logLine(caller, kDialogRoutine, "Vellarin or the tool are not available during update.");
      presentMissingPluginManagerAlert(bundle);
    }
    return std::nullopt;
  }
  const auto home = userHomeFolder();
  if (!home) return std::nullopt;
  const auto folder = *home / "Library" / "Mail" / "TSK";
  std::error_code error;
  // create_directory makes just the last level, so Library/Mail has to exist already for this to
  // succeed.
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directory(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
      logLine(caller, kLaunchRoutine,
              "Unable to create the action file, since the required folder doesn't exist and I "
              "can't create it");
      return std::nullopt;
    }
  }
  ns::Dictionary request{{"action", action}, {"plugin-path", bundle->bundlePath().string()}};
  // The key is left out when no values were given, while an empty dictionary that was given is
  // still written.
  if (otherValues) request["other-values"] = *otherValues;
  const auto xml = ns::writePlistXml(ns::Value(std::move(request)));
  const std::string name = uniqueName();
  // Both names lie in the same folder, so the rename stays on one file system and the finished
  // file appears under its final name in one step.
  const auto beside = folder / name;
  const auto target = folder / (name + ".tskperform");
  // A request that could not be turned into XML, or a name without random bytes, skips the writing
  // and joins the common failure path below.
  bool written = xml.ok() && !name.empty();
  if (written) {
    std::ofstream out(beside, std::ios::binary | std::ios::trunc);
    out << *xml;
    // Closing flushes the buffered text, so a full disk may show up only now; that is why the
    // stream is tested after the close and not right after the output.
    out.close();
    written = static_cast<bool>(out);
  }
  if (written) {
    std::filesystem::rename(beside, target, error);
    written = !error;
  }
  if (!written) {
    std::filesystem::remove(beside, error);
    logLine(caller, kLaunchRoutine, "Unable to write the contents of the action file");
    return std::nullopt;
  }
  return target;
}

void presentMissingPluginManagerAlert(const std::shared_ptr<ns::Bundle>& bundle) {
  const std::string name = bundleName(bundle);
  const std::string path = bundle ? bundle->bundlePath().string() : std::string();
  const auto page = downloadPage(bundle);
  // The name, path and page are worked out on the calling thread and copied into the block, which
  // also keeps the bundle alive until the alert's texts are looked up.
  ns::Queue::main().async([bundle, name, path, page] {
    const auto text = [&bundle](const std::string& key) {
      return bundle ? bundle->localizedString(key) : key;
    };
    auto alert = ui::Alert::make();
    std::string message = text(
        "The Plugin \u2018%@\u2019 is trying to update, however the \u2018Vellarin\u2019 app is "
        "missing.\n\nIt is required by '%@' to look for updates.\n");
    // Each pass fills the first "%@" still in the text, so a translation with one placeholder or
    // none goes through unharmed.
    for (int filled = 0; filled < 2; ++filled) {
      if (const auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    }
    alert->setMessageText(message);
    alert->setInformativeText(
        text("Click \u2018Download\u2019 to download the latest version, then put it into your "
             "Applications folder."));
    alert->setIconPath(ui::Workspace::shared().iconForFile(path));
    alert->setShowsSuppressionButton(true);
    alert->addButton(text("Download"));
    alert->addButton(text("Cancel"));
    // The response block holds the alert weakly, so it does not keep the alert alive by itself; if
    // the alert is gone, the box is not read.
    const std::weak_ptr<ui::Alert> weak = alert;
    alert->run([weak, page](long response) {
      const auto shown = weak.lock();
      if (shown && shown->suppressionButton()->state() != 0) {
        const auto set = ns::UserDefaults::standard().updatePersistentDomain(
            kMailDefaultsDomain,
            [](ns::Dictionary& mail) { mail[std::string(kSuppressMissingVLNAlertKey)] = true; });
        if (!set) QVL_LOG_ERROR("Could not keep the alert suppressed: %@", set.error());
      }
      // Buttons are numbered in the order they were added, so this is "Download"; "Cancel" needs
      // no action of its own.
      if (response == ui::kAlertFirstButtonReturn) {
        if (page) {
          ui::Workspace::shared().openURL(*page);
        } else {
          QVL_LOG_ERROR("%@",
                        std::string("The plug-in manager's download page is not an https address"));
        }
      }
    });
  });
}

}  // namespace qv::core
