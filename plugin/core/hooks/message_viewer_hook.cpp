// MessageViewer_MRP: gives every viewer window its sidebar, swaps the split view's right edge when
// the sidebar hides or shows, answers which single message the sidebar is to show, and opens the
// person search.

#include <string>

#include "platform/appkit/menu.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/viewer_keys.h"
#include "plugin/core/hooks/viewer_layout.h"
#include "plugin/core/hooks/viewer_selection.h"
#include "plugin/core/os_version.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;

// Keeps a viewer's observation of its sidebar's visibility; attached to the viewer.
class VisibilityObservation final : public objc::Object {
 public:
  // Starts with an empty token; observeSidebarVisibility fills it in.
  explicit VisibilityObservation(objc::Class* cls) noexcept : Object(cls) {}
  ns::ObserverToken token;
};

// With this factory objc::make gives a VisibilityObservation, so the cast in
// observeSidebarVisibility succeeds.
const objc::ClassRegistrar kObservationClass{
    {.name = "MRPSidebarVisibilityObservation",
     .factory = objc::instanceFactory<VisibilityObservation>()}};

// Setting and removing the observation must use the same key, which the static selector provides.
objc::AssociationKey observationKey() {
  static const SEL key = objc::sel("MRPSidebarVisibilityObservation");
  return key.address();
}

// The client builds its interface first, because the sidebar is fitted into the views that this
// creates.
void setUpInterface(objc::Object& self, SEL, bool orderFront, bool makeKey) {
  objc::send<void(bool, bool)>(&self, "MRP__setupUIAndOrderFront:andMakeKey:", orderFront, makeKey);
  buildSidebarForViewer(self.self(), MRPOSVersion());
}

// The plug-in's search item is approved here whatever the viewer's state; the client decides about
// the other items.
bool validateMenuItem(objc::Object& self, SEL, Id item) {
  const auto menuItem = std::dynamic_pointer_cast<ui::MenuItem>(item);
  if (menuItem && menuItem->action() == objc::sel("searchForPerson:")) return true;
  return objc::send<bool(Id)>(&self, "MRP_validateMenuItem:", item);
}

// Observation stops first, so that no visibility notice reaches a viewer that is being taken
// apart. Then the sidebar's link back to the viewer is cleared before the viewer lets go of the
// sidebar: after that the sidebar could no longer be reached from here.
void tearDown(objc::Object& self, SEL) {
  stopObservingSidebarVisibility(self);
  const Id sidebar = objc::send<Id>(&self, "mrpSidebarController");
  objc::send<void(Id)>(sidebar, "setMessageViewer:", Id());
  objc::send<void(Id)>(&self, "setMrpSidebarController:", Id());
  objc::sendSuper<void>(&self, swizzleClass(), "dealloc");
}

void visibilityChanged(objc::Object& self, SEL, Id sidebar) {
  const Id own = objc::send<Id>(&self, "mrpSidebarController");
  // Each viewer window has its own sidebar, so a notice about another one must not move this
  // window's split view. The null test comes first because a viewer without a sidebar would
  // otherwise match a notice without an object.
  if (!sidebar || sidebar != own) return;
  const bool hidden = objc::send<bool>(own, "hidden");
  // The sidebar reports hidden while the adjustment takes visible, hence the negation.
  objc::send<void(bool)>(&self, "adjustExpandingSplitViewFrameWithMRPSidebarVisible:", !hidden);
}

// Opens the search as a sheet on this viewer's window. The search controller is made at first use
// and kept by the sidebar, so later calls reuse it. Without a sidebar, or without the controller's
// class, nothing happens.
void showPersonSearch(objc::Object& self, SEL) {
  const Id sidebar = objc::send<Id>(&self, "mrpSidebarController");
  if (!sidebar) return;
  Id search = objc::send<Id>(sidebar, "searchPersonController");
  if (!search) {
    objc::Class* cls = MRPClassFromString("MRPSearchPersonController");
    if (cls == nullptr) return;
    search = objc::send<Id>(objc::createInstance(cls),
                            "initWithWindowNibName:", std::string("MRPSearchPersonWindow"));
    // The two are linked both ways: the search knows its sidebar, and the sidebar hands the search
    // back next time.
    objc::send<void(Id)>(search, "setSidebarController:", sidebar);
    objc::send<void(Id)>(sidebar, "setSearchPersonController:", search);
  }
  // A reused controller may still hold the person and completion block of an earlier search, so
  // both are cleared before the sheet is shown.
  objc::send<void(Id)>(search, "setCustomer:", Id());
  objc::send<void(Id)>(search, "setParentWindow:", objc::send<Id>(&self, "window"));
  objc::send<void(Id)>(search, "setCompletionBlock:", Id());
  objc::send<void(Id)>(search, "showAsSheet:", Id());
}

// Where the answer depends on the release, a small lambda passes MRPOSVersion() to a shared
// function, so that the function does not ask for it itself.
void addHookMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  addLoadStep(cls, objc::imp([](objc::Class& provider, SEL) { swizzle(provider); }));
  add("_setupUIAndOrderFront:andMakeKey:", objc::imp(&setUpInterface));
  add("validateMenuItem:", objc::imp(&validateMenuItem));
  add("dealloc", objc::imp(&tearDown));
  add("quorvellaSidebarSiblingView", objc::imp([](objc::Object& self, SEL) {
        return sidebarSiblingOfViewer(self.self(), MRPOSVersion());
      }));
  add("adjustExpandingSplitViewFrameWithMRPSidebarVisible:",
      objc::imp([](objc::Object& self, SEL, bool visible) {
        adjustSplitViewForSidebar(self.self(), visible);
      }));
  add("mrpSidebarVisibilityHasChanged:", objc::imp(&visibilityChanged));
  add("quorvellaSelectedMessage", objc::imp([](objc::Object& self, SEL) {
        return selectedMessageOfViewer(self.self(), MRPOSVersion());
      }));
  add("contentViewHeightDifferenceForQuorvella", objc::imp([](objc::Object& self, SEL) {
        return titleAreaHeightOfViewer(self.self(), MRPOSVersion());
      }));
  add("showQuorvellaPersonSearch", objc::imp(&showPersonSearch));
  // The same as a control's action, which sends its sender along.
  add("showQuorvellaPersonSearch:",
      objc::imp([](objc::Object& self, SEL cmd, Id) { showPersonSearch(self, cmd); }));
  // Storage for the viewer's sidebar, read by the visibility, search and teardown methods above.
  objc::addProperty(&cls, "mrpSidebarController", "T@,&,N,V_mrpSidebarController");
}

const objc::ClassRegistrar kMessageViewerHook{
    {.name = "MessageViewer_MRP", .superclass = "MRPSwizzle", .setup = &addHookMethods}};

}  // namespace

// The observation is attached to the viewer under one key, so observing again replaces the earlier
// one and a viewer never has two. Without a viewer there is nothing to attach it to, and nothing
// is observed.
void observeSidebarVisibility(const Id& viewer, const Id& sidebar) {
  if (!viewer) return;
  const auto holder = std::dynamic_pointer_cast<VisibilityObservation>(
      objc::make(objc::getClass("MRPSidebarVisibilityObservation")));
  if (!holder) return;
  // The viewer owns the holder, so the callback must not own the viewer, or its dealloc, which
  // ends the observation, would never run.
  const objc::WeakId weakViewer = viewer;
  // Naming the sidebar as the object limits the notices to those it posts; a null sidebar would
  // let all of them through, and visibilityChanged then sorts them out.
  holder->token = ns::NotificationCenter::defaultCenter().addObserver(
      kMRPSidebarVisibilityNotification, sidebar, [weakViewer](const ns::Notification& notice) {
        if (const Id target = weakViewer.lock()) {
          objc::send<void(Id)>(target, "mrpSidebarVisibilityHasChanged:", notice.object);
        }
      });
  objc::setAssociatedObject(*viewer, observationKey(), holder, {objc::Retention::strong, true});
}

// Removing the association releases the holder and, with it, the token that keeps the observation
// going.
void stopObservingSidebarVisibility(objc::Object& viewer) {
  objc::removeAssociatedObject(viewer, observationKey());
}

}  // namespace qv::core
