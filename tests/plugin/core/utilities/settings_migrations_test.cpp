/*
 * Checks the one-time rewrites of stored settings at start-up, each step alone and all of them in
 * sequence. The steps share one settings domain, and three of them leave a mark key there that
 * keeps them from running again. Order matters, since each step works on what the one before left:
 * reconditioning, for example, turns automatic checks on, and the defaults then find that key
 * present. Tests usually seed the domain, run a step and compare the entire stored dictionary, so
 * surplus keys fail too. The sign-in alert comes later through the main run loop, which the tests
 * advance themselves.
 */
#include "plugin/core/utilities/settings_migrations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "plugin/core/utilities/settings_defaults.h"
#include "plugin/core/utilities/update_settings_keys.h"
#include "settings_support.h"

namespace {

namespace keys = qv::core::keys;
namespace update_keys = qv::core::update_keys;
using qvtest::SettingsTest;

// Takes the place of the real alert and notes when it would have appeared. The number of entries
// in shownAt tells how often; onMainThread reflects only the latest call.
class RecordingAlert : public qv::core::OAuthMigrationAlert {
 public:
  void show() override {
    shownAt.push_back(ns::Clock::shared().now());
    onMainThread = ns::RunLoop::isMainThread();
  }
  std::vector<double> shownAt;
  bool onMainThread = false;
};

class MigrationsTest : public SettingsTest {
 protected:
  // The start-up's settings steps in their order; answers the principal instance's firstRun.
  bool start() {
    // The copy comes first because it replaces the whole domain, marks included. The defaults come
    // last because they treat a key that is present by then as settled.
    EXPECT_TRUE(qv::core::migrateDefaultsToNewIDIfNecessary(domain).ok());
    EXPECT_TRUE(qv::core::reconditionDefaultsIfNecessary(domain).ok());
    EXPECT_TRUE(qv::core::migrateInfusionsoftAppPrefsToOAuth(domain, alert).ok());
    EXPECT_TRUE(qv::core::migrateUpdateCheckSettings(domain).ok());
    const auto defaults = qv::core::writeDefaultSettings(domain);
    EXPECT_TRUE(defaults.written.ok());
    return defaults.firstRun;
  }
  // A domain that has been through every migration before, plus `extra`.
  ns::Dictionary migratedBefore(ns::Dictionary extra) const {
    // With all three marks set, start() skips the copy, the reconditioning and the sign-out, which
    // leaves the update-check move and the defaults at work. The marks win over entries of the
    // same name in `extra`, which is a copy of the caller's dictionary.
    extra.insert_or_assign(std::string(keys::kHaveMigratedToQuorvella), true);
    extra.insert_or_assign(std::string(keys::kHasBeenReconditioned), true);
    extra.insert_or_assign(std::string(keys::kHasBeenMigratedToOAuth), true);
    return extra;
  }
  // GoogleTest builds a new fixture for each test, so the record starts empty.
  std::shared_ptr<RecordingAlert> alert = std::make_shared<RecordingAlert>();
};

const ns::Value* in(const ns::Dictionary& d, std::string_view key) {
  return ns::find(d, key);
}

// Nothing is stored beforehand, so each key found afterwards was written by one of the steps.
TEST_F(MigrationsTest, FirstStartWithNoDomainWritesTheMarksAndDefaultsWithTheirTypes) {
  EXPECT_TRUE(start());
  const ns::Dictionary stored = storedDomain();
  const ns::Dictionary expected = {
      {std::string(keys::kHaveMigratedToQuorvella), true},
      {std::string(keys::kHasBeenReconditioned), true},
      {std::string(keys::kHasBeenMigratedToOAuth), true},
      {std::string(update_keys::kEnableAutomaticChecks), true},
      {std::string(update_keys::kHasLaunchedBefore), true},
      {std::string(update_keys::kSendProfileInfo), true},
      {std::string(keys::kSyncMessagesListFrequency), 900.0},
      {std::string(keys::kSyncMessagesListTolerance), 60.0},
      {std::string(keys::kHasAlreadyDoneFirstRun), true},
      {std::string(keys::kCustomerCacheTimeout), 30},
  };
  EXPECT_EQ(stored, expected);  // the beta key stays absent: reconditioning set automatic checks
  // The kinds are checked on their own, because a frequency of 900 seconds has to be stored as a
  // real and the timeout of 30 as an integer.
  EXPECT_EQ(in(stored, keys::kSyncMessagesListFrequency)->kind(), ns::Value::Kind::kReal);
  EXPECT_EQ(in(stored, keys::kSyncMessagesListTolerance)->kind(), ns::Value::Kind::kReal);
  EXPECT_EQ(in(stored, keys::kCustomerCacheTimeout)->kind(), ns::Value::Kind::kInteger);
  EXPECT_EQ(in(stored, keys::kHasAlreadyDoneFirstRun)->kind(), ns::Value::Kind::kBool);
  // What the update helper reads: the file's own text.
  const std::string text = storedText();
  // The searched text stops after "900", so it matches whether or not the number is written with
  // decimals.
  EXPECT_NE(text.find("<key>SyncMessagesListFrequency</key>\n\t<real>900"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<key>CustomerCacheTimeout</key>\n\t<integer>30</integer>"),
            std::string::npos)
      << text;

  // Five seconds are well past the two-second delay after which an alert would appear.
  ns::RunLoop::main().runFor(5.0);
  EXPECT_TRUE(alert->shownAt.empty());  // no account, no alert

  EXPECT_FALSE(start());  // a later start is no first run and changes nothing
  EXPECT_EQ(storedDomain(), expected);
}

// Two starts in a row must leave the user's values alone. The tolerance is the one default left
// out of the seed, so it alone is filled in, as 60.0, next to a frequency that stays 300.0. The
// beta choice survives because the automatic-checks key is already present, even though its value
// is false.
TEST_F(MigrationsTest, DefaultsNeverOverwriteAPresentKey) {
  store(qv::core::kPluginBundleIdentifier,
        migratedBefore({{std::string(keys::kCustomerCacheTimeout), 120},
                        {std::string(keys::kSyncMessagesListFrequency), 300.0},
                        {std::string(keys::kHasAlreadyDoneFirstRun), true},
                        {std::string(update_keys::kEnableAutomaticChecks), false},
                        {std::string(update_keys::kEnableBetaUpdates), true}}));
  EXPECT_FALSE(start());
  EXPECT_FALSE(start());
  const ns::Dictionary stored = storedDomain();
  EXPECT_EQ(*in(stored, keys::kCustomerCacheTimeout), ns::Value(120));
  EXPECT_EQ(*in(stored, keys::kSyncMessagesListFrequency), ns::Value(300.0));
  EXPECT_EQ(*in(stored, keys::kSyncMessagesListTolerance), ns::Value(60.0));
  EXPECT_EQ(*in(stored, update_keys::kEnableAutomaticChecks), ns::Value(false));
  EXPECT_EQ(*in(stored, update_keys::kEnableBetaUpdates), ns::Value(true));
}

// Calls the defaults step directly, since a whole start() would recondition first and set
// automatic checks before the defaults are reached. With that key absent, the step writes true for
// it and also changes the stored beta choice from true to false.
TEST_F(MigrationsTest, DefaultsTurnBetaOffWheneverTheyTurnAutomaticChecksOn) {
  store(qv::core::kPluginBundleIdentifier, {{std::string(update_keys::kEnableBetaUpdates), true}});
  EXPECT_TRUE(qv::core::writeDefaultSettings(domain).firstRun);
  const ns::Dictionary stored = storedDomain();
  EXPECT_EQ(*in(stored, update_keys::kEnableAutomaticChecks), ns::Value(true));
  EXPECT_EQ(*in(stored, update_keys::kEnableBetaUpdates), ns::Value(false));
}

// Follows the earlier product's settings into the new domain. Ordinary keys are copied, including
// ones the plug-in does not know, while token entries go to the callback and the earlier file is
// deleted.
TEST_F(MigrationsTest, EarlierProductDomainIsCopiedWithoutTokensAndItsFileDeleted) {
  store(qv::core::kEarlierBundleIdentifier,
        {{"ApplicationName", "acme"},
         {"CustomerCacheTimeout", 120},
         {"OldSetting", "kept by the copy"},
         {"Quorvella: Access Token", "secret-access-4711"},
         {"Quorvella: Refresh Token", "secret-refresh-4712"},
         {"Quorvella: Date Token Expires", ns::Date{1'700'003'600.0}},
         {"Marrowpane: Access Token", "secret-access-4713"}});
  // Present in the new domain beforehand and missing from the expected result: the copy replaces
  // the domain and does not merge into it.
  store(qv::core::kPluginBundleIdentifier, {{"StaleKey", 1}});

  ns::Dictionary handedOff;
  // Has to exist before the migration runs, so that the lines logged during it are captured.
  ns::LogCapture log;
  ASSERT_TRUE(
      qv::core::migrateDefaultsToNewIDIfNecessary(domain, [&](const ns::Dictionary& tokens) {
        handedOff = tokens;
      }).ok());

  const ns::Dictionary expected = {{"ApplicationName", "acme"},
                                   {"CustomerCacheTimeout", 120},
                                   {"OldSetting", "kept by the copy"},
                                   {std::string(keys::kHaveMigratedToQuorvella), true}};
  EXPECT_EQ(storedDomain(), expected);
  // All the token values in the seed begin with "secret-", so one search of the raw file text
  // covers every one of them. The log is searched for the same prefix below.
  EXPECT_EQ(storedText().find("secret-"), std::string::npos);
  // Three entries carry the one product name and one carries the other, so tokens under both names
  // are handed off.
  EXPECT_EQ(handedOff.size(), 4u);
  EXPECT_EQ(*in(handedOff, "Quorvella: Refresh Token"), ns::Value("secret-refresh-4712"));
  EXPECT_FALSE(std::filesystem::exists(earlierFile()));
  for (const auto& line : log.lines())
    EXPECT_EQ(line.find("secret-"), std::string::npos) << line;

  // Marked: a second run neither copies again nor touches an earlier file that reappeared.
  store(qv::core::kEarlierBundleIdentifier, {{"OldSetting", "changed"}});
  // The mark decides, not the presence of the earlier file: that file now holds a changed value,
  // yet it is neither read into the domain nor deleted.
  ASSERT_TRUE(qv::core::migrateDefaultsToNewIDIfNecessary(domain).ok());
  EXPECT_EQ(storedDomain(), expected);
  EXPECT_TRUE(std::filesystem::exists(earlierFile()));
}

// A missing earlier domain counts as an empty one. The stale key still goes, and the mark is still
// set, so the copy is not tried again at the next start.
TEST_F(MigrationsTest, WithoutAnEarlierDomainTheCopyHoldsOnlyItsMark) {
  store(qv::core::kPluginBundleIdentifier, {{"StaleKey", 1}});
  ASSERT_TRUE(qv::core::migrateDefaultsToNewIDIfNecessary(domain).ok());
  EXPECT_EQ(storedDomain(), (ns::Dictionary{{std::string(keys::kHaveMigratedToQuorvella), true}}));
}

// Reconditioning works from a list of keys to keep, so any key not on it is dropped, known or not.
// `kept` holds the listed keys that must come through with their values unchanged, whether flag,
// text, array or number.
TEST_F(MigrationsTest, ReconditioningKeepsOnlyTheListedKeysAndSetsTheFrameworkKeys) {
  const ns::Dictionary kept = {
      {std::string(keys::kHaveMigratedToQuorvella), true},
      {std::string(keys::kHasAlreadyDoneFirstRun), true},
      {std::string(keys::kApplicationUserName), "bob@example.com"},
      {std::string(keys::kApplicationName), "acme"},
      {std::string(keys::kDisplayedMessages), ns::Array{"m1", "m2"}},
      {std::string(keys::kWZKPrefsMigratedToSandbox), 2},
  };
  ns::Dictionary before = kept;
  // None of these four is on the list. The first three disappear; the automatic-checks key comes
  // back as true because the step writes it anew, whatever was stored.
  before.insert_or_assign(std::string(keys::kCustomerCacheTimeout), 120);
  before.insert_or_assign(std::string(keys::kLastSyncTokenReceived), "sync-token");
  before.insert_or_assign("Quorvella: Access Token", "secret-access");
  before.insert_or_assign(std::string(update_keys::kEnableAutomaticChecks), false);
  store(qv::core::kPluginBundleIdentifier, before);

  ASSERT_TRUE(qv::core::reconditionDefaultsIfNecessary(domain).ok());
  ns::Dictionary expected = kept;
  expected.insert_or_assign(std::string(keys::kHasBeenReconditioned), true);
  expected.insert_or_assign(std::string(update_keys::kEnableAutomaticChecks), true);
  expected.insert_or_assign(std::string(update_keys::kHasLaunchedBefore), true);
  expected.insert_or_assign(std::string(update_keys::kSendProfileInfo), true);
  EXPECT_EQ(storedDomain(), expected);

  // Marked: later changes survive a second run.
  ASSERT_TRUE(domain.setObject(keys::kCustomerCacheTimeout, 120).ok());
  // The timeout is the very key the first run dropped, so finding 120 here proves that the mark
  // stopped the second run.
  ASSERT_TRUE(qv::core::reconditionDefaultsIfNecessary(domain).ok());
  EXPECT_EQ(domain.integerForKey(keys::kCustomerCacheTimeout), 120);
}

// The account keys are removed in all four rows; only a user name that is not empty also brings
// the alert.
TEST_F(MigrationsTest, OAuthMigrationSignsOutAndAlertsOnlyWhenAnAccountWasConnected) {
  struct Case {
    const char* name;
    // No value means the key is left out of the domain, which differs from storing an empty text
    // or an empty array.
    std::optional<ns::Value> userName;
    bool alerts;
  };
  const Case cases[] = {
      {"user name", ns::Value("bob@example.com"), true},
      {"absent", std::nullopt, false},
      {"empty text", ns::Value(""), false},
      {"empty array", ns::Value(ns::Array{}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ns::Dictionary before = {{std::string(keys::kApplicationName), "acme"},
                             {std::string(keys::kEntryWay), 3},
                             {std::string(keys::kCustomerCacheTimeout), 120}};
    if (c.userName) before.insert_or_assign(std::string(keys::kApplicationUserName), *c.userName);
    store(qv::core::kPluginBundleIdentifier, before);
    // A recorder for each row keeps the alert count of one case out of the next.
    auto recorder = std::make_shared<RecordingAlert>();
    const double started = ns::Clock::shared().now();

    ASSERT_TRUE(qv::core::migrateInfusionsoftAppPrefsToOAuth(domain, recorder).ok());
    // The application name, the entry way and the user name, if any, are gone, while the unrelated
    // timeout stays: this step removes named keys and does not clear the domain.
    EXPECT_EQ(storedDomain(), (ns::Dictionary{{std::string(keys::kCustomerCacheTimeout), 120},
                                              {std::string(keys::kHasBeenMigratedToOAuth), true}}));
    // The two waits straddle the delay: nothing may appear by 1.9 seconds, and the alert is due
    // before 2.1.
    ns::RunLoop::main().runFor(1.9);
    EXPECT_TRUE(recorder->shownAt.empty());
    ns::RunLoop::main().runFor(0.2);
    if (c.alerts) {
      ASSERT_EQ(recorder->shownAt.size(), 1u);
      EXPECT_DOUBLE_EQ(recorder->shownAt.front() - started, 2.0);
      EXPECT_TRUE(recorder->onMainThread);
    } else {
      EXPECT_TRUE(recorder->shownAt.empty());
    }

    // Marked: an account connected afterwards is left alone.
    ASSERT_TRUE(domain.setObject(keys::kApplicationUserName, "carol@example.com").ok());
    ASSERT_TRUE(qv::core::migrateInfusionsoftAppPrefsToOAuth(domain, recorder).ok());
    // Longer than the delay, so an alert scheduled by the second run would have raised the count
    // by now.
    ns::RunLoop::main().runFor(3.0);
    EXPECT_EQ(recorder->shownAt.size(), c.alerts ? 1u : 0u);
    EXPECT_EQ(*domain.objectForKey(keys::kApplicationUserName), ns::Value("carol@example.com"));
    // Clears the mark and the newly stored account, so that the next row starts from an untouched
    // domain.
    ASSERT_TRUE(domain.removeDomain().ok());
  }
}

// Both old keys must be gone after the move, whatever they held. In the first row, a beta choice
// already stored under the framework's key is removed as well; in the last row there is nothing to
// move, and that same choice stays.
TEST_F(MigrationsTest, UpdateCheckKeysMoveToTheFrameworkKeys) {
  struct Case {
    const char* name;
    ns::Dictionary before;
    // No value here means that the key must be absent afterwards, not that it goes unchecked.
    std::optional<ns::Value> automatic;
    std::optional<ns::Value> beta;
  };
  const std::string should(keys::kShouldCheckForUpdates);
  const std::string shouldBeta(keys::kShouldCheckForBetaUpdates);
  const std::string beta(update_keys::kEnableBetaUpdates);
  const Case cases[] = {
      {"checks off, no beta key", {{should, false}, {beta, true}}, ns::Value(false), std::nullopt},
      {"both on", {{should, true}, {shouldBeta, true}}, ns::Value(true), ns::Value(true)},
      {"nothing to move", {{beta, true}}, std::nullopt, ns::Value(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(qv::core::kPluginBundleIdentifier, c.before);
    ASSERT_TRUE(qv::core::migrateUpdateCheckSettings(domain).ok());
    const ns::Dictionary stored = storedDomain();
    EXPECT_EQ(in(stored, should), nullptr);
    EXPECT_EQ(in(stored, shouldBeta), nullptr);
    const ns::Value* automatic = in(stored, update_keys::kEnableAutomaticChecks);
    // Turning the pointer into an optional lets one comparison cover both absence and value,
    // without dereferencing null.
    EXPECT_EQ(automatic ? std::optional(*automatic) : std::nullopt, c.automatic);
    const ns::Value* betaValue = in(stored, beta);
    EXPECT_EQ(betaValue ? std::optional(*betaValue) : std::nullopt, c.beta);
  }
}

// The marks matter here: they keep reconditioning from running, which would drop the old key and
// turn checks on. The stored false therefore moves to the framework's key, and the defaults then
// find that key present and leave both it and the beta key alone.
TEST_F(MigrationsTest, ChecksTurnedOffInAnEarlierReleaseStayOffThroughTheWholeStart) {
  store(qv::core::kPluginBundleIdentifier,
        migratedBefore({{std::string(keys::kShouldCheckForUpdates), false},
                        {std::string(keys::kHasAlreadyDoneFirstRun), true}}));
  EXPECT_FALSE(start());
  const ns::Dictionary stored = storedDomain();
  EXPECT_EQ(*in(stored, update_keys::kEnableAutomaticChecks), ns::Value(false));
  EXPECT_EQ(in(stored, update_keys::kEnableBetaUpdates), nullptr);
  EXPECT_EQ(in(stored, keys::kShouldCheckForUpdates), nullptr);
}

// Runs all steps on one domain. The copy leaves out the token, then reconditioning drops the
// timeout of 120, the entry way and the update-check key, but keeps the user name. The sign-out
// step therefore still sees an account, schedules the alert and removes the account keys. The
// defaults finally write 30 as the timeout. Automatic checks end up on despite the earlier false,
// because reconditioning comes before the step that would have moved it.
TEST_F(MigrationsTest, FirstStartAfterTheEarlierProduct) {
  store(qv::core::kEarlierBundleIdentifier,
        {{std::string(keys::kApplicationName), "acme"},
         {std::string(keys::kApplicationUserName), "bob@example.com"},
         {std::string(keys::kDisplayedMessages), ns::Array{"m1"}},
         {std::string(keys::kCustomerCacheTimeout), 120},
         {std::string(keys::kShouldCheckForUpdates), false},
         {std::string(keys::kEntryWay), 2},
         {"Quorvella: Access Token", "secret-access-4711"}});

  EXPECT_TRUE(start());
  const ns::Dictionary expected = {
      {std::string(keys::kHaveMigratedToQuorvella), true},
      {std::string(keys::kHasBeenReconditioned), true},
      {std::string(keys::kHasBeenMigratedToOAuth), true},
      {std::string(keys::kDisplayedMessages), ns::Array{"m1"}},
      {std::string(update_keys::kEnableAutomaticChecks), true},
      {std::string(update_keys::kHasLaunchedBefore), true},
      {std::string(update_keys::kSendProfileInfo), true},
      {std::string(keys::kSyncMessagesListFrequency), 900.0},
      {std::string(keys::kSyncMessagesListTolerance), 60.0},
      {std::string(keys::kHasAlreadyDoneFirstRun), true},
      {std::string(keys::kCustomerCacheTimeout), 30},
  };
  // Reconditioning dropped the old timeout and update-check keys; the account keys are gone.
  EXPECT_EQ(storedDomain(), expected);
  EXPECT_FALSE(std::filesystem::exists(earlierFile()));
  EXPECT_EQ(storedText().find("secret-"), std::string::npos);

  // The alert is due after two seconds. The second start finds the mark, so the same wait adds no
  // further alert.
  ns::RunLoop::main().runFor(2.5);
  EXPECT_EQ(alert->shownAt.size(), 1u);
  EXPECT_FALSE(start());
  ns::RunLoop::main().runFor(2.5);
  EXPECT_EQ(alert->shownAt.size(), 1u);  // once only
}

}  // namespace
