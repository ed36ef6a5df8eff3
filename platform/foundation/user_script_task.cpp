/*
 * Runs a program as a child process, drains its output and turns the way it ended into a result.
 * start() spawns the child and hands back its pid and the read end of a pipe; finish() must follow
 * each successful start, since it closes that end and reaps the child. runProgram() does both on
 * the calling thread, execute() puts runProgram() on the global queue, and launchProcess() leaves
 * finish() to a detached thread.
 */
#include "platform/foundation/user_script_task.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/foundation/queue.h"

extern char** environ;

namespace ns {
namespace {

ErrorValue taskError(std::int64_t code, const std::string& description) {
  return ErrorValue{std::string(kUserScriptTaskErrorDomain),
                    code,
                    {{std::string(kLocalizedDescriptionKey), description}}};
}

struct Started {
  pid_t pid = -1;
  int output = -1;  // the read end of the child's standard output and error
  int error = 0;
};

Started start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  Started started;
  int pipeFds[2];
  // O_CLOEXEC keeps the pipe out of children that other threads spawn meanwhile; a stray write end
  // there would hold off the end-of-file that finish() waits for.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    started.error = errno;
    return started;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers refer into the strings of words, so that vector must be complete before they are
  // taken and must outlive the spawn call.
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned =
      posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end, or finish() would never see end-of-file.
  close(pipeFds[1]);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    close(pipeFds[0]);
    started.pid = -1;
    started.error = spawned;
    return started;
  }
  started.output = pipeFds[0];
  return started;
}

// Reads the output away until the program closes it, then collects the exit.
int finish(const Started& started) {
  char buffer[4096];
  // End-of-file comes when the last write end closes. Children of the program may have inherited
  // one, so this can outlast the program itself.
  while (true) {
    const ssize_t got = read(started.output, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  close(started.output);
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program killed by signal 9 gives 137, the value a shell would report.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<std::shared_ptr<UserScriptTask>> UserScriptTask::make(const std::filesystem::path& script) {
  struct stat info {};
  if (stat(script.c_str(), &info) != 0) {
    return Error{"the script " + script.string() + " cannot be opened: " + std::strerror(errno)};
  }
  if (!S_ISREG(info.st_mode)) return Error{"the script " + script.string() + " is not a file"};
  if (access(script.c_str(), X_OK) != 0)
    return Error{"the script " + script.string() + " is not executable"};
  return std::make_shared<UserScriptTask>(script);
}

void UserScriptTask::execute(std::vector<std::string> arguments, Completion completion) const {
  // The block holds its own copy of the path, so the task may be destroyed before it runs.
  Queue::global().async(
      [script = script_, arguments = std::move(arguments), completion = std::move(completion)] {
        auto error = runProgram(script, arguments);
        if (completion) completion(std::move(error));
      });
}

std::optional<ErrorValue> runProgram(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) {
  const Started started = start(program, arguments);
  if (started.pid < 0)
    return taskError(-1,
                     program.string() + " could not be started: " + std::strerror(started.error));
  const int status = finish(started);
  if (status == 0) return std::nullopt;
  return taskError(status,
                   program.filename().string() + " ended with status " + std::to_string(status));
}

Status launchProcess(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) {
  const Started started = start(program, arguments);
  if (started.pid < 0)
    return Error{program.string() + " could not be started: " + std::strerror(started.error)};
  std::thread([started] { finish(started); }).detach();
  return {};
}

}  // namespace ns
