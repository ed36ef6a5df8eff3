// The update helper program, run from inside an installed plug-in bundle of a test home, against
// the feed stand-in serving archives made and signed here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/foundation/plist.h"
#include "tests/support/run_program.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"
#include "tests/update_helper/ed25519_signer.h"
#include "tests/update_helper/tar_builder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kIdentifier = "ca.quorvella.mailbundle";

std::string plistText(const ns::Dictionary& d) {
  return ns::writePlistXml(ns::Value(d)).value();
}

class UpdateHelperProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures = std::make_unique<qvtest::TempDir>();
    signer = std::make_unique<qvtest::Ed25519Signer>();
    const auto& dir = fixtures->path();
    std::ofstream(dir / "routes.json")
        << R"({"/update.json": "update.json", "/bundle.tar.gz": "bundle.tar.gz",
               "/package.tar.gz": "package.tar.gz"})";
    const auto info =
        plistText({{"CFBundleIdentifier", kIdentifier}, {"CFBundleShortVersionString", "2.0"}});
    qvtest::writeTarGz(dir / "bundle.tar.gz",
                       {{.name = "Quorvella.mailbundle/", .type = AE_IFDIR, .mode = 0755},
                        {.name = "Quorvella.mailbundle/Contents/Info.plist", .content = info},
                        {.name = "Quorvella.mailbundle/Contents/MacOS/Quorvella", .content = "2.0"},
                        {.name = "Quorvella.mailbundle/Contents/postflight.sh",
                         .content = "echo \"$0\" > \"$HOME/postflight-ran\"\n"}});
    qvtest::writeTarGz(dir / "package.tar.gz", {{.name = "Quorvella.pkg", .content = "pkg"}});
    feeds = std::make_unique<qvtest::StandinCrm>(
        std::vector<std::string>{"--fixtures", dir.string()}, "feeds.py");
  }
  static void TearDownTestSuite() {
    feeds.reset();
    signer.reset();
    fixtures.reset();
  }

  void SetUp() override {
    feeds->control(R"({"clearRequests": true})");
    bundle = home.path() / "Library/Mail/Bundles/Quorvella.mailbundle";
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << plistText({{"CFBundleIdentifier", kIdentifier},
                      {"CFBundleShortVersionString", "1.0"},
                      {"SUFeedURL", feeds->baseUrl() + "/update.json"},
                      {"QVUpdatePublicEDKey", signer->publicKeyBase64()}});
    std::ofstream(bundle / "Contents/MacOS/Quorvella") << "1.0";
    helper = bundle / "Contents/Resources/QVLUpdateHelper.app/Contents/MacOS/QVLUpdateHelper";
    fs::create_directories(helper.parent_path());
    fs::copy_file(QV_UPDATE_HELPER, helper);
    ::setenv("QV_CA_FILE", feeds->caFile().c_str(), 1);

    // The mail client: an application whose program writes down how it was started.
    const auto mail = home.path() / "Applications/Mail.app";
    fs::create_directories(mail / "Contents/MacOS");
    std::ofstream(mail / "Contents/Info.plist")
        << plistText({{"CFBundleIdentifier", "com.apple.mail"}, {"CFBundleExecutable", "Mail"}});
    std::ofstream(mail / "Contents/MacOS/Mail")
        << "#!/bin/sh\necho \"$@\" > \"$HOME/mail-started\"\n";
    fs::permissions(mail / "Contents/MacOS/Mail", fs::perms::owner_all);
    ::setenv("QV_APPLICATIONS_FOLDER", (home.path() / "Applications").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QV_CA_FILE");
    ::unsetenv("QV_APPLICATIONS_FOLDER");
  }

  // The first line a started program wrote to `name` in the home, once it is there.
  std::string waitForLine(const std::string& name) const {
    const auto path = home.path() / name;
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(path);
      std::string line;
      if (std::getline(in, line)) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "<never written>";
  }

  void settings(const ns::Dictionary& d) const {
    fs::create_directories(home.preferences());
    std::ofstream(home.preferences() / (std::string(kIdentifier) + ".plist")) << plistText(d);
  }
  static void offer(const std::string& version, const std::string& archive, bool goodKey = true) {
    std::ifstream in(fixtures->path() / archive, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    qvtest::Ed25519Signer other;
    std::ofstream(fixtures->path() / "update.json")
        << R"({"version": ")" << version << R"(", "url": ")" << feeds->baseUrl() << "/" << archive
        << R"(", "length": )" << bytes.str().size() << R"(, "signature": ")"
        << (goodKey ? *signer : other).signBase64(bytes.str()) << R"("})";
  }
  qvtest::ProgramRun run(const std::vector<std::string>& args, const std::string& input) {
    return qvtest::runProgram(helper.string(), args, input, scratch.path());
  }
  std::string installedMarker() const {
    std::ifstream in(bundle / "Contents/MacOS/Quorvella");
    std::string text;
    std::getline(in, text);
    return text;
  }
  bool cachesHoldAnUpdate() const {
    const auto folder = home.path() / "Library/Caches/QVLUpdateHelper";
    return fs::exists(folder) && !fs::is_empty(folder);
  }

  static inline std::unique_ptr<qvtest::TempDir> fixtures;
  static inline std::unique_ptr<qvtest::Ed25519Signer> signer;
  static inline std::unique_ptr<qvtest::StandinCrm> feeds;
  qvtest::TempHome home;
  qvtest::TempDir scratch;
  fs::path bundle;
  fs::path helper;
};

TEST_F(UpdateHelperProgram, BackgroundWithAutomaticChecksOffChecksNothing) {
  settings({{"SUEnableAutomaticChecks", false}});
  offer("2.0", "bundle.tar.gz");
  const auto result = run({"-background"}, "Install\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("automatic checks are off"));
  EXPECT_TRUE(feeds->requests().empty());
  EXPECT_EQ(installedMarker(), "1.0");
}

TEST_F(UpdateHelperProgram, ANewerSignedBundleIsInstalledWhenTheUserSaysInstall) {
  offer("2.0", "bundle.tar.gz");
  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("A new version of Quorvella is available: 2.0"));
  EXPECT_THAT(result.err, HasSubstr("installer finished"));
  EXPECT_EQ(installedMarker(), "2.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
  // The new bundle's post-install script ran, given as the shell's only argument, and the mail
  // client was started again in its serving mode.
  EXPECT_EQ(waitForLine("postflight-ran"), (bundle / "Contents/postflight.sh").string());
  EXPECT_EQ(waitForLine("mail-started"), "--serve");
}

TEST_F(UpdateHelperProgram, ASkippedUpdateChangesNothing) {
  settings({{"SUEnableAutomaticChecks", true}});
  offer("2.0", "bundle.tar.gz");
  const auto result = run({"-background"}, "Skip\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(installedMarker(), "1.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
}

TEST_F(UpdateHelperProgram, TheSameVersionIsNoUpdate) {
  offer("1.0", "bundle.tar.gz");
  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("updater did not find update"));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("available")));
  EXPECT_EQ(installedMarker(), "1.0");
}

TEST_F(UpdateHelperProgram, ABadSignatureIsRefusedBeforeAnythingIsOffered) {
  offer("2.0", "bundle.tar.gz", /*goodKey=*/false);
  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("signature does not verify"));
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("available")));
  EXPECT_EQ(installedMarker(), "1.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
}

TEST_F(UpdateHelperProgram, AnArchiveWithOnlyAPackageFailsWithTheMissingUpdateError) {
  offer("2.0", "package.tar.gz");
  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_THAT(result.out,
              HasSubstr("Couldn't find an appropriate update in the downloaded package."));
  EXPECT_THAT(result.err, HasSubstr("(4002)"));
  EXPECT_EQ(installedMarker(), "1.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
}

}  // namespace
