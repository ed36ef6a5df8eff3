// MailPreferences_MRP (from 10.13): adds the plug-in's tab, hosted by QVLPrefsViewController, to
// the tab items the client makes for its preferences window.

#include "platform/appkit/tab_view.h"
#include "platform/foundation/collections.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/os_version.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

constexpr const char* kTabIdentifier = "quorvellaprefs";

// The client's own list is built first, under the MRP_ name, and the plug-in's tab goes after the
// client's items. When the controller class is missing, or no controller or view can be made, the
// client's items are returned with nothing added.
Id makePreferenceTabViewItems(Class& self, SEL) {
  auto items = ns::objectsOf(objc::send<Id>(&self, "MRP_makePreferenceTabViewItems"));
  Class* controllerClass = MRPClassFromString("QVLPrefsViewController");
  const Id controller = controllerClass ? objc::make(controllerClass) : Id();
  // The cast gives null for anything that is not a ui::View, so the tab is made only when there is
  // something to show in it.
  const auto view = controller
                        ? std::dynamic_pointer_cast<ui::View>(objc::send<Id>(controller, "view"))
                        : nullptr;
  if (view) {
    auto item = ui::TabViewItem::make(kTabIdentifier,
                                      objc::send<std::string>(controller, "tabBarLabel"), view);
    item->setImage(objc::send<Id>(controller, "tabBarImage"));
    item->setViewController(controller);
    items.push_back(item);
  }
  return ns::ArrayObject::make(std::move(items));
}

const objc::ClassRegistrar kMailPreferencesHook{
    {.name = "MailPreferences_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       // Below release 13 the provider is never swizzled, so the client's method stays in place.
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     if (MRPOSVersion() >= 13) swizzle(provider);
                   }));
       // A class method, so it goes on the metaclass and its self is the class.
       objc::addMethod(cls.metaclass(), objc::sel("makePreferenceTabViewItems"),
                       objc::imp(&makePreferenceTabViewItems));
     }}};

}  // namespace
}  // namespace qv::core
