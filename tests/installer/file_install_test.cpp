// Installing one payload item: the codes of the table, the replacement that never leaves the
// target without a complete tree, and the helper mode that follows no link.

#include "installer/file_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// Every entry under the root with its kind and content, in order: equal texts, equal trees.
std::string treeDigest(const fs::path& root) {
  // symlink_status does not follow links, so a dangling link counts as present. The marker also
  // keeps an absent root apart from an empty folder, whose digest is an empty text.
  if (!fs::exists(fs::symlink_status(root))) return "<none>";
  // Directory iteration has no defined order; the map sorts by path so that two equal trees give
  // the same text.
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto relative = fs::relative(it->path(), root).string();
    // Tested before is_directory, which follows links and would record a link to a folder as a
    // folder.
    if (it->is_symlink()) {
      entries[relative] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[relative] = "folder";
    } else {
      entries[relative] = "file " + qvtest::readWhole(it->path());
    }
  }
  // Modes, owners and extended attributes are not part of the text, so equal digests say nothing
  // about them; the tests that care check them separately.
  std::string digest;
  for (const auto& [path, what] : entries)
    digest += path + "=" + what + "\n";
  return digest;
}

// Makes missing parent folders and replaces the content of a file that already exists.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class InstallItem : public ::testing::Test {
 protected:
  void SetUp() override {
    source = home.path() / "payload" / "Demo.mailbundle";
    for (int i = 0; i < 4; ++i) {
      write(source / "Contents" / "Resources" / ("page" + std::to_string(i) + ".html"),
            "new " + std::to_string(i));
    }
    write(source / "Contents" / "Info.plist", "new info");
    // The link's text is relative to the folder that holds it, so it also resolves inside an
    // installed copy.
    fs::create_directory_symlink("Contents/Resources", source / "Resources");
    // Fixes the folder modes whatever the umask is: a group-writable source folder would make the
    // plain install ask for the helper.
    chmodTree(source, 0755);
    bundles = home.path() / "Library" / "Mail" / "Bundles";
  }
  // The observer is set through a free function and outlives the fixture, so an empty one is put
  // back after each test.
  void TearDown() override { setFileStepObserver({}); }
  static void chmodTree(const fs::path& root, mode_t mode) {
    ::chmod(root.c_str(), mode);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // Links are skipped because chmod would change what they point to; plain files keep the mode
      // they were made with.
      if (!entry.is_symlink() && entry.is_directory()) ::chmod(entry.path().c_str(), mode);
    }
  }
  void oldBundle() {
    write(bundles / "Demo.mailbundle" / "Contents" / "Info.plist", "old info");
    // The new bundle has no such file, so finding it after an install would mean that the trees
    // were merged and not replaced.
    write(bundles / "Demo.mailbundle" / "Contents" / "old-only", "old");
    chmodTree(bundles / "Demo.mailbundle", 0755);
  }
  // Uses the caller's own ids, so setting the owner needs no root rights.
  long run() { return install(source, bundles, ::getuid(), ::getgid()); }
  // Looks at the names directly inside the bundles folder only, and that folder must exist, since
  // the iterator throws otherwise.
  bool leftStaging() const {
    for (const auto& entry : fs::directory_iterator(bundles)) {
      if (entry.path().filename().string().find(kStagingMark) != std::string::npos) return true;
    }
    return false;
  }

  qvtest::TempHome home;
  fs::path source;
  fs::path bundles;
};

TEST_F(InstallItem, MissingSourceLeavesTheDestinationUntouched) {
  EXPECT_EQ(install(home.path() / "payload" / "Gone.mailbundle", bundles, ::getuid(), ::getgid()),
            kResultSourceMissing);
  // The source has to be checked before the destination folder is made.
  EXPECT_FALSE(fs::exists(bundles));
}

TEST_F(InstallItem, MissingDestinationFolderIsMadeForTheUser) {
  ASSERT_EQ(run(), kResultDone);
  struct stat info {};
  ASSERT_EQ(::stat(bundles.c_str(), &info), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
  // those would fail the check too.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_EQ(treeDigest(bundles / "Demo.mailbundle"), treeDigest(source));
  EXPECT_FALSE(leftStaging());
}

TEST_F(InstallItem, ReplacesAnExistingBundleAndClearsTheQuarantineMark) {
  oldBundle();
  // Not every file system takes this attribute; the result is kept so that the later check runs
  // only where the mark was really set.
  const bool marks = ::lsetxattr((source / "Contents" / "Info.plist").c_str(), kQuarantineAttribute,
                                 "x", 1, 0) == 0;
  ASSERT_EQ(run(), kResultDone);
  const fs::path target = bundles / "Demo.mailbundle";
  EXPECT_EQ(treeDigest(target), treeDigest(source));
  EXPECT_FALSE(fs::exists(target / "Contents" / "old-only"));
  EXPECT_FALSE(leftStaging());
  if (marks) {
    char value[8];
    // A negative result means the attribute is gone: its value was one byte, so the buffer cannot
    // be too small.
    EXPECT_LT(::lgetxattr((target / "Contents" / "Info.plist").c_str(), kQuarantineAttribute, value,
                          sizeof value),
              0);
  } else {
    GTEST_LOG_(INFO) << "extended attributes not supported here; the quarantine check is skipped";
  }
}

TEST_F(InstallItem, AGroupWritableCopyAsksForTheHelperAndLeavesTheTarget) {
  oldBundle();
  // Taken before the run, so that a refused install can be shown to have left the old bundle as it
  // was.
  const std::string before = treeDigest(bundles / "Demo.mailbundle");
  ::chmod(source.c_str(), 0775);
  EXPECT_EQ(run(), kResultNotPermitted);
  EXPECT_EQ(treeDigest(bundles / "Demo.mailbundle"), before);
  EXPECT_FALSE(leftStaging());
}

// A child ends at file step k of the install; the target is then the old or the new tree, and
// the next run puts things right.
TEST_F(InstallItem, AnInterruptedRunLeavesTheOldOrTheNewTree) {
  oldBundle();
  const fs::path target = bundles / "Demo.mailbundle";
  const std::string oldTree = treeDigest(target);
  const std::string newTree = treeDigest(source);
  int steps = 0;
  {
    // This first child runs the whole install to count its file steps. It leaves through _exit, so
    // it never tears down the fixture that the parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      // The observer is given the number of each step, so the last one seen is the count.
      setFileStepObserver([&seen](int k) { seen = k; });
      const long result = run();
      // Restore the old tree for the parent's runs.
      ::_exit(result == kResultDone ? std::min(seen, 250) : 255);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    steps = WEXITSTATUS(status);
    // An exit status holds only eight bits: the count is capped at 250 and 255 stands for a failed
    // install. The bounds reject both, as well as a count too small to make the interruptions
    // meaningful.
    ASSERT_GT(steps, 3);
    ASSERT_LT(steps, 250);
  }
  // If the count is 6, for example, six children end at steps 1 to 6 in turn, each starting from
  // the old bundle.
  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE("interrupted at step " + std::to_string(k));
    // The counting run and the end of each round leave the new tree in place. Writing the old
    // files over it would mix the two, so the target is removed first.
    fs::remove_all(target);
    oldBundle();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Ending here skips all clean-up, as a killed process would. Status 0 means that step k was
      // reached; the 1 after run() means the install finished or failed without reaching it.
      setFileStepObserver([k](int at) {
        if (at == k) ::_exit(0);
      });
      run();
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string now = treeDigest(target);
    EXPECT_TRUE(now == oldTree || now == newTree) << now;
    // The parent has no observer, since the child set its own after the fork, so this run goes to
    // its end. It must succeed over whatever the child left and clear any staging entry.
    ASSERT_EQ(run(), kResultDone);
    EXPECT_EQ(treeDigest(target), newTree);
    EXPECT_FALSE(leftStaging());
  }
}

TEST_F(InstallItem, UninstallOfAnAbsentPathIsDone) {
  // Removing what is not there counts as success, so an uninstall can be repeated.
  EXPECT_EQ(uninstall(home.path() / "nothing-here"), kResultDone);
  oldBundle();
  EXPECT_EQ(uninstall(bundles / "Demo.mailbundle"), kResultDone);
  EXPECT_FALSE(fs::exists(bundles / "Demo.mailbundle"));
}

TEST_F(InstallItem, EnableBundlesTurnsOnTheClientsPlugIns) {
  enableBundles();
  auto domain = ns::UserDefaults::standard().persistentDomain("com.apple.mail");
  ASSERT_TRUE(domain);
  const ns::Value* enabled = ns::find(*domain, "EnableBundles");
  // Asserted, not expected, because the next line dereferences the pointer.
  ASSERT_NE(enabled, nullptr);
  EXPECT_TRUE(enabled->boolValue());
}

// Helper mode is process-wide: each case runs in a child.
class HelperMode : public InstallItem {
 protected:
  long inHelper(const fs::path& destination) {
    const pid_t child = ::fork();
    if (child == 0) {
      setStandAloneInstaller();
      // The exit status carries the result to the parent: 0 for done, 40 for ELOOP, which is its
      // number on Linux, so callers can compare with ELOOP itself, and 99 for any other result.
      const long result = install(source, destination, ::getuid(), ::getgid());
      ::_exit(result == kResultDone ? 0 : result == ELOOP ? 40 : 99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 marks a child that was ended by a signal, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(HelperMode, ALinkAsTargetIsRefusedAndItsTargetUntouched) {
  const fs::path elsewhere = home.path() / "elsewhere";
  write(elsewhere / "keep", "keep");
  fs::create_directories(bundles);
  fs::create_directory_symlink(elsewhere, bundles / "Demo.mailbundle");
  EXPECT_EQ(inHelper(bundles), ELOOP);
  EXPECT_EQ(qvtest::readWhole(elsewhere / "keep"), "keep");
  // Exactly one entry, the file written above, shows that nothing was installed through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(bundles / "Demo.mailbundle"));
}

TEST_F(HelperMode, ALinkOnTheWayIsRefused) {
  const fs::path elsewhere = home.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // Only the parent is made, because the bundles folder itself has to be the link; here the link
  // is on the path to the target and not the target.
  fs::create_directories(home.path() / "Library" / "Mail");
  fs::create_directory_symlink(elsewhere, bundles);
  EXPECT_EQ(inHelper(bundles), ELOOP);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(HelperMode, InstallsWithOwnerAndModeSet) {
  ::chmod(source.c_str(), 0775);
  // The same 0775 source makes the plain install return kResultNotPermitted; helper mode installs
  // it and sets the folder to 0755.
  EXPECT_EQ(inHelper(bundles), 0);
  struct stat info {};
  // lstat looks at the entry itself, so a link in its place would not pass for the installed
  // folder.
  ASSERT_EQ(::lstat((bundles / "Demo.mailbundle").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(treeDigest(bundles / "Demo.mailbundle"), treeDigest(source));
}

}  // namespace
}  // namespace installer

namespace installer {
namespace {

// A folder the user may not write: run as another user (the tests run as root).
TEST_F(InstallItem, ADestinationTheUserMayNotWriteAsksForTheHelper) {
  // Only root can change to another user id, and root itself would not be stopped by the folder's
  // mode.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to drop to another user id";
  ::chmod(home.path().c_str(), 0755);
  // The other user must be able to reach and read the source, so that the refusal can only come
  // from the destination.
  chmodTree(home.path() / "payload", 0755);
  fs::create_directories(bundles);
  // With 0755 and root as owner, the other user can enter these folders but not write to them.
  chmodTree(home.path() / "Library", 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. Status 98 keeps a failed drop apart from a wrong install result, 99.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(98);
    const long result = install(source, bundles, 65534, 65534);
    ::_exit(result == kResultNotPermitted ? 0 : 99);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(bundles / "Demo.mailbundle"));
}

}  // namespace
}  // namespace installer
