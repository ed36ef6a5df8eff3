/*
 * Runs the tool as a long-lived program that takes commands from standard input and quit requests
 * from other programs. One loop waits on both, runs each complete line as a command, and gives the
 * main run loop a turn on every pass. A quit request reaches the loop as a byte in a pipe, unless
 * refuse-quit has switched such requests off. The end of the input doesn't stop the loop; a quit
 * command or an accepted request does.
 */
#include "tools/mailsim/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>

#include "platform/appkit/running_application.h"
#include "platform/foundation/run_loop.h"

namespace mailsim {
namespace {

// Atomic, so the registration's callback may read it on another thread than the one that runs the
// commands.
std::atomic<bool> refusing{false};

}  // namespace

void addServeCommands(CommandTable& commands) {
  commands.add("refuse-quit", "refuse-quit on|off",
               "refuses quit requests from other programs (as a client with a dialog open would)",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
                   context.err << "refuse-quit: expected on or off\n";
                   return CommandResult::kContinue;
                 }
                 refusing = args[0] == "on";
                 context.out << "refuse-quit " << args[0] << '\n';
                 return CommandResult::kContinue;
               });
}

int serve(const CommandTable& commands, CommandContext& context, bool interactive) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return 1;
  // The first callback decides whether a quit is accepted, and the second carries it out. It only
  // writes a byte, which wakes the poll at once and leaves the shutdown to the loop.
  auto registration = ui::ApplicationRegistration::start(
      kMailClientIdentifier, [] { return !refusing.load(); },
      [fd = wake[1]] {
        const char quit = 1;
        [[maybe_unused]] auto written = ::write(fd, &quit, 1);
      });
  if (!registration) {
    context.err << "mailsim: " << registration.error() << '\n';
    return 1;
  }
  bool input = true;
  std::string pending;
  if (interactive) context.out << "mailsim> " << std::flush;
  while (true) {
    // poll ignores an entry with descriptor -1, so after the input has ended only the pipe is
    // watched.
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0}};
    // The limit of 50 milliseconds keeps the run loop turning while nothing arrives. An
    // interrupted wait isn't an error and goes on.
    if (::poll(fds, 2, 50) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      context.out << "quit requested\n" << std::flush;
      break;
    }
    if (input && fds[1].revents) {
      char buffer[512];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) {
        input = false;
      } else {
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      // Input comes in arbitrary pieces, so only text up to a newline is run and the rest waits:
      // "op" followed by "en x\n" runs once, as "open x".
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (commands.run(line, context) == CommandResult::kQuit) return 0;
        if (interactive) context.out << "mailsim> ";
        context.out << std::flush;
      }
    }
    ns::RunLoop::main().runOnce();
  }
  // The registration ends before the pipe is closed, so that its callback doesn't write to a
  // closed descriptor.
  registration->reset();
  ::close(wake[0]);
  ::close(wake[1]);
  return 0;
}

}  // namespace mailsim
