/*
 * Checks how long SettingsCache answers from memory before it reads a plist again, and which
 * folder's plist wins. A test writes the plist under a temporary library folder, reads through the
 * cache, rewrites the file and reads again. Between the reads it moves a virtual clock, so nothing
 * waits for real time. That clock is shared by the process, which is why the fixture puts it back
 * to real time after each test.
 */
#include "update_helper/settings_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/plist.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "ca.quorvella.mailbundle";
constexpr const char* kKey = "SUEnableAutomaticChecks";
constexpr double kStart = 1'800'000'000.0;

class SettingsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ns::Clock::shared().useVirtualTime(kStart); }
  void TearDown() override { ns::Clock::shared().useRealTime(); }

  fs::path library() const { return dir.path() / "Library"; }
  void write(const fs::path& folder, bool automatic) const {
    fs::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test reads it through the cache.
    std::ofstream(folder / (std::string(kIdentifier) + ".plist"))
        << ns::writePlistXml(ns::Value(ns::Dictionary{{kKey, automatic}})).value();
  }
  void writePreferences(bool automatic) const { write(library() / "Preferences", automatic); }

  qvtest::TempDir dir;
};

struct CacheCase {
  const char* label;
  double secondsLater;  // between the first read and the file's change, and the second read
  bool seesTheChange;
};

// GoogleTest finds this by its argument's type and prints the label when a row fails, in place of
// the struct's raw bytes.
void PrintTo(const CacheCase& row, std::ostream* out) {
  *out << row.label;
}

class SettingsCacheAge : public SettingsCacheTest,
                         public ::testing::WithParamInterface<CacheCase> {};

TEST_P(SettingsCacheAge, ReadsTheFileAgainOnlyAfterTenSeconds) {
  const auto& row = GetParam();
  writePreferences(false);
  upd::SettingsCache cache(library());
  EXPECT_FALSE(cache.boolValue(kKey, kIdentifier));
  writePreferences(true);
  ns::Clock::shared().advance(row.secondsLater);
  EXPECT_EQ(cache.boolValue(kKey, kIdentifier), row.seesTheChange);
}

// The limit itself still counts as fresh: at 10.0 s the old false is given, at 10.5 s the file is
// read again and gives true.
INSTANTIATE_TEST_SUITE_P(Table, SettingsCacheAge,
                         ::testing::Values(CacheCase{"at_once", 0.0, false},
                                           CacheCase{"after_9_5_s", 9.5, false},
                                           CacheCase{"after_exactly_10_s", 10.0, false},
                                           CacheCase{"after_10_5_s", 10.5, true},
                                           CacheCase{"after_a_minute", 60.0, true}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(SettingsCacheTest, AReadAfterTheCacheWentKeepsItForTenSecondsFromThen) {
  writePreferences(false);
  upd::SettingsCache cache(library());
  EXPECT_FALSE(cache.boolValue(kKey, kIdentifier));
  writePreferences(true);
  ns::Clock::shared().advance(11);
  EXPECT_TRUE(cache.boolValue(kKey, kIdentifier));  // read again at 11 s
  writePreferences(false);
  // The read at 11 s starts a new ten seconds. Now, at 20 s, the entry is 9 s old and still true;
  // at 22 s it is 11 s old and the file is read again. An age counted from the first read would
  // give false already here.
  ns::Clock::shared().advance(9);
  EXPECT_TRUE(cache.boolValue(kKey, kIdentifier));  // 9 s after that read
  ns::Clock::shared().advance(2);
  EXPECT_FALSE(cache.boolValue(kKey, kIdentifier));
}

TEST_F(SettingsCacheTest, InvalidatingReadsTheFileAtOnce) {
  writePreferences(false);
  upd::SettingsCache cache(library());
  EXPECT_FALSE(cache.boolValue(kKey, kIdentifier));
  writePreferences(true);
  // The clock has not moved since the first read, so the new value can come only from this call.
  cache.invalidate();
  EXPECT_TRUE(cache.boolValue(kKey, kIdentifier));
}

TEST_F(SettingsCacheTest, AMissingFileIsCachedAsNoSettings) {
  upd::SettingsCache cache(library());
  // value() tells a missing setting from one that is false, which boolValue() cannot.
  EXPECT_FALSE(cache.value(kKey, kIdentifier));
  writePreferences(true);
  ns::Clock::shared().advance(5);
  EXPECT_FALSE(cache.value(kKey, kIdentifier));
  ns::Clock::shared().advance(6);
  ASSERT_TRUE(cache.value(kKey, kIdentifier));
  EXPECT_TRUE(cache.value(kKey, kIdentifier)->boolValue());
}

TEST_F(SettingsCacheTest, TheContainersFileIsReadBeforePreferences) {
  writePreferences(false);
  write(library() / "Containers/com.apple.mail/Data/Library/Preferences", true);
  upd::SettingsCache cache(library());
  EXPECT_TRUE(cache.boolValue(kKey, kIdentifier));
}

TEST_F(SettingsCacheTest, WithoutALibraryFolderThereIsNoValue) {
  writePreferences(true);
  // Braces are needed: with round brackets this line would declare a function named cache.
  upd::SettingsCache cache{fs::path()};
  EXPECT_FALSE(cache.value(kKey, kIdentifier));
}

}  // namespace
