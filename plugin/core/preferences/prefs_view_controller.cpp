/*
 * Hosts the preferences module's view in a view controller by sending the module messages by name,
 * so it needs no knowledge of its concrete class. Initialization finds the module, loads its view
 * and keeps the view's size as the preferred one. The appearance methods use what initialization
 * left: the size for the pinning, and the module for the icon and for saving. When the module or
 * its view is missing, the controller still exists and those steps do nothing.
 */
#include "plugin/core/preferences/prefs_view_controller.h"

#include "platform/appkit/visual_format.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/preferences/sidebar_preferences.h"
#include "plugin/core/principal/product_facts.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;
using Controller = PrefsViewController;

template <class F>
void add(Class& cls, const char* name, F method) {
  objc::addMethod(&cls, objc::sel(name), objc::imp(method));
}

// Static initialization registers the class under its name, together with its superclass and
// methods.
const objc::ClassRegistrar kControllerRegistrar{
    {.name = kPrefsViewControllerClassName,
     .superclass = ui::kViewControllerClass,
     .factory = objc::instanceFactory<PrefsViewController>(),
     .setup = [](Class& cls) {
       Class* const base = cls.superclass();
       add(cls, "init", [base](Controller& self, SEL) -> Id {
         // The base class is initialized with an empty nib name and no bundle, because the view
         // comes from the module in initialize().
         objc::sendSuper<Id>(&self, base, "initWithNibName:bundle:", std::string(), Id());
         self.initialize();
         return self.self();
       });
       add(cls, "representedObject", [](Controller& self, SEL) { return self.module(); });
       add(cls, "preferredContentWidth",
           [](Controller& self, SEL) { return self.preferredContentSize().width; });
       add(cls, "preferredContentHeight",
           [](Controller& self, SEL) { return self.preferredContentSize().height; });
       add(cls, "viewWillAppear", [](Controller& self, SEL) { self.viewWillAppear(); });
       add(cls, "viewDidAppear", [](Controller& self, SEL) { self.viewDidAppear(); });
       add(cls, "viewWillDisappear", [](Controller& self, SEL) { self.viewWillDisappear(); });
       add(cls, "tabBarLabel", [](Controller& self, SEL) { return self.tabBarLabel(); });
       add(cls, "tabBarImage", [](Controller& self, SEL) { return self.tabBarImage(); });
     }}};

}  // namespace

void PrefsViewController::initialize() {
  Class* moduleClass = MRPClassFromString(preferencesOwnerClassName());
  module_ = moduleClass ? objc::send<Id>(moduleClass, "sharedInstance") : Id();
  if (!module_) {
    ns::logLine("The preferences tab has no module: no class " + preferencesOwnerClassName());
    return;
  }
  // The view is requested before the module is told it was installed, so the controls it binds
  // exist when the module fills in its values.
  const auto view = std::dynamic_pointer_cast<ui::View>(
      objc::send<Id>(module_, "viewForPreferenceNamed:", pluginName()));
  objc::send<void>(module_, "moduleWasInstalled");
  if (!view) return;
  setView(view);
  // Taken from the frame as loaded, before any constraint can resize the view.
  preferred_ = view->frame().size;
}

void PrefsViewController::viewWillAppear() {
  const auto view = viewIfLoaded();
  const auto container = view ? view->superview() : nullptr;
  if (!container) return;
  // Every constraint of the container goes, so appearing again does not pile up a second set.
  container->removeConstraints(container->constraints());
  // The keys must equal the names written in the format strings below.
  const ui::LayoutViews views{{"quorvella", view}};
  const ui::LayoutMetrics metrics{{"qvlWidth", preferred_.width}};
  // Horizontally the view gets its preferred width with no margins, so a width of 600 asks for a
  // container 600 wide. Vertically it just follows the container.
  for (const char* format : {"H:|-0-[quorvella(==qvlWidth)]-0-|", "V:|-0-[quorvella]-0-|"}) {
    auto constraints = ui::constraintsWithVisualFormat(format, metrics, views);
    if (constraints) {
      container->addConstraints(*constraints);
    } else {
      ns::logLine("The preferences tab could not be pinned: " + constraints.error());
    }
  }
}

void PrefsViewController::viewDidAppear() {
  const auto view = viewIfLoaded();
  // Done after appearing, when the view can be expected to sit in a window; without one the title
  // is left alone.
  if (const auto window = view ? view->window() : nullptr) window->setTitle(tabBarLabel());
}

void PrefsViewController::viewWillDisappear() {
  if (module_) objc::send<void>(module_, "saveChanges");
}

std::string PrefsViewController::tabBarLabel() const {
  return pluginName();
}

Id PrefsViewController::tabBarImage() const {
  return module_ ? objc::send<Id>(module_, "iconImage") : nullptr;
}

}  // namespace qv::core
