#pragma once

// The user-script task service and a plain process launcher. Both start programs from an argument
// vector, never through a shell: every argument reaches the program as it is, quotes, "$(...)",
// ";" and line breaks included. What a program writes is read and thrown away, so it never blocks
// on a full pipe and nothing of it is parsed.
//
// A task is made for a script file; the file must exist, be a regular file and be executable,
// otherwise the task cannot be made. execute() returns at once; the script runs with standard
// input from /dev/null and its completion runs on the service's queue (a global queue) with no
// error when it exited with 0, else an error of kUserScriptTaskErrorDomain whose code is the exit
// status (or 128 + the signal that ended it, or -1 when it could not be started).
//
// launchProcess starts a program and does not wait for it; a thread of its own collects the exit.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error_value.h"
#include "platform/foundation/result.h"

namespace ns {

inline constexpr std::string_view kUserScriptTaskErrorDomain = "NSUserScriptTaskErrorDomain";

class UserScriptTask {
 public:
  using Completion = std::function<void(std::optional<ErrorValue> error)>;

  static Result<std::shared_ptr<UserScriptTask>> make(const std::filesystem::path& script);

  const std::filesystem::path& scriptPath() const { return script_; }
  void execute(std::vector<std::string> arguments, Completion completion) const;

  explicit UserScriptTask(std::filesystem::path script) : script_(std::move(script)) {}

 private:
  std::filesystem::path script_;
};

// Runs the program with the arguments and waits: nothing when it exited with 0, else the error
// described above. Blocks the calling thread.
std::optional<ErrorValue> runProgram(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments);

// Starts the program without waiting; an error when it could not be started.
Status launchProcess(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments);

}  // namespace ns
