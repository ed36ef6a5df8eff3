#pragma once

// Runs the stand-in sync service (tools/standins/sync.py) as a child process for one test, the way
// StandinCrm runs the CRM: its host and test CA read from the first line it prints, stopped with
// everything it made when the object goes. Its switches, its record of requests and the items it
// holds per user are reached over TLS.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/value.h"
#include "tests/support/standin_process.h"

namespace qvtest {

class StandinSync {
 public:
  // `extraArgs` go to sync.py as they are (for example {"--seed-machine", "3"}).
  explicit StandinSync(std::vector<std::string> extraArgs = {})
      : process_("sync.py", extraArgs, "stand-in sync service") {
    const std::string& line = process_.firstLine();
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      process_.stop();
      throw std::runtime_error("the stand-in sync service did not start: " + line);
    }
    host_ = line.substr(0, space);
    baseUrl_ = "https://" + host_;
    caFile_ = line.substr(space + 1);
  }

  const std::string& host() const { return host_; }
  const std::string& caFile() const { return caFile_; }

  // Replaces the switches (see sync.py); "{}" clears them.
  void control(const std::string& json) { process_.fetch(baseUrl_ + "/_control", caFile_, &json); }

  // Everything that arrived so far, oldest first.
  ns::Array requests() {
    auto value = ns::readJson(process_.fetch(baseUrl_ + "/_requests", caFile_, nullptr));
    if (!value || !value->as<ns::Array>()) throw std::runtime_error("unreadable request record");
    return *value->as<ns::Array>();
  }

  // The items the service holds for the user digest, oldest first.
  ns::Array held(const std::string& userDigest) {
    auto value = ns::readJson(process_.fetch(baseUrl_ + "/_state", caFile_, nullptr));
    if (!value || !value->as<ns::Dictionary>()) throw std::runtime_error("unreadable state");
    const ns::Value* items = ns::find(*value->as<ns::Dictionary>(), userDigest);
    return items && items->as<ns::Array>() ? *items->as<ns::Array>() : ns::Array{};
  }

 private:
  StandinProcess process_;
  std::string host_;
  std::string baseUrl_;
  std::string caFile_;
};

}  // namespace qvtest
