/*
 * Gets administrator consent, starts a checked helper binary with its arguments and turns what it
 * prints into a result code. authorizeAndRun drives the sequence: the prompt comes first, then
 * runHelper forks and gathers the output, then helperResult parses it. A refusal or a failed start
 * ends the sequence early with its own code.
 */
#include "installer/elevation.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "installer/file_install.h"
#include "platform/foundation/log.h"
#include "platform/security/authorization.h"

extern char** environ;

namespace installer {

// The whole text must be one decimal number, with at most one trailing newline dropped: "513\n"
// gives 513, while "513 ", "0\n\n" and "" each give 1.
long helperResult(std::string_view output) {
  if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  long value = 0;
  const char* end = output.data() + output.size();
  auto [at, error] = std::from_chars(output.data(), end, value);
  if (output.empty() || error != std::errc() || at != end) return kResultHelperFailed;
  return value;
}

HelperRun runHelper(const std::filesystem::path& helper, const std::string& pinnedSha256,
                    const std::vector<std::string>& arguments) {
  HelperRun run;
  auto fd = security::openValidatedExecutable(helper.string(), pinnedSha256);
  if (!fd) {
    run.error = "Installer Helper executable could not be validated: " + fd.error();
    return run;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    run.error = std::string("socketpair: ") + std::strerror(errno);
    ::close(*fd);
    return run;
  }
  std::vector<std::string> words{helper.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must stay unchanged until the exec; both lists are built
  // before the fork, so the child has nothing to allocate.
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // dup2 clears close-on-exec on the copy.
    if (::dup2(pair[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::fexecve(*fd, argv.data(), environ);
    ::_exit(127);
  }
  ::close(pair[1]);
  ::close(*fd);
  if (child < 0) {
    run.error = std::string("fork: ") + std::strerror(errno);
    ::close(pair[0]);
    return run;
  }
  // Set once the fork succeeds; a child that then fails to exec exits with 127 and no output,
  // which helperResult reads as 1.
  run.started = true;
  char buffer[64];
  // Reads until end of file, which can come only because the parent has closed its own copy of
  // pair[1]. Draining before waitpid keeps a helper with much output from blocking on a full
  // socket.
  while (true) {
    const ssize_t got = ::read(pair[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pair[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

long authorizeAndRun(const ElevationSettings& settings, bool installing) {
  const std::string text = installing ? kInstallPrompt : kUninstallPrompt;
  const std::string prompt = (settings.localize ? settings.localize(text) : text) + "\n\n";
  if (!security::requestAuthorization(security::kAdminRight, prompt)) {
    ns::logLine("administrator authorisation not obtained");
    return kResultNotAuthorized;
  }
  std::vector<std::string> arguments;
  if (installing) {
    arguments = {"-uid", std::to_string(::getuid()), "-gid", std::to_string(::getgid())};
  } else {
    arguments = {"-uninstall"};
  }
  HelperRun run = runHelper(settings.helper, settings.pinnedSha256, arguments);
  if (!run.started) {
    ns::log("%@", run.error);
    if (settings.reportError) settings.reportError(run.error);
    return kResultHelperFailed;
  }
  return helperResult(run.output);
}

}  // namespace installer
