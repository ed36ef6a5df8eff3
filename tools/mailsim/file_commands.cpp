// The open panel a person answers: the files chosen in it, or its cancelling (the plug-in's Add
// of the file box shows one).

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/appkit/open_panel.h"
#include "platform/foundation/run_loop.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

namespace fs = std::filesystem;

// Answers the first open panel on display, either with a set of regular files or by cancelling it,
// then runs the main run loop so that the work this sets off can proceed. The arguments are
// checked in full before the panel is given anything, so one bad path leaves the panel as it was.
// A failure goes to the error stream and the command still returns kContinue, which keeps the
// session going.
CommandResult files(const std::vector<std::string>& args, CommandContext& context) {
  if (args.empty()) {
    context.err << "files: expected the paths of files to choose, or cancel\n";
    return CommandResult::kContinue;
  }
  const auto panels = ui::shownOpenPanels();
  if (panels.empty()) {
    context.err << "files: no open panel is shown\n";
    return CommandResult::kContinue;
  }
  const auto& panel = panels.front();
  // A lone cancel is the command word, so a file of that name has to be given as ./cancel.
  if (args.size() == 1 && args[0] == "cancel") {
    panel->cancel();
    ns::RunLoop::main().runFor(0.5);
    context.out << "cancelled the open panel\n";
    return CommandResult::kContinue;
  }
  std::vector<fs::path> chosen;
  for (const auto& arg : args) {
    std::error_code error;
    const fs::path path = fs::absolute(arg, error);
    if (error || !fs::is_regular_file(path, error)) {
      context.err << "files: no file " << arg << "\n";
      return CommandResult::kContinue;
    }
    // Tidied by text alone, without following links: /tmp/a/../b.txt is passed on as /tmp/b.txt.
    chosen.push_back(path.lexically_normal());
  }
  if (!panel->choose(chosen)) {
    context.err << "files: the open panel takes one file only\n";
    return CommandResult::kContinue;
  }
  ns::RunLoop::main().runFor(1);  // what the plug-in starts with them, on its queues
  context.out << "chose " << chosen.size() << (chosen.size() == 1 ? " file\n" : " files\n");
  return CommandResult::kContinue;
}

}  // namespace

void addFileCommands(CommandTable& commands) {
  commands.add("files", "files PATH...|cancel",
               "chooses the files in the open panel that is shown, or cancels it",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return files(args, context);
               });
}

}  // namespace mailsim
