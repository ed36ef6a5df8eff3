// QVLUpdateHelper: one update check of the plug-in bundle it lives in. Started by the plug-in's
// helper script, with "-background" for a scheduled check. A found update is offered as an alert
// answered on standard input ("Install" or anything else to skip). The trusted CA of the feeds
// may be named by QV_CA_FILE (the stand-in services' test CA).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/running_application.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "update_helper/archive_signature.h"
#include "update_helper/check_plan.h"
#include "update_helper/file_event_queue.h"
#include "update_helper/sigterm_guard.h"
#include "update_helper/update_download.h"
#include "update_helper/update_finisher.h"
#include "update_helper/update_install.h"

namespace {

namespace fs = std::filesystem;

using upd::kMailIdentifier;
constexpr double kQuitWaitSeconds = 60.0;

std::string infoString(const fs::path& bundle, const char* key) {
  auto value = ns::readPlistFile(bundle / "Contents/Info.plist");
  if (!value) return {};
  const auto* d = value->as<ns::Dictionary>();
  if (!d) return {};
  auto it = d->find(key);
  if (it == d->end()) return {};
  const auto* text = it->second.as<std::string>();
  return text ? *text : std::string();
}

// The helper's own bundle: three folders above Contents/MacOS/<executable>.
fs::path ownBundlePath() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path().parent_path();
}

// Asks the mail client to quit and waits for its end; true when it ended in time or did not run.
bool quitMailClient() {
  auto app = ui::RunningApplication::find(kMailIdentifier);
  if (!app) return true;
  auto queue = upd::FileEventQueue::create();
  bool ended = false;
  if (!queue ||
      !queue->executeBlockForBundleIDOnExit([&](upd::FileEventQueue&, const std::string&,
                                                const std::string&, pid_t) { ended = true; },
                                            kMailIdentifier)) {
    ended = app->hasEnded();
  }
  if (!app->requestQuit()) ns::logLine("the quit request could not be sent");
  ns::RunLoop::main().runUntil([&] { return ended || app->hasEnded(); }, kQuitWaitSeconds);
  return ended || app->hasEnded();
}

int run(const std::vector<std::string>& arguments) {
  ns::log("%@ update helper launched for %@", upd::kProductName, upd::kBundleFileName);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return 0;
  // Taken now: once the bundle is replaced, this program's file is no longer at its path.
  const auto helperBundle = ownBundlePath();
  const auto helperExecutable = helperBundle / "Contents/MacOS/QVLUpdateHelper";
  const auto plan = upd::planCheck(arguments, helperBundle, home);
  for (const auto& line : plan.log)
    ns::logLine(line);
  if (plan.kind == upd::CheckKind::kNone) return 0;

  if (const char* ca = std::getenv("QV_CA_FILE"); ca && *ca) {
    ns::setURLLoadingSettings({.caFile = ca});
  }
  const auto installed = infoString(plan.bundle, "CFBundleShortVersionString");
  const auto publicKey = infoString(plan.bundle, upd::kPublicKeyInfoKey);
  upd::CheckResult result;
  std::thread check([&] {
    result = upd::checkAndPrepareUpdate(plan.feedURL, installed, publicKey,
                                        fs::path(home) / "Library/Caches");
  });
  check.join();
  auto dropWork = [&] {
    std::error_code ignored;
    if (!result.workFolder.empty()) fs::remove_all(result.workFolder, ignored);
  };
  if (result.outcome == upd::CheckOutcome::kNoUpdate) {
    ns::logLine(upd::kNoUpdateMessage);
    ns::RunLoop::main().runFor(1.0);
    return 0;
  }
  if (result.outcome == upd::CheckOutcome::kRefused) {
    ns::log("the update was refused: %@", result.message);
    return 1;
  }

  std::cout << "A new version of " << upd::kProductName << " is available: " << result.item.version
            << " (installed: " << installed << "). [Install] [Skip]" << std::endl;
  std::string answer;
  if (!std::getline(std::cin, answer) || answer != "Install") {
    ns::logLine("the update was not installed");
    dropWork();
    return 0;
  }
  const auto identifier = infoString(plan.bundle, "CFBundleIdentifier");
  auto item = upd::chooseUpdateItem(result.unpackedFolder, plan.bundle, identifier);
  if (!item) {
    ns::log("installation failed (%@): %@", upd::kMissingUpdateErrorCode, item.error());
    std::cout << item.error() << " [OK]" << std::endl;
    dropWork();
    return 1;
  }
  ns::log("updater will install Update: %@", result.item.version);
  upd::setIgnoreSIGTERM(true);
  if (!quitMailClient()) ns::logLine("the mail client did not end within 60 seconds");
  const auto replaced = upd::replaceInstalledBundle(*item, plan.bundle);
  upd::setIgnoreSIGTERM(false);
  dropWork();
  if (!replaced) {
    // The old bundle is in place: the client starts again before the failure ends the helper.
    ns::log("installation failed: %@", replaced.error());
    (void)upd::relaunchMailClient();
    std::cout << replaced.error() << " [OK]" << std::endl;
    return 1;
  }
  ns::logLine("installer finished");
  upd::removeQuarantine(helperExecutable);  // the new bundle's helper
  (void)upd::startPostInstallScript(upd::postInstallScriptPath(helperBundle));
  (void)upd::relaunchMailClient();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ns::RunLoop::bindMainToCurrentThread();
  return run(std::vector<std::string>(argv, argv + argc));
}
