// The record button of the viewing pane: a button (or, on 10.9, a segment) among the action
// buttons above the shown message that asks the recording controller to record the message, and
// shows whether the message is recorded already.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/image.h"
#include "platform/appkit/segmented_control.h"
#include "platform/appkit/visual_format.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/notification_object.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/recording_request.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/utilities/notification_additions.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

// Marks the record segment, so that a click on it can be told from a click on the client's
// segments.
constexpr long kRecordSegmentTag = 2112;
// A last segment with this tag stays last: the record segment goes in before it.
constexpr long kMailLastSegmentTag = 666;
constexpr double kRecordSegmentWidth = 28;
constexpr long kRegularSquareBezel = 2;
// The width agrees with the 30 points that placeButton's constraint demands.
constexpr ui::Rect kButtonFrame{0, 0, 30, 21};
constexpr ui::Rect kDividerFrame{0, 0, 1, 21};

constexpr const char* kShouldSendNotification = "QVLShouldSendMessageToInfusionsoftNotification";
// Either notice leads to the same refresh of the button.
constexpr std::string_view kAddedNotifications[] = {
    "QVLMessageAddedToInfusionsoftDatabaseNotification",
    "QVLMessageAddedFromSyncSessionNotification"};

// The controller's observations of the added-message notices; removed with it.
class AddedObservations final : public Object {
 public:
  explicit AddedObservations(Class* cls) : Object(cls) {}
  std::vector<ns::ObserverToken> tokens;
};

// The factory makes objc::make return an AddedObservations, which the cast in observeAddedMessages
// relies on.
const objc::ClassRegistrar kObservationsClass{
    {.name = "MRPRecordButtonObservations", .factory = objc::instanceFactory<AddedObservations>()}};

objc::AssociationKey observationsKey() {
  static const SEL key = objc::sel("MRPRecordButtonObservations");
  return key.address();
}

// Tells the two layouts apart: true for the container that holds separate buttons, false for the
// segmented control and when the container class does not exist.
bool isRolloverContainer(const Id& buttons) {
  const Class* container = MRPClassFromString("RolloverContainerView");
  return container != nullptr && buttons && objc::isKindOfClass(buttons.get(), container);
}

Id actionButtons(Object& self) {
  return objc::send<Id>(&self, "actionButtons");
}

// A failure is logged and gives null, so a missing image leaves the button without a picture but
// does not stop its set-up.
Id pluginImage(std::string_view name) {
  const auto bundle = pluginBundle();
  if (!bundle) {
    ns::log("The record button's image %@ cannot be read: the plug-in has no bundle",
            std::string(name));
    return nullptr;
  }
  auto image = ui::Image::named(*bundle, name);
  if (!image) {
    ns::log("The record button's image %@ cannot be read: %@", std::string(name), image.error());
    return nullptr;
  }
  return *image;
}

// The tokens live in a holder attached to the controller, so the observations last until tearDown
// removes it.
void observeAddedMessages(Object& self) {
  const auto holder = std::dynamic_pointer_cast<AddedObservations>(
      objc::make(objc::getClass("MRPRecordButtonObservations")));
  if (!holder) return;
  // The observation ends when the controller is deallocated, so a strong reference here would keep
  // the controller alive for good.
  const objc::WeakId weakSelf = self.self();
  for (const auto name : kAddedNotifications) {
    holder->tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        std::string(name), nullptr, [weakSelf](const ns::Notification& notice) {
          // The lock fails once the controller is gone, and the notice is then dropped.
          if (const Id controller = weakSelf.lock()) {
            objc::send<void(Id)>(controller, "handleMessageAddedNotification:",
                                 ns::NotificationObject::make(notice));
          }
        }));
  }
  objc::setAssociatedObject(self, observationsKey(), holder, {objc::Retention::strong, true});
}

// The client's awakeFromNib runs before the action buttons are read. The segmented layout needs no
// placing here, because its segment is added after each set-up or update by the client.
void awake(Object& self, SEL) {
  objc::send<void>(&self, "MRP_awakeFromNib");
  observeAddedMessages(self);
  if (isRolloverContainer(actionButtons(self))) {
    objc::send<void>(&self, "setupQuorvellaLayoutConstraints");
  }
}

// The observations go first, while the controller is still whole. The chain then continues with a
// super send from swizzleClass(), not with an MRP_ name as in awake.
void tearDown(Object& self, SEL) {
  objc::removeAssociatedObject(self, observationsKey());
  objc::sendSuper<void>(&self, swizzleClass(), "dealloc");
}

Id shownMessage(Object& self) {
  return objc::send<Id>(objc::send<Id>(&self, "representedObject"), "originalMessage");
}

// Asks by the message's identifier, not by the object, so another object for the same message
// gives the same answer. With no message shown the answer is false.
bool wasRecorded(Object& self, SEL) {
  const Id message = shownMessage(self);
  if (!message) return false;
  const Id controller =
      objc::send<Id>(objc::getClass("QVLMessageDeliveryController"), "sharedController");
  return objc::send<bool(std::string)>(controller, "haveAddedToInfusionsoftForMessageID:",
                                       objc::send<std::string>(message, "uniqueQuorvellaID"));
}

// Recording is only requested here, with the pane's window passed along if there is one. The
// button changes later, when an added-message notice arrives.
void press(Object& self, SEL, Id) {
  const Id message = shownMessage(self);
  if (!message) return;
  const auto view = std::dynamic_pointer_cast<ui::View>(objc::send<Id>(&self, "view"));
  postNotificationToMainQueueWithNameObject(
      kShouldSendNotification, makeRecordingRequest(message, view ? Id(view->window()) : Id()));
}

// The notice itself is not read: the refresh asks again whether the shown message is recorded, so
// a notice about another message does no harm. In the segmented layout the client's update runs
// again, and the record segment is reconsidered after it.
void messageAdded(Object& self, SEL, Id) {
  objc::send<void>(&self, isRolloverContainer(actionButtons(self)) ? "configureActionRollover"
                                                                   : "_updateActionButtons");
}

// A format that cannot be parsed is logged and adds nothing, and the caller carries on with its
// other constraints.
void addConstraints(ui::View& holder, std::string_view format, const ui::LayoutViews& views) {
  auto made = ui::constraintsWithVisualFormat(format, {}, views);
  if (!made) {
    ns::log("The record button's layout %@ cannot be made: %@", std::string(format), made.error());
    return;
  }
  holder.addConstraints(*made);
}

// Fits a thin rule and the record button between the view before the attachments divider and the
// divider itself. The order from left to right becomes: after, rule, button, attachments divider.
void placeButton(Object& self, SEL) {
  const auto container = std::dynamic_pointer_cast<ui::View>(actionButtons(self));
  if (!container) return;
  const auto divider =
      std::dynamic_pointer_cast<ui::View>(objc::send<Id>(container, "attachmentsDivider"));
  const auto& subviews = container->subviews();
  std::shared_ptr<ui::View> after;
  // Starting at 1 keeps i - 1 valid. With subviews A, B, divider the match is at 2 and after is B;
  // a divider at 0 has no view before it, so after stays null.
  for (std::size_t i = 1; divider && i < subviews.size(); ++i) {
    if (subviews[i] == divider) after = subviews[i - 1];
  }
  if (!after) {
    ns::logLine("The record button is not placed: the attachments divider is missing or first");
    return;
  }
  std::vector<std::shared_ptr<ui::LayoutConstraint>> linked;
  for (const auto& constraint : container->constraints()) {
    // Picks the priority-999 links that end at the view before the divider. Required constraints,
    // at 1000, are left alone. The button takes over this role below with its own 0@999 link to
    // the container's edge; the old link would compete with it. The links are collected first so
    // that the list is not changed while it is walked.
    if (constraint->priority() > 998 && constraint->priority() < 1000 &&
        constraint->secondItem() == after) {
      linked.push_back(constraint);
    }
  }
  container->removeConstraints(linked);

  const auto button = std::dynamic_pointer_cast<ui::View>(
      objc::send<Id(Id)>(self.cls(), "quorvellaRolloverButtonForInstance:", self.self()));
  const auto rule =
      std::dynamic_pointer_cast<ui::View>(objc::make(MRPClassFromString("NSVisualEffectView")));
  if (!button || !rule) {
    ns::logLine("The record button is not placed: its button or divider cannot be made");
    return;
  }
  // configureActionRollover finds the button through this property, so it must be set before the
  // call at the end.
  objc::send<void(Id)>(&self, "setQuorvellaRollover:", Id(button));
  rule->initWithFrame(kDividerFrame);
  // Otherwise the frame would be turned into constraints of its own, which would conflict with
  // those added below.
  rule->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The button goes in below the divider and the rule below the button, so the order of the
  // subviews matches the order in the layout.
  container->addSubview(button, ui::Ordering::below, divider.get());
  container->addSubview(rule, ui::Ordering::below, button.get());

  addConstraints(*button, "H:[quorvella_add(30)]", {{"quorvella_add", button}});
  addConstraints(*rule, "H:[divider_quorvella(1)]", {{"divider_quorvella", rule}});
  const ui::LayoutViews views{{"after", after},
                              {"divider_quorvella", rule},
                              {"quorvella_add", button},
                              {"divider_attach", divider}};
  // The gap of -1 lets the button overlap the rule by one point, so the two take 1 - 1 + 30 = 30
  // points after the preceding view. The link to the container's edge has priority 999, so it can
  // give way to a required constraint.
  addConstraints(*container, "[after]-(0)-[divider_quorvella]-(-1)-[quorvella_add]-(0@999)-|",
                 views);
  // The margins of -1 make the rule reach one point past the container at the top and at the
  // bottom.
  addConstraints(*container, "V:|-(-1)-[divider_quorvella]-(-1)-|", views);
  // This constraint is not added to the container here. The last one made is handed to the
  // controller through setForwardButtonOffset:.
  auto offset = ui::constraintsWithVisualFormat("[quorvella_add]-(0)-[divider_attach]", {}, views);
  if (offset && !offset->empty()) {
    objc::send<void(Id)>(&self, "setForwardButtonOffset:", Id(offset->back()));
  }
  objc::send<void>(&self, "configureActionRollover");
}

bool clientAllowsRequests() {
  const Id principal = objc::send<Id>(MRPClassFromString(kExternalClassName), "sharedInstance");
  return objc::send<bool>(objc::send<Id>(principal, "remoteController"),
                          "allowedToFulfillRequests");
}

// One button serves message after message, so it is first reset to the send image and enabled.
// Without the reset, a button disabled for a recorded message would stay disabled for the next
// one.
void configureButton(Object& self, SEL) {
  const auto button =
      std::dynamic_pointer_cast<ui::Button>(objc::send<Id>(&self, "quorvellaRollover"));
  if (!button) return;
  Class* own = self.cls();
  objc::send<void(Id)>(button, "setImage:", objc::send<Id>(own, "sendTemplateImage"));
  button->setEnabled(true);
  if (objc::send<bool>(&self, "relatedMessageWasSentToInfusionsoft")) {
    objc::send<void(Id)>(button, "setImage:", objc::send<Id>(own, "existsTemplateImage"));
    button->setEnabled(false);
  }
  // Checked last, so it overrides the enabled state from above; the image still tells whether the
  // message is recorded.
  if (!clientAllowsRequests()) button->setEnabled(false);
}

void representObject(Object& self, SEL, Id object) {
  Class* pane = MRPClassFromString("MessageViewController");
  // Objects of other classes get the client's behaviour alone, as they have no record button to
  // refresh.
  if (pane == nullptr || !objc::isKindOfClass(&self, pane)) {
    objc::send<void(Id)>(&self, "MRP_setRepresentedObject:", object);
    return;
  }
  // Compared before the client's setter runs, since afterwards the old object can no longer be
  // read.
  const bool same = objc::send<Id>(&self, "representedObject") == object;
  objc::send<void(Id)>(&self, "MRP_setRepresentedObject:", object);
  if (!same) objc::send<void>(&self, "configureActionRollover");
}

// Returns null when the client's button class does not give a ui::Button, and placeButton then
// stops. The controller is the target, so a click arrives in press.
Id makeButton(Class&, SEL, Id controller) {
  const auto button =
      std::dynamic_pointer_cast<ui::Button>(objc::make(MRPClassFromString("_RolloverButton")));
  if (!button) return nullptr;
  button->initWithFrame(kButtonFrame);
  objc::send<void(bool)>(button, "setBordered:", false);
  objc::send<void(long)>(button, "setBezelStyle:", kRegularSquareBezel);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  button->setHidden(false);
  button->setTarget(controller);
  button->setAction(objc::sel("myAction:"));
  return button;
}

// Adds the record segment unless the message is recorded already. With four segments, the last
// tagged 666, the record segment takes index 3 and the client's last moves to 4. Without that tag,
// the record segment simply becomes index 4. Both cases end with five.
void addRecordSegment(Object& self, SEL) {
  if (objc::send<bool>(&self, "relatedMessageWasSentToInfusionsoft")) return;
  const auto control = std::dynamic_pointer_cast<ui::SegmentedControl>(actionButtons(self));
  if (!control) return;
  const long count = control->segmentCount();
  // The count is tested first, so an empty control is never asked for the tag of segment -1.
  const bool keepLast = count > 0 && control->tagForSegment(count - 1) == kMailLastSegmentTag;
  const long index = keepLast ? count - 1 : count;
  // The last segment's width, image and enabled state are saved now because its index is about to
  // be overwritten.
  const double lastWidth = keepLast ? control->widthForSegment(index) : 0;
  const Id lastImage = keepLast ? control->imageForSegment(index) : nullptr;
  const bool lastEnabled = keepLast && control->isEnabledForSegment(index);
  // When the last segment is kept, index + 1 equals the present count and nothing grows yet;
  // otherwise this makes room for the record segment.
  control->setSegmentCount(index + 1);
  control->setTag(kRecordSegmentTag, index);
  control->setWidth(kRecordSegmentWidth, index);
  control->setImage(pluginImage("RolloverSendMavericks"), index);
  control->setEnabled(true, index);
  if (keepLast) {
    control->setSegmentCount(count + 1);
    control->setTag(kMailLastSegmentTag, count);
    control->setWidth(lastWidth, count);
    control->setImage(lastImage, count);
    control->setEnabled(lastEnabled, count);
  }
}

// A sender that is not a segmented control gives 0, which is not the record tag, so its action
// goes to the client.
long selectedTag(const Id& sender) {
  const auto control = std::dynamic_pointer_cast<ui::SegmentedControl>(sender);
  return control ? control->tagForSegment(control->selectedSegment()) : 0;
}

void interpretAction(Object& self, SEL, Id sender) {
  if (selectedTag(sender) != kRecordSegmentTag) {
    objc::send<void(Id)>(&self, "MRP__interpretAction:", sender);
    return;
  }
  // Asked again at the click, because the message may have been recorded since the segment was
  // drawn. In that case the click is dropped; the client is not given a tag it did not set.
  if (!objc::send<bool>(&self, "relatedMessageWasSentToInfusionsoft")) {
    objc::send<void(Id)>(&self, "mavericksAction:", sender);
  }
}

// Passes the click on to myAction:, so both layouts end in press.
void segmentAction(Object& self, SEL, Id sender) {
  if (selectedTag(sender) == kRecordSegmentTag) objc::send<void(Id)>(&self, "myAction:", sender);
}

// After the client's own set-up or update of its segments, the record segment.
const objc::Imp* afterClient(const char* original) {
  // The pointer is captured, not the text, so original must outlive the method; the callers pass
  // string literals.
  return objc::imp([original](Object& self, SEL) {
    objc::send<void>(&self, original);
    objc::send<void>(&self, "commonButtonConfig");
  });
}

// Decides by the presence of the container class which layout this client has, and skips the
// methods that belong to the other one. Names in neither list, such as awakeFromNib and myAction:,
// are installed for both.
void load(Class& provider, SEL) {
  const bool rollover = MRPClassFromString("RolloverContainerView") != nullptr;
  const MethodTest test = [rollover](std::string_view name) -> long {
    static constexpr std::string_view kMavericksOnly[] = {
        "commonButtonConfig", "_setupActionButtons", "_updateActionButtons",
        "_interpretAction:", "mavericksAction:"};
    static constexpr std::string_view kRolloverOnly[] = {
        "setupQuorvellaLayoutConstraints", "configureActionRollover", "setRepresentedObject:"};
    // The two arrays differ in length and so in type; the explicit span gives both branches a
    // common one.
    const std::span<const std::string_view> skips =
        rollover ? std::span<const std::string_view>(kMavericksOnly) : kRolloverOnly;
    for (const auto skipped : skips) {
      if (name == skipped) return kMethodTestSkip;
    }
    return 1;
  };
  swizzleWithMethodsPassingTest(provider, &test);
}

const objc::ClassRegistrar kMessageViewControllerHook{
    {.name = "MessageViewController_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       const auto add = [&cls](const char* name, const objc::Imp* imp) {
         objc::addMethod(&cls, objc::sel(name), imp);
       };
       addLoadStep(cls, objc::imp(&load));
       add("awakeFromNib", objc::imp(&awake));
       add("dealloc", objc::imp(&tearDown));
       add("relatedMessageWasSentToInfusionsoft", objc::imp(&wasRecorded));
       add("myAction:", objc::imp(&press));
       add("handleMessageAddedNotification:", objc::imp(&messageAdded));
       add("setupQuorvellaLayoutConstraints", objc::imp(&placeButton));
       add("configureActionRollover", objc::imp(&configureButton));
       add("setRepresentedObject:", objc::imp(&representObject));
       // The doubled underscore is the prefix MRP_ followed by the client's name, which itself
       // begins with an underscore.
       add("_setupActionButtons", afterClient("MRP__setupActionButtons"));
       add("_updateActionButtons", afterClient("MRP__updateActionButtons"));
       add("commonButtonConfig", objc::imp(&addRecordSegment));
       add("_interpretAction:", objc::imp(&interpretAction));
       add("mavericksAction:", objc::imp(&segmentAction));
       objc::addMethod(cls.metaclass(), objc::sel("quorvellaRolloverButtonForInstance:"),
                       objc::imp(&makeButton));
       objc::addMethod(cls.metaclass(), objc::sel("sendTemplateImage"), objc::imp([](Class&, SEL) {
                         // Read at first use and then shared by all controllers.
                         static const Id image = pluginImage("RolloverSendTemplate");
                         return image;
                       }));
       objc::addMethod(cls.metaclass(), objc::sel("existsTemplateImage"),
                       objc::imp([](Class&, SEL) {
                         static const Id image = pluginImage("RolloverExistsTemplate");
                         return image;
                       }));
       // Holds the button between placeButton, which sets it, and configureButton, which gets null
       // and does nothing until then.
       objc::addProperty(&cls, "quorvellaRollover", "T@,&,N,V_quorvellaRollover");
     }}};

}  // namespace
}  // namespace qv::core
