/*
 * Runs checkAndPrepareUpdate against a local https server and looks at the outcome and at what is
 * left in the caches folder. The suite builds its archives once; a test then writes update.json
 * with a version, address, length and signature, and calls check(). The loader's CA file is a
 * process-wide setting, made for the suite and cleared after it.
 */
#include "update_helper/update_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/foundation/url_loading.h"
#include "tests/support/standin_crm.h"
#include "tests/support/temp_dir.h"
#include "tests/update_helper/ed25519_signer.h"
#include "tests/update_helper/tar_builder.h"

namespace {

namespace fs = std::filesystem;
using upd::CheckOutcome;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The feed stand-in serving a fixture folder written here: a newer bundle's archive, signed.
class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures = std::make_unique<qvtest::TempDir>();
    signer = std::make_unique<qvtest::Ed25519Signer>();
    const auto& dir = fixtures->path();
    std::ofstream(dir / "routes.json") << R"({"/update.json": "update.json",
      "/archive.tar.gz": "archive.tar.gz", "/unsafe.tar.gz": "unsafe.tar.gz"})";
    qvtest::writeTarGz(
        dir / "archive.tar.gz",
        {{.name = "Quorvella.mailbundle/Contents/Info.plist", .content = "<plist/>"},
         {.name = "Quorvella.mailbundle/Contents/MacOS/Quorvella", .content = "2.0"}});
    qvtest::writeTarGz(dir / "unsafe.tar.gz",
                       {{.name = "Quorvella.mailbundle/Contents/Info.plist", .content = "<plist/>"},
                        {.name = "../escaped", .content = "x"}});
    // The feed must state the exact length and a signature over the exact bytes, so the finished
    // archives are read back.
    archive = readFile(dir / "archive.tar.gz");
    unsafe = readFile(dir / "unsafe.tar.gz");
    // Started when the routes and both archives are in place.
    feeds = std::make_unique<qvtest::StandinCrm>(
        std::vector<std::string>{"--fixtures", dir.string()}, "feeds.py");
    ns::setURLLoadingSettings({.caFile = feeds->caFile()});
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves.
    feeds.reset();
    ns::setURLLoadingSettings({});
    signer.reset();
    fixtures.reset();
  }
  // The server is shared by the suite, so a switch from one row, such as the padding, must not
  // reach the next test.
  void SetUp() override { feeds->control("{}"); }

  // The values go into the JSON text unescaped, so they must hold no quotes or backslashes.
  static void writeFeed(const std::string& version, const std::string& url, std::size_t length,
                        const std::string& signature) {
    std::ofstream(fixtures->path() / "update.json")
        << R"({"version": ")" << version << R"(", "url": ")" << url << R"(", "length": )" << length
        << R"(, "signature": ")" << signature << R"("})";
  }
  upd::CheckResult check(const std::string& installed = "1.0") const {
    return upd::checkAndPrepareUpdate(feeds->baseUrl() + "/update.json", installed,
                                      signer->publicKeyBase64(), caches.path());
  }
  // What the caches hold afterwards.
  std::vector<std::string> cached() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(caches.path())) {
      names.push_back(fs::relative(e.path(), caches.path()).string());
    }
    return names;
  }

  // GoogleTest makes a new fixture object for each test. What is costly to build is static and
  // shared; the caches folder is a plain member, so each test starts with an empty one.
  static inline std::unique_ptr<qvtest::TempDir> fixtures;
  static inline std::unique_ptr<qvtest::Ed25519Signer> signer;
  static inline std::unique_ptr<qvtest::StandinCrm> feeds;
  static inline std::string archive;
  static inline std::string unsafe;
  qvtest::TempDir caches;
};

TEST_F(UpdateCheck, ANewerSignedArchiveIsUnpackedPrivately) {
  writeFeed("2.0", feeds->baseUrl() + "/archive.tar.gz", archive.size(),
            signer->signBase64(archive));
  const auto result = check();
  ASSERT_EQ(result.outcome, CheckOutcome::kReady) << result.message;
  EXPECT_EQ(result.item.version, "2.0");
  EXPECT_EQ(readFile(result.unpackedFolder / "Quorvella.mailbundle/Contents/MacOS/Quorvella"),
            "2.0");
  // Masked to the permission bits, this must be exactly 0700: the owner has full access, group and
  // others none.
  EXPECT_EQ(fs::status(result.workFolder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(caches.path() / "QVLUpdateHelper").permissions() & fs::perms::all,
            fs::perms::owner_all);
}

struct RefusalCase {
  const char* label;
  const char* version;
  const char* route;  // the archive's path on the stand-in, or a full address
  long lengthDelta;   // added to the real length in the feed
  bool signOther;     // signed with a key the bundle does not hold
  const char* switches;
  CheckOutcome outcome;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
  *out << row.label;
}

class Refusals : public UpdateCheck, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, LeaveNothingUnpacked) {
  const auto& row = GetParam();
  const std::string route = row.route;
  const std::string url = route.starts_with("/") ? feeds->baseUrl() + route : route;
  // The unsafe archive is signed over its own bytes with the right length, so its entry name is
  // what gets it refused, not its signature.
  const std::string& bytes = route == "/unsafe.tar.gz" ? unsafe : archive;
  qvtest::Ed25519Signer other;
  // The sum is made in signed arithmetic so that a delta may also be negative. With a delta of 10
  // the feed promises ten bytes more than the server sends.
  writeFeed(row.version, url,
            static_cast<std::size_t>(static_cast<long>(bytes.size()) + row.lengthDelta),
            (row.signOther ? other : *signer).signBase64(bytes));
  if (*row.switches) feeds->control(row.switches);
  const auto result = check("1.5");
  EXPECT_EQ(result.outcome, row.outcome) << result.message;
  // The QVLUpdateHelper folder itself may stay; a work folder inside it may not.
  for (const auto& name : cached()) {
    EXPECT_THAT(name, ::testing::Not(::testing::HasSubstr("update-"))) << "left behind";
  }
  EXPECT_FALSE(fs::exists(caches.path() / "QVLUpdateHelper/escaped"));
}

// The installed version is 1.5 for each row, so 1.4.9 is older although it has more parts. In
// over_its_length the feed states the true length and the server is told to pad the answer.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"same_version", "1.5", "/archive.tar.gz", 0, false, "",
                    CheckOutcome::kNoUpdate},
        RefusalCase{"older_version", "1.4.9", "/archive.tar.gz", 0, false, "",
                    CheckOutcome::kNoUpdate},
        RefusalCase{"bad_signature", "2.0", "/archive.tar.gz", 0, true, "", CheckOutcome::kRefused},
        RefusalCase{"truncated", "2.0", "/archive.tar.gz", 10, false, "", CheckOutcome::kRefused},
        RefusalCase{"over_its_length", "2.0", "/archive.tar.gz", 0, false, R"({"pad": 16})",
                    CheckOutcome::kRefused},
        RefusalCase{"http_archive", "2.0", "http://127.0.0.1:9/archive.tar.gz", 0, false, "",
                    CheckOutcome::kRefused},
        RefusalCase{"archive_missing", "2.0", "/none.tar.gz", 0, false, "", CheckOutcome::kRefused},
        RefusalCase{"entry_leaving_the_folder", "2.0", "/unsafe.tar.gz", 0, false, "",
                    CheckOutcome::kRefused}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(UpdateCheck, AnHttpFeedIsNotFetched) {
  feeds->control(R"({"clearRequests": true})");
  const auto result = upd::checkAndPrepareUpdate("http://127.0.0.1:9/update.json", "1.0",
                                                 signer->publicKeyBase64(), caches.path());
  EXPECT_EQ(result.outcome, CheckOutcome::kRefused);
  // The message has to name https, which tells a refused scheme from a connection that merely
  // failed.
  EXPECT_THAT(result.message, ::testing::HasSubstr("https"));
}

}  // namespace
