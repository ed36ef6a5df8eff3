/*
 * Finds the open windows that hold a web view, and lists them, prints their page, clicks in them
 * and types into them. No list of windows is kept: each operation builds it again in the
 * application's front-to-back order, so the frontmost match wins. A click runs the main run loop
 * until loading ends or time is up, and only then prints the windows. The click and type functions
 * return false without printing when no web window has the name, which leaves the caller free to
 * look elsewhere.
 */
#include "tools/mailsim/web_window_commands.h"

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/window.h"
#include "platform/foundation/run_loop.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/web_view.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

using objc::Id;

// How long (on the run loop's clock) a command waits for the page it started.
constexpr double kSettleSeconds = 30;
// Counted in bytes of the folded text, before the "..." is added.
constexpr std::size_t kShownTextLength = 600;

// The web view of a window whose controller is a web-script window or an announcement window.
std::shared_ptr<webkit::WebView> webViewOf(const ui::Window& window) {
  const Id controller = window.windowController();
  if (!controller) return nullptr;
  // The two getters are tried in order and the first that the controller answers decides. If it
  // returns something other than a web view, the cast gives null and the second is not tried.
  for (const char* getter : {"webView", "messageView"}) {
    if (objc::respondsToSelector(controller.get(), objc::sel(getter)))
      return std::dynamic_pointer_cast<webkit::WebView>(objc::send<Id>(controller, getter));
  }
  return nullptr;
}

// Holds shared pointers to both, so the window and its view stay alive while a click or a run of
// the loop is under way.
struct WebWindow {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<webkit::WebView> view;
};

std::vector<WebWindow> webWindows() {
  std::vector<WebWindow> found;
  for (const auto& window : ui::Application::shared().orderedWindows()) {
    if (auto view = webViewOf(*window)) found.push_back({window, std::move(view)});
  }
  return found;
}

// Collects buttons depth first, a view before its subviews. The walk stops at a hidden view, so a
// button inside a hidden group is left out even when its own flag is clear.
void visibleButtons(const std::shared_ptr<ui::View>& view,
                    std::vector<std::shared_ptr<ui::Button>>& into) {
  if (!view || view->isHidden()) return;
  if (auto button = ui::as<ui::Button>(view)) into.push_back(button);
  for (const auto& sub : view->subviews())
    visibleButtons(sub, into);
}

std::string pageAddress(const webkit::WebView& view) {
  // The data source is null while the frame has nothing loaded, which is printed as text instead
  // of an address.
  const auto* source = view.mainFrame().dataSource();
  return source ? source->request.url : std::string("(nothing loaded)");
}

// Runs the loop until no web window is loading (or the time is up).
void settle() {
  // The list is rebuilt at every check, because running the loop can open or close web windows.
  const auto loading = [] {
    for (const auto& shown : webWindows())
      if (shown.view->mainFrame().isLoading()) return true;
    return false;
  };
  // A click may start its load only once the loop runs. Without this short run, the check below
  // could find nothing loading and end the wait at once.
  ns::RunLoop::main().runFor(0.1);
  ns::RunLoop::main().runUntil([&] { return !loading(); }, kSettleSeconds);
  // Lets work that follows the end of a load finish before the caller prints.
  ns::RunLoop::main().runFor(0.1);
}

// Blanks folded into one, the ends trimmed, long texts cut with "...".
std::string shortened(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank) {
      // A blank is added only after a non-blank, which drops leading blanks and folds runs: "  a
      // \n b " becomes "a b " here, and the loop below trims its end.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  if (out.size() > kShownTextLength) out = out.substr(0, kShownTextLength) + "...";
  return out;
}

void printWindows(std::ostream& out) {
  const auto all = ui::Application::shared().orderedWindows();
  if (all.empty()) {
    out << "windows: none open\n";
    return;
  }
  int number = 0;
  for (const auto& window : all) {
    if (ui::sheetParent(*window)) continue;  // listed under the window it is attached to
    // The number goes up only for windows that are printed, so a skipped sheet leaves no gap in
    // the list.
    out << ++number << ". \"" << window->title() << "\"" << (window->isKeyWindow() ? " (key)" : "");
    if (const auto view = webViewOf(*window)) out << " page " << pageAddress(*view);
    std::vector<std::shared_ptr<ui::Button>> buttons;
    visibleButtons(window->contentView(), buttons);
    for (const auto& button : buttons)
      if (!button->title().empty()) out << " [" << button->title() << "]";
    out << "\n";
    printWindowSheets(*window, out);
  }
}

void printPage(const WebWindow& shown, std::ostream& out) {
  const auto& frame = shown.view->mainFrame();
  out << "window \"" << shown.window->title() << "\"\npage " << pageAddress(*shown.view)
      << (frame.runsScript() ? " (its own script runs)" : " (no script)") << "\n";
  const auto* document = frame.document();
  // Without a document only the window and page lines are printed.
  if (!document) return;
  out << "title \"" << document->title() << "\"\ntext: " << shortened(document->bodyText()) << "\n";
  std::string ids;
  // Empty ids and those starting with "@" are left out of the list.
  for (const auto& id : document->elementIds())
    if (!id.empty() && id.front() != '@') ids += " " + id;
  if (!ids.empty()) out << "elements:" << ids << "\n";
}

CommandResult windows(const std::vector<std::string>&, CommandContext& context) {
  printWindows(context.out);
  return CommandResult::kContinue;
}

CommandResult page(const std::vector<std::string>&, CommandContext& context) {
  const auto shown = webWindows();
  if (shown.empty()) {
    context.err << "page: no web window is open\n";
    return CommandResult::kContinue;
  }
  printPage(shown.front(), context.out);
  return CommandResult::kContinue;
}

}  // namespace

// Within each window, the titles of its visible buttons are tried before the ids of page elements.
// Windows are taken front to back, so an element in the front window is clicked before a button of
// the same name further back.
bool clickInWebWindow(const std::string& name, CommandContext& context) {
  for (const auto& shown : webWindows()) {
    std::vector<std::shared_ptr<ui::Button>> buttons;
    visibleButtons(shown.window->contentView(), buttons);
    for (const auto& button : buttons) {
      if (button->title() != name) continue;
      // A button that takes no action still counts as found: the complaint is printed and the
      // result is true, so the name is not tried on anything else.
      if (!button->performClick()) context.err << "click: \"" << name << "\" did nothing\n";
      settle();
      printWindows(context.out);
      return true;
    }
    if (shown.view->mainFrame().clickElement(name)) {
      settle();
      context.out << "clicked " << name << "\n";
      printWindows(context.out);
      return true;
    }
  }
  return false;
}

// Stops at the first window whose page accepts the text for that id. Unlike a click, it does not
// run the loop afterwards, so anything the typing sets off there waits for a later command.
bool typeInWebWindow(const std::string& id, const std::string& text, CommandContext& context) {
  for (const auto& shown : webWindows()) {
    if (!shown.view->mainFrame().typeIntoElement(id, text)) continue;
    context.out << "typed into " << id << "\n";
    return true;
  }
  return false;
}

// Only windows and page are registered here; clicking and typing are plain functions for other
// commands to call.
void addWebWindowCommands(CommandTable& commands) {
  commands.add("windows", "windows",
               "lists the open windows front to back, with a web window's page and the buttons, "
               "each window's sheet and alert sheets, and a new message's To",
               &windows);
  commands.add("page", "page",
               "shows the front web window's page: its address, title, text and element ids",
               &page);
}

}  // namespace mailsim
