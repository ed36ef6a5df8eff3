// The commands that act on viewer windows: open one on a folder of messages, select in its
// message list, resize it, show it as text and click the plug-in's sidebar tab.

#include <charconv>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/outline.h"
#include "platform/appkit/responder.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/mail/mailbox.h"
#include "platform/mail/message_folder.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// Limits how much of a message body show prints, so that a long message does not bury the
// sidebar's state below it.
constexpr std::size_t kShownBodyLines = 6;

// Reads a whole number from 1 up. All of the text must be used, so "12" passes while "12px", "0",
// "-3" and a value too large for long are refused.
bool readCount(const std::string& text, long& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && number > 0;
}

// Commands get their target window here. A null result means that the complaint has already been
// printed under the command's name, so the caller just returns. Otherwise the viewer's window is
// the key window or has been asked to become it, a side effect that show has as well.
std::shared_ptr<mail::MessageViewer> frontViewerOrSay(const Session& session, const char* command,
                                                      CommandContext& context) {
  auto viewer = session.frontViewer();
  if (!viewer) {
    context.err << command << ": no viewer window is open (try open DIR)\n";
  } else if (!viewer->window()->isKeyWindow()) {
    // Working in a window behind another (the preferences window) brings it to the front.
    viewer->window()->makeKeyAndOrderFront();
  }
  return viewer;
}

// The name is asked for through the runtime, not read from the message's data as the subject is.
// The cast is there because self() is called on a non-const message; nothing is modified here.
std::string senderName(const mail::Message& message) {
  const std::string name =
      objc::send<std::string>(const_cast<mail::Message&>(message).self(), "senderDisplayName");
  return name.empty() ? "(no sender)" : name;
}

void printMessageList(const mail::MessageViewer& viewer, std::ostream& out) {
  const auto& table = *viewer.tableManager()->tableView();
  const auto& messages = viewer.tableManager()->messages();
  out << "Messages (" << messages.size() << "):\n";
  for (std::size_t row = 0; row < messages.size(); ++row) {
    // Table rows count from 0 and the printed numbers from 1, so row 0 is shown as 1. That printed
    // number is what select and store recorded take.
    out << (table.isRowSelected(static_cast<long>(row)) ? " * " : "   ") << row + 1 << "  "
        << senderName(*messages[row]) << " | " << messages[row]->data().subject << '\n';
  }
}

void printShownMessage(const mail::MessageViewer& viewer, std::ostream& out) {
  const auto message = viewer.viewingPane()->shownMessage();
  // With no single message on display, the size of the selection tells the cases apart: 0 prints
  // "No message selected", 3 prints "3 messages selected".
  if (!message) {
    const auto count = viewer.tableManager()->selectedMessages().size();
    out << (count == 0 ? "No message selected\n" : std::to_string(count) + " messages selected\n");
    return;
  }
  const auto& data = message->data();
  out << "Message: " << data.subject << "\n  From: " << data.sender << '\n';
  printActionButtons(*viewer.viewingPane(), out);
  if (!data.to.empty()) {
    out << "  To: ";
    for (std::size_t i = 0; i < data.to.size(); ++i)
      out << (i ? ", " : "") << data.to[i];
    out << '\n';
  }
  if (!data.attachments.empty()) {
    out << "  Attachments:";
    // An attachment without a file name is listed by its MIME type, so it does not vanish from the
    // line.
    for (const auto& attachment : data.attachments)
      out << ' ' << (attachment.fileName.empty() ? attachment.mimeType : attachment.fileName);
    out << '\n';
  }
  std::istringstream body(message->bodyText());
  std::string line;
  // The limit is tested before a line is read, so at most six lines are printed. A shorter body
  // ends the loop at its last line, and an empty one prints nothing.
  for (std::size_t shown = 0; shown < kShownBodyLines && std::getline(body, line); ++shown)
    out << "  | " << line << '\n';
}

// Puts an error on one line as code, title and description. Code 5 with the title "Lookup" and the
// description "no match" gives "5 Lookup: no match"; without a title it gives "5 no match". A null
// object, or one that is not an error object, gives "none".
std::string errorText(const objc::Id& object) {
  const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(object);
  if (!error) return "none";
  const ns::Value* title = ns::find(error->error().userInfo, "MRPErrorTitle");
  std::string text = std::to_string(error->error().code);
  // The title is optional: a missing entry and one that is not a string are both passed over, and
  // the code and description still print.
  if (title && title->as<std::string>()) text += " " + *title->as<std::string>() + ":";
  return text + " " + error->error().localizedDescription();
}

// What the sidebar shows: the pane on display, the person, the error on the not-found pane and
// the connection icon with its tool tip.
void printSidebarContent(const objc::Id& controller, std::ostream& out) {
  static const objc::SEL current = objc::sel("currentController");
  // A controller without currentController is not one this function can describe, so nothing is
  // printed and none of the messages below are sent to it.
  if (!ui::respondsTo(controller, current)) return;
  const objc::Id pane = objc::send<objc::Id>(controller, current);
  const std::string paneClass = pane ? objc::className(pane.get()) : "";
  const objc::Id notFound = objc::send<objc::Id>(controller, "notFoundController");
  // The pane is recognized by identity, compared with the controller's own not-found and customer
  // panes. The null test comes first, since a null pane would otherwise equal a null not-found
  // controller. For any other pane the class name is printed.
  out << "  pane: "
      << (pane && pane == notFound                                                 ? "not found"
          : pane && pane == objc::send<objc::Id>(controller, "customerController") ? "person"
          : pane                                                                   ? paneClass
                                                                                   : "none")
      << '\n';
  const objc::Id person = objc::send<objc::Id>(controller, "customer");
  if (person) {
    const auto name = objc::send<std::string>(person, "fullName");
    // The email arrives as an object and is unwrapped to a value first. If that value is not a
    // string, the line shows an empty address and, if there is one, the name.
    const ns::Value email = ns::valueOf(objc::send<objc::Id>(person, "email"));
    out << "  person: " << (email.as<std::string>() ? *email.as<std::string>() : "")
        << (name.empty() ? "" : " (" + name + ")") << '\n';
  } else {
    out << "  person: none\n";
  }
  // The error is read from the not-found pane whichever pane is on display, so an error it still
  // holds is listed beside a person too.
  out << "  error: " << errorText(objc::send<objc::Id>(notFound, "displayError")) << '\n';
  const auto image = objc::send<std::string>(controller, "infusionsoftConnectionImagePath");
  // Only the file's stem is shown: a path ending in "icons/on.png" prints as "on", which keeps the
  // output independent of where the images are installed.
  out << "  icon: "
      << (image.empty() ? std::string("none") : std::filesystem::path(image).stem().string())
      << '\n'
      << "  tool tip: " << objc::send<std::string>(controller, "infusionsoftConnectionTooltip")
      << '\n';
}

// The plug-in's sidebar, as the window shows it: its view's controller follows the view in the
// responder chain and answers for its state.
void printSidebar(const ui::Window& window, std::ostream& out) {
  const auto content = window.contentView();
  // The sidebar is found by its view identifier. A window without a content view is treated like
  // one without a sidebar.
  const auto sidebar = content ? content->findView("QuorvellaSidebar") : nullptr;
  if (!sidebar) {
    out << "Sidebar: none\n";
    return;
  }
  const objc::Id controller = ui::nextResponder(sidebar);
  // "present" remains when the controller does not answer toggleState. When it does, 1 means
  // expanded and every other value is printed as collapsed.
  std::string state = "present";
  if (ui::respondsTo(controller, objc::sel("toggleState"))) {
    state = objc::send<long>(controller, "toggleState") == 1 ? "expanded" : "collapsed";
  }
  // A hidden ancestor counts as well, so a sidebar inside a hidden container is reported as hidden
  // even if its own flag is clear.
  out << "Sidebar: " << state << (sidebar->isHiddenOrHasHiddenAncestor() ? ", hidden" : "") << '\n';
  printSidebarContent(controller, out);
  printPersonPane(window, out);
  printEditorPane(window, out);
}

// Loads the folder, opens a viewer on its messages and hands the viewer to the session. A failure
// at any step prints its reason and returns before the session is changed.
CommandResult openFolder(Session& session, const std::vector<std::string>& args,
                         CommandContext& context) {
  if (args.size() != 1) {
    context.err << "open: expected a folder of .eml messages\n";
    return CommandResult::kContinue;
  }
  const std::filesystem::path folder(args[0]);
  // A path with a trailing slash has an empty file name, so the name comes from its parent path:
  // "mail/inbox/" and "mail/inbox" both give "inbox". The name serves for the mailbox and the
  // window.
  const std::string name = folder.filename().empty() ? folder.parent_path().filename().string()
                                                     : folder.filename().string();
  auto messages = mail::loadMessageFolder(folder, mail::Mailbox::make(name));
  if (!messages) {
    context.err << "open: " << messages.error() << '\n';
    return CommandResult::kContinue;
  }
  // Counted now because the messages are moved into the viewer on the next line.
  const std::size_t count = messages->size();
  auto viewer = mail::MessageViewer::open(std::move(*messages), name, session.release());
  if (!viewer) {
    context.err << "open: the viewer window could not be made\n";
    return CommandResult::kContinue;
  }
  // The session's shared pointer keeps the viewer alive after this function returns.
  session.addViewer(std::move(viewer));
  context.out << "opened " << name << ": " << count << (count == 1 ? " message\n" : " messages\n");
  return CommandResult::kContinue;
}

// The viewer is fetched before the arguments are examined, so even a malformed select brings the
// viewer's window to the front. The word none is tested before the number is parsed.
CommandResult select(const Session& session, const std::vector<std::string>& args,
                     CommandContext& context) {
  const auto viewer = frontViewerOrSay(session, "select", context);
  if (!viewer) return CommandResult::kContinue;
  const auto& table = viewer->tableManager()->tableView();
  long number = 0;
  if (args.size() == 1 && args[0] == "none") {
    table->deselectAll();
  } else if (args.size() == 1 && readCount(args[0], number)) {
    // In a list of 5, 6 is refused here with the list's size. A number in range goes to the table
    // as a row from 0, so 1 clicks row 0, and the table can still decline the click.
    if (number > table->numberOfRows()) {
      context.err << "select: the list has " << table->numberOfRows() << " messages\n";
    } else if (!table->clickRow(number - 1)) {
      context.err << "select: message " << number << " could not be selected\n";
    }
  } else {
    context.err << "select: expected a message number from 1, or none\n";
  }
  return CommandResult::kContinue;
}

CommandResult resize(const Session& session, const std::vector<std::string>& args,
                     CommandContext& context) {
  long width = 0;
  long height = 0;
  // Both sizes are checked before the viewer is looked up, so a bad argument neither moves the
  // window nor brings it to the front.
  if (args.size() != 2 || !readCount(args[0], width) || !readCount(args[1], height)) {
    context.err << "resize: expected a width and a height in points\n";
    return CommandResult::kContinue;
  }
  if (const auto viewer = frontViewerOrSay(session, "resize", context)) {
    const auto window = viewer->window();
    // Only the size changes; the origin is taken from the current frame.
    window->setFrame(
        {window->frame().origin, {static_cast<double>(width), static_cast<double>(height)}});
  }
  return CommandResult::kContinue;
}

// A sheet or plug-in window that is key is shown alone. Returning at once also matters for the
// window order: frontViewerOrSay would bring the viewer in front of the window being looked at.
CommandResult show(const Session& session, CommandContext& context) {
  if (showKeyWindow(context)) return CommandResult::kContinue;
  const auto viewer = frontViewerOrSay(session, "show", context);
  if (!viewer) return CommandResult::kContinue;
  // The view outline comes first, then the list, the message and the sidebar, each read from the
  // same viewer. No run loop time passes in between here, so the parts describe one moment.
  context.out << ui::outline(*viewer->window());
  printMessageList(*viewer, context.out);
  printShownMessage(*viewer, context.out);
  printSidebar(*viewer->window(), context.out);
  return CommandResult::kContinue;
}

// A click on the plug-in's tab: its button sends its action along the window's responder chain.
CommandResult toggle(const Session& session, CommandContext& context) {
  const auto viewer = frontViewerOrSay(session, "toggle", context);
  if (!viewer) return CommandResult::kContinue;
  const auto content = viewer->window()->contentView();
  // The tab is a container view and the button to click is looked for among its direct subviews.
  const auto tab = content ? content->findView("SidebarTabView") : nullptr;
  std::shared_ptr<ui::Button> button;
  if (tab) {
    for (const auto& view : tab->subviews()) {
      // The assignment is intended: the loop stops at the first subview that is a button and
      // leaves the pointer null when there is none.
      if ((button = ui::as<ui::Button>(view))) break;
    }
  }
  // The pointer is null when the tab is missing and also when the tab holds no button. A click
  // that returns false is a different case: the button exists, but its action found no taker.
  if (!button) {
    context.err << "toggle: this window has no sidebar tab\n";
  } else if (!button->performClick()) {
    context.err << "toggle: nothing in the window took the tab's action\n";
  }
  return CommandResult::kContinue;
}

}  // namespace

// Walks the application's windows from front to back and returns the first whose controller is a
// message viewer. The viewers_ list is not used, because it keeps the order of opening and not
// which window is in front now.
std::shared_ptr<mail::MessageViewer> Session::frontViewer() const {
  // Another window (the preferences window) may be in front of the viewers.
  for (const auto& window : ui::Application::shared().orderedWindows()) {
    if (auto viewer = ui::as<mail::MessageViewer>(window->windowController())) return viewer;
  }
  return nullptr;
}

// The handlers capture the session by reference and look up the front viewer at each run, so they
// follow the current window order. The session must outlive the command table's use of them.
void addViewerCommands(CommandTable& commands, Session& session) {
  commands.add("open", "open DIR", "opens a viewer window on a folder of .eml messages",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return openFolder(session, args, context);
               });
  commands.add("select", "select N|none",
               "selects the N-th message of the front window's list (from 1), or none",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return select(session, args, context);
               });
  commands.add("resize", "resize WIDTH HEIGHT", "resizes the front window",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return resize(session, args, context);
               });
  commands.add("show", "show",
               "shows the key window's sheet (or the plug-in's key window) as text, else the front "
               "window: its views, message list, message and sidebar",
               [&session](const std::vector<std::string>&, CommandContext& context) {
                 return show(session, context);
               });
  commands.add("toggle", "toggle", "clicks the sidebar's collapse/expand tab in the front window",
               [&session](const std::vector<std::string>&, CommandContext& context) {
                 return toggle(session, context);
               });
}

}  // namespace mailsim
