#pragma once

// A reachability monitor for tests: the test says what the network does, in sequence, and the
// reports reach the callbacks on the monitor's queue exactly as a real monitor's would.

#include <string>

#include "platform/net/reachability.h"

namespace net {

class ScriptedReachability final : public Reachability {
 public:
  explicit ScriptedReachability(std::string hostName = "scripted.test")
      : Reachability(std::move(hostName)) {}

  // Each call is one report; every report is delivered, also one that repeats the last.
  void reportReachable() { report(true); }
  void reportUnreachable() { report(false); }

 private:
  bool start() override { return true; }
  void stop() override {}
};

}  // namespace net
