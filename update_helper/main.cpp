// QVLUpdateHelper: one update check of the plug-in bundle it lives in. Started by the plug-in's
// helper script, with "-background" for a scheduled check. A found update is offered as an alert
// answered on standard input ("Install" or anything else to skip). The trusted CA of the feeds
// may be named by QV_CA_FILE (the stand-in services' test CA).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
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
#include "update_helper/client_wait.h"
#include "update_helper/file_event_queue.h"
#include "update_helper/settings_cache.h"
#include "update_helper/sigterm_guard.h"
#include "update_helper/update_download.h"
#include "update_helper/update_finisher.h"
#include "update_helper/update_install.h"

namespace {

namespace fs = std::filesystem;

using upd::kMailIdentifier;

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

// The mail client as the helper found it at start, watched for its end through the file-event
// queue (on the main thread). While nothing installs, its end ends the helper.
struct MailClient {
  explicit MailClient(std::optional<ui::RunningApplication> found) : app(std::move(found)) {}

  std::optional<ui::RunningApplication> app;
  std::shared_ptr<upd::FileEventQueue> queue;
  bool ended = false;

  static std::unique_ptr<MailClient> watch() {
    auto client = std::make_unique<MailClient>(ui::RunningApplication::find(kMailIdentifier));
    if (!client->app) return client;  // not running: no watch
    client->queue = upd::FileEventQueue::create();
    auto* self = client.get();
    if (!client->queue ||
        !client->queue->executeBlockForBundleIDOnExit(
            [self](upd::FileEventQueue&, const std::string& identifier, const std::string&, pid_t) {
              if (identifier == kMailIdentifier) self->ended = true;
            },
            kMailIdentifier)) {
      client->ended = client->app->hasEnded();
    }
    return client;
  }
  bool hasEnded() const { return !app || ended || app->hasEnded(); }
};

// The user's answer to the offer, read from standard input on a thread of its own and handed to
// the main thread; none when the mail client ended first (the helper then ends).
std::optional<std::string> awaitAnswer(const MailClient& client) {
  struct Answer {
    std::optional<std::string> line;
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  std::thread([answer] {
    std::string line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
      line.push_back(c);
    ns::RunLoop::main().perform([answer, line = std::move(line)] {
      answer->line = line;
      answer->done = true;
    });
  }).detach();  // it may stay blocked on the terminal when the client ends first
  const auto settled = [&] { return answer->done || client.ended; };
  while (!settled())
    ns::RunLoop::main().runUntil(settled, 3600);
  if (!answer->done) return std::nullopt;
  return answer->line;
}

// Asks the mail client to quit, waits up to 60 seconds for its end, then, as the finisher, touches
// nothing until its process is gone (looked at every 0.5 seconds through its process descriptor).
void quitMailClientAndWaitForItsEnd(MailClient& client) {
  if (!client.app) return;
  if (!client.app->requestQuit()) ns::logLine("the quit request could not be sent");
  if (!upd::waitForClientToQuit([&] { return client.hasEnded(); })) {
    ns::logLine("the mail client did not end within 60 seconds");
  }
  const pid_t pid = client.hasEnded() ? -1 : client.app->processIdentifier();
  auto watch = upd::ClientEndWatch::start(
      pid, [&] { return client.hasEnded(); }, [] {});
  while (!watch->proceeded())
    ns::RunLoop::main().runUntil([&] { return watch->proceeded(); }, 3600);
  ns::logLine("the mail client has ended");
}

int run(const std::vector<std::string>& arguments) {
  ns::log("%@ update helper launched for %@", upd::kProductName, upd::kBundleFileName);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return 0;
  // Taken now: once the bundle is replaced, this program's file is no longer at its path.
  const auto helperBundle = ownBundlePath();
  const auto helperExecutable = helperBundle / "Contents/MacOS/QVLUpdateHelper";
  upd::SettingsCache defaults(fs::path(home) / "Library");
  const auto plan = upd::planCheck(arguments, helperBundle, home, defaults);
  for (const auto& line : plan.log)
    ns::logLine(line);
  if (plan.kind == upd::CheckKind::kNone) return 0;
  auto client = MailClient::watch();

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
  const auto answer = awaitAnswer(*client);
  if (!answer) {
    ns::logLine("the mail client ended while no update was installing");
    dropWork();
    return 0;
  }
  if (*answer != "Install") {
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
  quitMailClientAndWaitForItsEnd(*client);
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
