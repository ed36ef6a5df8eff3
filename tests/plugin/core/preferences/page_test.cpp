// The preferences page's values: what it shows for an empty settings domain, what each control
// writes (and that reading back never writes), tab selection, the account's address, the
// update check, the addresses the page opens and the sync status a signed-in page has read.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/appkit/workspace.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/hooks/preferences_toolbar.h"
#include "plugin/core/utilities/update_settings_keys.h"
#include "tests/plugin/core/preferences/preferences_fixture.h"

namespace {

using namespace qvtest;
using objc::Id;

// Opens the preferences page on a settings domain, works it through its controls and selectors,
// and compares the page's values, what the controls show and what was stored. A control's action
// writes at once, while a change made elsewhere is read back later on the main queue, so such
// tests run the loop before they look. What the page reads on opening, such as the account name,
// sign-in entries or the recording controller's flag, has to be in place before openPage. Tables
// cover tab numbers, names, addresses, toolbars and sign-in states.
bool stored(const ns::Dictionary& settings, std::string_view key) {
  const ns::Value* value = ns::find(settings, key);
  // Names the missing key and goes on; the failure is recorded here because the false returned
  // below would satisfy an EXPECT_FALSE on a key that was never written.
  EXPECT_NE(value, nullptr) << key << " was not written";
  return value != nullptr && value->boolValue();
}

TEST_F(PreferencesTest, AnEmptyDomainShowsTheDefaultsOfEachSwitch) {
  openPage();
  const auto& values = page->values();
  EXPECT_TRUE(values.enableAutomaticChecks);
  EXPECT_FALSE(values.checkForBetaReleases);
  EXPECT_TRUE(values.shouldSendAllMessagesToIS);
  EXPECT_FALSE(values.shouldLookForZenEmailAddress);
  EXPECT_FALSE(values.shouldHideSidebarIfNoSelection);
  EXPECT_EQ(values.customerDataCacheTimeout, 0);
  EXPECT_TRUE(values.moduleOpened);
  EXPECT_FALSE(values.connectionValidated);
  EXPECT_FALSE(page->unconnectedView()->isHidden());
  // The bound checkboxes show the same.
  EXPECT_EQ(control<ui::Button>("shouldSendAllMessagesToIS")->state(), 1);
  EXPECT_EQ(control<ui::Button>("enableAutomaticChecks")->state(), 1);
  EXPECT_EQ(control<ui::Button>("checkForBetaReleases")->state(), 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(values.productVersionInfo.rfind("Quorvella ", 0), 0u);
  EXPECT_NE(values.productVersionInfo.find(" \u2013 build "), std::string::npos);
  EXPECT_FALSE(qv::core::SettingsDomain().exists()) << "opening the page writes nothing";
}

TEST_F(PreferencesTest, OneEmailSwitchChangeIsOneWriteOfAllThreeKeys) {
  openPage();
  WriteCounter counter;
  ASSERT_TRUE(control<ui::Button>("shouldLookForZenEmailAddress")->performClick());
  EXPECT_EQ(counter.writes, 1);
  const auto settings = storedSettings();
  // This switch and the hide switch were not clicked, yet they are stored with the values they
  // showed, true and false.
  EXPECT_TRUE(stored(settings, "SendEmailsToInfusionsoftByDefault"));
  EXPECT_TRUE(stored(settings, "UseZenDeskLookupRule"));
  EXPECT_FALSE(stored(settings, "HideSidebarIfNoSelection"));
  // The notice is read back on the main queue, and reading back writes nothing.
  loop.runFor(0.5);
  EXPECT_EQ(counter.writes, 1);
  EXPECT_TRUE(page->values().shouldLookForZenEmailAddress);
}

TEST_F(PreferencesTest, UpdateAndCacheControlsWriteTheirKeysOnly) {
  openPage();
  WriteCounter counter;
  control<ui::Button>("checkForBetaReleases")->performClick();
  auto settings = storedSettings();
  // Stored with its default although only the beta switch was clicked: the two update keys are
  // written together, and the e-mail keys stay absent.
  EXPECT_TRUE(stored(settings, qv::core::update_keys::kEnableAutomaticChecks));
  EXPECT_TRUE(stored(settings, qv::core::update_keys::kEnableBetaUpdates));
  EXPECT_EQ(ns::find(settings, "SendEmailsToInfusionsoftByDefault"), nullptr);

  const auto cache = control<ui::TextField>("customerDataCacheTimeout");
  cache->setStringValue("45");
  cache->sendAction();
  settings = storedSettings();
  ASSERT_NE(ns::find(settings, "CustomerCacheTimeout"), nullptr);
  EXPECT_EQ(ns::find(settings, "CustomerCacheTimeout")->integerValue(), 45);
  // One write for the beta switch and one for the timeout.
  EXPECT_EQ(counter.writes, 2);
  // A text that is no number of seconds writes nothing and shows the kept value again.
  cache->setStringValue("45; rm -rf");
  cache->sendAction();
  EXPECT_EQ(counter.writes, 2);
  EXPECT_EQ(cache->stringValue(), "45");
}

TEST_F(PreferencesTest, AChangeWrittenOnAnotherThreadIsReadBackOnTheMainQueue) {
  openPage();
  std::thread writer(
      [] { ASSERT_TRUE(qv::core::SettingsDomain().setObject("HideSidebarIfNoSelection", true)); });
  // The join ensures that the write is finished before the check below, so the old value there
  // shows that reading back waits for the main loop.
  writer.join();
  EXPECT_FALSE(page->values().shouldHideSidebarIfNoSelection) << "not on the writing thread";
  loop.runFor(0.1);
  EXPECT_TRUE(page->values().shouldHideSidebarIfNoSelection);
  EXPECT_EQ(control<ui::Button>("shouldHideSidebarIfNoSelection")->state(), 1);
}

// One tab number asked for while tab 1 is selected, with the selection and the stored tab expected
// afterwards.
struct TabCase {
  const char* label;
  long tab;
  long selectedIndex;  // of the tab view afterwards
  long selectedTab;
};
void PrintTo(const TabCase& c, std::ostream* out) {
  *out << c.label;
}

class SelectPrefsTab : public PreferencesTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(SelectPrefsTab, SelectsAndStoresOnlyTabsZeroToTwo) {
  openPage();
  // Starting from tab 1 makes a refused number visible: -1 and 3 must leave 1, which could not be
  // told from a fallback to tab 0 if the start were 0.
  objc::send<void(long)>(Id(page), "selectPrefsTab:", 1L);
  objc::send<void(long)>(Id(page), "selectPrefsTab:", GetParam().tab);
  EXPECT_EQ(page->tabView()->indexOfSelectedItem(), GetParam().selectedIndex);
  EXPECT_EQ(objc::send<long>(Id(page), "selectedTab"), GetParam().selectedTab);
}

INSTANTIATE_TEST_SUITE_P(Tabs, SelectPrefsTab,
                         ::testing::Values(TabCase{"Zero", 0, 0, 0}, TabCase{"Two", 2, 2, 2},
                                           TabCase{"SameAgain", 1, 1, 1},
                                           TabCase{"MinusOne", -1, 1, 1},
                                           TabCase{"Three", 3, 1, 1}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(PreferencesTest, SelectingTheEmailTabReadsTheEmailValuesBack) {
  openPage();
  // Changes the page's value without storing it, so the later read finds no key and returns to the
  // default, true.
  page->setSwitchValue("shouldSendAllMessagesToIS", false);
  // Tab 1 leaves the e-mail values alone; it is the selection of tab 2 that reads them back.
  objc::send<void(long)>(Id(page), "selectPrefsTab:", 1L);
  EXPECT_FALSE(page->values().shouldSendAllMessagesToIS);
  objc::send<void(long)>(Id(page), "selectPrefsTab:", 2L);
  EXPECT_TRUE(page->values().shouldSendAllMessagesToIS) << "read back from the empty domain";
}

// A name as stored and the address made from it; no address means that the name was refused, and
// the text field is then empty.
struct AddressCase {
  const char* label;
  const char* name;
  std::optional<std::string> address;
};
void PrintTo(const AddressCase& c, std::ostream* out) {
  *out << c.label;
}

class AccountAddress : public PreferencesTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AccountAddress, OnlyAOneLabelNameMakesTheAddress) {
  // Stored before the page opens, because the address is compared right after opening, without
  // running the loop.
  ASSERT_TRUE(qv::core::SettingsDomain().setObject("ApplicationName", GetParam().name));
  openPage();
  EXPECT_EQ(page->values().fullApplicationPath, GetParam().address);
  EXPECT_EQ(control<ui::TextField>("fullApplicationPath")->stringValue(),
            GetParam().address.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(Names, AccountAddress,
                         ::testing::Values(AddressCase{"OneLabel", "acme", "https://acme.crm.test"},
                                           AddressCase{"Hyphen", "ac-me2",
                                                       "https://ac-me2.crm.test"},
                                           AddressCase{"Empty", "", std::nullopt},
                                           AddressCase{"OtherHost", "a.evil.test", std::nullopt},
                                           AddressCase{"Path", "a/b", std::nullopt},
                                           AddressCase{"UserPart", "a@b", std::nullopt},
                                           AddressCase{"Port", "a:443", std::nullopt},
                                           AddressCase{"LeadingHyphen", "-a", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(PreferencesTest, TheUpdateCheckOfThePageIsAForegroundCheck) {
  openPage();
  // The button is searched for by its title on each tab. If none matches, no check is recorded and
  // the comparison below fails.
  for (const auto& item : page->tabView()->items()) {
    for (const auto& view : item->view()->subviews()) {
      if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
          button && button->title() == "Check Now")
        button->performClick();
    }
  }
  // Exactly one entry, so a single button was pressed and asked for one check.
  EXPECT_EQ(principalStandIn().updateChecks, std::vector<bool>{false});
}

struct SiteCase {
  const char* label;
  const char* address;
  bool opened;
};
void PrintTo(const SiteCase& c, std::ostream* out) {
  *out << c.label;
}

class OpenAltSite : public PreferencesTest, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(OpenAltSite, OpensOnlyWebAddressesWithAHost) {
  openPage();
  // The workspace is shared by the whole process; clearing it here and at the end keeps the count
  // to this row's address.
  ui::Workspace::shared().clearOpenedURLs();
  const auto button = ui::Button::make("Help");
  // The page takes the address from the sender's alternate title, so a button made here can carry
  // each address.
  button->setAlternateTitle(GetParam().address);
  objc::send<void(Id)>(Id(page), "openAltSiteURL:", Id(button));
  EXPECT_EQ(ui::Workspace::shared().openedURLs().size(), GetParam().opened ? 1u : 0u);
  ui::Workspace::shared().clearOpenedURLs();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, OpenAltSite,
    ::testing::Values(SiteCase{"Https", "https://help.quorvella.test/prefs", true},
                      SiteCase{"Http", "http://help.quorvella.test", true},
                      SiteCase{"Script", "javascript:alert(1)", false},
                      SiteCase{"HttpLookalike", "httpx://help.quorvella.test", false},
                      SiteCase{"NoHost", "http:///etc/passwd", false},
                      SiteCase{"File", "file:///etc/passwd", false}, SiteCase{"Empty", "", false}),
    [](const auto& row) { return std::string(row.param.label); });

// The pages' titles in order, the items already in the toolbar, and the index for the new item, or
// nothing when none is to be inserted.
struct ToolbarCase {
  const char* label;
  std::vector<std::string> titles;
  std::vector<std::string> items;
  std::optional<long> at;
};
void PrintTo(const ToolbarCase& c, std::ostream* out) {
  *out << c.label;
}

class ToolbarInsertion : public ::testing::TestWithParam<ToolbarCase> {};

TEST_P(ToolbarInsertion, TheItemGoesWhereItsTitleIs) {
  EXPECT_EQ(qv::core::toolbarInsertionIndex(GetParam().titles, GetParam().items, "Quorvella"),
            GetParam().at);
}

// The index is the title's place among the titles, but no more than the number of items present.
// In ShorterElsewhere the title is at 2 and there is one item, so the result is 1; in PastTheEnd
// both numbers are 2. An item already present, or a title not in the list, gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Panels, ToolbarInsertion,
    ::testing::Values(
        ToolbarCase{"Complete",
                    {"General", "Quorvella", "Rules"},
                    {"General", "Quorvella", "Rules"},
                    std::nullopt},
        ToolbarCase{"MissingInside", {"General", "Quorvella", "Rules"}, {"General", "Rules"}, 1},
        ToolbarCase{"MissingFirst", {"Quorvella", "General"}, {"General"}, 0},
        ToolbarCase{"PastTheEnd", {"General", "Rules", "Quorvella"}, {"General", "Rules"}, 2},
        ToolbarCase{"ShorterElsewhere", {"General", "Rules", "Quorvella"}, {"General"}, 1},
        ToolbarCase{"NameMissing", {"General", "Rules"}, {"General"}, std::nullopt},
        ToolbarCase{"Empty", {"Quorvella"}, {}, 0}),
    [](const auto& row) { return std::string(row.param.label); });

// A recording controller for the page to ask (the recording library is not in this program): it
// counts the status reads asked of it and answers the syncing flag it was given.
struct RecordingStandIn {
  int statusReads = 0;
  bool userIsSyncing = false;
  std::vector<bool> sendDefaults;  // each compose-checkbox default the page gave it
};
// One record for the whole process, which the class's methods write to; a test therefore has to
// assign a fresh value before it opens the page.
RecordingStandIn& recordingStandIn() {
  static RecordingStandIn standIn;
  return standIn;
}
// The static local defines the class once, however many tests call this; later calls do nothing.
void defineRecordingStandIn() {
  static objc::Class* const cls = objc::defineClass(
      {.name = "QVLMessageDeliveryController", .setup = [](objc::Class& c) {
         objc::addMethod(c.metaclass(), objc::sel("sharedController"),
                         objc::imp([](objc::Class& self, objc::SEL) {
                           // Made at the first call and never deleted, so repeated calls answer
                           // the same object and no destructor runs for it at exit.
                           static const auto* const shared = new objc::Id(objc::make(&self));
                           return *shared;
                         }));
         objc::addMethod(
             &c, objc::sel("loadUserSyncingServerStatus"),
             objc::imp([](objc::Object&, objc::SEL) { ++recordingStandIn().statusReads; }));
         objc::addMethod(&c, objc::sel("userIsSyncing"), objc::imp([](objc::Object&, objc::SEL) {
           return recordingStandIn().userIsSyncing;
         }));
         objc::addMethod(&c, objc::sel("setSendOutgoingMessageDefault:"),
                         objc::imp([](objc::Object&, objc::SEL, bool value) {
                           recordingStandIn().sendDefaults.push_back(value);
                         }));
       }});
  (void)cls;
}

struct SyncStatusCase {
  const char* label;
  bool signedIn;
  bool syncing;
  int statusReads;  // asked of the recording controller by the page's install
  bool syncUserInfo;
};
void PrintTo(const SyncStatusCase& c, std::ostream* out) {
  *out << c.label;
}

class SyncStatusShown : public PreferencesTest,
                        public ::testing::WithParamInterface<SyncStatusCase> {};

TEST_P(SyncStatusShown, TheSignedInPageHasTheStatusReadAndShowsTheSyncingFlag) {
  defineRecordingStandIn();
  // Replaces the whole record before the page opens, because the status is read while the page
  // installs itself.
  recordingStandIn() = {.statusReads = 0, .userIsSyncing = GetParam().syncing, .sendDefaults = {}};
  if (GetParam().signedIn) {
    // Both entries are stored before the client and the page are made, since the page must count
    // as signed in as soon as it is open.
    storeEntry(kAccessEntry, kStartToken);
    storeEntry(kExpiryEntry, expiryIn(3600));
  }
  makeClient();
  openPage();
  // Stops here if the sign-in state is not the row's, as the expectations below depend on it.
  ASSERT_EQ(page->values().connectionValidated, GetParam().signedIn);
  EXPECT_EQ(recordingStandIn().statusReads, GetParam().statusReads);
  EXPECT_EQ(page->values().syncUserInfo, GetParam().syncUserInfo);
  EXPECT_EQ(objc::send<bool>(Id(page), "syncUserInfo"), GetParam().syncUserInfo);
}

// A signed-in page asks for the status once and shows the flag as given. In the last row the
// controller says it is syncing, but without a sign-in no status is read and the page shows false.
INSTANTIATE_TEST_SUITE_P(
    Account, SyncStatusShown,
    ::testing::Values(SyncStatusCase{"SignedInAndSyncing", true, true, 1, true},
                      SyncStatusCase{"SignedInNotSyncing", true, false, 1, false},
                      SyncStatusCase{"NotSignedIn", false, true, 0, false}),
    [](const auto& row) { return std::string(row.param.label); });

// Each change of the e-mail switches hands the recording controller the default that new compose
// windows' checkboxes start from: the stored "send to the CRM by default" value.
TEST_F(PreferencesTest, TheEmailSwitchesGiveTheRecordingControllerTheComposeDefault) {
  defineRecordingStandIn();
  // Emptied before the page opens, so the three entries expected below also show that opening
  // hands over no default.
  recordingStandIn() = {};
  openPage();
  const auto sendByDefault = control<ui::Button>("shouldSendAllMessagesToIS");
  ASSERT_TRUE(sendByDefault->performClick());
  ASSERT_TRUE(control<ui::Button>("shouldLookForZenEmailAddress")->performClick());
  ASSERT_TRUE(sendByDefault->performClick());
  // The first click turns the default from true to false. The second changes the other switch and
  // hands over the unchanged false again, and the third turns the default back to true.
  EXPECT_EQ(recordingStandIn().sendDefaults, (std::vector<bool>{false, false, true}));
}

}  // namespace
