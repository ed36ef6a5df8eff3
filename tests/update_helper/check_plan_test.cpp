/*
 * Each row of the table gets a throwaway home folder holding a plug-in bundle's Info.plist and,
 * where the row asks, one or two settings files. The test hands that home and a helper path to
 * planCheck, then compares the kind of check, the feed address and the log text with the row. All
 * files must be written before the settings are read, so the test body builds from disk upwards
 * and calls planCheck last. A second test feeds findPluginBundle plain paths and needs none of
 * this setup.
 */
#include "update_helper/check_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/plist.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using upd::CheckKind;

constexpr const char* kFeed = "https://feeds.example/update.json";
constexpr const char* kBeta = "https://feeds.example/beta.json";
constexpr const char* kIdentifier = "ca.quorvella.mailbundle";

// An ofstream does not create missing folders, so the parent chain is made first. The stream is a
// temporary and closes at the end of its statement, so the file is complete when the function
// returns.
void writePlist(const fs::path& path, const ns::Dictionary& d) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << ns::writePlistXml(ns::Value(d)).value();
}

struct StartCase {
  const char* label;
  std::vector<std::string> arguments;
  bool bundleHasBeta;
  // No value means that no file is written, while an empty dictionary writes a file without keys.
  // Both cases appear in the table because either could be what a new user has.
  std::optional<ns::Dictionary> preferences;  // ~/Library/Preferences/<id>.plist
  std::optional<ns::Dictionary> container;    // the mail client's container
  bool outsideBundle;
  CheckKind kind;
  std::string feed;  // "" when no check is planned with a feed
  const char* logged;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row
// instead of its raw bytes.
void PrintTo(const StartCase& row, std::ostream* out) {
  *out << row.label;
}

class HelperStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(HelperStart, PlansTheCheck) {
  const auto& row = GetParam();
  qvtest::TempDir home;
  const auto bundle = home.path() / "Library/Mail/Bundles/Quorvella.mailbundle";
  ns::Dictionary info{{"CFBundleIdentifier", kIdentifier}, {upd::kFeedURLInfoKey, kFeed}};
  if (row.bundleHasBeta) info[upd::kBetaFeedURLInfoKey] = kBeta;
  writePlist(bundle / "Contents/Info.plist", info);
  const auto library = home.path() / "Library";
  // The parentheses around the file name matter, since the slash binds tighter than the plus and
  // would join the path before the suffix is added.
  if (row.preferences)
    writePlist(library / "Preferences" / (std::string(kIdentifier) + ".plist"), *row.preferences);
  if (row.container) {
    writePlist(library / "Containers/com.apple.mail/Data/Library/Preferences" /
                   (std::string(kIdentifier) + ".plist"),
               *row.container);
  }
  // Only the path of the helper is made here, not the app itself. The inner path has the bundle
  // among its parents, the outer one does not.
  const auto helper = row.outsideBundle ? home.path() / "Applications/QVLUpdateHelper.app"
                                        : bundle / "Contents/Resources/QVLUpdateHelper.app";

  upd::SettingsCache defaults(library);
  const auto plan = upd::planCheck(row.arguments, helper, home.path(), defaults);
  EXPECT_EQ(plan.kind, row.kind);
  // An empty feed skips the comparison; it does not demand an empty feedURL. Rows with automatic
  // checks off still name kFeed, so the feed is expected even when the kind is kNone.
  if (!row.feed.empty()) {
    EXPECT_EQ(plan.feedURL, row.feed);
  }
  // Joining the lines lets the expected text sit in any of them, and the newline keeps a match
  // from running across two lines.
  std::string log;
  for (const auto& line : plan.log)
    log += line + "\n";
  EXPECT_THAT(log, HasSubstr(row.logged));
}

const ns::Dictionary kAutoOn{{"SUEnableAutomaticChecks", true}};
const ns::Dictionary kAutoOff{{"SUEnableAutomaticChecks", false}};
// The first element is the program name, as in argv, so the option under test comes second.
const std::vector<std::string> kBackground{"QVLUpdateHelper", "-background"};
const std::vector<std::string> kNoArguments{"QVLUpdateHelper"};

// The automatic setting gates only background checks: with it off, a start without arguments still
// gives a foreground check. The two container rows swap on and off, so they show that the
// container's value wins, not merely that one "on" is enough. For the feed, an https alternative
// beats beta, beta beats the normal feed only when the bundle has a beta feed, and an http
// alternative stops the check instead of falling back to kFeed.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperStart,
    ::testing::Values(
        StartCase{"background_automatic_absent", kBackground, false, ns::Dictionary{}, std::nullopt,
                  false, CheckKind::kNone, kFeed, "automatic checks are off"},
        StartCase{"background_no_settings_file", kBackground, false, std::nullopt, std::nullopt,
                  false, CheckKind::kNone, kFeed, "automatic checks are off"},
        StartCase{"background_automatic_no", kBackground, false, kAutoOff, std::nullopt, false,
                  CheckKind::kNone, kFeed, "automatic checks are off"},
        StartCase{"background_automatic_yes", kBackground, false, kAutoOn, std::nullopt, false,
                  CheckKind::kBackground, kFeed, "background check of Quorvella.mailbundle"},
        StartCase{"no_arguments_automatic_no", kNoArguments, false, kAutoOff, std::nullopt, false,
                  CheckKind::kForeground, kFeed, "foreground check"},
        StartCase{"other_argument_is_foreground",
                  {"QVLUpdateHelper", "-backgroundx"},
                  false,
                  kAutoOff,
                  std::nullopt,
                  false,
                  CheckKind::kForeground,
                  kFeed,
                  "foreground check"},
        StartCase{"beta_without_beta_feed", kNoArguments, false,
                  ns::Dictionary{{"SUEnableBetaUpdates", true}}, std::nullopt, false,
                  CheckKind::kForeground, kFeed, kFeed},
        StartCase{"beta_with_beta_feed", kNoArguments, true,
                  ns::Dictionary{{"SUEnableBetaUpdates", true}}, std::nullopt, false,
                  CheckKind::kForeground, kBeta, kBeta},
        StartCase{"beta_off_ignores_beta_feed", kNoArguments, true,
                  ns::Dictionary{{"SUEnableBetaUpdates", false}}, std::nullopt, false,
                  CheckKind::kForeground, kFeed, kFeed},
        StartCase{"alternative_over_beta", kNoArguments, true,
                  ns::Dictionary{{"SUEnableBetaUpdates", true},
                                 {"SUAlternativeFeedURL", "https://127.0.0.1:9/alt.json"}},
                  std::nullopt, false, CheckKind::kForeground, "https://127.0.0.1:9/alt.json",
                  "alt.json"},
        StartCase{"http_alternative_refused", kNoArguments, false,
                  ns::Dictionary{{"SUAlternativeFeedURL", "http://127.0.0.1:9/alt.json"}},
                  std::nullopt, false, CheckKind::kNone, "", "not an https address"},
        StartCase{"container_settings_first", kBackground, false, kAutoOff, kAutoOn, false,
                  CheckKind::kBackground, kFeed, "background check"},
        StartCase{"container_settings_first_off", kBackground, false, kAutoOn, kAutoOff, false,
                  CheckKind::kNone, kFeed, "automatic checks are off"},
        StartCase{"outside_any_bundle", kNoArguments, false, kAutoOn, std::nullopt, true,
                  CheckKind::kNone, "", "no plug-in bundle to update was found"}),
    [](const auto& row) { return std::string(row.param.label); });

// The walk needs two ways to stop besides a match, because the parent of the root is the root
// itself and the parent of a single relative name is an empty path.
TEST(FindPluginBundle, WalksUpToTheNearestBundleOrTheRoot) {
  // The trailing slash gives the path an empty last component, which must not end the search. From
  // there it passes H.app, Resources and Contents before it meets the bundle.
  EXPECT_EQ(upd::findPluginBundle("/h/B/Quorvella.mailbundle/Contents/Resources/H.app/"),
            fs::path("/h/B/Quorvella.mailbundle"));
  // The starting path counts too, not just its parents.
  EXPECT_EQ(upd::findPluginBundle("/h/B/Other.mailbundle"), fs::path("/h/B/Other.mailbundle"));
  EXPECT_EQ(upd::findPluginBundle("/h/Applications/H.app"), std::nullopt);
  EXPECT_EQ(upd::findPluginBundle("relative/H.app"), std::nullopt);
  EXPECT_EQ(upd::findPluginBundle(""), std::nullopt);
}

}  // namespace
