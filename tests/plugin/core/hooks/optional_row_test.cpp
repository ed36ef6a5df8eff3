// The 10.9 compose road: the optional CRM row of each compose window, its controller found from
// the editor, the header view or the back end, and the row's part while the user customises the
// compose header.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/appkit/control.h"
#include "platform/mail/account.h"
#include "platform/mail/compose.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/hooks/optional_view_controller.h"
#include "plugin/core/os_version.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/recording/delivery_controller.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_home.h"

namespace {

using objc::Id;
using qv::core::OptionalViewController;

// Opens compose editors as a 10.9 client, finds the controller of each one's CRM row through the
// runtime class, and checks the row against the client's header view, the stored settings and the
// delivery record. The environment must fix the release before the load steps run. The OptionalRow
// fixture then gives each test its own temporary home and closes the editors opened through it.
// The layout and key order tests send the header's selectors directly, while the customising tests
// go through the header's begin and finish calls. This constant serves both the version file and
// the editors, so the two agree.
const mail::Release kRelease{10, 9, 0};

// Writes a version file for 10.9, points the client's environment variable at it, and confirms
// that the plug-in reads 9 before it runs the load steps. In another order, a load step that asks
// for the release could get that of the machine running the tests.
class ReleaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto file = folder_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), kRelease));
    ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    ASSERT_EQ(qv::core::MRPOSVersion(), 9);
    objc::runPendingLoadSteps();
  }

 private:
  // A member and not a local of SetUp, so the version file stays on disk while the tests run.
  qvtest::TempDir folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReleaseEnvironment);

// Looked up at each call, which happens inside tests and so after the load steps; a lookup during
// static initialisation would come before them.
objc::Class* outgoing() {
  return objc::getClass(qv::core::kAddOutgoingControllerClassName);
}

// More than a lookup: controllerWithID: makes a controller for an object it does not know yet. For
// an editor opened by the client it returns the one registered on opening. The result is null if
// the answer is nil or of another type.
std::shared_ptr<OptionalViewController> controllerFor(const Id& editor) {
  return std::dynamic_pointer_cast<OptionalViewController>(
      objc::send<Id(Id)>(outgoing(), "controllerWithID:", editor));
}

class OptionalRow : public ::testing::Test {
 protected:
  // Returns null when the client opens no editor, so callers check the result or the controller
  // found from it. An opened editor is also held in the fixture until the test ends; tests that
  // watch an editor being freed must therefore call ComposeEditor::open themselves.
  std::shared_ptr<mail::ComposeEditor> open(std::string subject = "Quote") {
    auto editor = mail::ComposeEditor::open(
        account, {{"bea@example.org"}, std::move(subject), "Hi"}, kRelease);
    if (editor) opened.push_back(editor);
    return editor;
  }
  // Closes the windows while the account and the temporary home still exist, because TearDown runs
  // before the members are destroyed.
  void TearDown() override {
    for (const auto& editor : opened)
      editor->close();
  }

  // Declared first, so it is created before the account and the editors and destroyed after them.
  qvtest::TempHome home;
  std::shared_ptr<mail::Account> account = mail::Account::make(
      {.name = "Work", .fullUserName = "Ann Kay", .emailAddresses = {"ann@example.com"}});
  std::vector<std::shared_ptr<mail::ComposeEditor>> opened;
};

// An empty optional means that the setting is not written at all, which differs from writing
// false.
struct SettingsCase {
  std::string label;
  std::optional<bool> visible;
  std::optional<bool> byDefault;
  bool shown;
  bool sendMessage;
};

void PrintTo(const SettingsCase& row, std::ostream* out) {
  *out << row.label;
}

class OptionalRowSettings : public OptionalRow,
                            public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(OptionalRowSettings, TheSettingsGiveTheRowsVisibilityAndWhatDeliveryRecords) {
  const auto& row = GetParam();
  // The settings are written before open(), so the controller made for the new editor starts from
  // them.
  qv::core::SettingsDomain settings;
  if (row.visible) {
    ASSERT_TRUE(settings.setObject(qv::core::keys::kSendToInfusionsoftCheckboxVisible,
                                   ns::Value(*row.visible)));
  }
  if (row.byDefault) {
    ASSERT_TRUE(settings.setObject(qv::core::keys::kSendEmailsToInfusionsoftByDefault,
                                   ns::Value(*row.byDefault)));
  }
  const auto editor = open();
  ASSERT_TRUE(editor);
  const auto controller = controllerFor(editor);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->visible, row.shown);
  EXPECT_EQ(objc::send<bool>(controller, "sendMessage"), row.sendMessage);
  const auto header = editor->composeHeaderView();
  const auto rowView = std::dynamic_pointer_cast<ui::View>(controller->optionalView);
  ASSERT_TRUE(rowView);
  EXPECT_EQ(rowView->superview(), header) << "the row is in the compose header";
  const auto& subviews = header->subviews();
  // Gives the index of a view, or the number of subviews if it is absent. An absent row therefore
  // fails the next check: its result plus one is larger than any value at() can give.
  const auto at = [&](const std::shared_ptr<ui::View>& view) {
    return std::find(subviews.begin(), subviews.end(), view) - subviews.begin();
  };
  EXPECT_EQ(at(rowView) + 1, at(header->accountRow)) << "placed just below the account row";
  EXPECT_EQ(objc::send<Id>(rowView, "optionSwitch"), controller->switchView);
  EXPECT_EQ(objc::send<Id>(rowView, "primaryView"), controller->visibleCheckbox);

  // Loading an editor a second time must reuse the row already in the header.
  editor->load();
  EXPECT_EQ(std::count(subviews.begin(), subviews.end(), rowView), 1) << "loaded again: one row";

  // Delivery is followed to its end: the delivered copy's identifier is the key under which the
  // recording side is asked whether to send.
  auto copy = editor->backEnd()->deliver();
  ASSERT_TRUE(copy.ok()) << copy.error();
  ASSERT_TRUE(*copy);
  EXPECT_EQ(qv::recording::DeliveryController::sharedController()->shouldSend(
                objc::send<std::string>(*copy, "uniqueQuorvellaID")),
            row.sendMessage);
}

// With nothing stored, the row is shown and the message is sent to the CRM. In row_hidden the
// default is on, yet sendMessage is false: a hidden row overrides the default.
INSTANTIATE_TEST_SUITE_P(Settings, OptionalRowSettings,
                         ::testing::Values(SettingsCase{"both_absent", {}, {}, true, true},
                                           SettingsCase{"default_off", {}, false, true, false},
                                           SettingsCase{"row_hidden", false, true, false, false}),
                         [](const auto& row) { return row.param.label; });

TEST_F(OptionalRow, TheSwitchAndSendMessageFollowEachOther) {
  const auto editor = open();
  const auto controller = controllerFor(editor);
  ASSERT_TRUE(controller);
  const auto box = std::dynamic_pointer_cast<ui::Button>(controller->switchView);
  ASSERT_TRUE(box);
  // No setting is stored in this test, so the switch starts on; the click below then turns it off.
  ASSERT_EQ(box->state(), 1);
  ASSERT_TRUE(box->performClick());
  EXPECT_FALSE(objc::send<bool>(controller, "sendMessage"));
  // The other direction: setting the property must move the switch back to 1 without a click.
  objc::send<void(bool)>(controller, "setSendMessage:", true);
  EXPECT_EQ(box->state(), 1);
}

TEST_F(OptionalRow, ControllersAreFoundByEditorHeaderViewAndBackEnd) {
  const auto first = open("One");
  const auto second = open("Two");
  const auto controller = controllerFor(first);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controllerFor(first), controller) << "the same editor, the same controller";
  EXPECT_NE(controllerFor(second), controller) << "two editors, two controllers";
  EXPECT_EQ(
      objc::send<Id(Id)>(outgoing(), "controllerWithHeaderView:", Id(first->composeHeaderView())),
      Id(controller));
  EXPECT_EQ(objc::send<Id(Id)>(outgoing(), "controllerWithBackEnd:", Id(first->backEnd())),
            Id(controller));
  // A header view made without an editor, so no registry can lead from it to a controller.
  const auto stranger = mail::ComposeHeaderView::make();
  EXPECT_FALSE(objc::send<Id(Id)>(outgoing(), "controllerWithHeaderView:", Id(stranger)))
      << "an unknown header view gives nil";
}

TEST_F(OptionalRow, TheInterfaceIsLoadedOnceAndABaseControllerHasNone) {
  // The interface is asked for twice and must be the same object, not merely an equal one.
  const Id nib = objc::send<Id>(outgoing(), "optionalViewNib");
  ASSERT_TRUE(nib);
  EXPECT_EQ(objc::send<Id>(outgoing(), "optionalViewNib"), nib);
  objc::Class* base = objc::getClass(qv::core::kOptionalViewControllerClassName);
  EXPECT_FALSE(objc::send<Id>(base, "optionalViewNib"));
  // An editor the registries do not hold yet (the compose hooks registered every opened one).
  const Id unseen = objc::make(objc::getClass("NSObject"));
  EXPECT_FALSE(objc::send<Id(Id)>(base, "controllerWithID:", unseen))
      << "without an interface there is no controller";
  EXPECT_TRUE(objc::send<Id(Id)>(outgoing(), "controllerWithID:", unseen))
      << "a controller with an interface for any editor";
  // The fixture closes only the editors it opened, so the controller made for this object has to
  // be unregistered by hand.
  objc::send<void(Id)>(outgoing(), "removeControllerWithEditor:", unseen);
}

TEST_F(OptionalRow, AClosedWindowsEditorHeaderBackEndAndControllerGoAway) {
  std::weak_ptr<mail::ComposeEditor> editor;
  std::weak_ptr<mail::ComposeHeaderView> header;
  std::weak_ptr<mail::ComposeBackEnd> backEnd;
  std::weak_ptr<OptionalViewController> controller;
  {
    // Opened directly and not through the fixture, whose list would hold the editor beyond this
    // block and make the checks below fail.
    auto shown = mail::ComposeEditor::open(account, {{"bea@example.org"}, "Bye", ""}, kRelease);
    ASSERT_TRUE(shown);
    editor = shown;
    header = shown->composeHeaderView();
    backEnd = shown->backEnd();
    controller = controllerFor(shown);
    // The pointer returned by controllerFor is gone by now, so this shows that something else
    // keeps the controller alive. Its expiry after the block is then the result of closing the
    // window.
    ASSERT_FALSE(controller.expired());
    shown->close();
  }
  EXPECT_TRUE(editor.expired());
  EXPECT_TRUE(header.expired());
  EXPECT_TRUE(backEnd.expired());
  EXPECT_TRUE(controller.expired());
}

TEST_F(OptionalRow, ACustomisedHeaderIsReleasedWithItsWindow) {
  std::weak_ptr<mail::ComposeHeaderView> header;
  {
    auto shown = mail::ComposeEditor::open(account, {{"bea@example.org"}, "Bye", ""}, kRelease);
    ASSERT_TRUE(shown);
    header = shown->composeHeaderView();
    // Beginning and finishing sets the header's animation up. A strong reference from the
    // animation back to the header would form a cycle that closing the window does not break.
    shown->composeHeaderView()->beginCustomizing();
    shown->composeHeaderView()->finishCustomizing(false);
    shown->close();
  }
  EXPECT_TRUE(header.expired()) << "the header's animation keeps it alive";
}

struct PositionCase {
  std::string label;
  bool visible;
  bool account;
  bool priority;
  bool security;
  bool signature;
  long long position;
};

void PrintTo(const PositionCase& row, std::ostream* out) {
  *out << row.label;
}

class RowPosition : public OptionalRow, public ::testing::WithParamInterface<PositionCase> {};

// The flags are set on the header directly, without customising, so the position must be worked
// out from their current values when it is asked for.
TEST_P(RowPosition, FollowsTheRowsVisibilityAndTheClientsRows) {
  const auto& row = GetParam();
  const auto editor = open();
  const auto header = editor->composeHeaderView();
  header->showsAccountRow = row.account;
  header->showsPriorityRow = row.priority;
  header->showsSecurityRow = row.security;
  header->showsSignatureRow = row.signature;
  objc::send<void(bool)>(controllerFor(editor), "setVisible:", row.visible);
  EXPECT_EQ(objc::send<long long>(header, "quorvella_position"), row.position);
}

// The account row decides first and gives 0, even with the priority row shown as well. Without it,
// any one of the priority, security and signature rows gives 1, and none of them gives 2. A
// visible CRM row adds 3 to each, so shown_some, with only the signature row, is 1 + 3 = 4.
INSTANTIATE_TEST_SUITE_P(
    Positions, RowPosition,
    ::testing::Values(PositionCase{"hidden_account", false, true, true, false, false, 0},
                      PositionCase{"hidden_priority", false, false, true, false, false, 1},
                      PositionCase{"hidden_security", false, false, false, true, false, 1},
                      PositionCase{"hidden_signature", false, false, false, false, true, 1},
                      PositionCase{"hidden_none", false, false, false, false, false, 2},
                      PositionCase{"shown_account", true, true, false, false, false, 3},
                      PositionCase{"shown_some", true, false, false, false, true, 4},
                      PositionCase{"shown_none", true, false, false, false, false, 5}),
    [](const auto& row) { return row.param.label; });

TEST_F(OptionalRow, AShownRowsSwitchFollowsTheDisclosureButtonInTheKeyOrder) {
  const auto editor = open();
  const auto header = editor->composeHeaderView();
  const auto controller = controllerFor(editor);
  const auto sendSwitch = std::dynamic_pointer_cast<ui::View>(controller->switchView);
  const auto subject = std::dynamic_pointer_cast<ui::View>(header->subjectRow->primaryView);
  // Builds the key order anew. With the row shown, the tab key goes from the subject through the
  // account and priority pop-ups and the disclosure button to the switch, and from there to the
  // message.
  objc::send<void>(header, "_fixupTabRing");
  EXPECT_EQ(subject->nextKeyView(), header->accountPopUp);
  EXPECT_EQ(header->accountPopUp->nextKeyView(), header->priorityPopUp);
  EXPECT_EQ(header->priorityPopUp->nextKeyView(), header->disclosureButton);
  EXPECT_EQ(header->disclosureButton->nextKeyView(), sendSwitch);
  EXPECT_EQ(sendSwitch->nextKeyView(), header->messageContent)
      << "the switch leads where the security row's control led";

  // Hiding the row does not by itself settle the order the test reads, so the ring is built again
  // before the check.
  objc::send<void(bool)>(controller, "setVisible:", false);
  objc::send<void>(header, "_fixupTabRing");
  EXPECT_EQ(std::dynamic_pointer_cast<ui::View>(header->securityRow->primaryView),
            header->disclosureButton->nextKeyView())
      << "a hidden row leaves the client's order";
}

TEST_F(OptionalRow, BelowNoViewTheRowSitsAt26WithHeight23) {
  const auto editor = open();
  const auto header = editor->composeHeaderView();
  const auto controller = controllerFor(editor);
  const auto rowView = std::dynamic_pointer_cast<ui::View>(controller->optionalView);
  // Without a view above it the row is placed from 0, hence y = 26. The return value is the room
  // the row takes, 29, which is not the same number as its height or its offset.
  EXPECT_EQ(objc::send<double(Id, bool)>(
                header, "quorvella_positionOptionalViewBelowView:addOffset:", Id(), true),
            29);
  EXPECT_EQ(rowView->frame().origin, (ui::Point{0, 26}));
  EXPECT_EQ(rowView->frame().size.height, 23);
  objc::send<void(bool)>(controller, "setVisible:", false);
  EXPECT_EQ(objc::send<double(Id, bool)>(
                header,
                "quorvella_positionOptionalViewBelowView:addOffset:", Id(header->subjectRow), true),
            0)
      << "a hidden row outside customising takes no room";
  // The hidden row is still placed 26 below the view's origin although it reported no room. The
  // return value, not the frame, tells the header whether to move the rows that follow.
  EXPECT_EQ(rowView->frame().origin.y, header->subjectRow->frame().origin.y + 26);
}

TEST_F(OptionalRow, BelowTheShownAccountRowTheRowMakesRoom) {
  const auto editor = open();
  const auto header = editor->composeHeaderView();
  // The direct call gives the client's own result, without the row. The selector sent next adds 29
  // to it for the same view and offset.
  const double alone = header->positionView(header->accountRow, 10);
  EXPECT_EQ(
      objc::send<double(Id, double)>(header, "_positionView:yOffset:", Id(header->accountRow), 10),
      alone + 29);
  // The room for the row is added once, under the account row. Adding it under the subject row too
  // would push the later rows down twice.
  EXPECT_EQ(
      objc::send<double(Id, double)>(header, "_positionView:yOffset:", Id(header->subjectRow), 40),
      header->subjectRow->frame().size.height + mail::kHeaderRowSpacing)
      << "with the account row shown the subject row is the client's alone";
}

TEST_F(OptionalRow, CancellingRestoresTheVisibilityAndSavingWritesIt) {
  const auto editor = open();
  const auto header = editor->composeHeaderView();
  const auto controller = controllerFor(editor);
  const auto shown = std::dynamic_pointer_cast<ui::Button>(controller->visibleCheckbox);
  ASSERT_TRUE(shown);
  // While customising, the checkbox that shows or hides the row can be clicked and the switch
  // cannot; finishing turns the switch on again.
  header->beginCustomizing();
  EXPECT_TRUE(shown->isEnabled());
  EXPECT_FALSE(std::dynamic_pointer_cast<ui::Control>(controller->switchView)->isEnabled());
  ASSERT_TRUE(shown->performClick());
  // The click takes effect at once, before the user saves, so cancelling has to bring back the
  // earlier value.
  EXPECT_FALSE(controller->visible);
  header->finishCustomizing(false);
  EXPECT_TRUE(controller->visible) << "cancelling restores it";
  // Nothing may be stored after cancelling: the setting is still absent, not written back as true.
  EXPECT_FALSE(
      qv::core::SettingsDomain().objectForKey(qv::core::keys::kSendToInfusionsoftCheckboxVisible));
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::Control>(controller->switchView)->isEnabled());

  // The same click as before, now saved: the row stays hidden and false is written to the
  // settings.
  header->beginCustomizing();
  ASSERT_TRUE(shown->performClick());
  header->finishCustomizing(true);
  EXPECT_FALSE(controller->visible);
  const auto written =
      qv::core::SettingsDomain().objectForKey(qv::core::keys::kSendToInfusionsoftCheckboxVisible);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, ns::Value(false));
}

TEST_F(OptionalRow, ShowingTheRowMovesAllThreeOfTheHeadersAnimatedParts) {
  qv::core::SettingsDomain settings;
  // Stored before the editor opens, so the row starts hidden and the click below shows it.
  ASSERT_TRUE(
      settings.setObject(qv::core::keys::kSendToInfusionsoftCheckboxVisible, ns::Value(false)));
  const auto editor = open();
  const auto header = editor->composeHeaderView();
  // The account row comes first in the client's animation, so the disclosure button is the
  // fourth entry found.
  header->animationOrder = {mail::ComposeHeaderView::Part::accountRow,
                            mail::ComposeHeaderView::Part::header,
                            mail::ComposeHeaderView::Part::messageContent,
                            mail::ComposeHeaderView::Part::disclosureButton};
  const auto controller = controllerFor(editor);
  const auto shown = std::dynamic_pointer_cast<ui::Button>(controller->visibleCheckbox);
  // The frames are copied before customising, because finishing changes them in place.
  const ui::Rect headerFrame = header->frame();
  const ui::Rect contentFrame = header->messageContent->frame();
  const ui::Rect buttonFrame = header->disclosureButton->frame();
  header->beginCustomizing();
  ASSERT_TRUE(shown->performClick());
  ASSERT_TRUE(controller->visible);
  header->finishCustomizing(true);
  EXPECT_EQ(header->frame().size.height, headerFrame.size.height + 29);
  // The header grows by 29 and its origin drops by 29, so its top edge stays put: at y 100 with
  // height 200 it would become y 71 with height 229, and the top is 300 both times. The message
  // content gives up the same 29.
  EXPECT_EQ(header->frame().origin.y, headerFrame.origin.y - 29);
  EXPECT_EQ(header->messageContent->frame().size.height, contentFrame.size.height - 29);
  EXPECT_EQ(header->disclosureButton->frame().origin.y, buttonFrame.origin.y + 29)
      << "the disclosure button, found last, is moved too";
  const auto rowView = std::dynamic_pointer_cast<ui::View>(controller->optionalView);
  // The newly shown row ends in its usual place, 26 below the origin of the account row.
  EXPECT_EQ(rowView->frame().origin.y, header->accountRow->frame().origin.y + 26);
  EXPECT_EQ(header->lastAnimationDuration(), 0.75);
}

}  // namespace
