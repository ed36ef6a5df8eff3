// Elevation through the privileged helper: the authorisation, the checks of the helper's file
// before it runs, the reading of its output, and the helper's refusal of a caller it cannot
// confirm.

#include "installer/elevation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "installer/file_install.h"
#include "platform/foundation/plist.h"
#include "platform/security/authorization.h"
#include "tests/support/temp_dir.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// Hashes the content as it is at the call, so a digest taken before a later write no longer
// matches the file. A failed hash comes back as an empty string rather than as a test failure.
std::string digestOf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  auto digest = security::sha256OfDescriptor(fd);
  ::close(fd);
  return digest ? *digest : std::string();
}

// The scripted answer and the recorded prompts live behind free functions, outside the fixture, so
// they are reset before and after each test; otherwise the prompt count in ADeclineStartsNothing
// could include another test's prompts.
class HelperScript : public ::testing::Test {
 protected:
  void SetUp() override { security::resetAuthorization(); }
  void TearDown() override { security::resetAuthorization(); }
  // A helper that leaves a mark when it runs and prints `output`.
  fs::path helper(const std::string& output, mode_t mode = 0755) {
    // The mode is set with chmod after the file is written, so it holds exactly whatever the umask
    // is; the 0775 case depends on that.
    const fs::path path = folder.path() / kHelperName;
    // The text becomes a single-quoted printf format: "0\\n" here is a backslash and an n in the
    // script, which printf turns into a line feed. A quote or a percent sign in it would change
    // the script. The temporary stream closes at the end of the statement, so the file is complete
    // before it is hashed or run.
    std::ofstream(path) << "#!/bin/sh\ntouch '" << marker().string() << "'\nprintf '" << output
                        << "'\n";
    ::chmod(path.c_str(), mode);
    return path;
  }
  // Made by the script's first command, so its absence shows that the script never started,
  // whatever result came back.
  fs::path marker() const { return folder.path() / "ran"; }
  // The callback overwrites `reported`, so a test sees the last text only, and an empty string
  // means that nothing was reported.
  long elevate(const fs::path& path, const std::string& digest) {
    ElevationSettings settings{
        path, digest, {}, [this](const std::string& text) { reported = text; }};
    return authorizeAndRun(settings, true);
  }

  qvtest::TempDir folder;
  std::string reported;
};

struct OutputCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  std::string label;
  std::string output;
  long result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase.
void PrintTo(const OutputCase& row, std::ostream* out) {
  *out << row.label;
}

class HelperOutput : public HelperScript, public ::testing::WithParamInterface<OutputCase> {};

// The digest and the mode are right in each row, so the output alone decides the result. Bad
// output is a failed result without a report, unlike a helper that fails validation.
TEST_P(HelperOutput, IsTheResult) {
  const fs::path path = helper(GetParam().output);
  security::scriptAuthorization(true);
  EXPECT_EQ(elevate(path, digestOf(path)), GetParam().result);
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(reported.empty());
}

// A line feed after the number is accepted, but other text is not: "0 done" must give 1, not the 0
// it starts with.
INSTANTIATE_TEST_SUITE_P(Elevation, HelperOutput,
                         ::testing::Values(OutputCase{"zeroAndLineFeed", "0\\n", 0},
                                           OutputCase{"three", "3", 3},
                                           OutputCase{"nothing", "", kResultHelperFailed},
                                           OutputCase{"notANumber", "x", kResultHelperFailed},
                                           OutputCase{"numberAndMore", "0 done", 1}),
                         [](const auto& row) { return row.param.label; });

TEST_F(HelperScript, ADeclineStartsNothing) {
  const fs::path path = helper("0\\n");
  security::scriptAuthorization(false);
  EXPECT_EQ(elevate(path, digestOf(path)), kResultNotAuthorized);
  EXPECT_FALSE(fs::exists(marker()));
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(security::authorizationPrompts().size(), 1u);
  EXPECT_EQ(security::authorizationPrompts()[0], std::string(kInstallPrompt) + "\n\n");
}

TEST_F(HelperScript, AWrongDigestIsReportedAndNotRun) {
  const fs::path path = helper("0\\n");
  const std::string pinned = digestOf(path);
  // The added line is a shell comment, so the changed script would still run and print 0; only the
  // digest comparison can stop it.
  std::ofstream(path, std::ios::app) << "# changed\n";
  security::scriptAuthorization(true);
  EXPECT_EQ(elevate(path, pinned), kResultHelperFailed);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_NE(reported.find("could not be validated"), std::string::npos) << reported;
}

TEST_F(HelperScript, ALinkIsNotRun) {
  const fs::path real = helper("0\\n");
  const fs::path link = folder.path() / "link";
  fs::create_symlink(real, link);
  security::scriptAuthorization(true);
  // The digest is that of the file behind the link, so the refusal has to come from the link and
  // not from a mismatch.
  EXPECT_EQ(elevate(link, digestOf(real)), kResultHelperFailed);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(reported.empty());
}

TEST_F(HelperScript, AGroupWritableHelperIsNotRun) {
  // 0775 adds the group's write bit to the default 0755; the digest still matches, which leaves
  // the mode as the only reason to refuse.
  const fs::path path = helper("0\\n", 0775);
  security::scriptAuthorization(true);
  EXPECT_EQ(elevate(path, digestOf(path)), kResultHelperFailed);
  EXPECT_FALSE(fs::exists(marker()));
}

// The real helper, inside an installer bundle whose payload goes to a folder of the test.
class PrivilegedHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path resources = folder.path() / "Installer.app" / "Contents" / "Resources";
    fs::create_directories(resources / "item");
    ::chmod((resources / "item").c_str(), 0755);
    helper = resources / kHelperName;
    fs::copy_file(QV_HELPER, helper);
    ::chmod(helper.c_str(), 0755);
    // The source is relative and is found in the bundle's Resources folder; the destination is the
    // absolute path of the parent folder, so the item ends up at dest/item.
    ns::Dictionary entry{{"sourcePath", "item"}, {"destinationPath", destination().string()}};
    ns::Dictionary info{{"InstallerPayload", ns::Array{entry}}};
    std::ofstream(folder.path() / "Installer.app" / "Contents" / "Info.plist")
        << *ns::writePlistXml(ns::Value(info));
  }
  fs::path destination() const { return folder.path() / "dest"; }
  // A refusing helper still counts as started: the refusal is read from its output, while
  // `started` tells whether it could be launched at all.
  long runWith(const std::vector<std::string>& arguments) {
    HelperRun run = runHelper(helper, digestOf(helper), arguments);
    EXPECT_TRUE(run.started) << run.error;
    return helperResult(run.output);
  }
  qvtest::TempDir folder;
  fs::path helper;
};

TEST_F(PrivilegedHelper, InstallsForItsCaller) {
  EXPECT_EQ(runWith({"-uid", std::to_string(::getuid()), "-gid", std::to_string(::getgid())}),
            kResultDone);
  EXPECT_TRUE(fs::is_directory(destination() / "item"));
}

TEST_F(PrivilegedHelper, RefusesIdsThatAreNotTheCallers) {
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  // The cases are a wrong user id, a wrong group id, a malformed number, a missing group id and no
  // arguments. "-0" matters when the tests run as root: its value would equal the caller's id 0,
  // so it must be refused for its form.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"-uid", std::to_string(::getuid() + 1), "-gid", gid},
                                             {"-uid", uid, "-gid", std::to_string(::getgid() + 1)},
                                             {"-uid", "-0", "-gid", gid},
                                             {"-uid", uid},
                                             {}}) {
    EXPECT_EQ(runWith(arguments), kResultHelperFailed);
    // The refusal must come before the destination folder is made, not just before the item is
    // copied.
    EXPECT_FALSE(fs::exists(destination()));
  }
}

TEST_F(PrivilegedHelper, RefusesToRunWithoutASocket) {
  // Standard output a pipe: no caller to confirm.
  const std::string command = helper.string() + " -uninstall | cat";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[16] = {};
  // Reads up to the line feed, which fgets keeps; that is why the expected text includes it.
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  ::pclose(out);
  EXPECT_STREQ(line, "1\n");
}

}  // namespace
}  // namespace installer
