/*
 * Registers the bundles, wait, help and quit commands and holds the helpers behind the first two.
 * A handler prints its result, or its complaint about the arguments, and returns kContinue; quit
 * alone returns kQuit. The bundles handler keeps a reference to the session and help keeps one to
 * the command table, so both objects must outlive the registered handlers.
 */
#include <charconv>
#include <filesystem>
#include <ostream>

#include "platform/foundation/run_loop.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// Accepts the text only when from_chars used all of it: "1.5" and "0" pass, while "", "1.5s" and
// "-1" are refused. A NaN is refused too, since its comparison with 0 is false.
bool readSeconds(const std::string& text, double& seconds) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() && seconds >= 0;
}

void printBundles(const Session& session, std::ostream& out) {
  if (session.bundles().empty()) {
    out << "no bundles loaded\n";
    return;
  }
  for (const auto& bundle : session.bundles()) {
    out << std::filesystem::path(bundle.path).filename().string();
    // The version is printed only beside an identifier; a bundle without one shows just its file
    // name.
    if (!bundle.identifier.empty())
      out << " (" << bundle.identifier << ' ' << bundle.version << ')';
    // An empty error stands for a loaded bundle. Otherwise the error takes the place of the
    // principal class on the line.
    if (bundle.error.empty()) {
      out << " principal class: "
          << (bundle.principalClass.empty() ? "none" : bundle.principalClass);
    } else {
      out << " not loaded: " << bundle.error;
    }
    out << '\n';
  }
}

}  // namespace

void addSessionCommands(CommandTable& commands, Session& session) {
  commands.add("bundles", "bundles", "lists the plug-in bundles loaded and their principal classes",
               [&session](const std::vector<std::string>&, CommandContext& context) {
                 printBundles(session, context.out);
                 return CommandResult::kContinue;
               });
  commands.add("wait", "wait SECONDS", "runs the main run loop for that long on its clock",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 double seconds = 0;
                 if (args.size() != 1 || !readSeconds(args[0], seconds)) {
                   context.err << "wait: expected a number of seconds\n";
                   return CommandResult::kContinue;
                 }
                 ns::RunLoop::main().runFor(seconds);
                 return CommandResult::kContinue;
               });
  commands.add("help", "help", "lists the commands",
               [&commands](const std::vector<std::string>&, CommandContext& context) {
                 commands.printHelp(context.out);
                 return CommandResult::kContinue;
               });
  commands.add(
      "quit", "quit", "ends mailsim",
      [](const std::vector<std::string>&, CommandContext&) { return CommandResult::kQuit; });
}

}  // namespace mailsim
