/*
 * Supplies the menu actions of the principal class and the interface of its About window.
 * addPluginMenuMethods installs the functions as instance methods, and the menu items then reach
 * them by selector with that instance as target. The About window is built on first use, stored in
 * the instance's aboutWindow property and reused from there. Other data, such as the credits and
 * the web address, is fetched by sending messages to the instance.
 */
#include "plugin/core/principal/plugin_menus.h"

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/principal/product_info.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/utilities/mrp_utilities.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::Object;
using objc::SEL;

// The About window: the product's name and version above the credits, which only show their text.
const ui::InterfaceRegistrar kAboutInterface{
    "About", [](ui::InterfaceBuilder& builder) {
      auto window = ui::Window::make({0, 0, 360, 260});
      // The owner is the instance that aboutQuorvella: passes to loadInterface; it must answer
      // productNameWithVersion, aboutInformation and creditsAreEditable.
      const Id& owner = builder.owner();
      window->setTitle("About");
      auto content = ui::View::make({0, 0, 360, 238});
      auto name = ui::TextField::label(objc::send<std::string>(owner, "productNameWithVersion"),
                                       {20, 200, 320, 20});
      const Id information = objc::send<Id>(owner, "aboutInformation");
      // The credits reach from y 20 to 190 and the name starts at 200, which leaves a gap of 10.
      // Without an aboutInformation object the field is empty.
      auto credits = ui::TextField::make(
          information ? objc::send<std::string>(information, "string") : std::string(),
          {20, 20, 320, 170});
      // Objective-C's BOOL can be a signed char, so the answer is read as char and compared with
      // zero.
      credits->setEditable(objc::send<char>(owner, "creditsAreEditable") != 0);
      content->addSubview(name);
      content->addSubview(credits);
      window->setContentView(content);
      builder.setTopLevel(window);
      // The outlet names must match the properties declared in addPluginMenuMethods;
      // aboutQuorvella: reads the window back through this one.
      builder.connect("aboutWindow", window);
      builder.connect("creditTextView", credits);
    }};

// The instance itself is passed along, as it implements the actions named in the description.
void addQuorvellaMenu(Object& self, SEL) {
  if (!addPluginMenu(MRPUtilities::sharedInstance(), pluginMenuDescription(), pluginName(),
                     self.self())) {
    ns::logLine("The plug-in menu was not added: the client has no application menu");
  }
}

void addMenuItems(Object& self, SEL) {
  auto item = ui::MenuItem::make(MRPUtilities::sharedInstance().localizedString("FIND_PERSON_MENU"),
                                 objc::sel("searchForPerson:"), "i");
  // The key is a lowercase "i", so shift has to be given in the mask.
  item->setKeyEquivalentModifierMask(ui::modifier::kCommand | ui::modifier::kShift);
  item->setTarget(self.self());
  addItemAfterJumpToSelection(item);
}

void searchForPerson(Object&, SEL, Id) {
  // The class belongs to the mail client and is looked up by name at run time, so a client without
  // it makes the command do nothing.
  objc::Class* viewerClass = MRPClassFromString("MessageViewer");
  if (viewerClass == nullptr) return;
  // The argument is written 0L so that its type is long, as the type of the argument is taken from
  // the call.
  const Id viewer = objc::send<Id>(viewerClass, "frontmostMessageViewerWithOptions:", 0L);
  if (!viewer) return;
  objc::send<void>(viewer, "showQuorvellaPersonSearch");
}

void aboutQuorvella(Object& self, SEL, Id) {
  // Only the first call, or one after a failed load, builds the window.
  if (!objc::send<Id>(&self, "aboutWindow")) {
    auto loaded = ui::loadInterface("About", self.self());
    if (!loaded) {
      ns::logLine("The About window cannot be loaded: " + loaded.error());
      return;
    }
  }
  // Asks for the property again, because loading has set it through the outlet connection. The
  // cast gives null for anything that is not a window.
  if (const auto window =
          std::dynamic_pointer_cast<ui::Window>(objc::send<Id>(&self, "aboutWindow")))
    window->makeKeyAndOrderFront();
}

void closeAbout(Object& self, SEL, Id) {
  if (const auto window =
          std::dynamic_pointer_cast<ui::Window>(objc::send<Id>(&self, "aboutWindow")))
    window->orderOut();
}

void showWebsite(Object& self, SEL, Id) {
  const Id info = objc::send<Id>(&self, "productInfo");
  // Without product info the address is empty and goes through the same check as one that cannot
  // be opened.
  const std::string address =
      info ? objc::send<std::string>(info, "productWebsiteURLString") : std::string();
  if (!ui::Workspace::shared().openURL(address)) ns::logLine("The web-site address is not set");
}

void showSupport(Object&, SEL, Id) {
  ui::Workspace::shared().openURL(std::string(supportSiteAddress()));
}

}  // namespace

// Each entry pairs an action selector with the key of its localised title. A selector changed here
// must also change where the method is added. The list is built once, so the returned reference
// stays valid.
const std::vector<MenuEntry>& pluginMenuDescription() {
  static const std::vector<MenuEntry> description{
      {"aboutQuorvella:", "ABOUT_QUORVELLA_MENU_TITLE"},
      {kMenuSeparatorAction, ""},
      {"showQuorvellaPrefs:", "OPEN_PREFS_MENU_TITLE"},
      {"checkForUpdates:", "CHECK_FOR_UPDATES_MENU_TITLE"},
      {kMenuSeparatorAction, ""},
      {"showWebsite:", "VISIT_WEBSITE_MENU_TITLE"},
      {"showSupport:", "SUPPORT_MENU_TITLE"},
  };
  return description;
}

// Selectors ending in a colon take the sender as an extra argument, so their functions have a
// third parameter even where it is unused.
void addPluginMenuMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("addQuorvellaMenu", objc::imp(&addQuorvellaMenu));
  add("addMenuItems", objc::imp(&addMenuItems));
  add("searchForPerson:", objc::imp(&searchForPerson));
  add("aboutQuorvella:", objc::imp(&aboutQuorvella));
  add("closeAbout:", objc::imp(&closeAbout));
  // Sent once the About interface is loaded for the instance; nothing is left to do then.
  add("awakeFromNib", objc::imp([](Object&, SEL) {}));
  add("showQuorvellaPrefs:", objc::imp([](Object&, SEL, Id) {
        objc::send<void>(sidebarModuleClass(), "showPrefsPanelNow");
      }));
  add("showWebsite:", objc::imp(&showWebsite));
  add("showSupport:", objc::imp(&showSupport));
  // The attribute string follows the Objective-C runtime's encoding: object type, retained,
  // nonatomic, and the backing variable, here "_aboutWindow" or "_creditTextView". Retaining keeps
  // the window alive between uses.
  for (const char* outlet : {"aboutWindow", "creditTextView"})
    objc::addProperty(&cls, outlet, std::string("T@,&,N,V_") + outlet);
}

}  // namespace qv::core
