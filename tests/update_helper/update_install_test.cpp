/*
 * Checks how an update bundle is chosen from a folder and put in place of the installed one,
 * against real folders in a temporary directory. A parameterised test fills the update folder one
 * way per row, chooses an item and, where one is expected, installs it. The other tests call the
 * replacement directly: with no bundle installed, as a user without write access, and cut off at
 * each file step. The last two run it in a forked child, which reports by exit code while the
 * parent inspects the disk. Versions are told apart by the marker file that makeBundle writes.
 */
#include "update_helper/update_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/file_install.h"
#include "platform/foundation/plist.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Bundles that should be accepted carry this identifier, and chooseUpdateItem is asked for it.
constexpr const char* kIdentifier = "ca.quorvella.mailbundle";

// A missing file reads as an empty string, so a comparison with a version then fails as a normal
// expectation.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A bundle folder with an identifier and a file that tells which version it is.
void makeBundle(const fs::path& path, const std::string& identifier, const std::string& version) {
  fs::create_directories(path / "Contents/MacOS");
  // The temporary stream closes at the end of the statement, so the plist is fully on disk before
  // the next step.
  std::ofstream(path / "Contents/Info.plist")
      << ns::writePlistXml(ns::Value(ns::Dictionary{{"CFBundleIdentifier", identifier},
                                                    {"CFBundleShortVersionString", version}}))
             .value();
  std::ofstream(path / "Contents/MacOS/Quorvella") << version;
  // Sets mode 755 whatever the umask is, so that a process under another user can still enter the
  // bundle's top folder.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

struct ItemCase {
  // Doubles as the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  // Gets the empty update folder. It may also write beside that folder, through the parent path,
  // to set up things the search should not pick up.
  std::function<void(const fs::path& update)> fill;
  bool installed;  // true: the new version is installed under the installed bundle's name
};

void PrintTo(const ItemCase& row, std::ostream* out) {
  *out << row.label;
}

class UpdateItems : public ::testing::TestWithParam<ItemCase> {};

TEST_P(UpdateItems, AreInstalledOnlyWhenTheyAreTheBundle) {
  qvtest::TempDir dir;
  const auto host = dir.path() / "Library/Mail/Bundles/Quorvella.mailbundle";
  // The installed bundle starts at 1.0 and acceptable updates are 2.0, so the marker read at the
  // end shows which one is in place.
  makeBundle(host, kIdentifier, "1.0");
  const auto update = dir.path() / "Caches/update";
  fs::create_directories(update);
  GetParam().fill(update);

  auto item = upd::chooseUpdateItem(update, host, kIdentifier);
  if (GetParam().installed) {
    // Stops here on an error, since the next step dereferences the item.
    ASSERT_TRUE(item.ok()) << item.error();
    const auto status = upd::replaceInstalledBundle(*item, host);
    ASSERT_TRUE(status.ok()) << status.error();
    // Read through the installed path, so a bundle named Renamed.mailbundle passes only if it took
    // over the installed name.
    EXPECT_EQ(readFile(host / "Contents/MacOS/Quorvella"), "2.0");
  } else {
    ASSERT_FALSE(item.ok());
    EXPECT_EQ(item.error(), upd::kMissingUpdateDescription);
    EXPECT_EQ(readFile(host / "Contents/MacOS/Quorvella"), "1.0");
  }
  // Only the installed bundle is in the bundles folder: no staging copy or other item left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.parent_path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("Quorvella.mailbundle"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UpdateItems,
    ::testing::Values(
        ItemCase{
            "bundle_at_the_top",
            [](const fs::path& u) { makeBundle(u / "Quorvella.mailbundle", kIdentifier, "2.0"); },
            true},
        ItemCase{"bundle_in_a_subfolder",
                 [](const fs::path& u) {
                   // Lies in Caches, next to the update folder and not inside it, while the bundle
                   // itself is two folders down.
                   std::ofstream(u.parent_path() / "note.txt") << "x";
                   makeBundle(u / "release/inner/Quorvella.mailbundle", kIdentifier, "2.0");
                 },
                 true},
        ItemCase{
            "other_name_with_the_identifier",
            [](const fs::path& u) { makeBundle(u / "Renamed.mailbundle", kIdentifier, "2.0"); },
            true},
        ItemCase{"other_name_other_identifier",
                 [](const fs::path& u) {
                   makeBundle(u / "Other.mailbundle", "ca.example.other", "2.0");
                 },
                 false},
        ItemCase{"only_a_package_of_the_name",
                 [](const fs::path& u) { std::ofstream(u / "Quorvella.pkg") << "package"; }, false},
        ItemCase{"only_an_unrelated_package",
                 [](const fs::path& u) { std::ofstream(u / "Tools.mpkg") << "package"; }, false},
        ItemCase{"a_plain_file_of_the_name",
                 [](const fs::path& u) { std::ofstream(u / "Quorvella.mailbundle") << "file"; },
                 false},
        ItemCase{"a_link_to_a_bundle_elsewhere",
                 [](const fs::path& u) {
                   // The target is a proper 2.0 bundle with the right identifier, so the link is
                   // the only ground for refusing it.
                   makeBundle(u.parent_path() / "elsewhere/Quorvella.mailbundle", kIdentifier,
                              "2.0");
                   fs::create_directory_symlink(u.parent_path() / "elsewhere/Quorvella.mailbundle",
                                                u / "Quorvella.mailbundle");
                 },
                 false},
        ItemCase{"empty", [](const fs::path&) {}, false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(ReplaceInstalledBundle, WithoutAnInstalledBundleTouchesNothing) {
  qvtest::TempDir dir;
  const auto host = dir.path() / "Bundles/Quorvella.mailbundle";
  // The bundles folder exists but is empty. The emptiness check at the end therefore also catches
  // a staging copy left by the failed call.
  fs::create_directories(host.parent_path());
  makeBundle(dir.path() / "update/Quorvella.mailbundle", kIdentifier, "2.0");
  const auto status = upd::replaceInstalledBundle(dir.path() / "update/Quorvella.mailbundle", host);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error(), ::testing::HasSubstr("because there is no file at"));
  EXPECT_TRUE(fs::is_empty(host.parent_path()));
}

}  // namespace

namespace {

// A destination the user may not write (a child that dropped to another uid): the copy fails and
// the installed bundle stays as it was.
TEST(ReplaceInstalledBundle, AnUnwritableDestinationFailsAndKeepsTheOldBundle) {
  // Only root may switch to another user here, and root itself would not be stopped by the
  // folder's permissions.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  qvtest::TempDir dir;
  // Lets the other user pass through the temporary directory, so that the failure comes from
  // writing the destination and not from reaching the paths.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const auto host = dir.path() / "Bundles/Quorvella.mailbundle";
  makeBundle(host, kIdentifier, "1.0");
  const auto item = dir.path() / "update/Quorvella.mailbundle";
  makeBundle(item, kIdentifier, "2.0");
  // Giving up root cannot be undone within a process, so a child does it and the parent keeps its
  // rights for the checks.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Exit code 3
    // means the switch failed, 1 that the replacement succeeded, and 0 that it failed as expected.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(upd::replaceInstalledBundle(item, host).ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child exited by itself and was not ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not fail";
  EXPECT_EQ(readFile(host / "Contents/MacOS/Quorvella"), "1.0");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.parent_path())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("Quorvella.mailbundle"));
}

// The helper's replacement ended at each file step in turn (a child that _exits there): the
// installed bundle is then the old or the new one, whole, and the next run installs the new one
// and leaves nothing of the interrupted one beside it.
TEST(ReplaceInstalledBundle, AnInterruptedReplacementLeavesTheOldOrTheNewBundle) {
  qvtest::TempDir dir;
  const auto host = dir.path() / "Bundles/Quorvella.mailbundle";
  const auto freshItem = [&] {
    const auto item = dir.path() / "update/Quorvella.mailbundle";
    fs::remove_all(item.parent_path());
    makeBundle(item, kIdentifier, "2.0");
    // Exists only in the new version, so a bundle with files from both versions can be recognised.
    std::ofstream(item / "Contents/MacOS/extra") << "2.0";
    return item;
  };
  // The installed bundle's version, when its files agree on one.
  const auto wholeVersion = [&]() -> std::string {
    const auto marker = readFile(host / "Contents/MacOS/Quorvella");
    const bool hasExtra = fs::exists(host / "Contents/MacOS/extra");
    // Marker 1.0 without the extra file is the old bundle. Marker 2.0 without it gives "mixed:
    // 2.0", which matches neither accepted value.
    if (marker == "1.0" && !hasExtra) return "1.0";
    if (marker == "2.0" && hasExtra && readFile(host / "Contents/MacOS/extra") == "2.0") {
      return "2.0";
    }
    return "mixed: " + marker;
  };
  const auto bundlesHoldOnlyTheBundle = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host.parent_path()))
      names.push_back(e.path().filename().string());
    return names == std::vector<std::string>{"Quorvella.mailbundle"};
  };

  // How many file steps a whole replacement takes.
  makeBundle(host, kIdentifier, "1.0");
  int steps = 0;
  {
    const auto item = freshItem();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      // Set in the child only, so the parent's own replacements run unobserved. The last number
      // seen is the count of steps, returned as the exit code. An exit code holds 8 bits, so the
      // count is capped at 250 and 255 stands for failure; the parent refuses both.
      installer::setFileStepObserver([&seen](int k) { seen = k; });
      ::_exit(upd::replaceInstalledBundle(item, host).ok() ? std::min(seen, 250) : 255);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    steps = WEXITSTATUS(status);
    ASSERT_GT(steps, 2);
    ASSERT_LT(steps, 250);
  }
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("ended at file step " + std::to_string(k));
    // Each round starts from the same old bundle and a rebuilt item, so that step k falls at the
    // same place as in the counting run.
    fs::remove_all(host);
    makeBundle(host, kIdentifier, "1.0");
    const auto item = freshItem();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      installer::setFileStepObserver([k](int at) {
        // Ends the process at once, without destructors or other cleanup, much as a crash would. A
        // child that never reaches step k exits with 1 and fails the round.
        if (at == k) ::_exit(0);
      });
      (void)upd::replaceInstalledBundle(item, host);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto after = wholeVersion();
    EXPECT_TRUE(after == "1.0" || after == "2.0") << after;
    // Runs over whatever the interrupted child left behind, with a rebuilt item, so the outcome
    // does not depend on what happened to the first one.
    const auto next = upd::replaceInstalledBundle(freshItem(), host);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(wholeVersion(), "2.0");
    EXPECT_TRUE(bundlesHoldOnlyTheBundle());
  }
}

}  // namespace
