// The whole installation of an information list: launch agents, the payload walk, bundle loading
// and the post-install script, the elevation at 513, and the uninstallation's walk.

#include "installer/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "installer/file_install.h"
#include "installer/launch_agents.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "tests/installer/installer_bundle.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

bool bundlesEnabled() {
  auto domain = ns::UserDefaults::standard().persistentDomain("com.apple.mail");
  const ns::Value* enabled = domain ? ns::find(*domain, "EnableBundles") : nullptr;
  return enabled && enabled->boolValue();
}

class WholeInstall : public ::testing::Test {
 protected:
  // Each call builds the bundle anew: emplace destroys the previous one with its folder, so a test
  // may call this twice. The keys in `extra` are taken first, then the payload and both agent
  // lists are set over them.
  void make(ns::Array payload, ns::Dictionary extra = {}) {
    ns::Dictionary info = std::move(extra);
    info["InstallerPayload"] = std::move(payload);
    info["LaunchAgentsPlists"] = ns::Array{"ca.parlo.agent.plist", "nolabel.plist"};
    info["DeprecatedLaunchAgentsPlists"] = ns::Array{"ca.parlo.old.plist"};
    bundle.emplace(std::move(info));
    const fs::path item = bundle->resources() / "Demo.mailbundle" / "Contents";
    // New folders take their mode from the umask, so the chmod below fixes the item at 0755. A
    // group-writable item, 0775, is what makes the tests further down reach the elevation.
    fs::create_directories(item);
    testing::InstallerBundle::write(item / "Info.plist", "info");
    ::chmod((bundle->resources() / "Demo.mailbundle").c_str(), 0755);
    // The agent's program starts with a tilde, which the installation has to expand in the list it
    // writes. The next list has no Label and so checks that such an agent is left out without
    // failing the rest.
    writePlist("ca.parlo.agent.plist",
               {{"Label", "ca.parlo.agent"},
                {"ProgramArguments", ns::Array{"~/Library/Agent/agent", "-run"}}});
    writePlist("nolabel.plist", {{"ProgramArguments", ns::Array{"/bin/true"}}});
    writePlist("ca.parlo.old.plist", {{"Label", "ca.parlo.old"}});
    // The script leaves its mark through $HOME, so postflightRan() finds it only when HOME names
    // the temporary home.
    bundle->page("postflight.sh", "echo ran > \"$HOME/postflight-ran\"\n");
  }
  void writePlist(const std::string& name, ns::Dictionary fields) {
    bundle->page(name, *ns::writePlistXml(ns::Value(std::move(fields))));
  }
  fs::path agents() const { return home.path() / "Library" / "LaunchAgents"; }
  // Each call opens the bundle afresh. The callback takes the place of the privileged helper: it
  // notes whether it was asked to install (true) or uninstall (false), does no work on the disk,
  // and answers with elevationResult.
  Installation installation() {
    return Installation(bundle->open(), [this](bool installing) {
      elevations.push_back(installing);
      return elevationResult;
    });
  }
  static ns::Array demoPayload() {
    return {ns::Dictionary{{"sourcePath", "Demo.mailbundle"},
                           {"destinationPath", "~/Library/Mail/Bundles"}}};
  }
  // An old agent: its job is loaded and its list lies in the agents folder.
  void oldAgent() {
    std::string error;
    ASSERT_TRUE(submitLaunchJob({{"Label", "ca.parlo.old"}}, error)) << error;
    testing::InstallerBundle::write(agents() / "ca.parlo.old.plist", "old");
  }
  // The script is started, not waited for: its mark is looked for `tries` times, 10 ms apart.
  bool postflightRan(int tries = 500) {
    for (int i = 0; i < tries && !fs::exists(home.path() / "postflight-ran"); ++i)
      ::usleep(10000);
    // Looking once more after the loop counts a mark that appeared during the last sleep. The
    // default of 500 tries waits up to about 5 s, and success ends the wait early.
    return fs::exists(home.path() / "postflight-ran");
  }

  // Declared first, so the temporary home exists before the other members and is removed after
  // them.
  qvtest::TempHome home;
  std::optional<testing::InstallerBundle> bundle;
  std::vector<bool> elevations;
  long elevationResult = 0;
};

TEST_F(WholeInstall, InstallsTheItemAgentsAndBundleLoading) {
  make(demoPayload());
  oldAgent();
  ASSERT_EQ(installation().install(), kResultDone);
  EXPECT_TRUE(fs::exists(home.path() / "Library/Mail/Bundles/Demo.mailbundle/Contents/Info.plist"));
  EXPECT_TRUE(bundlesEnabled());
  // A deprecated agent is removed on both sides: its job is unloaded and its list is deleted from
  // the agents folder.
  EXPECT_FALSE(hasLaunchJob("ca.parlo.old"));
  EXPECT_FALSE(fs::exists(agents() / "ca.parlo.old.plist"));
  EXPECT_FALSE(fs::exists(agents() / "nolabel.plist"));
  auto written = ns::readPlistFile(agents() / "ca.parlo.agent.plist");
  ASSERT_TRUE(written) << written.error();
  const auto& fields = *written->as<ns::Dictionary>();
  // "~/Library/Agent/agent" in the bundle's list must have become the full path below the
  // temporary home.
  EXPECT_EQ(*ns::find(fields, "ProgramArguments")->as<ns::Array>()->front().as<std::string>(),
            (home.path() / "Library/Agent/agent").string());
  EXPECT_TRUE(hasLaunchJob("ca.parlo.agent"));
  EXPECT_TRUE(elevations.empty());
  EXPECT_TRUE(postflightRan());
}

TEST_F(WholeInstall, AFailedPayloadSubmitsNoJobs) {
  make({ns::Dictionary{{"sourcePath", "Gone.mailbundle"}, {"destinationPath", "~/B"}}});
  EXPECT_EQ(installation().install(), kResultSourceMissing);
  // The missing source ends the installation before the later steps, so neither the job nor
  // EnableBundles may be there.
  EXPECT_FALSE(hasLaunchJob("ca.parlo.agent"));
  EXPECT_FALSE(bundlesEnabled());
  EXPECT_FALSE(fs::exists(home.path() / "B"));
}

TEST_F(WholeInstall, APayloadSourceOutsideTheResourcesIsNotInstalled) {
  make({ns::Dictionary{{"sourcePath", "../../../etc"}, {"destinationPath", "~/B"}}});
  // A source that climbs out of the resources gets the same answer as a missing one, and the
  // destination folder is not even created.
  EXPECT_EQ(installation().install(), kResultSourceMissing);
  EXPECT_FALSE(fs::exists(home.path() / "B"));
}

TEST_F(WholeInstall, NotPermittedElevatesAndADeclineStartsNothing) {
  // The chmod has to follow make(), which sets the item back to 0755.
  make(demoPayload());
  ::chmod((bundle->resources() / "Demo.mailbundle").c_str(), 0775);
  elevationResult = kResultNotAuthorized;
  EXPECT_EQ(installation().install(), kResultNotAuthorized);
  EXPECT_EQ(elevations, std::vector<bool>{true});
  EXPECT_FALSE(hasLaunchJob("ca.parlo.agent"));
  EXPECT_FALSE(bundlesEnabled());
  // An absence can only be shown by waiting the whole time, so the tries are cut to 50, about half
  // a second.
  EXPECT_FALSE(postflightRan(50));
}

TEST_F(WholeInstall, TheHelpersZeroFinishesTheInstallation) {
  make(demoPayload());
  ::chmod((bundle->resources() / "Demo.mailbundle").c_str(), 0775);
  elevationResult = kResultDone;
  // The callback copies nothing, so the item itself is not checked. What counts is that bundle
  // loading and the agents' jobs still follow after the helper's success.
  EXPECT_EQ(installation().install(), kResultDone);
  EXPECT_TRUE(bundlesEnabled());
  EXPECT_TRUE(hasLaunchJob("ca.parlo.agent"));
}

TEST_F(WholeInstall, UninstallWithoutPathsOrOfAbsentPathsIsDone) {
  make(demoPayload());
  EXPECT_EQ(installation().uninstall(), kResultDone);
  // The first bundle has no UninstallPaths at all; this one names two paths that do not exist.
  // Both count as done and neither asks for elevation.
  make(demoPayload(), {{"UninstallPaths", ns::Array{"~/nothing", "~/Library/nothing"}}});
  EXPECT_EQ(installation().uninstall(), kResultDone);
  EXPECT_TRUE(elevations.empty());
}

TEST_F(WholeInstall, UninstallNotPermittedElevatesAndEndsTheWalk) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to drop to another user id";
  // "locked" stays with root, so user 65534 cannot remove its item. "open" is handed to that user,
  // who could remove the item there, so its survival shows that the walk stopped at the first
  // path.
  fs::create_directories(home.path() / "locked" / "item");
  fs::create_directories(home.path() / "open");
  testing::InstallerBundle::write(home.path() / "open" / "item", "x");
  ::chown((home.path() / "open").c_str(), 65534, 65534);
  ::chown((home.path() / "open" / "item").c_str(), 65534, 65534);
  ::chmod(home.path().c_str(), 0755);
  // The bundle's folder is opened to other users only after make() has created it, so that the
  // child can still read the bundle once it has given up root.
  make(demoPayload(), {{"UninstallPaths", ns::Array{"~/locked/item", "~/open/item"}}});
  ::chmod(bundle->root().parent_path().c_str(), 0755);
  // A value of its own, so that getting 7 back proves the callback's answer was passed on
  // unchanged.
  elevationResult = 7;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Status 98 means the ids could not be dropped.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(98);
    // The callback fills the child's copy of `elevations`, so it must be checked here; the
    // parent's stays empty. Leaving by _exit skips the destructors, which would otherwise delete
    // the folders the parent still examines.
    const long result = installation().uninstall();
    ::_exit(result == 7 && elevations == std::vector<bool>{false} ? 0 : 99);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(home.path() / "locked" / "item"));
  EXPECT_TRUE(fs::exists(home.path() / "open" / "item"));
}

}  // namespace
}  // namespace installer
