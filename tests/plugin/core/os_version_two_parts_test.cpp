// MRPOSVersionFull in a process of its own on a two-part product version: the full number is the
// minor number, and later calls keep it without reading the file again.

#include <gtest/gtest.h>

#include <filesystem>

#include "plugin/core/os_version.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

TEST(ReleaseNumbersOnce, ATwoPartVersionKeepsItsFullNumber) {
  testing::TemporaryFolder system;
  const auto file = system.path() / "SystemVersion.plist";
  testing::writeVersionFile(file, "10.13");
  ::setenv("QV_SYSTEM_VERSION_FILE", file.c_str(), 1);

  EXPECT_DOUBLE_EQ(MRPOSVersionFull(), 13.0);
  std::filesystem::remove(file);
  EXPECT_DOUBLE_EQ(MRPOSVersionFull(), 13.0);
  EXPECT_EQ(MRPOSVersion(), 13);
  ::unsetenv("QV_SYSTEM_VERSION_FILE");
}

}  // namespace
}  // namespace qv::core
