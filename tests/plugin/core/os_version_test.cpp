// Release numbers from the product version text and from the system version file.

#include "plugin/core/os_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

// Each case puts a version file into a temporary folder, points QV_SYSTEM_VERSION_FILE at it and
// calls readReleaseNumbers directly, not through MRPOSVersion, whose numbers stay for the whole
// process once read. The variable has to be set before the read, and the table-driven test unsets
// it before its assertions, so an early exit cannot leave it behind.
struct VersionCase {
  std::string label;
  std::optional<std::string> productVersion;  // nothing: no file at all
  // Nothing differs from zeros here: "10" gives no numbers at all, while "ten.x.y" gives 0 and
  // 0.0.
  std::optional<ReleaseNumbers> expected;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// VersionCase.
void PrintTo(const VersionCase& row, std::ostream* out) {
  *out << row.label;
}

class ReleaseFromFile : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReleaseFromFile, GivesTheMinorAndFullNumbers) {
  const VersionCase& c = GetParam();
  testing::TemporaryFolder system;
  const auto file = system.path() / "SystemVersion.plist";
  if (c.productVersion) testing::writeVersionFile(file, *c.productVersion);
  ::setenv("QV_SYSTEM_VERSION_FILE", file.c_str(), 1);

  const auto numbers = readReleaseNumbers();

  ::unsetenv("QV_SYSTEM_VERSION_FILE");
  // Stops the test when just one side has a value, so both can be dereferenced below.
  ASSERT_EQ(numbers.has_value(), c.expected.has_value());
  if (numbers) {
    EXPECT_EQ(numbers->minor, c.expected->minor);
    EXPECT_DOUBLE_EQ(numbers->full, c.expected->full);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ClassResolution, ReleaseFromFile,
    ::testing::Values(VersionCase{"pointRelease", "10.12.6", ReleaseNumbers{12, 12.6}},
                      VersionCase{"twoParts", "10.13", ReleaseNumbers{13, 13.0}},
                      VersionCase{"singleDigitMinor", "10.9.5", ReleaseNumbers{9, 9.5}},
                      VersionCase{"onePart", "10", std::nullopt},
                      VersionCase{"notNumbers", "ten.x.y", ReleaseNumbers{0, 0.0}},
                      VersionCase{"unreadable", std::nullopt, std::nullopt}),
    [](const auto& row) { return row.param.label; });

TEST(ReleaseFromFile, AFileWithoutAProductVersionGivesNothing) {
  testing::TemporaryFolder system;
  const auto file = system.path() / "SystemVersion.plist";
  testing::writePlist(file, ns::Dictionary{{"ProductName", "Mac OS X"}});
  ::setenv("QV_SYSTEM_VERSION_FILE", file.c_str(), 1);
  EXPECT_FALSE(readReleaseNumbers().has_value());
  // Replaces the file at the same path, so the second read meets text that does not parse, not a
  // list lacking the key.
  testing::writeFile(file, "not a property list");
  EXPECT_FALSE(readReleaseNumbers().has_value());
  ::unsetenv("QV_SYSTEM_VERSION_FILE");
}

}  // namespace
}  // namespace qv::core
