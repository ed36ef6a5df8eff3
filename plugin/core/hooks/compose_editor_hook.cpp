// The compose editor hooks: every compose window gets the add-to-CRM checkbox row once, when the
// client finishes loading its editor, and the checkbox's state is handed to the recording
// controller under the message's identity when the client agrees to deliver it.

#include <string>

#include "logging/log.h"
#include "platform/appkit/control.h"
#include "platform/appkit/visual_format.h"
#include "platform/foundation/log.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/optional_view_controller.h"
#include "plugin/core/os_version.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/swizzle_properties.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

constexpr long kCentreGravity = 2;
constexpr int kBugCompose = 16;

// A format that cannot be turned into constraints is logged and skipped, so the row is still added
// without them.
void addConstraints(ui::View& holder, std::string_view format, const ui::LayoutViews& views) {
  auto made = ui::constraintsWithVisualFormat(format, {}, views);
  if (!made) {
    ns::log("The compose row's layout %@ cannot be made: %@", std::string(format), made.error());
    return;
  }
  holder.addConstraints(*made);
}

// Builds the checkbox row and puts it into the editor's header stack. Both settings count as on
// when unset: the presence test comes first so that an unset key is told apart from a stored
// false.
void addComposeHeaderRow(Object& self, SEL) {
  const SettingsDomain settings;
  if (settings.objectForKey(keys::kSendToInfusionsoftCheckboxVisible) &&
      !settings.boolForKey(keys::kSendToInfusionsoftCheckboxVisible)) {
    return;
  }
  const bool initiallyOn = !settings.objectForKey(keys::kSendEmailsToInfusionsoftByDefault) ||
                           settings.boolForKey(keys::kSendEmailsToInfusionsoftByDefault);
  Class* rowClass = MRPClassFromString("ComposeHeaderRowView");
  const auto row = std::dynamic_pointer_cast<ui::View>(objc::make(rowClass));
  const Id stack = objc::send<Id>(&self, "contentStack");
  // Checked before anything is attached, so a missing class or stack leaves the editor as it was.
  if (!row || !stack) {
    ns::logLine("The compose window gets no CRM row: the header row class or stack is missing");
    return;
  }
  row->initWithFrame({{0, 0}, {100, 33}});
  // Otherwise the view's frame would be turned into constraints of its own, which could conflict
  // with the ones added here. The same holds for the checkbox.
  row->setTranslatesAutoresizingMaskIntoConstraints(false);
  if (MRPOSVersion() < 12) objc::send<void(bool)>(row, "setDrawsFullWidthSeparator:", true);
  addConstraints(*row, "V:[quorvella_row(33)]", {{"quorvella_row", row}});

  const auto checkbox =
      ui::Button::checkbox(MRPUtilities::sharedInstance().localizedString("Add to Infusionsoft"),
                           {}, nullptr, {{0, 0}, {100, 26}});
  checkbox->setTranslatesAutoresizingMaskIntoConstraints(false);
  checkbox->setState(initiallyOn ? 1 : 0);
  // Kept on the editor because recordChoice reads the state from this property when the message is
  // delivered.
  objc::send<void(Id)>(&self, "setAddToInfusionsoftButton:", Id(checkbox));
  // The checkbox must be inside the row before the constraints that tie the two together are
  // added.
  row->addSubview(checkbox);
  // Starts 25 points from the left edge; the flexible gap on the right lets the checkbox keep its
  // natural width and not stretch across the row.
  addConstraints(*row, "H:|-(25)-[checkbox]-(>=0)-|", {{"checkbox", checkbox}});
  // Vertical centring needs a constraint of its own, since the visual format cannot express it.
  row->addConstraint(ui::LayoutConstraint::make({.firstItem = checkbox,
                                                 .firstAttribute = ui::LayoutAttribute::centerY,
                                                 .secondItem = row,
                                                 .secondAttribute = ui::LayoutAttribute::centerY,
                                                 .multiplier = 1,
                                                 .constant = 0,
                                                 .priority = ui::priority::kRequired,
                                                 .identifier = {}}));
  objc::send<void(Id, long)>(stack, "addView:inGravity:", Id(row), kCentreGravity);
}

// The editor itself is the key: addOptionalRow and recordChoice ask with it, and windowWillClose
// removes the controller with it. The result is empty when the controller class cannot be found.
Id optionalRowController(Object& self) {
  Class* controllers = MRPClassFromString(kAddOutgoingControllerClassName);
  return controllers != nullptr ? objc::send<Id(Id)>(controllers, "controllerWithID:", self.self())
                                : Id();
}

// 10.9: the row of the editor's controller goes into the header below the account row.
void addOptionalRow(Object& self) {
  const auto row = std::dynamic_pointer_cast<ui::View>(
      objc::send<Id>(optionalRowController(self), "optionalView"));
  // This selector is added to the editor by the common hook below and forwards to the client's
  // "composeHeaderView".
  const auto header =
      std::dynamic_pointer_cast<ui::View>(objc::send<Id>(&self, "cvwComposeHeaderView"));
  if (!row || !header) {
    ns::logLine("The compose window gets no CRM row: its row controller or header view is missing");
    return;
  }
  const auto account =
      std::dynamic_pointer_cast<ui::View>(objc::send<Id>(header, "_accountOptionalView"));
  header->addSubview(row, ui::Ordering::below, account.get());
}

// Adds the row in one of two ways, chosen by whether the client has an "OptionalView" class.
// recordChoice makes the same test, so the two must stay in step or the choice would be read from
// the wrong place.
void finishLoading(Object& self, SEL) {
  QVL_LOG_VERBOSE("Inside DocumentEditor finishLoadingEditor");
  // The client may finish loading the same editor more than once; without this flag each time
  // would add another row.
  if (objc::send<bool>(&self, "checkboxHasBeenAdded")) return;
  if (MRPClassFromString("OptionalView") != nullptr) {
    addOptionalRow(self);
  } else {
    objc::send<void>(&self, "addQuorvellaComposeHeaderRowView");
  }
  // Set whichever way was taken, even when the settings hide the row or a view was missing, so a
  // later load does not try again.
  objc::send<void(bool)>(&self, "setCheckboxHasBeenAdded:", true);
}

// Reads the choice at the moment of delivery, so the user's last click counts, and files it under
// the message's identity for the delivery controller.
void recordChoice(Object& self, SEL, Id message) {
  bool shouldSend = false;
  if (MRPClassFromString("OptionalView") == nullptr) {
    const auto button =
        std::dynamic_pointer_cast<ui::Button>(objc::send<Id>(&self, "addToInfusionsoftButton"));
    // State 1 is a ticked box. Without a button, as when the settings hide the row, the choice is
    // recorded as no.
    shouldSend = button && button->state() == 1;
    QVL_LOG_BUG(kBugCompose, "AddToInfusionsoftButton: %@ and state: %@",
                button ? button->description() : std::string("(null)"),
                std::string(shouldSend ? "1" : "0"));
  } else {
    QVL_LOG_BUG(kBugCompose, "OptionalView exists");
    const Id controller = optionalRowController(self);
    QVL_LOG_BUG(kBugCompose, "OVController is: %@",
                controller ? controller->description() : std::string("(null)"));
    shouldSend = objc::send<bool>(controller, "sendMessage");
  }
  const std::string identifier = objc::send<std::string>(message, "uniqueQuorvellaID");
  QVL_LOG_BUG(kBugCompose, "Setting should send [%@] for messageID: %@",
              std::string(shouldSend ? "YES" : "NO"), identifier);
  // Looked up by its exact name, without the prefixes and mapping tables that MRPClassFromString
  // tries for the client's classes.
  const Id controller =
      objc::send<Id>(objc::getClass("QVLMessageDeliveryController"), "sharedController");
  objc::send<void(bool, std::string)>(
      controller, "setShouldSendToInfusionsoft:forMessageID:", shouldSend, identifier);
}

// The client decides first, through the "MRP_" selector, and its answer is returned unchanged. The
// choice is recorded only after a yes, so a refused delivery leaves no entry behind.
bool shouldDeliver(Object& self, SEL, Id backEnd, Id message) {
  const bool answer =
      objc::send<bool(Id, Id)>(&self, "MRP_backEnd:shouldDeliverMessage:", backEnd, message);
  if (answer) objc::send<void(Id)>(&self, "quorvellaShouldDeliverMessage:", message);
  return answer;
}

// The editor's row controller lives until its window closes.
void windowWillClose(Object& self, SEL, Id notification) {
  // The client's own handling runs first, so the row controller is still there while the client
  // closes the window.
  objc::send<void(Id)>(&self, "MRP_windowWillClose:", notification);
  Class* controllers = MRPClassFromString(kAddOutgoingControllerClassName);
  // Only editors on a client with "OptionalView" get a row controller in this code, so there is
  // nothing to remove elsewhere.
  if (controllers != nullptr && MRPClassFromString("OptionalView") != nullptr) {
    objc::send<void(Id)>(controllers, "removeControllerWithEditor:", self.self());
  }
}

// Installs the shared methods and the two properties on the class that runs the compose window:
// "ComposeViewController" from 11 on, "DocumentEditor" before. If that class is not found, only a
// log line is written and nothing is installed.
void loadCommon(Class& provider, SEL) {
  const char* name = MRPOSVersion() >= 11 ? "ComposeViewController" : "DocumentEditor";
  Class* target = MRPClassFromString(name);
  if (target == nullptr) {
    ns::log("Class %@ was not found to swizzle", std::string(name));
    return;
  }
  addAllMethodsToClass(provider, target, "MRP_");
  // The methods just added keep the checkbox and the added flag in these properties, so the target
  // class needs both.
  swizzlePropertiesToClass(provider, target);
}

const objc::ClassRegistrar kCommonComposeEditorHook{
    {.name = "CommonComposeEditor_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       const auto add = [&cls](const char* name, const objc::Imp* imp) {
         objc::addMethod(&cls, objc::sel(name), imp);
       };
       addLoadStep(cls, objc::imp(&loadCommon));
       add("backEnd:shouldDeliverMessage:", objc::imp(&shouldDeliver));
       add("commonQuorvellaFinishLoadingEditor", objc::imp(&finishLoading));
       add("addQuorvellaComposeHeaderRowView", objc::imp(&addComposeHeaderRow));
       add("cvwComposeHeaderView",
           objc::imp([](Object& self, SEL) { return objc::send<Id>(&self, "composeHeaderView"); }));
       add("quorvellaShouldDeliverMessage:", objc::imp(&recordChoice));
       add("windowWillClose:", objc::imp(&windowWillClose));
       // The attribute strings follow the Objective-C encoding: "TB" is a bool, "T@" with "&" an
       // object the editor retains, and "N" means nonatomic. The retained button stays readable
       // until delivery.
       objc::addProperty(&cls, "checkboxHasBeenAdded", "TB,N,V_checkboxHasBeenAdded");
       objc::addProperty(&cls, "addToInfusionsoftButton", "T@,&,N,V_addToInfusionsoftButton");
     }}};

const objc::ClassRegistrar kDocumentEditorHook{
    {.name = "DocumentEditor_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     if (MRPOSVersion() <= 11) swizzle(provider);
                   }));
       // The shared step runs before the client's own finishLoadingEditor, so the row is in place
       // when the client completes its loading.
       objc::addMethod(&cls, objc::sel("finishLoadingEditor"), objc::imp([](Object& self, SEL) {
         objc::send<void>(&self, "commonQuorvellaFinishLoadingEditor");
         objc::send<void>(&self, "MRP_finishLoadingEditor");
       }));
     }}};

// The counterpart for 12 and later, where loadCommon has put the shared methods on this same
// class, so the selector sent below is found there.
const objc::ClassRegistrar kComposeViewControllerHook{
    {.name = "ComposeViewController_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     if (MRPOSVersion() >= 12) swizzle(provider);
                   }));
       objc::addMethod(&cls, objc::sel("_finishLoadingEditor"), objc::imp([](Object& self, SEL) {
         objc::send<void>(&self, "commonQuorvellaFinishLoadingEditor");
         // The double underscore is right: the prefix "MRP_" is followed by the selector's own
         // leading underscore.
         objc::send<void>(&self, "MRP__finishLoadingEditor");
       }));
     }}};

}  // namespace
}  // namespace qv::core
