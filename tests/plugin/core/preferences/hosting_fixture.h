#pragma once

// The page hosted by the client's preferences window of one release. The release is read once per
// process, so each release's tests are a program of their own; this sets the release before the
// plug-in reads it, gives the process a HOME and the built plug-in bundle.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "plugin/core/plugin_bundle.h"
#include "tests/support/temp_home.h"

namespace qvtest {

class HostingTest : public ::testing::Test {
 protected:
  static void useRelease(int minor) {
    static TempDir folder;
    const auto file = folder.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), {10, minor, 0}));
    setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    qv::core::setPluginBundle(*bundle);
    ns::RunLoop::bindMainToCurrentThread();
  }
  static void loadHook(const char* provider) { objc::send<void>(objc::getClass(provider), "load"); }

  TempHome home;
};

}  // namespace qvtest
