#pragma once

// What one run of mailsim holds: the chosen release, the bundles it loaded, and the commands that
// act on them.

#include <vector>

#include "platform/mail/bundle_loader.h"
#include "platform/mail/release.h"
#include "tools/mailsim/command_table.h"

namespace mailsim {

class Session {
 public:
  explicit Session(mail::Release release) : release_(release) {}

  void loadBundles() { bundles_ = mail::loadUserBundles(release_); }
  const std::vector<mail::LoadedBundle>& bundles() const { return bundles_; }
  const mail::Release& release() const { return release_; }

 private:
  mail::Release release_;
  std::vector<mail::LoadedBundle> bundles_;
};

// bundles, wait, help, quit.
void addSessionCommands(CommandTable& commands, Session& session);

}  // namespace mailsim
