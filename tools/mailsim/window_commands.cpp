// The plug-in's own windows and sheets as a person meets them: `windows` (web_window_commands.cpp)
// lists each window's sheet, alert sheets and a new message's To, and `show`, `click` and `type`
// act on the key window's sheet first (or on the key window itself when it is one of the
// plug-in's windows), before the viewer and the preferences window.

#include <ostream>
#include <string>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/combo_box.h"
#include "platform/appkit/control.h"
#include "platform/appkit/outline.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/compose_window.h"
#include "platform/mail/message_viewer.h"
#include "platform/mail/preferences.h"
#include "platform/objc/runtime.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

using objc::Id;

bool isViewerOrPreferences(const ui::Window& window) {
  if (ui::as<mail::MessageViewer>(window.windowController())) return true;
  const auto preferences = mail::preferencesWindow();
  return preferences && preferences.get() == &window;
}

// A window made from a window interface by its controller (the plug-in's person windows).
bool fromWindowInterface(const ui::Window& window) {
  const auto controller = ui::as<ui::WindowController>(window.windowController());
  return controller && !controller->windowNibName().empty();
}

// The window the commands act on first: the key window's sheet, else the key window when it is a
// sheet itself or a window made from a window interface (never the preferences window or its
// sheet, which their own commands handle).
std::shared_ptr<ui::Window> keyTarget() {
  const auto key = ui::Application::shared().keyWindow();
  const auto preferences = mail::preferencesWindow();
  if (!key || !key->isVisible() || key == preferences) return nullptr;
  if (auto sheet = ui::attachedSheet(*key)) return sheet;
  if (const auto parent = ui::sheetParent(*key)) return parent == preferences ? nullptr : key;
  if (isViewerOrPreferences(*key)) return nullptr;
  return fromWindowInterface(*key) ? key : nullptr;
}

// The controller that owns the window's outlets: its window controller, else (a sheet a
// controller keeps beside its window) the target of the sheet's first control that has one.
Id targetBelow(const std::shared_ptr<ui::View>& view) {
  if (!view) return nullptr;
  if (const auto control = ui::as<ui::Control>(view)) {
    if (Id target = control->target()) return target;
  }
  for (const auto& sub : view->subviews()) {
    if (Id found = targetBelow(sub)) return found;
  }
  return nullptr;
}

Id ownerOf(const ui::Window& window) {
  if (Id controller = window.windowController()) return controller;
  return targetBelow(window.contentView());
}

std::shared_ptr<ui::Button> buttonTitled(const std::shared_ptr<ui::View>& view,
                                         const std::string& title) {
  if (!view || view->isHidden()) return nullptr;
  if (auto button = ui::as<ui::Button>(view); button && button->title() == title) return button;
  for (const auto& sub : view->subviews()) {
    if (auto found = buttonTitled(sub, title)) return found;
  }
  return nullptr;
}

// "#NAME" or NAME: the view with that identifier, else the owner's outlet of that name.
std::shared_ptr<ui::View> namedView(const ui::Window& window, std::string name) {
  if (name.starts_with('#')) name.erase(0, 1);
  if (name.empty()) return nullptr;
  const auto content = window.contentView();
  if (auto found = content ? content->findView(name) : nullptr) return found;
  const Id owner = ownerOf(window);
  const objc::SEL outlet = objc::sel(name);
  if (!owner || !objc::respondsToSelector(owner.get(), outlet)) return nullptr;
  auto view = ui::as<ui::View>(objc::send<Id>(owner, outlet));
  // Only a view of this window.
  if (view && content && view->isDescendantOf(*content)) return view;
  return nullptr;
}

void printWindow(const ui::Window& window, std::ostream& out) {
  out << ui::outline(window);
  for (const auto& alert : ui::shownAlerts()) {
    if (alert->sheetWindow().get() == &window) out << "alert sheet:\n" << alert->text();
  }
}

}  // namespace

bool showKeyWindow(CommandContext& context) {
  const auto target = keyTarget();
  if (!target) return false;
  printWindow(*target, context.out);
  return true;
}

bool clickInKeyWindow(const std::string& name, CommandContext& context) {
  const auto target = keyTarget();
  if (!target) return false;
  const auto view =
      name.starts_with('#') ? namedView(*target, name) : buttonTitled(target->contentView(), name);
  if (!view) return false;
  const auto button = ui::as<ui::Button>(view);
  if (!button) {
    context.err << "click: " << name << " is no button\n";
    return true;
  }
  const bool sent = button->performClick();
  ns::RunLoop::main().runFor(0.1);
  context.out << "click " << name << (sent ? "" : ": disabled or nothing took it") << '\n';
  return true;
}

bool typeInKeyWindow(const std::string& name, const std::string& text, CommandContext& context) {
  const auto target = keyTarget();
  if (!target) return false;
  const auto field = ui::as<ui::TextField>(namedView(*target, name));
  if (!field) return false;
  if (!ui::typeText(*field, text)) {
    context.err << "type: " << name << " takes no typing\n";
    return true;
  }
  ns::RunLoop::main().runFor(0.01);
  context.out << "typed into " << name << ": \"" << field->stringValue() << "\"\n";
  return true;
}

void printWindowSheets(const ui::Window& window, std::ostream& out) {
  const auto key = ui::Application::shared().keyWindow();
  if (const auto editor = ui::as<mail::ComposeWindowEditor>(window.delegate())) {
    std::string to;
    for (const auto& address : editor->headers->toField->addresses)
      to += (to.empty() ? "" : ", ") + address;
    out << "    To: " << (to.empty() ? "(empty)" : to) << '\n';
  }
  if (const auto sheet = ui::attachedSheet(window)) {
    out << "    sheet \"" << sheet->title() << "\"" << (sheet == key ? " (key)" : "") << ' '
        << objc::className(sheet->windowController().get()) << '\n';
  }
  for (const auto& alert : ui::shownAlerts()) {
    if (alert->sheetWindow().get() == &window)
      out << "    alert sheet \"" << alert->messageText() << "\"\n";
  }
}

}  // namespace mailsim
