// MRPOSVersion and MRPOSVersionFull in a process of their own: an unreadable version file is read
// again at the next call; once read, the numbers stay.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plugin/core/os_version.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

TEST(ReleaseNumbersOnce, AreReadAgainWhileUnreadableThenKept) {
  testing::TemporaryFolder system;
  const auto file = system.path() / "SystemVersion.plist";
  ::setenv("QV_SYSTEM_VERSION_FILE", file.c_str(), 1);

  EXPECT_EQ(MRPOSVersion(), 0);
  EXPECT_DOUBLE_EQ(MRPOSVersionFull(), 0.0);

  testing::writeVersionFile(file, "10.12.6");
  // Many threads asking first at once all see the same numbers.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (MRPOSVersionFull() != 12.6 || MRPOSVersion() != 12) ++wrong;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);

  testing::writeVersionFile(file, "10.9.5");
  EXPECT_EQ(MRPOSVersion(), 12);
  EXPECT_DOUBLE_EQ(MRPOSVersionFull(), 12.6);
  ::unsetenv("QV_SYSTEM_VERSION_FILE");
}

}  // namespace
}  // namespace qv::core
