/*
 * Tests the steps around a finished installation: choosing and starting the post-install script,
 * and taking the quarantine mark off a file. They run on temporary folders with a real shell
 * process and real extended attributes. Starting a script gives back its process id without
 * waiting, so the caller has to wait for the child.
 */
#include "update_helper/update_finisher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installer/file_install.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(PostInstallScript, IsTakenFromThePluginsContentsBeforeTheHelpersResources) {
  qvtest::TempDir dir;
  // The helper sits in the plug-in's Contents/Resources, so the plug-in's Contents folder is two
  // levels up from it.
  const auto helper = dir.path() / "Quorvella.mailbundle/Contents/Resources/QVLUpdateHelper.app";
  fs::create_directories(helper / "Contents/Resources");
  // Neither there: the helper's own place is named (and found missing when started).
  EXPECT_EQ(upd::postInstallScriptPath(helper), helper / "Contents/Resources/postflight.sh");
  std::ofstream(helper / "Contents/Resources/postflight.sh") << "true\n";
  EXPECT_EQ(upd::postInstallScriptPath(helper), helper / "Contents/Resources/postflight.sh");
  std::ofstream(dir.path() / "Quorvella.mailbundle/Contents/postflight.sh") << "true\n";
  EXPECT_EQ(upd::postInstallScriptPath(helper),
            dir.path() / "Quorvella.mailbundle/Contents/postflight.sh");
}

TEST(PostInstallScript, RunsByItsPathAsTheShellsOnlyArgument) {
  qvtest::TempDir dir;
  // A name a shell command line would split and run in parts.
  const auto script = dir.path() / "post flight; touch injected.sh";
  const auto marker = dir.path() / "ran";
  // A file left by an earlier run would fail the check at the end.
  fs::remove(fs::current_path() / "injected.sh");
  // The script records its argument count and its own name. "0:" and the whole path show that the
  // spaces and the semicolon reached the shell as one word.
  std::ofstream(script) << "echo \"$#:$0\" > '" << marker.string() << "'\n";
  auto started = upd::startPostInstallScript(script);
  ASSERT_TRUE(started.ok()) << started.error();
  int status = 0;
  // The marker is complete only once the script has ended.
  ASSERT_EQ(::waitpid(*started, &status, 0), *started);
  std::ifstream in(marker);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "0:" + script.string());
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected.sh"));
  EXPECT_FALSE(upd::startPostInstallScript(dir.path() / "missing.sh").ok());
}

TEST(Quarantine, TheMarkComesOffTheFile) {
  qvtest::TempDir dir;
  const auto file = dir.path() / "QVLUpdateHelper";
  std::ofstream(file) << "program";
  if (::setxattr(file.c_str(), installer::kQuarantineAttribute, "1", 1, 0) != 0) {
    GTEST_SKIP() << "extended attributes are not supported here";
  }
  upd::removeQuarantine(file);
  char value[8];
  // A negative result means the attribute is gone.
  EXPECT_LT(::getxattr(file.c_str(), installer::kQuarantineAttribute, value, sizeof value), 0);
  upd::removeQuarantine(dir.path() / "missing");  // nothing to do, nothing fails
}

}  // namespace
