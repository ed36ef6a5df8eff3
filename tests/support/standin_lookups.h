#pragma once

// Runs the stand-in look-up services (tools/standins/lookups.py) as a child process for one test
// program: started with an argument vector (no shell) in a fresh state folder, its two addresses
// and test CA read from the first line it prints, and stopped with everything it made when the
// object goes. Its switches and its record of requests are reached on its plain HTTP server.

#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/foundation/json.h"
#include "platform/foundation/value.h"
#include "tests/support/standin_process.h"

namespace qvtest {

class StandinLookups {
 public:
  StandinLookups() : process_("lookups.py", {}, "look-up stand-in") {
    std::istringstream fields(process_.firstLine());
    if (!(fields >> plainUrl_ >> secureUrl_ >> caFile_)) {
      process_.stop();
      throw std::runtime_error("the look-up stand-in did not start: " + process_.firstLine());
    }
  }

  // "127.0.0.1:port" of the plain (postal code, time zone) and the TLS (avatar) server.
  std::string plainHost() const { return plainUrl_.substr(std::string("http://").size()); }
  std::string secureHost() const { return secureUrl_.substr(std::string("https://").size()); }
  const std::string& caFile() const { return caFile_; }

  // Replaces the failure switches (see lookups.py); "{}" clears them.
  void control(const std::string& json) { process_.fetch(plainUrl_ + "/_control", {}, &json); }

  // Everything that arrived so far, oldest first.
  ns::Array requests() {
    auto value = ns::readJson(process_.fetch(plainUrl_ + "/_requests", {}, nullptr));
    if (!value || !value->as<ns::Array>()) throw std::runtime_error("unreadable request record");
    return *value->as<ns::Array>();
  }

 private:
  StandinProcess process_;
  std::string plainUrl_;
  std::string secureUrl_;
  std::string caFile_;
};

}  // namespace qvtest
