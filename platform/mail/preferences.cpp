/*
 * Registers the runtime classes behind the preferences window and shows that window in one of two
 * ways, picked by the running release. In the older way modules are added under titles, and
 * showing one sends it messages through the runtime, so methods of a subclass take part. In the
 * newer way a controller fetches its tab items once, when it is made. The shared preferences
 * object, the controller and the module instances live in function statics without a lock.
 */
#include "platform/mail/preferences.h"

#include <algorithm>
#include <map>

#include "platform/appkit/object_factory.h"
#include "platform/appkit/toolbar.h"
#include "platform/foundation/collections.h"
#include "platform/mail/lists.h"
#include "platform/mail/release.h"

namespace mail {
namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

template <class F>
void add(Class* cls, const char* name, F method) {
  objc::addMethod(cls, objc::sel(name), objc::imp(method));
}

// Holds one strong reference per class, so a module made here stays alive even after the shared
// preferences are reset.
std::map<const Class*, Id>& moduleInstances() {
  static std::map<const Class*, Id> instances;
  return instances;
}

void addModuleMethods(Class& cls) {
  // The key is the class that received the message, so two subclasses inheriting this method get
  // separate instances.
  add(cls.metaclass(), "sharedInstance", [](Class& self, SEL) -> Id {
    auto& instances = moduleInstances();
    if (const auto found = instances.find(&self); found != instances.end()) return found->second;
    // Stored first, so that an init asking for the shared instance finds it being made.
    Id made = objc::createInstance(&self);
    instances[&self] = made;
    made = objc::send<Id>(made, "init");
    // Stored again because init may answer another object than the one it was sent to. If it
    // answers nil, nil stays in the map and later calls return it without another try.
    instances[&self] = made;
    return made;
  });
  add(&cls, "preferencesNibName", [](Object&, SEL) { return std::string(); });
  add(&cls, "prefView", [](PreferencesModule& self, SEL) -> Id { return self.prefView(); });
  // An object that is not a view casts to null and so clears the module's view.
  add(&cls, "setPrefView:", [](PreferencesModule& self, SEL, Id view) {
    self.setPrefView(std::dynamic_pointer_cast<ui::View>(view));
  });
  add(&cls, "viewForPreferenceNamed:", [](PreferencesModule& self, SEL, std::string) -> Id {
    return self.prefView();
  });
  add(&cls, "imageForPreferenceNamed:", [](Object&, SEL, std::string) -> Id { return nullptr; });
  add(&cls, "moduleWasInstalled", [](Object&, SEL) {});
  add(&cls, "saveChanges", [](Object&, SEL) {});
}

std::shared_ptr<Preferences>& sharedSlot() {
  static std::shared_ptr<Preferences> shared;
  return shared;
}

void addPreferencesMethods(Class& cls) {
  add(cls.metaclass(), "sharedPreferences", [](Class&, SEL) -> Id { return sharedSlot(); });
  add(&cls, "addPreferenceNamed:owner:", [](Preferences& self, SEL, std::string name, Id owner) {
    self.addModule(std::move(name), std::move(owner));
  });
  add(&cls, "_preferenceModules",
      [](Preferences& self, SEL) -> Id { return ns::ArrayObject::make(self.modules()); });
  add(&cls, "_preferenceTitles",
      [](Preferences& self, SEL) -> Id { return StringList::make(self.titles()); });
  add(&cls, "_preferencesPanel", [](Preferences& self, SEL) -> Id { return self.panel(); });
  // The empty owner matches no real module, so this goes to the first one, even when another is
  // showing.
  add(&cls, "showPreferencesPanel", [](Preferences& self, SEL) { self.showPanelForOwner({}); });
  add(&cls, "showPreferencesPanelForOwner:", [](Preferences& self, SEL, Id owner) {
    self.showPanelForOwner(owner);
  });
}

// Mail's own tabs from 10.13.
Id makeOwnTabItems(Class&, SEL) {
  std::vector<Id> items;
  for (const char* name : {"General", "Accounts", "Junk Mail", "Fonts & Colors", "Viewing",
                           "Composing", "Signatures", "Rules"}) {
    items.push_back(ui::TabViewItem::make(name, name, ui::View::make({0, 0, 600, 400})));
  }
  return ns::ArrayObject::make(std::move(items));
}

std::shared_ptr<PreferencesController>& controllerSlot() {
  static std::shared_ptr<PreferencesController> controller;
  return controller;
}

const objc::ClassRegistrar kModuleRegistrar{{.name = kPreferencesModuleClassName,
                                             .factory = objc::instanceFactory<PreferencesModule>(),
                                             .setup = &addModuleMethods}};
const objc::ClassRegistrar kPreferencesRegistrar{{.name = kPreferencesClassName,
                                                  .factory = objc::instanceFactory<Preferences>(),
                                                  .setup = &addPreferencesMethods}};
const objc::ClassRegistrar kMailPreferencesRegistrar{
    {.name = kMailPreferencesClassName, .setup = [](Class& cls) {
       add(cls.metaclass(), "makePreferenceTabViewItems", &makeOwnTabItems);
     }}};
const objc::ClassRegistrar kControllerRegistrar{
    {.name = kPreferencesControllerClassName,
     .factory = objc::instanceFactory<PreferencesController>(),
     .setup = [](Class& cls) {
       add(&cls, "window", [](PreferencesController& self, SEL) -> Id { return self.window(); });
       add(&cls, "contentViewController",
           [](PreferencesController& self, SEL) -> Id { return self.tabController(); });
     }}};

// True for 10.12, false for 10.13. It is also false when the release cannot be read, which leads
// the callers to the tab window.
bool before1013() {
  const auto release = currentRelease();
  return release && release->major == 10 && release->minor <= 12;
}

}  // namespace

// Later calls return the same object. When creation fails the slot stays empty, so the next call
// tries again.
std::shared_ptr<Preferences> Preferences::makeShared() {
  if (!sharedSlot()) {
    sharedSlot() =
        std::dynamic_pointer_cast<Preferences>(objc::make(objc::getClass(kPreferencesClassName)));
  }
  return sharedSlot();
}

std::shared_ptr<Preferences> Preferences::shared() {
  return sharedSlot();
}

void Preferences::resetShared() {
  sharedSlot().reset();
}

// Both lists grow together: a module and its title share an index. A title added after the panel
// was made does not reach the toolbar, which got its titles at that moment.
void Preferences::addModule(std::string title, Id owner) {
  titles_.push_back(std::move(title));
  modules_.push_back(std::move(owner));
}

const std::shared_ptr<ui::Window>& Preferences::makePanel() {
  if (!panel_) {
    panel_ = ui::Window::make({0, 0, 668, 500});
    panel_->setTitle("Preferences");
    panel_->setToolbar(ui::Toolbar::make(titles_));
  }
  return panel_;
}

// With modules A and B and B showing, an unknown owner selects A: B gets saveChanges, A is asked
// for its view under the title at index 0, and the panel takes that title. With no modules the
// panel still comes to the front, without a module's view.
void Preferences::showPanelForOwner(const Id& owner) {
  makePanel();
  auto found = std::find(modules_.begin(), modules_.end(), owner);
  if (found == modules_.end()) found = modules_.begin();
  // Asking for the module already showing skips the messages and only brings the panel forward.
  if (found != modules_.end() && *found != shown_) {
    if (shown_) objc::send<void>(shown_, "saveChanges");
    shown_ = *found;
    const std::string& title = titles_[static_cast<std::size_t>(found - modules_.begin())];
    const Id view = objc::send<Id>(shown_, "viewForPreferenceNamed:", title);
    // A module that answers no view leaves the previous content view in place, though the title
    // still changes.
    if (const auto shownView = std::dynamic_pointer_cast<ui::View>(view)) {
      panel_->setContentView(shownView);
    }
    // The raw pointers only serve to compare identity. They stay valid because modules_ keeps its
    // owners and is never shortened.
    if (std::find(installed_.begin(), installed_.end(), shown_.get()) == installed_.end()) {
      installed_.push_back(shown_.get());
      objc::send<void>(shown_, "moduleWasInstalled");
    }
    panel_->setTitle(title);
  }
  panel_->makeKeyAndOrderFront();
}

std::shared_ptr<PreferencesController> PreferencesController::make() {
  auto controller = ui::makeObject<PreferencesController>(kPreferencesControllerClassName);
  if (!controller) return nullptr;
  controller->window_ = ui::Window::make({0, 0, 668, 500});
  controller->window_->setTitle("General");
  controller->tabs_ = ui::TabViewController::make();
  controller->window_->setContentView(controller->tabs_->tabView());
  // Sent as a message rather than called directly, so a replaced class method can supply further
  // tabs.
  const Id items =
      objc::send<Id>(objc::getClass(kMailPreferencesClassName), "makePreferenceTabViewItems");
  for (const Id& item : ns::objectsOf(items)) {
    controller->tabs_->addItem(std::dynamic_pointer_cast<ui::TabViewItem>(item));
  }
  return controller;
}

// A controller that could not be made leaves the slot empty, and the next call tries again.
std::shared_ptr<PreferencesController> preferencesController() {
  if (!controllerSlot()) controllerSlot() = PreferencesController::make();
  return controllerSlot();
}

void resetPreferencesController() {
  controllerSlot().reset();
}

void showPreferencesWindow() {
  if (before1013()) {
    Preferences::makeShared();
    // The object is fetched by message although makeShared returns it, so hooks on
    // sharedPreferences run here too.
    objc::send<void>(objc::send<Id>(objc::getClass(kPreferencesClassName), "sharedPreferences"),
                     "showPreferencesPanel");
    return;
  }
  if (const auto controller = preferencesController()) controller->window()->makeKeyAndOrderFront();
}

// Only looks: neither branch creates a window or its owner.
std::shared_ptr<ui::Window> preferencesWindow() {
  if (before1013()) return sharedSlot() ? sharedSlot()->panel() : nullptr;
  return controllerSlot() ? controllerSlot()->window() : nullptr;
}

}  // namespace mail
