/*
 * Takes one announcement from feed entry to closed window. make settles the page address and the
 * due verdict, loadWindow brings in the interface, whose outlets arrive through the runtime
 * setters, and windowDidLoad fills the window and records the id. A button press then opens its
 * optional address and closes the window. The list of shown ids in the settings domain is the
 * shared state: it is written here and read back by currentAnnouncementContext for later verdicts.
 * make has to come first, since loadWindow uses the interface name and entry it stores.
 */
#include "plugin/core/announcements/message_controller.h"

#include <algorithm>

#include "platform/appkit/interface.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/url.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;

// The principal class, which knows the first-run flag and the plug-in version.
constexpr const char* kPrincipalClass = "MRPSidebarModule";

std::string text(const ns::Dictionary& entry, std::string_view key) {
  const ns::Value* value = ns::find(entry, key);
  const auto* string = value ? value->as<std::string>() : nullptr;
  return string ? *string : std::string();
}

bool isTrue(const ns::Dictionary& entry, std::string_view key) {
  const ns::Value* value = ns::find(entry, key);
  const bool* truth = value ? value->as<bool>() : nullptr;
  return truth != nullptr && *truth;
}

// Each runtime method forwards to its C++ counterpart, and the button actions drop their sender.
// The outlet setters cast what they receive, so an object of another class becomes null and leaves
// that outlet empty, which windowDidLoad tolerates.
void addControllerMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("windowDidLoad", objc::imp([](MessageController& self, SEL) { self.windowDidLoad(); }));
  add("defaultPressed:",
      objc::imp([](MessageController& self, SEL, Id) { self.defaultPressed(); }));
  add("otherPressed:", objc::imp([](MessageController& self, SEL, Id) { self.otherPressed(); }));
  add("openURL:", objc::imp([](MessageController&, SEL, std::string address) {
        MessageController::openURL(address);
      }));
  add("addMessageKeyToDefaults:", objc::imp([](MessageController&, SEL, std::string id) {
        MessageController::addMessageKeyToDefaults(id);
      }));
  add("shouldDisplay",
      objc::imp([](MessageController& self, SEL) { return self.shouldDisplay(); }));
  add("messageURLString",
      objc::imp([](MessageController& self, SEL) { return self.messageURLString(); }));
  add("messageView",
      objc::imp([](MessageController& self, SEL) -> Id { return self.messageView(); }));
  add("setMessageView:", objc::imp([](MessageController& self, SEL, Id view) {
        self.setMessageView(std::dynamic_pointer_cast<webkit::WebView>(view));
      }));
  add("setDefaultButton:", objc::imp([](MessageController& self, SEL, Id button) {
        self.setDefaultButton(std::dynamic_pointer_cast<ui::Button>(button));
      }));
  add("setOtherButton:", objc::imp([](MessageController& self, SEL, Id button) {
        self.setOtherButton(std::dynamic_pointer_cast<ui::Button>(button));
      }));
}

// The factory makes instances of this C++ class for the runtime name; the cast in
// MessageController::make depends on that.
const objc::ClassRegistrar kRegistrar{{.name = kMessageControllerClass,
                                       .superclass = ui::kWindowControllerClass,
                                       .factory = objc::instanceFactory<MessageController>(),
                                       .setup = &addControllerMethods}};

}  // namespace

// Each part that cannot be read keeps its default: no ids, version 0, not the first run. Elements
// of the stored list that are not texts are skipped.
AnnouncementContext currentAnnouncementContext() {
  AnnouncementContext context;
  if (const auto stored = SettingsDomain().objectForKey(kDisplayedMessagesKey))
    if (const auto* ids = stored->as<ns::Array>())
      for (const auto& id : *ids)
        if (const auto* name = id.as<std::string>()) context.displayed.push_back(*name);
  if (objc::Class* principal = MRPClassFromString(kPrincipalClass)) {
    // The version is asked of the class itself, so it is known even when there is no shared
    // instance; the first-run flag needs the instance.
    context.pluginVersion =
        leadingVersionNumber(objc::send<std::string>(principal, "pluginVersion"));
    if (const Id instance = objc::send<Id>(principal, "sharedInstance"))
      context.firstRun = objc::send<char>(instance, "firstRun") != 0;
  }
  return context;
}

std::string announcementHost() {
  // A stored host that is empty or not a text falls through to the property list, just as an unset
  // one does.
  if (const auto value = SettingsDomain().objectForKey(kAnnouncementHostKey))
    if (const auto* host = value->as<std::string>(); host && !host->empty()) return *host;
  const auto bundle = pluginBundle();
  const auto file = bundle ? bundle->pathForResource("MakerServices", "plist") : std::nullopt;
  // With no file, an empty value takes the place of the read, the dictionary cast gives null and
  // the host comes out empty. announcementPageURL can then use only an entry's "message-url".
  const auto read = file ? ns::readPlistFile(*file) : ns::Result<ns::Value>(ns::Value());
  const auto* values = read ? read->as<ns::Dictionary>() : nullptr;
  return values ? text(*values, "MakerAnnouncementHost") : std::string();
}

std::shared_ptr<MessageController> MessageController::make(std::string_view nibName,
                                                           const ns::Dictionary& entry,
                                                           const AnnouncementContext& context,
                                                           std::string_view announcementHost) {
  // Checked before anything else, so an entry without a page address leaves no trace in the
  // record.
  const auto address = announcementPageURL(entry, announcementHost);
  if (!address) return nullptr;
  auto controller = std::dynamic_pointer_cast<MessageController>(
      objc::make(objc::getClass(kMessageControllerClass)));
  if (!controller) return nullptr;
  controller->nibName_ = nibName;
  controller->entry_ = entry;
  controller->messageURL_ = *address;
  // A copy, because the id recorded below must also count in this verdict, and the caller's list
  // was read before it was written.
  AnnouncementContext now = context;
  // In the first run such an entry fails the due test anyway. Recording its id now also holds it
  // back in later runs, when the first-run test no longer applies, unless the entry is persistent.
  if (now.firstRun && !isTrue(entry, "show-to-new-install")) {
    const std::string id = text(entry, "message-id");
    addMessageKeyToDefaults(id);
    if (!id.empty() &&
        std::find(now.displayed.begin(), now.displayed.end(), id) == now.displayed.end())
      now.displayed.push_back(id);
  }
  controller->shouldDisplay_ = announcementIsDue(entry, now);
  return controller;
}

// Reads the settings and the principal afresh, so the answer can differ from shouldDisplay, which
// keeps the verdict reached in make.
bool MessageController::shouldCurrentlyDisplay(const ns::Dictionary& entry) {
  return announcementIsDue(entry, currentAnnouncementContext());
}

bool MessageController::loadWindow() {
  // The flag is set before the attempt, so a failed load is not tried again: later calls only tell
  // whether there is a window. It also keeps a second call from filling the window and loading the
  // page twice.
  if (loaded_) return window() != nullptr;
  loaded_ = true;
  const auto loaded = ui::loadInterface(nibName_, self());
  if (!loaded) {
    ns::log("Warning: Failed to load nib");
    return false;
  }
  // The button and web view members are weak pointers, so these strong references keep the loaded
  // objects alive as long as the controller.
  made_.push_back(loaded->topLevel);
  for (const auto& [outlet, object] : loaded->outlets)
    made_.push_back(object);
  // Without a window nothing has been shown, so the id must not be recorded; returning here skips
  // windowDidLoad.
  if (!window()) return false;
  windowDidLoad();
  return true;
}

// Every outlet is optional: a missing one is passed over and the rest is still filled. An
// interface title stays when the entry gives no "window-title".
void MessageController::windowDidLoad() {
  const auto shown = window();
  if (const std::string title = text(entry_, "window-title"); shown && !title.empty())
    shown->setTitle(title);
  if (const auto view = messageView()) view->mainFrame().loadRequest({.url = messageURL_});
  if (const auto button = defaultButton()) {
    const std::string title = text(entry_, "ok-button-title");
    // This button falls back to "OK" and is not hidden, so an entry without titles still has a
    // button that closes the window. The other button is hidden when it has no title.
    button->setTitle(title.empty() ? "OK" : title);
  }
  if (const auto button = otherButton()) {
    const std::string title = text(entry_, "other-button-title");
    button->setTitle(title);
    button->setHidden(title.empty());
  }
  addMessageKeyToDefaults(text(entry_, "message-id"));
}

// The window closes whether or not the entry names an address and whether or not openURL accepts
// it.
void MessageController::pressed(const char* urlKey) {
  if (const std::string address = text(entry_, urlKey); !address.empty()) openURL(address);
  if (const auto shown = window()) ui::closeWindow(*shown);
}

void MessageController::defaultPressed() {
  pressed("ok-button-url");
}

void MessageController::otherPressed() {
  pressed("other-button-url");
}

void MessageController::addMessageKeyToDefaults(const std::string& id) {
  if (id.empty()) return;
  // The list is read inside the update, so the append builds on the domain being changed and not
  // on an earlier copy. A stored value that is not an array is replaced by a new list holding just
  // this id.
  const auto written = SettingsDomain().update([&id](ns::Dictionary& domain) {
    ns::Array ids;
    if (const ns::Value* stored = ns::find(domain, kDisplayedMessagesKey))
      if (const auto* list = stored->as<ns::Array>()) ids = *list;
    const bool there = std::any_of(ids.begin(), ids.end(), [&id](const ns::Value& value) {
      const auto* name = value.as<std::string>();
      return name && *name == id;
    });
    if (there) return;
    ids.emplace_back(id);
    domain[kDisplayedMessagesKey] = ns::Value(std::move(ids));
  });
  // A failed write is only logged; the id is then missing from the record, and the announcement
  // may come up again.
  if (!written) ns::logLine("Could not record the announcement as shown: " + written.error());
}

bool MessageController::openURL(const std::string& text) {
  if (text.empty()) return false;
  // Tested first because a mailto address has no host and would fail the host test below.
  if (ns::isMailtoURL(text)) return ui::Workspace::shared().openURL(text);
  const auto url = ns::URL::parse(text);
  if (!url) return false;
  if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    ns::log("Refused to open %@", text);
    return false;
  }
  return ui::Workspace::shared().openURL(url->absolute);
}

}  // namespace qv::core
