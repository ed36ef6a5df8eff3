// The update helper program, run from inside an installed plug-in bundle of a test home, against
// the feed stand-in serving archives made and signed here.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/running_application.h"
#include "platform/foundation/json.h"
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

// Used for the installed bundle, for the archive's bundle and as the name of the preferences file,
// so the three belong together.
constexpr const char* kIdentifier = "ca.quorvella.mailbundle";

std::string plistText(const ns::Dictionary& d) {
  return ns::writePlistXml(ns::Value(d)).value();
}

// Gives each test its own home with version 1.0 of the bundle installed and a copy of the helper
// inside it. A test calls offer() to write the feed, then run() with the user's answer as input.
// What happened is read from the exit status, the two outputs, the text in
// Contents/MacOS/Quorvella, and files that the started programs write into the home.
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
    // The marker text 2.0 tells the new bundle from the installed 1.0. The script writes the path
    // it was started by, which shows where it ran from.
    qvtest::writeTarGz(dir / "bundle.tar.gz",
                       {{.name = "Quorvella.mailbundle/", .type = AE_IFDIR, .mode = 0755},
                        {.name = "Quorvella.mailbundle/Contents/Info.plist", .content = info},
                        {.name = "Quorvella.mailbundle/Contents/MacOS/Quorvella", .content = "2.0"},
                        {.name = "Quorvella.mailbundle/Contents/postflight.sh",
                         .content = "echo \"$0\" > \"$HOME/postflight-ran\"\n"}});
    // Correctly made but without a bundle, for the case where nothing in the archive can be
    // installed.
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
    // The server outlives the test, so requests made by earlier tests must not be counted in this
    // one.
    feeds->control(R"({"clearRequests": true})");
    bundle = home.path() / "Library/Mail/Bundles/Quorvella.mailbundle";
    fs::create_directories(bundle / "Contents/MacOS");
    // The installed bundle names the feed to ask and the public key to check against. An archive
    // signed with a key other than this one has to be refused.
    std::ofstream(bundle / "Contents/Info.plist")
        << plistText({{"CFBundleIdentifier", kIdentifier},
                      {"CFBundleShortVersionString", "1.0"},
                      {"SUFeedURL", feeds->baseUrl() + "/update.json"},
                      {"QVUpdatePublicEDKey", signer->publicKeyBase64()}});
    std::ofstream(bundle / "Contents/MacOS/Quorvella") << "1.0";
    helper = bundle / "Contents/Resources/QVLUpdateHelper.app/Contents/MacOS/QVLUpdateHelper";
    fs::create_directories(helper.parent_path());
    // QV_UPDATE_HELPER is the built program's path. The copy keeps its permissions, so it can be
    // executed from inside the bundle.
    fs::copy_file(QV_UPDATE_HELPER, helper);
    ::setenv("QV_CA_FILE", feeds->caFile().c_str(), 1);

    // The mail client: an application whose program writes down how it was started.
    const auto mail = home.path() / "Applications/Mail.app";
    fs::create_directories(mail / "Contents/MacOS");
    std::ofstream(mail / "Contents/Info.plist")
        << plistText({{"CFBundleIdentifier", "com.apple.mail"}, {"CFBundleExecutable", "Mail"}});
    std::ofstream(mail / "Contents/MacOS/Mail")
        << "#!/bin/sh\necho \"$@\" > \"$HOME/mail-started\"\n";
    // A file made through a stream has no execute permission, and the program has to be startable.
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
    // The writers can outlive the helper, so the file is polled, up to 100 times with 50 ms
    // between, about five seconds. The shell creates the file before echo fills it; reading a line
    // from the still empty file fails and the loop goes on.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(path);
      std::string line;
      if (std::getline(in, line)) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Returned as text so that the comparison in the test fails and shows it.
    return "<never written>";
  }

  void settings(const ns::Dictionary& d) const {
    fs::create_directories(home.preferences());
    std::ofstream(home.preferences() / (std::string(kIdentifier) + ".plist")) << plistText(d);
  }
  // Offers an archive from the fixtures folder with its true length. The version is free and need
  // not match the one inside the archive. With goodKey false the signature comes from a new key
  // that the installed bundle does not hold.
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
  // The first line of the bundle's program file: 1.0 as installed by SetUp, or the text of the
  // bundle that replaced it.
  std::string installedMarker() const {
    std::ifstream in(bundle / "Contents/MacOS/Quorvella");
    std::string text;
    std::getline(in, text);
    return text;
  }
  // A missing folder and an empty one both count as holding nothing, so the folder itself may stay
  // behind.
  bool cachesHoldAnUpdate() const {
    const auto folder = home.path() / "Library/Caches/QVLUpdateHelper";
    return fs::exists(folder) && !fs::is_empty(folder);
  }

  // Archives, key and server are made once for the suite. The home and the scratch folder are
  // plain members, so each test installs into a new home.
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
  // The answer is ready on the input, so an offer made by mistake would be accepted and would
  // change the marker.
  const auto result = run({"-background"}, "Install\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("automatic checks are off"));
  // Not even the feed was asked for.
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
  // The archive holds 2.0, but the version in the feed decides, and 1.0 is not newer than the
  // installed 1.0.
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
  // The check comes before the question: the user is not told of an update that fails it.
  EXPECT_THAT(result.out, ::testing::Not(HasSubstr("available")));
  EXPECT_EQ(installedMarker(), "1.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
}

TEST_F(UpdateHelperProgram, AnArchiveWithOnlyAPackageFailsWithTheMissingUpdateError) {
  // The signature is good, so the run gets past that check and fails when it looks for a bundle.
  // The user sees the sentence on standard output; the code goes to standard error.
  offer("2.0", "package.tar.gz");
  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_THAT(result.out,
              HasSubstr("Couldn't find an appropriate update in the downloaded package."));
  EXPECT_THAT(result.err, HasSubstr("(4002)"));
  EXPECT_EQ(installedMarker(), "1.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
}

// The feed stand-in's own update feed: archives of a newer small bundle made and signed by it, one
// switch per case, and the installed bundle holding the public key it printed.
struct FeedCase {
  const char* label;
  const char* update;   // the stand-in's update case
  const char* version;  // the version the feed names; "" for the archive's own (2.0)
  bool httpFeed;        // the alternative feed is set to an http address
  int exitStatus;
  const char* logged;     // on standard error
  const char* shown;      // on standard output ("" for nothing checked)
  const char* installed;  // the installed bundle's marker afterwards
};

void PrintTo(const FeedCase& row, std::ostream* out) {
  *out << row.label;
}

// Uses a second server that makes and signs its archives itself. The base fixture still prepares
// the home, the helper and the mail client; SetUp then points the installed bundle at the second
// server.
class UpdateFromTheFeedStandin : public UpdateHelperProgram,
                                 public ::testing::WithParamInterface<FeedCase> {
 protected:
  static void SetUpTestSuite() {
    // Static functions do not chain: GoogleTest calls the one found in this class, so the base's
    // must be called by hand.
    UpdateHelperProgram::SetUpTestSuite();
    updateFeeds = std::make_unique<qvtest::StandinCrm>(
        std::vector<std::string>{"--update-identifier", kIdentifier}, "feeds.py");
    auto answer = ns::readJson(updateFeeds->get("/_update"));
    const auto* d = answer ? answer->as<ns::Dictionary>() : nullptr;
    // Leaves the function on failure, before the null pointer would be used below.
    ASSERT_TRUE(d);
    updateFeed = *d->at("feed").as<std::string>();
    updateKey = *d->at("publicKey").as<std::string>();
  }
  static void TearDownTestSuite() {
    updateFeeds.reset();
    UpdateHelperProgram::TearDownTestSuite();
  }
  void SetUp() override {
    UpdateHelperProgram::SetUp();
    // Replaces the plist written by the base's SetUp, with the same version but this server's feed
    // and key. The CA file has to change with them, or the server's certificate would not be
    // accepted.
    std::ofstream(bundle / "Contents/Info.plist")
        << plistText({{"CFBundleIdentifier", kIdentifier},
                      {"CFBundleShortVersionString", "1.0"},
                      {"SUFeedURL", updateFeed},
                      {"QVUpdatePublicEDKey", updateKey}});
    ::setenv("QV_CA_FILE", updateFeeds->caFile().c_str(), 1);
  }

  static inline std::unique_ptr<qvtest::StandinCrm> updateFeeds;
  static inline std::string updateFeed;
  static inline std::string updateKey;
};

TEST_P(UpdateFromTheFeedStandin, InstallsOnlyACompleteSignedNewerBundle) {
  const auto& row = GetParam();
  // Builds the switches piece by piece, for example {"update": "newer", "updateVersion": "0.9.9"}.
  // The version is left out when the row has none, so the feed names the archive's own.
  std::string switches = std::string(R"({"update": ")") + row.update + "\"";
  if (*row.version) switches += std::string(R"(, "updateVersion": ")") + row.version + "\"";
  updateFeeds->control(switches + "}");
  if (row.httpFeed) {
    auto http = updateFeed;
    // Swaps the five characters of "https" for "http" and leaves the rest of the address as it
    // was.
    http.replace(0, 5, "http");
    settings({{"SUAlternativeFeedURL", http}});
  }
  // This path and Library/Caches/outside, checked below, both lie outside the helper's own caches
  // folder, where an entry that leaves its unpack folder could write.
  const auto outside = home.path() / "Library/Caches/x";
  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
  EXPECT_THAT(result.err, HasSubstr(row.logged));
  // An empty string stands for no offer at all, so the output must then not speak of an available
  // update.
  if (*row.shown) {
    EXPECT_THAT(result.out, HasSubstr(row.shown));
  } else {
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("available")));
  }
  EXPECT_EQ(installedMarker(), row.installed);
  EXPECT_FALSE(cachesHoldAnUpdate());
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(home.path() / "Library/Caches/outside"));
  // The client is started again after a replacement; every refusal comes before it is asked to
  // quit, so none starts it.
  if (std::string(row.installed) == "2.0") {
    EXPECT_EQ(waitForLine("mail-started"), "--serve");
  } else {
    EXPECT_FALSE(fs::exists(home.path() / "mail-started"));
  }
}

// Exit status 0 covers an installed update and also the runs with nothing to do, among them the
// http alternative feed, which is turned down without falling back to the bundle's own good feed.
// Status 1 means an update was offered by the feed but refused or unusable. The package-only and
// empty archives reach the search for a bundle and end with 4002; the unsafe entries are refused
// earlier.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFromTheFeedStandin,
    ::testing::Values(
        FeedCase{"newer_good_signature", "newer", "", false, 0, "installer finished",
                 "available: 2.0", "2.0"},
        FeedCase{"same_version", "newer", "1.0", false, 0, "updater did not find update", "",
                 "1.0"},
        FeedCase{"older_version", "newer", "0.9.9", false, 0, "updater did not find update", "",
                 "1.0"},
        FeedCase{"bad_signature", "badSignature", "", false, 1, "the update was refused", "",
                 "1.0"},
        FeedCase{"truncated", "truncated", "", false, 1, "the update was refused", "", "1.0"},
        FeedCase{"over_its_length", "overLength", "", false, 1, "the update was refused", "",
                 "1.0"},
        FeedCase{"http_archive", "httpArchive", "", false, 1, "the update was refused", "", "1.0"},
        FeedCase{"http_alternative_feed", "newer", "", true, 0, "not an https address", "", "1.0"},
        FeedCase{"entry_dot_dot", "dotdot", "", false, 1, "the update was refused", "", "1.0"},
        FeedCase{"entry_absolute", "absolute", "", false, 1, "the update was refused", "", "1.0"},
        FeedCase{"entry_link_out", "linkOut", "", false, 1, "the update was refused", "", "1.0"},
        FeedCase{"entry_device", "device", "", false, 1, "the update was refused", "", "1.0"},
        FeedCase{"only_a_package", "packageOnly", "", false, 1, "(4002)",
                 "Couldn't find an appropriate update in the downloaded package.", "1.0"},
        FeedCase{"empty_archive", "empty", "", false, 1, "(4002)",
                 "Couldn't find an appropriate update in the downloaded package.", "1.0"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(UpdateHelperProgram, TheFeedStandinOffersACopyOfAGivenBundleWithItsVersionRaised) {
  // The demo's road: the stand-in copies the installed bundle (here a stand-in for it).
  qvtest::TempDir source;
  const auto given = source.path() / "Quorvella.mailbundle";
  fs::create_directories(given / "Contents/MacOS");
  fs::create_directories(given / "Contents/Resources");
  std::ofstream(given / "Contents/Info.plist")
      << plistText({{"CFBundleIdentifier", kIdentifier}, {"CFBundleShortVersionString", "1.0.9"}});
  std::ofstream(given / "Contents/MacOS/Quorvella") << "copied";
  std::ofstream(given / "Contents/Resources/extra.txt") << "kept";
  // Made after the given bundle is complete, since the server copies it.
  qvtest::StandinCrm copies({"--update-bundle", given.string()}, "feeds.py");
  auto answer = ns::readJson(copies.get("/_update"));
  ASSERT_TRUE(answer && answer->as<ns::Dictionary>());
  const auto& facts = *answer->as<ns::Dictionary>();
  // The last part is raised as a number, from 9 to 10, and not as a digit.
  EXPECT_EQ(*facts.at("version").as<std::string>(), "1.0.10");
  // The installed version stays at 1.0, so 1.0.10 counts as newer.
  std::ofstream(bundle / "Contents/Info.plist")
      << plistText({{"CFBundleIdentifier", kIdentifier},
                    {"CFBundleShortVersionString", "1.0"},
                    {"SUFeedURL", *facts.at("feed").as<std::string>()},
                    {"QVUpdatePublicEDKey", *facts.at("publicKey").as<std::string>()}});
  ::setenv("QV_CA_FILE", copies.caFile().c_str(), 1);

  const auto result = run({}, "Install\n");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(installedMarker(), "copied");
  // A file besides the program and the plist shows that the whole bundle was carried over.
  EXPECT_EQ(qvtest::readWhole(bundle / "Contents/Resources/extra.txt"), "kept");
  auto info = ns::readPlistFile(bundle / "Contents/Info.plist");
  ASSERT_TRUE(info && info->as<ns::Dictionary>());
  EXPECT_EQ(*info->as<ns::Dictionary>()->at("CFBundleShortVersionString").as<std::string>(),
            "1.0.10");
}

// A program started with a pipe on its standard input (kept open until closed here) and its
// output in files; ended with SIGKILL when still running at the end.
class StartedProgram {
 public:
  // The first word must be the program's path, as posix_spawn does not search PATH. When the pipe
  // or the start fails, the process id stays or becomes -1 and started() gives false.
  StartedProgram(const std::vector<std::string>& words, const fs::path& out, const fs::path& err)
      : out_(out), err_(err) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child. If the child held the writing end too,
    // closing ours would not give it an end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    input_ = fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 0 does not carry the close-on-exec flag, so the child keeps it
    // as its standard input.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn takes pointers to changeable characters, so they point into a copy that lives
    // until the call is done.
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (auto& word : copy)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    // Passing environ hands on this process's environment, including the variables that SetUp
    // sets.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
  }
  ~StartedProgram() {
    if (input_ >= 0) ::close(input_);
    // A known status means the child was already waited for. Its process id may then belong to
    // another process and must not be signalled.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Two copies would close the same descriptor and wait for the same child.
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends the text as it is, so the caller adds the line break. The pipe stays open and the
  // program can go on waiting for more.
  void say(const std::string& line) const {
    [[maybe_unused]] auto written = ::write(input_, line.data(), line.size());
  }
  std::string out() const { return qvtest::readWhole(out_); }
  std::string err() const { return qvtest::readWhole(err_); }
  // The exit status once it ended (up to a generous limit of real time), or none while it runs.
  std::optional<int> exitStatus() {
    // 600 rounds of 50 ms make about 30 seconds. Once the child has been waited for, its status is
    // kept and later calls return it at once, because a second wait for the same child would fail.
    for (int i = 0; !status_ && i < 600; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // An end by a signal gives -1, so it cannot be mistaken for an exit status.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return status_;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

// Polls a condition for up to about 30 seconds and checks it once more after the last pause, so a
// condition met during that pause still counts.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The simulated mail client serving in the test home while the helper runs.
class UpdateHelperWithRunningMail : public UpdateHelperProgram {
 protected:
  void SetUp() override {
    UpdateHelperProgram::SetUp();
    mail = std::make_unique<StartedProgram>(
        std::vector<std::string>{QV_MAILSIM, "--home", home.path().string(), "--serve"},
        scratch.path() / "mailsim.out", scratch.path() / "mailsim.err");
    ASSERT_TRUE(mail->started());
    // A helper started before the client is seen as running would act as if no client were there.
    ASSERT_TRUE(eventually([] { return ui::isApplicationRunning("com.apple.mail"); }));
  }
  void TearDown() override {
    // Ends the client, by force if it still runs, before the base's clean-up.
    mail.reset();
    UpdateHelperProgram::TearDown();
  }
  // Unlike run(), this returns while the helper is still running, with its input open, so a test
  // can act on the client before it answers. Both outputs go to files that can be read meanwhile.
  std::unique_ptr<StartedProgram> startHelper(const std::vector<std::string>& args) const {
    std::vector<std::string> words{helper.string()};
    words.insert(words.end(), args.begin(), args.end());
    return std::make_unique<StartedProgram>(words, scratch.path() / "helper.out",
                                            scratch.path() / "helper.err");
  }

  std::unique_ptr<StartedProgram> mail;
};

TEST_F(UpdateHelperWithRunningMail, TheClientEndingWhileTheOfferIsShownEndsTheHelper) {
  offer("2.0", "bundle.tar.gz");
  auto run = startHelper({});
  // The offer must be on screen before the client quits, otherwise the test would not cover the
  // waiting state.
  ASSERT_TRUE(eventually([&] { return run->out().find("available") != std::string::npos; }))
      << run->err();
  mail->say("quit\n");
  EXPECT_EQ(mail->exitStatus(), 0);
  // No answer was sent and the helper's input is still open, so neither an answer nor an end of
  // input can have ended it.
  EXPECT_EQ(run->exitStatus(), 0) << "the helper still waits for an answer\n" << run->err();
  EXPECT_THAT(run->err(), HasSubstr("the mail client ended while no update was installing"));
  EXPECT_EQ(installedMarker(), "1.0");
  EXPECT_FALSE(cachesHoldAnUpdate());
  // A client that ended by itself is not started again.
  EXPECT_FALSE(fs::exists(home.path() / "mail-started"));
}

TEST_F(UpdateHelperWithRunningMail, InstallingQuitsTheClientAndReplacesTheBundleOnlyAfterItsEnd) {
  offer("2.0", "bundle.tar.gz");
  auto run = startHelper({});
  ASSERT_TRUE(eventually([&] { return run->out().find("available") != std::string::npos; }))
      << run->err();
  run->say("Install\n");
  // Covers the whole run: the helper asks the client to quit, waits for its end, installs, and
  // starts it again.
  EXPECT_EQ(run->exitStatus(), 0) << run->err();
  EXPECT_EQ(mail->exitStatus(), 0);
  EXPECT_THAT(mail->out(), HasSubstr("quit requested"));
  const auto err = run->err();
  // The order of the two log lines shows that the bundle was replaced after the client's end. If
  // the first line is absent, find gives npos, the largest value, and the check fails.
  EXPECT_LT(err.find("the mail client has ended"), err.find("Installing..."));
  EXPECT_EQ(installedMarker(), "2.0");
  // This file is written by the small Mail program in the home's Applications folder, not by the
  // simulated client, so it proves a new start.
  EXPECT_EQ(waitForLine("mail-started"), "--serve");
}

}  // namespace
