#pragma once
// Running applications of the user. A program that runs as an application registers a Unix
// socket under HOME ("~/.running-apps/<bundle identifier>"); a look-up by identifier connects to
// it, accepts it only when its peer runs as the same user, and takes the peer's process id and a
// process descriptor, whose end is watched. A quit request goes over the socket; the application
// answers whether it will quit and may refuse. Launching starts the application found by the
// workspace (posix_spawn, argument vector).
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/result.h"

namespace ui {

std::filesystem::path runningApplicationsFolder();

// This process as a running application, until destroyed.
class ApplicationRegistration {
 public:
  // `willQuit` answers a quit request, on the registration's thread; when it says yes,
  // `quitRequested` is called there next.
  static ns::Result<std::unique_ptr<ApplicationRegistration>> start(
      const std::string& identifier, std::function<bool()> willQuit,
      std::function<void()> quitRequested);
  ~ApplicationRegistration();
  ApplicationRegistration(const ApplicationRegistration&) = delete;
  ApplicationRegistration& operator=(const ApplicationRegistration&) = delete;

 private:
  ApplicationRegistration() = default;
  void serve();
  std::filesystem::path path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::function<bool()> willQuit_;
  std::function<void()> quitRequested_;
  std::thread thread_;
};

// One running application found by identifier; the process descriptor closes with it.
class RunningApplication {
 public:
  static std::optional<RunningApplication> find(const std::string& identifier);
  RunningApplication(RunningApplication&& other) noexcept;
  RunningApplication& operator=(RunningApplication&&) = delete;
  ~RunningApplication();

  pid_t processIdentifier() const { return pid_; }
  bool hasEnded() const;
  // Sends the quit request and returns without waiting for the answer.
  bool requestQuit() const;
  // Sends the quit request and waits for the answer: true when the application will quit.
  bool requestQuitAndWait() const;

 private:
  RunningApplication(std::string identifier, pid_t pid, int pidfd)
      : identifier_(std::move(identifier)), pid_(pid), pidfd_(pidfd) {}
  std::string identifier_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

bool isApplicationRunning(const std::string& identifier);

// Starts the application the workspace finds for the identifier with these arguments; its
// process id, or an error.
ns::Result<pid_t> launchApplication(const std::string& identifier,
                                    const std::vector<std::string>& arguments = {});

}  // namespace ui
