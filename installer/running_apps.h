#pragma once
// What the quit flow needs to know of running applications: whether one with a bundle
// identifier runs, and a way to ask it to quit that returns at once (the application may refuse).
#include <string>

namespace installer {

class RunningApps {
 public:
  virtual ~RunningApps() = default;
  virtual bool isRunning(const std::string& identifier) = 0;
  // Sends the quit request without waiting for the answer.
  virtual void requestQuit(const std::string& identifier) = 0;
};

}  // namespace installer
