// The user's home folder comes from HOME, else from the password database; never the working
// folder.

#include "plugin/core/home_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

// Gives an empty path when the look-up fails or the user has no entry. pw_dir points into the
// local buffer, so the path has to be made from it before the function returns.
std::filesystem::path passwordDatabaseHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when there is simply no entry, so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {};
  return found->pw_dir;
}

TEST(HomeFolder, IsHomeWhenSetElseThePasswordDatabasesHome) {
  const qvtest::TempHome home;
  auto fromHome = qv::core::userHomeFolder();
  ASSERT_TRUE(fromHome) << fromHome.error();
  EXPECT_EQ(*fromHome, home.path());

  const auto expected = passwordDatabaseHome();
  ASSERT_FALSE(expected.empty()) << "the test needs a user with a home in the password database";
  ::unsetenv("HOME");
  // HOME missing and HOME set to "" are different states for getenv, null against an empty string.
  // Each must lead to the database's folder.
  auto unset = qv::core::userHomeFolder();
  ::setenv("HOME", "", 1);
  auto empty = qv::core::userHomeFolder();
  ASSERT_TRUE(unset) << unset.error();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*unset, expected);
  EXPECT_EQ(*empty, expected);
  EXPECT_TRUE(unset->is_absolute());
}

}  // namespace
