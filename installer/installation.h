#pragma once
// The installation and uninstallation the wizard runs: the launch agents, the payload walk, bundle
// loading and the post-install script, with the elevation asked for when the user's rights do not
// suffice (513). Results are the codes of file_install.h.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"

namespace installer {

// Runs the privileged helper for installing (true) or uninstalling; its result code.
using Elevation = std::function<long(bool installing)>;

std::string expandTilde(const std::string& path);

// The payload walk for this user: each entry's item installed; the first failure ends it.
long installPayload(const ns::Bundle& bundle, uid_t uid, gid_t gid);
// The uninstall walk; it ends at 513, else the result is that of the last path.
long uninstallPaths(const ns::Bundle& bundle);

class Installation {
 public:
  Installation(std::shared_ptr<ns::Bundle> bundle, Elevation elevation);
  long install();
  long uninstall();

 private:
  std::vector<std::string> names(const char* key) const;
  std::shared_ptr<ns::Bundle> bundle_;
  Elevation elevation_;
};

}  // namespace installer
