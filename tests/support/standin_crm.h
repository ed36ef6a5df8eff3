#pragma once

// Runs the stand-in CRM (tools/standins/crm.py) as a child process for one test: started with an
// argument vector (no shell) in a fresh state folder, its address and test CA read from the first
// line it prints, and stopped with everything it made when the object goes. Its control endpoint
// and its record of requests are reached over the same TLS connection the code under test uses.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/value.h"
#include "tests/support/standin_process.h"

namespace qvtest {

class StandinCrm {
 public:
  // `extraArgs` go to crm.py as they are (for example {"--access-token", "t"}). `script` names
  // another stand-in of the folder that prints the same first line and keeps the same control
  // and record endpoints (feeds.py).
  explicit StandinCrm(std::vector<std::string> extraArgs = {}, std::string script = "crm.py")
      : process_(script, extraArgs, script == "crm.py" ? "stand-in CRM" : "stand-in " + script) {
    const std::string& line = process_.firstLine();
    const auto space = line.find(' ');
    if (space == std::string::npos) {
      process_.stop();
      throw std::runtime_error("the " + process_.what() + " did not start: " + line);
    }
    baseUrl_ = line.substr(0, space);
    caFile_ = line.substr(space + 1);
  }

  const std::string& baseUrl() const { return baseUrl_; }
  const std::string& caFile() const { return caFile_; }
  std::string apiUrl(const std::string& token) const {
    return baseUrl_ + "/crm/xmlrpc/v1?access_token=" + token;
  }

  // Replaces the failure switches (see crm.py); "{}" clears them.
  void control(const std::string& json) { process_.fetch(baseUrl_ + "/_control", caFile_, &json); }

  // The body of a GET of `path` (an endpoint of the stand-in's own, such as feeds.py's /_update).
  std::string get(const std::string& path) {
    return process_.fetch(baseUrl_ + path, caFile_, nullptr);
  }

  // Everything that arrived so far, oldest first.
  ns::Array requests() {
    auto value = ns::readJson(process_.fetch(baseUrl_ + "/_requests", caFile_, nullptr));
    if (!value || !value->as<ns::Array>()) throw std::runtime_error("unreadable request record");
    return *value->as<ns::Array>();
  }

 private:
  StandinProcess process_;
  std::string baseUrl_;
  std::string caFile_;
};

}  // namespace qvtest
