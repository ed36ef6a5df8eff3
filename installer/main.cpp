// ParloInstaller: the installer's window driven by commands on standard input (a person's clicks).
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "installer/elevation.h"
#include "installer/installation.h"
#include "installer/quit_mail.h"
#include "installer/system_apps.h"
#include "installer/wizard.h"
#include "installer_helper_digest.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/running_application.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/objc/runtime.h"
#include "platform/security/authorization.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage = "usage: ParloInstaller [--home DIR] [--mail PROGRAM]\n";
constexpr std::string_view kHelp =
    "commands: show | click TITLE | agree | disagree | read-again | answer TITLE (an alert's\n"
    "button, or Quit Mail / Cancel / Proceed on the quit sheets) | authorize yes|no | link URL |\n"
    "wait SECONDS | quit\n";

// The attached sheet is compared by pointer with the three that QuitMail owns, so at most one
// sheet line is printed.
void show(const installer::Wizard& wizard, const installer::QuitMail& quit) {
  std::cout << wizard.describe();
  const auto sheet = ui::attachedSheet(*wizard.window());
  if (sheet && sheet == quit.quitMailSheet()) std::cout << "sheet: quit mail (Quit Mail, Cancel)\n";
  if (sheet && sheet == quit.quitProgressSheet()) {
    std::cout << "sheet: waiting for mail to quit " << static_cast<int>(quit.progressValue()) << "/"
              << static_cast<int>(quit.progressMaximum()) << " s (Cancel)\n";
  }
  if (sheet && sheet == quit.mailStillActiveSheet()) {
    std::cout << "sheet: mail is still running, quit it by hand (Proceed, Cancel)\n";
  }
  for (const auto& alert : ui::shownAlerts())
    std::cout << "alert: " << alert->text() << "\n";
}

bool run(const std::string& line, installer::Wizard& wizard, installer::QuitMail& quit) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  std::string rest;
  // Skipping leading blanks but reading to the end of the line keeps titles with spaces whole:
  // "click Go Back" gives "click" and "Go Back".
  std::getline(words >> std::ws, rest);
  if (command.empty() || command[0] == '#') return true;
  if (command == "quit") return false;
  if (command == "show") {
    show(wizard, quit);
  } else if (command == "click") {
    if (!wizard.clickButton(rest)) std::cerr << "click: no enabled button " << rest << "\n";
  } else if (command == "agree") {
    wizard.licenseAgree();
  } else if (command == "disagree") {
    wizard.licenseDisagree();
  } else if (command == "read-again") {
    wizard.licenseReadAgain();
  } else if (command == "answer") {
    // A title counts only together with the sheet that carries it; otherwise it is offered to the
    // first alert. "Cancel" goes to an attached sheet before any alert.
    const auto sheet = ui::attachedSheet(*wizard.window());
    if (rest == "Quit Mail" && sheet == quit.quitMailSheet()) {
      quit.quitMail();
    } else if (rest == "Proceed" && sheet == quit.mailStillActiveSheet()) {
      quit.manuallyQuitMailProceed();
    } else if (rest == "Cancel" && sheet) {
      quit.cancelQuitMail();
    } else if (auto alerts = ui::shownAlerts(); alerts.empty() || !alerts.front()->answer(rest)) {
      std::cerr << "answer: nothing to answer with " << rest << "\n";
    }
  } else if (command == "authorize") {
    // Only the exact words are taken, so a typing error is not recorded as a refusal.
    if (rest != "yes" && rest != "no") {
      std::cerr << "authorize: expected yes or no\n";
    } else {
      security::scriptAuthorization(rest == "yes");
    }
  } else if (command == "link") {
    if (wizard.clickLink(rest)) std::cout << "opened " << rest << " in the browser\n";
  } else if (command == "wait") {
    // Text that is no number converts to 0, so the wait is then zero seconds.
    ns::RunLoop::main().runFor(std::atof(rest.c_str()));
  } else if (command == "help") {
    std::cout << kHelp;
  } else {
    std::cerr << "unknown command " << command << "\n" << kHelp;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mailProgram;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option given last, without its value, fails this test and ends as an unknown argument
    // with status 2.
    if (arg == "--home" && i + 1 < argc) {
      std::error_code error;
      // HOME has to be set before the wizard or the installation reads it. It is made absolute, so
      // later lookups do not depend on the working directory.
      fs::create_directories(argv[++i], error);
      ::setenv("HOME", fs::absolute(argv[i]).c_str(), 1);
    } else if (arg == "--mail" && i + 1 < argc) {
      mailProgram = fs::absolute(argv[++i]).string();
    } else {
      std::cerr << "ParloInstaller: unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Three steps up from the executable: /a/b/c/d gives /a, the bundle's root.
  auto bundle = ns::Bundle::open(self.parent_path().parent_path().parent_path());
  if (!bundle) {
    std::cerr << "ParloInstaller: " << bundle.error() << "\n";
    return 1;
  }
  // The main bundle and the run loop are set before the load steps run, so those steps find both.
  ns::Bundle::setMain(*bundle);
  ns::RunLoop::bindMainToCurrentThread();
  objc::runPendingLoadSteps();
  if (!mailProgram.empty())
    ui::Workspace::shared().registerApplication(installer::kMailIdentifier, mailProgram);

  installer::SystemRunningApps apps;
  // Declared empty here because the callbacks below capture them by reference. None of those that
  // use them may run until both are filled.
  std::shared_ptr<installer::Wizard> wizard;
  std::shared_ptr<installer::QuitMail> quit;
  bool ended = false;
  installer::ElevationSettings elevation{
      (*bundle)->resourcePath() / installer::kHelperName, kPinnedHelperDigest,
      [&](const std::string& key) { return installer::localized(**bundle, key); },
      [&](const std::string& text) { wizard->reportError(text); }};
  // The callback refers to the elevation settings, so they must outlive the installation; being
  // declared earlier, they are destroyed later.
  installer::Installation installation(
      *bundle, [&](bool installing) { return installer::authorizeAndRun(elevation, installing); });

  installer::WizardServices services;
  services.mailRunning = [&] { return apps.isRunning(installer::kMailIdentifier); };
  // QuitMail answers through its two callbacks below: the wizard either performs this action or
  // goes one stage back.
  services.quitMailThen = [&](installer::PendingAction action) { quit->ask(action); };
  services.install = [&] { return installation.install(); };
  services.uninstall = [&] { return installation.uninstall(); };
  services.launchMail = [] {
    auto started = ui::launchApplication(installer::kMailIdentifier, {"--serve"});
    if (started) {
      std::cout << "started mail (pid " << *started << ")\n";
    } else {
      std::cerr << "could not start mail: " << started.error() << "\n";
    }
  };
  // Only sets a flag, so it can be called from within a wizard callback; the loop ends once that
  // has returned.
  services.terminate = [&] { ended = true; };
  wizard = std::make_shared<installer::Wizard>(*bundle, std::move(services));
  // Built after the wizard, whose window it needs, and before start(), since the services reach
  // it. It must be held by a shared_ptr: it guards its callbacks with weak_from_this(), which
  // would be empty otherwise.
  quit = std::make_shared<installer::QuitMail>(
      wizard->window(), apps,
      [&](installer::PendingAction action) { wizard->performPendingAction(action); },
      [&] { wizard->oneStageBack(); });
  wizard->start();

  const bool interactive = ::isatty(STDIN_FILENO) != 0;
  std::string pending;
  bool input = true;
  if (interactive) std::cout << "installer> " << std::flush;
  while (!ended) {
    // After the end of input the descriptor is -1, which poll ignores, so the call becomes a 20 ms
    // pause. Polling the closed input again would return at once and spin.
    pollfd fd = {input ? STDIN_FILENO : -1, POLLIN, 0};
    ::poll(&fd, 1, 20);
    // Any event counts, not just POLLIN, so a hang-up also reaches read(), which then reports the
    // end.
    if (input && fd.revents) {
      char buffer[512];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) {
        input = false;
        // Lets a last line without a newline still run.
        if (!pending.empty()) pending.push_back('\n');
      } else {
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      // Text after the last newline stays in pending, so a command split over two reads runs once,
      // when complete. The ended test leaves further lines unrun after "quit".
      for (auto end = pending.find('\n'); end != std::string::npos && !ended;
           end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!interactive) std::cout << "installer> " << line << "\n";
        if (!run(line, *wizard, *quit)) ended = true;
        // Work that a command posted to the loop gets a turn before the next command is read.
        ns::RunLoop::main().runOnce();
        if (interactive && !ended) std::cout << "installer> ";
        std::cout << std::flush;
      }
    }
    // Runs on each pass, input or not; the mail watch depends on it, as its ticks are posted to
    // this loop.
    ns::RunLoop::main().runOnce();
    // Without more input and with nothing under way, the installer ends.
    if (!input && !ui::attachedSheet(*wizard->window()) && ui::shownAlerts().empty()) break;
  }
  std::cout << (wizard->ended() ? "installer ended\n" : "") << std::flush;
  return 0;
}
