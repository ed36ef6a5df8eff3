// The compose hooks on the release the program is built for: the CRM row each compose window gets
// from the settings, and the flag the recording controller holds for a delivered message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/appkit/control.h"
#include "platform/mail/account.h"
#include "platform/mail/compose.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/os_version.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/recording/delivery_controller.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

// The minor number is set when the test program is built, so each release needs its own build of
// these tests.
const mail::Release kRelease{10, QV_TEST_RELEASE_MINOR, 0};

class ReleaseEnvironment : public ::testing::Environment {
 public:
  // The version file and its variable must be in place before the version is first asked for, and
  // the version must be right before the load steps graft the hooks. The assertion between them
  // stops a run on the wrong release.
  void SetUp() override {
    const auto file = folder_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), kRelease));
    ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    ASSERT_EQ(qv::core::MRPOSVersion(), kRelease.minor);
    objc::runPendingLoadSteps();
  }

 private:
  // A member, so that the version file lasts as long as the environment and not just through
  // SetUp.
  qvtest::TempDir folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReleaseEnvironment);

// An optional without a value means that the setting is not written at all, which differs from
// writing false. The last three fields are what the test expects.
struct SettingsCase {
  std::string label;
  std::optional<bool> visible;
  std::optional<bool> byDefault;
  bool hasRow;
  bool checked;
  bool flag;
};

// GoogleTest finds this by argument-dependent look-up and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const SettingsCase& row, std::ostream* out) {
  *out << row.label;
}

class ComposeRow : public ::testing::TestWithParam<SettingsCase> {
 protected:
  // The member home is constructed before SetUp runs, so HOME already points at the temporary
  // folder when the settings are opened and written.
  void SetUp() override {
    qv::core::SettingsDomain settings;
    const auto& row = GetParam();
    if (row.visible) {
      ASSERT_TRUE(settings.setObject(qv::core::keys::kSendToInfusionsoftCheckboxVisible,
                                     ns::Value(*row.visible)));
    }
    if (row.byDefault) {
      ASSERT_TRUE(settings.setObject(qv::core::keys::kSendEmailsToInfusionsoftByDefault,
                                     ns::Value(*row.byDefault)));
    }
  }

  std::shared_ptr<mail::ComposeEditor> open() {
    return mail::ComposeEditor::open(account, {{"bea@example.org"}, "Quote", "Hi"}, kRelease);
  }

  // Null both when the editor has no button and when the object is not a ui::Button. The tests
  // take null to mean that there is no row.
  static std::shared_ptr<ui::Button> checkboxOf(const std::shared_ptr<mail::ComposeEditor>& e) {
    return std::dynamic_pointer_cast<ui::Button>(
        objc::send<objc::Id>(e, "addToInfusionsoftButton"));
  }

  // Looks the flag up by the message's identifier, so it can be asked of the outbox copy as well
  // as of the message that was composed.
  static bool flagOf(const std::shared_ptr<mail::Message>& message) {
    return qv::recording::DeliveryController::sharedController()->shouldSend(
        objc::send<std::string>(message, "uniqueQuorvellaID"));
  }

  qvtest::TempHome home;
  std::shared_ptr<mail::Account> account = mail::Account::make(
      {.name = "Work", .fullUserName = "Ann Kay", .emailAddresses = {"ann@example.com"}});
};

// Follows one compose window from opening to delivery: the settings decide the row and the
// checkbox, and the checkbox, or its absence, decides the flag stored for the message.
TEST_P(ComposeRow, TheSettingsGiveTheRowAndTheFlagAtDelivery) {
  const auto& row = GetParam();
  auto editor = open();
  ASSERT_TRUE(editor);
  const auto& rows = editor->contentStack()->rows();
  ASSERT_EQ(rows.size(), row.hasRow ? 1u : 0u);
  const auto checkbox = checkboxOf(editor);
  EXPECT_EQ(checkbox != nullptr, row.hasRow);
  if (row.hasRow) {
    ASSERT_TRUE(checkbox);
    EXPECT_EQ(rows.front().gravity, ui::StackGravity::centre);
    EXPECT_EQ(objc::className(rows.front().view.get()), mail::kComposeHeaderRowViewClassName);
    EXPECT_EQ(checkbox->state(), row.checked ? 1 : 0);
    EXPECT_TRUE(checkbox->isCheckbox());
    // The checkbox the editor hands out must be the one inside the row, not a second one that
    // nobody sees.
    EXPECT_EQ(checkbox->superview(), rows.front().view);
  }
  // The counter is reset because opening may have counted a load already. A single load after that
  // must raise it to exactly 1 and leave the number of rows as it was.
  editor->loads = 0;
  editor->load();
  EXPECT_EQ(editor->loads, 1) << "the client's loading still runs";
  EXPECT_EQ(editor->contentStack()->rows().size(), row.hasRow ? 1u : 0u)
      << "a second load adds no row";

  // The flag is read through the delivered copy, so this also needs the copy to answer the same
  // identifier as the message the flag was stored for.
  auto outboxCopy = editor->backEnd()->deliver();
  ASSERT_TRUE(outboxCopy.ok()) << outboxCopy.error();
  ASSERT_TRUE(*outboxCopy);
  EXPECT_EQ(flagOf(*outboxCopy), row.flag);
}

// Calls the delegate method directly with a message that was made but not delivered, so that both
// its answer and the missing flag can be checked.
TEST_P(ComposeRow, ARefusedDeliveryStoresNoFlagAndAnswersNo) {
  auto editor = open();
  ASSERT_TRUE(editor);
  editor->refusesDelivery = true;
  auto message = editor->backEnd()->makeMessage();
  ASSERT_TRUE(message.ok());
  // A message of the same sender in the same second may have been flagged by another case.
  qv::recording::DeliveryController::sharedController()->removeMessageInfo(
      objc::send<std::string>(*message, "uniqueQuorvellaID"));
  EXPECT_FALSE(objc::send<bool(objc::Id, objc::Id)>(
      editor, "backEnd:shouldDeliverMessage:", editor->backEnd(), *message));
  EXPECT_FALSE(flagOf(*message));
}

// In row_hidden sending by default is on, yet no flag is expected: without a row nothing is sent.
// With both settings absent the row is shown and checked.
INSTANTIATE_TEST_SUITE_P(
    Settings, ComposeRow,
    ::testing::Values(SettingsCase{"both_absent", {}, {}, true, true, true},
                      SettingsCase{"default_off", {}, false, true, false, false},
                      SettingsCase{"row_hidden", false, true, false, false, false}),
    [](const auto& row) { return row.param.label; });

TEST(ComposeRowGeometry, TheRowIs33HighAndTheCheckboxSits25FromTheLeadingEdge) {
  qvtest::TempHome home;
  auto account = mail::Account::make({.name = "Work", .emailAddresses = {"ann@example.com"}});
  auto editor = mail::ComposeEditor::open(account, {{"bea@example.org"}, "Hi", ""}, kRelease);
  ASSERT_TRUE(editor);
  ASSERT_EQ(editor->contentStack()->rows().size(), 1u);
  const auto rowView = editor->contentStack()->rows().front().view;
  EXPECT_EQ(rowView->frame().size.width, 100);
  EXPECT_EQ(rowView->frame().size.height, 33);
  EXPECT_FALSE(rowView->translatesAutoresizingMaskIntoConstraints());
  // True for minor 11 and below, false from 12 on.
  EXPECT_EQ(objc::send<bool>(rowView, "drawsFullWidthSeparator"), kRelease.minor < 12);
  const auto checkbox = std::dynamic_pointer_cast<ui::Button>(
      objc::send<objc::Id>(editor, "addToInfusionsoftButton"));
  ASSERT_TRUE(checkbox);
  EXPECT_EQ(checkbox->frame().size.height, 26);
  // Each starts as false and is set only by a matching constraint, so a constraint that is missing
  // fails the test just like one with a wrong value.
  bool height = false, leading = false, centre = false;
  for (const auto& constraint : rowView->constraints()) {
    if (constraint->firstItem() == rowView &&
        constraint->firstAttribute() == ui::LayoutAttribute::height)
      height = constraint->constant() == 33;
    if (constraint->firstItem() == checkbox &&
        constraint->firstAttribute() == ui::LayoutAttribute::leading)
      leading = constraint->constant() == 25;
    // Centring needs both ends checked: the checkbox's centerY must be tied to the centerY of the
    // row view itself, not to some other view or attribute.
    if (constraint->firstItem() == checkbox &&
        constraint->firstAttribute() == ui::LayoutAttribute::centerY)
      centre = constraint->secondItem() == rowView &&
               constraint->secondAttribute() == ui::LayoutAttribute::centerY;
  }
  EXPECT_TRUE(height);
  EXPECT_TRUE(leading);
  EXPECT_TRUE(centre);
}

}  // namespace
