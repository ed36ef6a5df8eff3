// The viewing pane's record button on the release the program is built for: from 10.10 a button
// placed among the action buttons, on 10.9 a segment. The recording controller and the CRM client
// are the test's own objects answering the runtime interface the hooks ask.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/image.h"
#include "platform/appkit/segmented_control.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/action_buttons.h"
#include "platform/mail/message_viewer.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/os_version.h"
#include "plugin/core/plugin_bundle.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using objc::Id;
using objc::SEL;

// The release is fixed when the program is built. The same value goes into the system version file
// and to the viewer opened for each test, so the plug-in's idea of the system and the client's
// shape of the pane agree. kRollover then decides which half of a test applies, or whether it is
// skipped.
const mail::Release kRelease{10, QV_TEST_RELEASE_MINOR, 0};
const bool kRollover = kRelease.minor >= 10;
// The tests recognise the plug-in's own segment among the client's by this tag, because its
// position moves with the number of client segments.
constexpr long kRecordTag = 2112;

// What the test's recording controller and CRM client answer.
std::set<std::string>& recordedIDs() {
  // One set shared by the controller's method and the tests. It is read at each question, so a
  // test can insert an id at any moment and see whether the hooks ask again.
  static std::set<std::string> ids;
  return ids;
}
bool& clientAllows() {
  static bool allows = true;
  return allows;
}

// The shared object is made at the first call and handed out again after that. Its answer is
// nothing more than membership in recordedIDs(), so a test changes it without touching the object.
const objc::ClassRegistrar kController{
    {.name = "QVLMessageDeliveryController", .setup = [](objc::Class& cls) {
       objc::addMethod(cls.metaclass(), objc::sel("sharedController"),
                       objc::imp([](objc::Class& self, SEL) {
                         static const Id shared = objc::make(&self);
                         return shared;
                       }));
       objc::addMethod(&cls, objc::sel("haveAddedToInfusionsoftForMessageID:"),
                       objc::imp([](objc::Object&, SEL, std::string id) {
                         return recordedIDs().contains(id);
                       }));
     }}};
const objc::ClassRegistrar kClient{
    {.name = "RecordButtonTestClient", .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("allowedToFulfillRequests"),
                       objc::imp([](objc::Object&, SEL) { return clientAllows(); }));
     }}};
// The way to the CRM client: sharedInstance gives the principal object, and its remoteController
// gives the client. The client's class is looked up by name at the first call, not at
// registration, so the order of the registrars does not matter.
const objc::ClassRegistrar kPrincipal{
    {.name = "MRPSidebarModule", .setup = [](objc::Class& cls) {
       objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                       objc::imp([](objc::Class& self, SEL) {
                         static const Id shared = objc::make(&self);
                         return shared;
                       }));
       objc::addMethod(&cls, objc::sel("remoteController"), objc::imp([](objc::Object&, SEL) {
         static const Id client = objc::make(objc::getClass("RecordButtonTestClient"));
         return client;
       }));
     }}};

// Prepares the process once, before the first test. The version file and its variable must be in
// place before MRPOSVersion() is asked, and the bundle is set before the pending load steps run,
// so that those steps meet the intended release and bundle. A failed assertion returns early, so
// the load steps do not run in a half-prepared process.
class ReleaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ns::RunLoop::bindMainToCurrentThread();
    const auto file = folder_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), kRelease));
    ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    ASSERT_EQ(qv::core::MRPOSVersion(), kRelease.minor);
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle) << bundle.error();
    qv::core::setPluginBundle(*bundle);
    objc::runPendingLoadSteps();
  }

 private:
  // A member, not a local of SetUp, because the environment variable goes on naming a file in this
  // folder after SetUp has returned.
  qvtest::TempDir folder_;
};

// The initialiser runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object and deletes it; nothing here may do so.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReleaseEnvironment);

// A missing image becomes "(none)", so a comparison fails with readable text and no message is
// sent to null.
std::string imageName(const Id& image) {
  return image ? objc::send<std::string>(image, "name") : std::string("(none)");
}

// Opens a viewer with two messages for each test and collects the record requests that are posted.
// The answers given to the hooks are process-wide, so SetUp puts them back to "nothing recorded,
// client allows" before the viewer exists and can ask.
class RecordButton : public ::testing::Test {
 protected:
  void SetUp() override {
    recordedIDs().clear();
    clientAllows() = true;
    // Only the object of each notice is kept. It carries the message and the window under their
    // keys, which is what the tests read back.
    posted = ns::NotificationCenter::defaultCenter().addObserver(
        "QVLShouldSendMessageToInfusionsoftNotification", nullptr,
        [this](const ns::Notification& notice) { requests.push_back(notice.object); });
    viewer = mail::MessageViewer::open(
        {qvtest::messageFromSender("Ann <ann@example.com>", "Mon, 2 Jan 2017 10:00:00 +0000"),
         qvtest::messageFromSender("Bob <bob@example.com>", "Tue, 3 Jan 2017 11:00:00 +0000")},
        "Inbox", kRelease);
    ASSERT_TRUE(viewer);
    pane = viewer->viewingPane();
  }

  // A negative row clears the selection. Another row must be one the table accepts, which for the
  // two messages means 0 or 1.
  void select(long row) {
    const auto& table = viewer->tableManager()->tableView();
    if (row < 0) {
      table->deselectAll();
    } else {
      ASSERT_TRUE(table->clickRow(row));
    }
  }

  std::shared_ptr<mail::Message> shown() const { return pane->shownMessage(); }
  // The id is taken from the message on show, so a row has to be selected before this is called.
  std::string shownID() const { return objc::send<std::string>(shown(), "uniqueQuorvellaID"); }

  // Null when the pane holds no button; MissingDivider relies on that to tell that nothing was
  // placed.
  std::shared_ptr<ui::Button> button() const {
    return std::dynamic_pointer_cast<ui::Button>(objc::send<Id>(pane, "quorvellaRollover"));
  }
  // The action buttons are a rollover container from 10.10 and a segmented control on 10.9. The
  // casts here and in segments() give null for the other form, so callers branch on kRollover
  // first. tags() and recordSegment() need the 10.9 form.
  std::shared_ptr<mail::RolloverContainerView> container() const {
    return std::dynamic_pointer_cast<mail::RolloverContainerView>(pane->actionButtons());
  }
  std::shared_ptr<ui::SegmentedControl> segments() const {
    return std::dynamic_pointer_cast<ui::SegmentedControl>(pane->actionButtons());
  }
  std::vector<long> tags() const {
    std::vector<long> all;
    for (long i = 0; i < segments()->segmentCount(); ++i)
      all.push_back(segments()->tagForSegment(i));
    return all;
  }
  // Gives the segment's position, or -1 when no segment carries the record tag.
  long recordSegment() const {
    for (long i = 0; i < segments()->segmentCount(); ++i) {
      if (segments()->tagForSegment(i) == kRecordTag) return i;
    }
    return -1;
  }

  ns::ObserverToken posted;
  std::vector<Id> requests;
  std::shared_ptr<mail::MessageViewer> viewer;
  std::shared_ptr<mail::MessageViewController> pane;
};

// One row serves both forms, and they can differ. For a message not yet recorded while the client
// refuses requests, the button is shown disabled, yet the 10.9 segment is present and enabled.
struct StateCase {
  std::string label;
  bool recorded;
  bool allowed;
  const char* image;  // from 10.10
  bool enabled;       // from 10.10
  bool segment;       // 10.9
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Failures then name the case by its label.
void PrintTo(const StateCase& row, std::ostream* out) {
  *out << row.label;
}

class RecordButtonState : public RecordButton, public ::testing::WithParamInterface<StateCase> {};

TEST_P(RecordButtonState, ShowsWhetherTheMessageIsRecordedAndTheClientAllowsRequests) {
  const auto& row = GetParam();
  clientAllows() = row.allowed;
  select(1);
  // The id is known only once the message is shown, so it is recorded after the first selection.
  // Going to row 0 and back then makes the pane look again; setting the same represented object
  // twice would leave the button as it was.
  if (row.recorded) recordedIDs().insert(shownID());
  select(0);
  select(1);
  if (kRollover) {
    ASSERT_TRUE(button());
    EXPECT_EQ(imageName(objc::send<Id>(button(), "image")), row.image);
    EXPECT_EQ(button()->isEnabled(), row.enabled);
  } else {
    EXPECT_EQ(recordSegment() >= 0, row.segment);
    if (row.segment) {
      EXPECT_EQ(imageName(segments()->imageForSegment(recordSegment())), "RolloverSendMavericks");
      EXPECT_TRUE(segments()->isEnabledForSegment(recordSegment()));
      EXPECT_EQ(segments()->widthForSegment(recordSegment()), 28);
    }
    EXPECT_EQ(tags().back(), mail::kFlagSegmentTag) << "the client's last segment stays last";
  }
}

// Being recorded decides the image, and either condition alone disables the button. On 10.9 only
// being recorded matters: it removes the segment, whatever the client allows.
INSTANTIATE_TEST_SUITE_P(
    States, RecordButtonState,
    ::testing::Values(
        StateCase{"NotRecordedClientAllowed", false, true, "RolloverSendTemplate", true, true},
        StateCase{"Recorded", true, true, "RolloverExistsTemplate", false, false},
        StateCase{"ClientNotAllowed", false, false, "RolloverSendTemplate", false, true},
        StateCase{"RecordedClientNotAllowed", true, false, "RolloverExistsTemplate", false, false}),
    [](const auto& row) { return row.param.label; });

class AddedNotice : public RecordButton, public ::testing::WithParamInterface<std::string> {};

// The starting state is asserted first, so a later difference can be put down to the notice. The
// id goes in before the post because the refresh asks the controller again; the notice is posted
// with nothing but its name.
TEST_P(AddedNotice, RefreshesTheButtonWithoutReselecting) {
  select(0);
  if (kRollover) {
    ASSERT_TRUE(button());
    ASSERT_TRUE(button()->isEnabled());
  } else {
    ASSERT_GE(recordSegment(), 0);
  }
  recordedIDs().insert(shownID());
  ns::NotificationCenter::defaultCenter().post(GetParam());
  if (kRollover) {
    EXPECT_EQ(imageName(objc::send<Id>(button(), "image")), "RolloverExistsTemplate");
    EXPECT_FALSE(button()->isEnabled());
  } else {
    EXPECT_EQ(recordSegment(), -1);
    EXPECT_EQ(tags().back(), mail::kFlagSegmentTag);
  }
}

INSTANTIATE_TEST_SUITE_P(Notices, AddedNotice,
                         ::testing::Values("QVLMessageAddedToInfusionsoftDatabaseNotification",
                                           "QVLMessageAddedFromSyncSessionNotification"));

// The press goes through the control, so its target and action are covered as well. One press must
// give exactly one notice.
TEST_F(RecordButton, APressAsksToRecordTheShownMessageInItsWindow) {
  select(0);
  if (kRollover) {
    ASSERT_TRUE(button());
    ASSERT_TRUE(button()->performClick());
  } else {
    ASSERT_GE(recordSegment(), 0);
    ASSERT_TRUE(segments()->clickSegment(recordSegment()));
    EXPECT_TRUE(pane->interpretedTags().empty()) << "the record segment is not the client's";
  }
  ASSERT_EQ(requests.size(), 1u);
  const Id message = objc::send<Id(std::string)>(requests[0], "objectForKey:", "message");
  EXPECT_EQ(message, Id(shown())) << "the original message, not the represented object";
  EXPECT_NE(message, pane->representedObject());
  EXPECT_EQ(objc::send<Id(std::string)>(requests[0], "objectForKey:", "window"),
            Id(viewer->window()));
}

TEST_F(RecordButton, WithoutAShownMessageAPressAsksNothing) {
  select(-1);
  // Sent straight to the pane without a sender, so the action itself has to notice that no message
  // is shown. A disabled button would not prove that.
  objc::send<void(Id)>(pane, "myAction:", Id());
  EXPECT_TRUE(requests.empty());
}

TEST_F(RecordButton, TheSameRepresentedObjectAgainDoesNotReconfigure) {
  if (!kRollover) GTEST_SKIP() << "10.9 rebuilds its segments at every update";
  select(0);
  const Id member = pane->representedObject();
  recordedIDs().insert(shownID());
  // By now the controller would answer that the message is recorded, so a button that is still
  // enabled shows that this call did not configure it anew. Moving to row 1 and back does, and the
  // button is disabled.
  objc::send<void(Id)>(pane, "setRepresentedObject:", member);
  EXPECT_TRUE(button()->isEnabled()) << "the same object again reconfigured the button";
  select(1);
  select(0);
  EXPECT_FALSE(button()->isEnabled()) << "another object reconfigures it";
}

TEST_F(RecordButton, IsPlacedBeforeTheAttachmentsDividerReplacingTheForwardLink) {
  if (!kRollover) GTEST_SKIP() << "10.9 has no button container";
  const auto box = container();
  ASSERT_TRUE(box && button());
  const auto& views = box->subviews();
  const auto divider = box->attachmentsDivider();
  // Position of a view among the subviews. A view that is not there gives the size of the list, as
  // std::find then returns the end.
  const auto at = [&](const std::shared_ptr<ui::View>& view) {
    return std::find(views.begin(), views.end(), view) - views.begin();
  };
  ASSERT_EQ(views.size(), 7u);
  // The count of seven fixes the arrangement in which index 2 is the client's forward button.
  // Further on come the plug-in's rule, the record button and the attachments divider, each
  // directly before the next.
  const auto forward = views[2];
  EXPECT_EQ(at(button()), at(divider) - 1);
  const auto rule = views[static_cast<std::size_t>(at(button()) - 1)];
  EXPECT_EQ(objc::className(rule.get()), "NSVisualEffectView");
  EXPECT_EQ(rule->frame(), (ui::Rect{0, 0, 1, 21}));
  EXPECT_FALSE(rule->translatesAutoresizingMaskIntoConstraints());

  EXPECT_EQ(button()->frame(), (ui::Rect{0, 0, 30, 21}));
  EXPECT_FALSE(objc::send<bool>(button(), "isBordered"));
  EXPECT_EQ(objc::send<long>(button(), "bezelStyle"), 2);
  EXPECT_FALSE(button()->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(button()->target(), Id(pane));
  EXPECT_EQ(button()->action(), objc::sel("myAction:"));

  // Two kinds of link have priority 999, told apart by the side on which the forward button
  // stands. As second item it must be gone, as first item it must stay; removing by priority alone
  // would take both.
  int forwardLinks = 0;
  for (const auto& constraint : box->constraints()) {
    if (constraint->secondItem() == Id(forward) && constraint->priority() == 999) ++forwardLinks;
  }
  EXPECT_EQ(forwardLinks, 0) << "the client's forward-to-divider link at 999 is replaced";
  bool keptOther = false;
  for (const auto& constraint : box->constraints()) {
    if (constraint->firstItem() == Id(forward) && constraint->priority() == 999) keptOther = true;
  }
  EXPECT_TRUE(keptOther) << "a 999 link whose second item is another view stays";

  // The pane's offset now runs from the attachments divider to the record button instead of the
  // forward button. The pane holds it without the container having it, hence the count of 0.
  const auto offset = std::dynamic_pointer_cast<ui::LayoutConstraint>(pane->forwardButtonOffset());
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->firstItem(), Id(divider));
  EXPECT_EQ(offset->secondItem(), Id(button()));
  EXPECT_EQ(std::count(box->constraints().begin(), box->constraints().end(), offset), 0)
      << "the offset is made, not added";
}

struct MissingDividerCase {
  std::string label;
  bool dividerFirst;
};

void PrintTo(const MissingDividerCase& row, std::ostream* out) {
  *out << row.label;
}

class MissingDivider : public RecordButton,
                       public ::testing::WithParamInterface<MissingDividerCase> {};

// Placement needs the attachments divider and a view in front of it. Each case takes one of the
// two away and runs the setup again, which must then add nothing.
TEST_P(MissingDivider, LeavesTheButtonUnplaced) {
  if (!kRollover) GTEST_SKIP() << "10.9 has no button container";
  const auto box = container();
  ASSERT_TRUE(box);
  // The container as the client may leave it: the plug-in's views taken out again.
  button()->removeFromSuperview();
  // The pane's reference is cleared along with the view, so a button found at the end could only
  // come from the second setup.
  objc::send<void(Id)>(pane, "setQuorvellaRollover:", Id());
  // Collected in a list of its own because removing views changes the subviews being walked. With
  // the button already out, the last entry is the plug-in's divider.
  std::vector<std::shared_ptr<ui::View>> before;
  for (const auto& view : box->subviews()) {
    if (view == box->attachmentsDivider()) break;
    before.push_back(view);
  }
  before.back()->removeFromSuperview();  // the plug-in's divider
  if (GetParam().dividerFirst) {
    for (const auto& view : before)
      view->removeFromSuperview();
  } else {
    box->forgetAttachmentsDivider();
  }
  // Counted after the removals, so a difference can come only from the setup call below.
  const auto count = box->subviews().size();
  objc::send<void>(pane, "setupQuorvellaLayoutConstraints");
  EXPECT_FALSE(button());
  EXPECT_EQ(box->subviews().size(), count);
}

INSTANTIATE_TEST_SUITE_P(Containers, MissingDivider,
                         ::testing::Values(MissingDividerCase{"NoDivider", false},
                                           MissingDividerCase{"DividerFirst", true}),
                         [](const auto& row) { return row.param.label; });

// clientLast tells whether the client's fourth segment is present; tags is the whole expected
// order once the plug-in has added its own.
struct SegmentCase {
  std::string label;
  bool clientLast;
  std::vector<long> tags;
};

void PrintTo(const SegmentCase& row, std::ostream* out) {
  *out << row.label;
}

class RecordSegment : public RecordButton, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(RecordSegment, GoesBeforeTheClientsLastSegmentKeepingItsState) {
  if (kRollover) GTEST_SKIP() << "only 10.9 shows segments";
  select(0);
  auto& control = *segments();
  // Puts the client's own segments back, without the record segment that selecting the row had
  // added. The client's last one is at index 3 again and gets an unusual width, state and image,
  // so that its move can be followed.
  mail::setMailSegments(control);
  const Id lastImage = objc::make(objc::getClass("NSObject"));
  if (GetParam().clientLast) {
    control.setWidth(40, 3);
    control.setEnabled(false, 3);
    control.setImage(lastImage, 3);
  } else {
    // Drops index 3 and leaves tags 1, 2, 3, so the record segment simply goes at the end.
    control.setSegmentCount(3);
  }
  objc::send<void>(pane, "commonButtonConfig");
  EXPECT_EQ(tags(), GetParam().tags);
  if (GetParam().clientLast) {
    // The record segment takes index 3 and pushes the client's last one to 4: tags 1, 2, 3, 666
    // become 1, 2, 3, 2112, 666. Width, enabled state and image have to move with the tag.
    EXPECT_EQ(control.widthForSegment(4), 40);
    EXPECT_FALSE(control.isEnabledForSegment(4));
    EXPECT_EQ(control.imageForSegment(4), lastImage);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Segments, RecordSegment,
    ::testing::Values(SegmentCase{"ClientLastSegment", true, {1, 2, 3, kRecordTag, 666}},
                      SegmentCase{"NoClientLastSegment", false, {1, 2, 3, kRecordTag}}),
    [](const auto& row) { return row.param.label; });

TEST_F(RecordButton, TheClientsSegmentsStillReachTheClient) {
  if (kRollover) GTEST_SKIP() << "only 10.9 shows segments";
  select(0);
  ASSERT_TRUE(segments()->clickSegment(0));
  EXPECT_EQ(pane->interpretedTags(), std::vector<long>{mail::kReplySegmentTag});
  EXPECT_TRUE(requests.empty());
  // The record segment of a message recorded meanwhile neither asks nor reaches the client.
  const long record = recordSegment();
  ASSERT_GE(record, 0);
  // No notice is posted, so the record segment is still on show although its message now counts as
  // recorded. The single tag expected below is the one from the reply click.
  recordedIDs().insert(shownID());
  segments()->setSelectedSegment(record);
  objc::send<void(Id)>(pane, "_interpretAction:", Id(segments()));
  EXPECT_EQ(pane->interpretedTags().size(), 1u);
  EXPECT_TRUE(requests.empty());
}

TEST_F(RecordButton, RebuiltSegmentsGetTheRecordSegmentOnce) {
  if (kRollover) GTEST_SKIP() << "only 10.9 shows segments";
  select(0);
  // Updating twice shows that each rebuild starts over: an insertion on top of the earlier one
  // would list 2112 twice.
  objc::send<void>(pane, "_updateActionButtons");
  objc::send<void>(pane, "_updateActionButtons");
  EXPECT_EQ(tags(), (std::vector<long>{1, 2, 3, kRecordTag, 666}));
}

}  // namespace
