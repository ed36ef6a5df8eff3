// The interface "MRPSidebarPreferences": the page's view, a tab view with the CRM connection (0),
// the updates, the contact cache, uninstalling and debug information (1) and the e-mail options
// (2); and, as further top-level objects, the sign-in sheet with its web view and the uninstall
// confirmation and failure sheets (their buttons end them through dialogDone: with their tags).
// The checkboxes are bound to the page's switches and send the page's actions.

#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/tab_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/webkit/web_view.h"
#include "plugin/core/preferences/sidebar_preferences.h"

namespace qv::core {
namespace {

// The root, the tab view and each tab's view share this size, so a change here needs the fixed
// positions below checked too.
constexpr double kWidth = 640;
constexpr double kHeight = 400;

// The property name serves both as the view's identifier and as the switch to bind, so it must
// match the name the page uses. An owner that is not a SidebarPreferences still gets a working
// action, but no binding.
std::shared_ptr<ui::Button> checkbox(const std::string& title, const char* property,
                                     const char* action, const objc::Id& owner, double y) {
  auto box = ui::Button::checkbox(title, objc::sel(action), owner, {20, y, 400, 20});
  box->setIdentifier(property);
  if (const auto page = std::dynamic_pointer_cast<SidebarPreferences>(owner))
    page->bindSwitch(property, box);
  return box;
}

std::shared_ptr<ui::View> connectionTab(ui::InterfaceBuilder& builder,
                                        const std::shared_ptr<SidebarPreferences>& page) {
  const objc::Id& owner = builder.owner();
  auto tab = ui::View::make({0, 0, kWidth, kHeight});
  auto name = ui::TextField::label("Not connected", {20, 340, 500, 20});
  name->setIdentifier("userName");
  auto address = ui::TextField::label("", {20, 312, 500, 20});
  address->setIdentifier("fullApplicationPath");
  auto disconnect = ui::Button::make("Disconnect", objc::sel("disconnectFromInfusionsoft:"), owner,
                                     {20, 270, 120, 24});
  tab->addSubview(name);
  tab->addSubview(address);
  tab->addSubview(disconnect);
  // Covers the connected part while no account is connected.
  auto unconnected = ui::View::make({0, 0, kWidth, kHeight});
  // The identifier and the connection made below use the same name; keep the two alike.
  unconnected->setIdentifier("unconnectedView");
  unconnected->addSubview(ui::TextField::label("Connect your CRM account", {20, 340, 500, 20}));
  unconnected->addSubview(
      ui::Button::make("Connect", objc::sel("connectWithOAuth:"), owner, {20, 300, 120, 24}));
  // Added after the connected part's views and as large as the tab, so it lies on top of them;
  // adding it earlier would put the labels and the button above it.
  tab->addSubview(unconnected);
  builder.connect("unconnectedView", unconnected);
  // The labels are handed to the page directly, as they have no connection by name. This must
  // follow their creation and is left out for an owner of another class.
  if (page) page->bindLabels(name, address);
  return tab;
}

// Both checkboxes send the same action and differ only in the property they are bound to, so a new
// update option needs its own property name but no new action.
std::shared_ptr<ui::View> updatesTab(const objc::Id& owner,
                                     const std::shared_ptr<SidebarPreferences>& page) {
  auto tab = ui::View::make({0, 0, kWidth, kHeight});
  tab->addSubview(checkbox("Check for updates automatically", "enableAutomaticChecks",
                           "updateUpdaterSettings:", owner, 340));
  tab->addSubview(checkbox("Include beta builds", "checkForBetaReleases",
                           "updateUpdaterSettings:", owner, 312));
  tab->addSubview(
      ui::Button::make("Check Now", objc::sel("checkForUpdate:"), owner, {20, 276, 120, 24}));
  tab->addSubview(ui::TextField::label("Contact cache (seconds)", {20, 236, 200, 20}));
  auto cache = ui::TextField::make("0", {230, 236, 80, 20});
  cache->setIdentifier("customerDataCacheTimeout");
  // The field is made without an action or target, unlike the buttons, so both are set here;
  // without them an edit would not reach the owner.
  cache->setAction(objc::sel("updateCacheTimeout:"));
  cache->setTarget(owner);
  tab->addSubview(cache);
  // Gives the page the field itself, so that it can replace the "0" the field starts with.
  if (page) page->bindCacheField(cache);
  tab->addSubview(ui::Button::make("Send Debug Information", objc::sel("sendDebugInfo:"), owner,
                                   {20, 60, 200, 24}));
  tab->addSubview(
      ui::Button::make("Uninstall", objc::sel("uninstallPlugin:"), owner, {20, 24, 120, 24}));
  return tab;
}

// A sheet with a message and buttons (title, tag) that end it through dialogDone:.
std::shared_ptr<ui::Window> dialogSheet(
    const objc::Id& owner, const char* title, const char* message,
    std::initializer_list<std::pair<const char*, long>> buttons) {
  auto sheet = ui::Window::make({0, 0, 460, 160});
  sheet->setTitle(title);
  auto content = ui::View::make({0, 0, 460, 138});
  content->addSubview(ui::TextField::label(message, {20, 80, 420, 40}));
  // Buttons run from right to left in list order: with two, the first sits at 340 and the second
  // at 230, each 100 wide with a gap of 10. A fourth would start at 10, and a fifth would fall
  // outside the sheet.
  double x = 340;
  for (const auto& [text, tag] : buttons) {
    auto button = ui::Button::make(text, objc::sel("dialogDone:"), owner, {x, 16, 100, 24});
    // All the buttons share one action, so the tag is all that tells the owner which one was
    // pressed; tags within a sheet must differ.
    button->setTag(tag);
    content->addSubview(button);
    x -= 110;
  }
  sheet->setContentView(content);
  return sheet;
}

// Takes no page, because checkbox finds it from the owner. The three options share one action and
// are told apart by their properties.
std::shared_ptr<ui::View> emailTab(const objc::Id& owner) {
  auto tab = ui::View::make({0, 0, kWidth, kHeight});
  tab->addSubview(checkbox("Send emails to the CRM by default", "shouldSendAllMessagesToIS",
                           "updateEmailSettings:", owner, 340));
  tab->addSubview(checkbox("Use the help-desk lookup rule", "shouldLookForZenEmailAddress",
                           "updateEmailSettings:", owner, 312));
  tab->addSubview(checkbox("Hide the sidebar without a selected message",
                           "shouldHideSidebarIfNoSelection", "updateEmailSettings:", owner, 284));
  return tab;
}

// The owner is used in two ways: as the target of every button, whatever its class, and as a
// SidebarPreferences for the bindings. With another class, page is null and the views are built
// unbound.
void buildPreferences(ui::InterfaceBuilder& builder) {
  const objc::Id& owner = builder.owner();
  const auto page = std::dynamic_pointer_cast<SidebarPreferences>(owner);
  auto root = ui::View::make({0, 0, kWidth, kHeight});
  root->setIdentifier("MRPSidebarPreferences");
  auto tabs = ui::TabView::make({0, 0, kWidth, kHeight});
  tabs->setIdentifier("tabView");
  // The identifiers are the tabs' positions as text, so a tab inserted or moved here needs the
  // numbers adjusted with it.
  tabs->addItem(ui::TabViewItem::make("0", "Account", connectionTab(builder, page)));
  tabs->addItem(ui::TabViewItem::make("1", "Updates", updatesTab(owner, page)));
  tabs->addItem(ui::TabViewItem::make("2", "Email", emailTab(owner)));
  root->addSubview(tabs);
  builder.setTopLevel(root);
  builder.connect("prefView", root);
  builder.connect("tabView", tabs);

  // Only the root is passed to setTopLevel; this sheet and the two dialogs reach the owner through
  // their connections, whose names must match what the owner expects.
  auto sheet = ui::Window::make({0, 0, 600, 500});
  sheet->setTitle("Sign in to the CRM");
  auto content = ui::View::make({0, 0, 600, 478});
  content->setIdentifier("authorizationSheetContent");
  content->addSubview(
      ui::Button::make("Cancel", objc::sel("closeAuthSheet:"), owner, {480, 10, 100, 24}));
  sheet->setContentView(content);
  builder.connect("authorizationSheet", sheet);
  builder.connect("oAuthWebView", webkit::WebView::make());
  // The first button listed stands at the right. Here tag 1 confirms and 0 cancels, while in the
  // failure sheet 1 closes and 0 shows the plug-in, so the owner must know which sheet has ended.
  builder.connect("uninstallWindow",
                  dialogSheet(owner, "Uninstall", "Remove the plug-in's files and relaunch Mail?",
                              {{"Uninstall", 1}, {"Cancel", 0}}));
  builder.connect(
      "uninstallFailedWindow",
      dialogSheet(owner, "Uninstall Failed", "Some of the plug-in's files could not be removed.",
                  {{"Close", 1}, {"Show Plug-in", 0}}));
}

// Registered during static initialization under the page's class name, so the interface and the
// class share one constant.
const ui::InterfaceRegistrar kPreferencesInterface{kSidebarPreferencesClassName, &buildPreferences};

}  // namespace
}  // namespace qv::core
