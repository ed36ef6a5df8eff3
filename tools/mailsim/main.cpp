// mailsim: the simulated mail client. It loads the user's plug-in bundles the way the real client
// does, then takes one command a line from standard input.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_loading.h"
#include "platform/mail/account.h"
#include "platform/mail/bundle_loader.h"
#include "platform/mail/mail_app.h"
#include "platform/mail/main_menu.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "tools/mailsim/command_table.h"
#include "tools/mailsim/compose_commands.h"
#include "tools/mailsim/serve.h"
#include "tools/mailsim/session.h"
#include "tools/mailsim/web_window_commands.h"

namespace {

// Sets up the process from its options, then feeds command lines to one command table: first the
// script's, then those of the serve loop or of standard input. The order of the setup matters:
// HOME is settled before the version file is placed beneath it, and the version file, client
// bundle, accounts and clock are in place before the session loads the bundles. The script and
// what follows it share the same session, so state left by the script carries over. Bad options or
// unreadable input files exit with 2, a failed write of the version file or client bundle with 1.
constexpr std::string_view kUsage =
    "usage: mailsim [--home DIR] [--release 10.N[.M]] [--real-time] [--ca FILE]\n"
    "               [--script FILE] [--accounts FILE] [--serve]\n";

struct Options {
  // Empty leaves the HOME of the environment in force.
  std::string home;
  std::string release = "10.13";
  bool realTime = false;
  std::string caFile;    // trusted instead of the system's CAs
  std::string script;    // commands run, each shown after a prompt, before standard input's
  std::string accounts;  // the mail accounts, as a property list
  bool serve = false;    // runs as the registered mail client until asked to quit
};

// An option that takes a value matches only when another argument follows, so a trailing --home
// falls through to the unknown argument message. The next argument is taken whatever it looks
// like: --home --serve sets home to "--serve" and does not turn serving on. When an option is
// repeated, the last value stays.
bool parseOptions(int argc, char** argv, Options& options) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home" && i + 1 < args.size()) {
      options.home = args[++i];
    } else if (args[i] == "--release" && i + 1 < args.size()) {
      options.release = args[++i];
    } else if (args[i] == "--script" && i + 1 < args.size()) {
      options.script = args[++i];
    } else if (args[i] == "--ca" && i + 1 < args.size()) {
      options.caFile = args[++i];
    } else if (args[i] == "--accounts" && i + 1 < args.size()) {
      options.accounts = args[++i];
    } else if (args[i] == "--serve") {
      options.serve = true;
    } else if (args[i] == "--real-time") {
      options.realTime = true;
    } else {
      std::cerr << "mailsim: unknown argument " << args[i] << '\n' << kUsage;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  const auto release = mail::parseRelease(options.release);
  if (!release) {
    std::cerr << "mailsim: " << release.error() << '\n';
    return 2;
  }
  if (!options.home.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.home, error);
    // Made absolute so that a later change of working directory does not move it, and set before
    // HOME is read back below.
    setenv("HOME", std::filesystem::absolute(options.home).c_str(), 1);
  }

  // The chosen release is what the system version file says, for the client and its plug-ins.
  const char* home = std::getenv("HOME");
  // A HOME of /tmp/u gives /tmp/u/.mailsim/SystemVersion.plist; with no HOME at all the working
  // directory takes its place.
  const auto versionFile =
      std::filesystem::path(home ? home : ".") / ".mailsim" / "SystemVersion.plist";
  std::filesystem::create_directories(versionFile.parent_path());
  if (auto written = mail::writeSystemVersionFile(versionFile.string(), *release); !written) {
    std::cerr << "mailsim: " << written.error() << '\n';
    return 1;
  }
  setenv(mail::kSystemVersionFileVariable, versionFile.c_str(), 1);

  if (auto installed = mail::installClientBundle(versionFile.parent_path(), *release); !installed) {
    std::cerr << "mailsim: " << installed.error() << '\n';
    return 1;
  }

  if (!options.caFile.empty()) {
    if (!std::filesystem::is_regular_file(options.caFile)) {
      std::cerr << "mailsim: no CA file " << options.caFile << '\n';
      return 2;
    }
    ns::setURLLoadingSettings({.caFile = std::filesystem::absolute(options.caFile).string()});
  }

  if (!options.accounts.empty()) {
    // Read and applied before the bundles load, so that a plug-in finds the accounts there from
    // its first step.
    auto accounts = mail::readAccountSettings(options.accounts);
    if (!accounts) {
      std::cerr << "mailsim: " << accounts.error() << '\n';
      return 2;
    }
    mail::configureMailAccounts(*accounts);
  }

  ns::RunLoop::bindMainToCurrentThread();
  // Virtual time starts at the clock's present reading, and is chosen before load steps or plug-in
  // code can run, so that they do not start on one clock and go on with another.
  if (!options.realTime) ns::Clock::shared().useVirtualTime(ns::Clock::shared().now());
  objc::runPendingLoadSteps();

  mail::installMainMenu();
  // Declared before the command table because the table's handlers hold references to it; locals
  // are destroyed in reverse order, so the table goes first.
  mailsim::Session session(*release);
  session.loadBundles();

  mailsim::CommandTable commands;
  mailsim::addSessionCommands(commands, session);
  mailsim::addViewerCommands(commands, session);
  mailsim::addCrmCommands(commands, session);
  mailsim::addPersonCommands(commands, session);
  mailsim::addStoreCommands(commands, session);
  mailsim::addPreferencesCommands(commands, session);
  mailsim::addNetworkCommands(commands);
  mailsim::addSyncCommands(commands);
  mailsim::addMenuCommands(commands, session);
  mailsim::addComposeCommands(commands, session);
  mailsim::addRecordCommands(commands, session);
  mailsim::addPaneCommands(commands, session);
  mailsim::addFileCommands(commands);
  mailsim::addEditorCommands(commands, session);
  mailsim::addServeCommands(commands);
  mailsim::addWebWindowCommands(commands);

  // Piped input gets no prompts, which keeps the output plain for a program that reads it. Script
  // lines are echoed after a prompt in either case.
  const bool interactive = isatty(STDIN_FILENO) != 0;
  mailsim::CommandContext context{std::cout, std::cerr};
  std::string line;
  if (!options.script.empty()) {
    std::ifstream script(options.script);
    if (!script) {
      std::cerr << "mailsim: cannot read the script " << options.script << '\n';
      return 2;
    }
    while (std::getline(script, line)) {
      std::cout << "mailsim> " << line << '\n' << std::flush;
      // A quit in the script ends the whole program, so neither serving nor standard input is
      // reached.
      if (commands.run(line, context) == mailsim::CommandResult::kQuit) return 0;
      std::cout << std::flush;
    }
  }
  if (options.serve) return mailsim::serve(commands, context, interactive);
  while (true) {
    if (interactive) std::cout << "mailsim> " << std::flush;
    if (!std::getline(std::cin, line)) break;
    if (commands.run(line, context) == mailsim::CommandResult::kQuit) break;
    // Flushed after each command so that a reader on a pipe sees the results before it sends the
    // next line.
    std::cout << std::flush;
  }
  return 0;
}
