// ParloInstaller as a person runs it: clicks on standard input, the plug-in installed into HOME,
// a running mail client quit first, and the privileged helper when the user's rights do not do.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// The last line ends with a newline so that a test can append further clicks, or put an
// authorisation line in front. The pause comes before "show" so that the printed state is the one
// after the installation.
constexpr const char* kInstallClicks = "click Continue\nclick Install\nagree\nwait 1\nshow\n";

class InstallerProgram : public ::testing::Test {
 protected:
  // A copy of the built installer (folders copied, files linked) whose payload is group-writable,
  // so the user's own install stops at 513.
  fs::path groupWritableCopy() {
    const fs::path copy = home.path() / "copy" / "ParloInstaller.app";
    // The copy below creates only the last folder of the path, so its parent has to exist.
    fs::create_directories(copy.parent_path());
    // Hard links need the temporary home and the built application on one file system. The folders
    // are real copies, so the chmod below leaves the built application's mode alone, but a linked
    // file written in place would change there too.
    fs::copy(QV_INSTALLER_APP, copy,
             fs::copy_options::recursive | fs::copy_options::create_hard_links);
    ::chmod((copy / "Contents/Resources/Quorvella.mailbundle").c_str(), 0775);
    return copy;
  }
  qvtest::ProgramRun runInstaller(const fs::path& app, const std::string& input) {
    return qvtest::runProgram((app / "Contents/MacOS/ParloInstaller").string(),
                              {"--home", home.path().string()}, input, scratch.path());
  }
  // Points at a file deep in the plug-in, so its existence shows that the contents arrived and not
  // just the folder. Two parents up from it is the plug-in's own folder.
  fs::path installed() const {
    return home.path() / "Library/Mail/Bundles/Quorvella.mailbundle/Contents/Info.plist";
  }

  qvtest::TempHome home;
  qvtest::TempDir scratch;
};

TEST_F(InstallerProgram, InstallsThePlugInIntoHome) {
  auto run = runInstaller(QV_INSTALLER_APP, kInstallClicks);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("label: Installation Complete"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(installed()));
  // Looks for the key's name in the raw text of the preferences, without checking the value.
  EXPECT_NE(qvtest::readWhole(home.path() / "Library/Preferences/com.apple.mail.plist")
                .find("EnableBundles"),
            std::string::npos);
}

TEST_F(InstallerProgram, TheInstalledPlugInCarriesItsUpdateHelper) {
  ASSERT_EQ(runInstaller(QV_INSTALLER_APP, kInstallClicks).exitStatus, 0);
  const auto helper =
      installed().parent_path() / "Resources/QVLUpdateHelper.app/Contents/MacOS/QVLUpdateHelper";
  struct stat info {};
  ASSERT_EQ(::stat(helper.c_str(), &info), 0) << helper;
  // The owner must be able to read, write and run the helper; the bits of group and others are
  // masked out.
  EXPECT_EQ(info.st_mode & 0700, 0700u);
  // It runs from there and finds the plug-in it lives in (whose feed is not set: no check).
  auto run = qvtest::runProgram(helper.string(), {}, "", scratch.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("foreground check of Quorvella.mailbundle"), std::string::npos) << run.err;
}

TEST_F(InstallerProgram, TheHelperInstallsWhenAuthorised) {
  // The answer to the authorisation comes before the clicks, so that it is already given when the
  // installation asks for it.
  auto run = runInstaller(groupWritableCopy(), std::string("authorize yes\n") + kInstallClicks);
  EXPECT_NE(run.out.find("label: Installation Complete"), std::string::npos) << run.out << run.err;
  ASSERT_TRUE(fs::exists(installed()));
  struct stat info {};
  ASSERT_EQ(::stat(installed().parent_path().parent_path().c_str(), &info), 0);
  // The source folder was 0775, so 0755 here shows that the group's write permission was not
  // carried over to the installed plug-in.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(InstallerProgram, ADeclinedAuthorisationGoesOneStageBack) {
  auto run = runInstaller(groupWritableCopy(), std::string("authorize no\n") + kInstallClicks);
  // The stage is printed by the "show" that ends the clicks.
  EXPECT_NE(run.out.find("stage: 1"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Installation Complete"), std::string::npos);
  EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(InstallerProgram, UninstallRemovesThePlugIn) {
  ASSERT_EQ(runInstaller(QV_INSTALLER_APP, kInstallClicks).exitStatus, 0);
  ASSERT_TRUE(fs::exists(installed()));
  // A second run on the same home, so it meets the plug-in that the first run installed.
  auto run = runInstaller(QV_INSTALLER_APP, "click Uninstall\nshow\nanswer Quit\n");
  EXPECT_NE(run.out.find("Uninstallation was successful"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("installer ended"), std::string::npos) << run.out;
  // The whole plug-in folder must be gone, not just the list inside it.
  EXPECT_FALSE(fs::exists(installed().parent_path().parent_path()));
}

// After a good installation the button starts the mail program the workspace knows, in its
// serving mode, and the installer goes on running.
TEST_F(InstallerProgram, LaunchMailStartsTheRegisteredMailProgramServing) {
  const fs::path mail = scratch.path() / "mail.sh";
  const fs::path started = scratch.path() / "mail-started";
  {
    std::ofstream script(mail);
    // The script prints its arguments one to a line into a ".part" file and then renames it. The
    // rename makes the final name appear with its whole content, so the wait below cannot read
    // half a file.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << started.string() << ".part'\nmv '"
           << started.string() << ".part' '" << started.string() << "'\n";
  }
  // A file made by a stream has no execute permission, and the script needs it to be started.
  fs::permissions(mail, fs::perms::owner_all);
  auto run = qvtest::runProgram(std::string(QV_INSTALLER_APP) + "/Contents/MacOS/ParloInstaller",
                                {"--home", home.path().string(), "--mail", mail.string()},
                                std::string(kInstallClicks) + "click Launch Mail\nwait 1\n",
                                scratch.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("started mail (pid "), std::string::npos) << run.out << run.err;
  // The mail program runs on its own and may write its file after the installer has ended, so it
  // gets up to 100 looks 50 ms apart, about 5 s.
  for (int tries = 0; tries < 100 && !fs::exists(started); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The exact text shows that "--serve" was the one and only argument.
  EXPECT_EQ(qvtest::readWhole(started), "--serve\n");
}

TEST_F(InstallerProgram, LaunchMailWithoutARegisteredProgramSaysSoAndStartsNothing) {
  // No "--mail" is given here, so no mail program is registered and the click must end in an error
  // message.
  auto run = runInstaller(QV_INSTALLER_APP, std::string(kInstallClicks) + "click Launch Mail\n");
  EXPECT_EQ(run.out.find("started mail"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("could not start mail"), std::string::npos) << run.err;
}

}  // namespace
