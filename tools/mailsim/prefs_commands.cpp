// The commands a person uses in the preferences window and its sheets, and on alerts: open the
// preferences on a tab, click a button, tick a checkbox, type into the sign-in page, submit it,
// answer an alert, and show the plug-in's settings. The page is reached through the runtime; the
// password typed is never printed.

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/outline.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/window.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/mail/preferences.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/web_view.h"
#include "tools/mailsim/session.h"
#include "tools/mailsim/web_window_commands.h"

namespace mailsim {
namespace {

using objc::Id;

// These classes are found by name at run time, so the tool builds and starts without them; a
// failed lookup is handled where it is used.
constexpr const char* kPrincipalClassName = "MRPSidebarModule";
constexpr const char* kPageClassName = "MRPSidebarPreferences";
constexpr const char* kSettingsDomain = "com.corvanesoftware.Quorvella";
// How long (on the run loop's clock) a command waits for the pages and answers it started.
constexpr double kSettleSeconds = 30;

// What a person has typed into the sign-in page but not yet submitted.
struct Typing {
  // Serves only as an identity mark: it is compared with the current document's address and never
  // dereferenced, so a document that has gone away does no harm here.
  const webkit::HTMLDocument* document = nullptr;
  // A copy of the page's first form that gathers the typed values until submit hands it to the
  // frame.
  std::optional<webkit::HTMLForm> form;
};

// One state for the whole process, created on first use. type fills it, submit consumes it, and
// click throws it away.
Typing& typing() {
  static Typing state;
  return state;
}

// Null when the class isn't registered, so callers have to test the result before they send to it.
Id page() {
  objc::Class* cls = objc::getClass(kPageClassName);
  return cls ? objc::send<Id>(cls, "sharedInstance") : nullptr;
}

// Null in two cases: there is no page object, or what it returns isn't a web view.
std::shared_ptr<webkit::WebView> webView() {
  const Id shown = page();
  return shown ? std::dynamic_pointer_cast<webkit::WebView>(objc::send<Id>(shown, "oAuthWebView"))
               : nullptr;
}

// Null both when there is no preferences window and when the window has no sheet attached.
std::shared_ptr<ui::Window> sheet() {
  const auto window = mail::preferencesWindow();
  return window ? ui::attachedSheet(*window) : nullptr;
}

std::string lowered(std::string text) {
  // The character is taken as unsigned because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The first button titled `title` in the view or below it.
std::shared_ptr<ui::Button> findButton(const std::shared_ptr<ui::View>& view,
                                       const std::string& title) {
  // The search goes depth first and stops at the first exact, case-sensitive match. A hidden view
  // ends the search for its whole subtree, so a button inside a hidden tab or box can't be found,
  // even if the button itself isn't marked hidden.
  if (!view || view->isHidden()) return nullptr;
  if (auto button = ui::as<ui::Button>(view); button && button->title() == title) return button;
  for (const auto& sub : view->subviews()) {
    if (auto found = findButton(sub, title)) return found;
  }
  return nullptr;
}

// A button of the open sheet, else of the preferences window.
std::shared_ptr<ui::Button> buttonNamed(const std::string& title) {
  // The sheet comes first because it lies over the window: if both have a button "Cancel", the
  // sheet's one is taken. Missing and invisible windows are skipped.
  for (const auto& window : {sheet(), mail::preferencesWindow()}) {
    if (!window || !window->isVisible()) continue;
    if (auto found = findButton(window->contentView(), title)) return found;
  }
  return nullptr;
}

// Without a web view nothing counts as pending, so a wait on this ends at once when no sign-in
// page exists.
bool signInPending() {
  const auto view = webView();
  return view && view->mainFrame().isLoading();
}

// Runs the loop until the web view has settled (or the time is up).
void settle() {
  // The first short run gives a click's queued work the chance to start a load. Without it the
  // test below could find nothing loading yet and return too early. The last run lets work queued
  // by the end of the load happen before the caller prints.
  ns::RunLoop::main().runFor(0.1);
  ns::RunLoop::main().runUntil([] { return !signInPending(); }, kSettleSeconds);
  ns::RunLoop::main().runFor(0.1);
}

// Prints up to three parts: the window's outline, the sheet with the fields of its page, and the
// connection state. A closed window ends it early, so the connection state isn't shown then
// either.
void printPreferences(std::ostream& out) {
  const auto window = mail::preferencesWindow();
  if (!window || !window->isVisible()) {
    out << "preferences: not open (try prefs 0)\n";
    return;
  }
  out << ui::outline(*window);
  if (const auto shown = sheet()) {
    out << "sheet:\n" << ui::outline(*shown);
    // The page is described only under an open sheet, since the web view can exist without being
    // on show.
    if (const auto view = webView(); view && view->mainFrame().document()) {
      const auto* document = view->mainFrame().document();
      out << "  page \"" << document->title() << "\"";
      for (const auto& form : document->forms()) {
        out << "\n  form:";
        for (const auto& control : form.controls()) {
          // Hidden fields aren't something a person could fill in, and nameless ones couldn't be
          // addressed by the type command. For the others only the name is printed, never the
          // value.
          if (control.type == "hidden" || control.name.empty()) continue;
          out << " " << control.name << (control.type == "password" ? "(password)" : "");
        }
      }
      out << "\n";
    }
  }
  const Id shown = page();
  // Without the page object there is no connection state to ask for, so those three lines are left
  // out.
  if (!shown) return;
  // The user and the address may be null, and each then prints as "none".
  const Id name = objc::send<Id>(shown, "userName");
  const Id address = objc::send<Id>(shown, "fullApplicationPath");
  out << "connected: " << (objc::send<bool>(shown, "connectionValidated") ? "yes" : "no")
      << "\nuser: " << (name ? name->description() : "none")
      << "\naccount address: " << (address ? address->description() : "none") << "\n";
}

// Without an argument this only reports; with one it opens the panel on that tab and then reports.
// The argument is parsed before the plug-in is looked up, so a wrong argument is reported even
// when no plug-in is loaded.
CommandResult openPreferences(const std::vector<std::string>& args, CommandContext& context) {
  if (args.empty()) {
    printPreferences(context.out);
    return CommandResult::kContinue;
  }
  long tab = 0;
  try {
    // stol throws for text such as "abc" and for numbers too large for a long. Both exceptions
    // derive from std::exception, so one handler covers them.
    tab = std::stol(args[0]);
  } catch (const std::exception&) {
    context.err << "prefs: expected a tab number (0 to 2)\n";
    return CommandResult::kContinue;
  }
  objc::Class* principal = objc::getClass(kPrincipalClassName);
  if (!principal) {
    context.err << "prefs: no plug-in is loaded\n";
    return CommandResult::kContinue;
  }
  objc::send<void(long)>(principal, "showPrefsPanelNowForTab:", tab);
  // Gives the loop a moment to carry out what opening the panel queued, so that the report shows
  // the result.
  ns::RunLoop::main().runFor(0.1);
  printPreferences(context.out);
  return CommandResult::kContinue;
}

// A button of the preferences window or its sheet first; else one of the front viewer window.
CommandResult click(const Session& session, const std::vector<std::string>& args,
                    CommandContext& context) {
  if (args.size() != 1) {
    context.err << "click: expected a button title (in quotes when it has blanks) or #NAME\n";
    return CommandResult::kContinue;
  }
  // The targets are tried from the most specific to the most general: key window, sheet or
  // preferences window, web window, front window. The helpers return true once they have dealt
  // with the click, and then nothing further is tried or printed here.
  if (clickInKeyWindow(args[0], context)) return CommandResult::kContinue;
  // A name with # is an identifier and not a title, so it skips the title search in the
  // preferences and goes on to the web and front windows.
  const auto button = args[0].starts_with('#') ? nullptr : buttonNamed(args[0]);
  if (!button && clickInWebWindow(args[0], context)) return CommandResult::kContinue;
  if (!button) {
    if (clickInFrontWindow(session, args[0], context)) return CommandResult::kContinue;
    context.err << "click: no button \"" << args[0]
                << "\" in the preferences window or the front window\n";
    return CommandResult::kContinue;
  }
  // A click without effect is reported, but the settling and printing below still follow, so the
  // current state is seen either way.
  if (!button->performClick()) context.err << "click: \"" << args[0] << "\" did nothing\n";
  settle();
  // The click may have replaced or reloaded the page, so values typed but not submitted are
  // dropped.
  typing() = {};
  printPreferences(context.out);
  return CommandResult::kContinue;
}

CommandResult check(const std::vector<std::string>& args, CommandContext& context) {
  if (args.size() != 2 || (args[1] != "on" && args[1] != "off")) {
    context.err << "check: expected a checkbox title and on or off\n";
    return CommandResult::kContinue;
  }
  // The first button with the title is taken, whatever its kind. If that is a push button, the
  // command reports that there is no such checkbox.
  const auto box = buttonNamed(args[0]);
  if (!box || !box->isCheckbox()) {
    context.err << "check: no checkbox \"" << args[0] << "\" in the preferences window\n";
    return CommandResult::kContinue;
  }
  // Clicks only when the state differs from the wanted one, so repeating "check X on" leaves the
  // box on. With the state at 1 and "on" asked for, both sides are true and no click happens.
  // Going through performClick, not setting the state, makes the box act as under a person's
  // click.
  if ((box->state() != 0) != (args[1] == "on")) box->performClick();
  ns::RunLoop::main().runFor(0.1);
  // Prints the state read back after the click, which shows whether the request took effect.
  context.out << box->title() << ": " << (box->state() != 0 ? "on" : "off") << "\n";
  return CommandResult::kContinue;
}

// Tries the key window first, then the sign-in page, then the front web window. Each try needs
// exactly two arguments, so a wrong count falls through to the error message.
CommandResult type(const std::vector<std::string>& args, CommandContext& context) {
  if (args.size() == 2 && typeInKeyWindow(args[0], args[1], context))
    return CommandResult::kContinue;
  const auto view = webView();
  // The document counts only while a sheet is open; otherwise it is null and the text goes to the
  // front web window instead.
  const auto* document = view && sheet() ? view->mainFrame().document() : nullptr;
  if (args.size() == 2 && !document && typeInWebWindow(args[0], args[1], context))
    return CommandResult::kContinue;
  if (args.size() != 2 || !document || document->forms().empty()) {
    context.err << "type: expected a field name and a text, with the sign-in sheet showing a "
                   "form\n";
    return CommandResult::kContinue;
  }
  auto& state = typing();
  // A different document means a new page, so its first form is copied afresh and earlier typing
  // is lost. On the same document the copy is kept, so typing a name and then a password fills
  // both fields of one form.
  if (state.document != document || !state.form) {
    state.document = document;
    state.form = document->forms().front();
  }
  if (!state.form->setValue(args[0], args[1])) {
    context.err << "type: the form has no field " << args[0] << "\n";
    return CommandResult::kContinue;
  }
  // Only the field name is echoed, because the text may be a password.
  context.out << "typed into " << args[0] << "\n";
  return CommandResult::kContinue;
}

// Sends the form with the gathered values and then waits for the sign-in to end. When the
// arguments or the page don't fit, or the button isn't found, the typed values stay for another
// try.
CommandResult submit(const std::vector<std::string>& args, CommandContext& context) {
  const auto view = webView();
  auto& state = typing();
  const auto* document = view ? view->mainFrame().document() : nullptr;
  if (args.size() != 1 || !document || document->forms().empty()) {
    context.err << "submit: expected a button, with the sign-in sheet showing a form\n";
    return CommandResult::kContinue;
  }
  // The typed copy is used only if it belongs to the document now shown. Otherwise the form goes
  // out as the page delivered it.
  webkit::HTMLForm form =
      state.document == document && state.form ? *state.form : document->forms().front();
  std::string value;
  for (const auto& control : form.controls()) {
    // Case is ignored in the match, but the form is sent with the button's own spelling: "sign in"
    // finds "Sign In" and submits "Sign In". If several buttons match, the last one is used.
    if (control.isSubmitButton() && lowered(control.value) == lowered(args[0]))
      value = control.value;
  }
  // An empty value means that no button matched, and the submission isn't attempted.
  if (value.empty() || !view->mainFrame().submitForm(form, value)) {
    context.err << "submit: the form has no button " << args[0] << "\n";
    return CommandResult::kContinue;
  }
  state = {};
  // The sign-in goes on over several pages and answers.
  ns::RunLoop::main().runFor(0.1);
  // Both conditions are needed: between two pages nothing is loading for a moment while the sheet
  // is still open. A sign-in that leaves the sheet open, for example after a wrong password,
  // therefore waits out the full time limit.
  ns::RunLoop::main().runUntil([] { return !sheet() && !signInPending(); }, kSettleSeconds);
  ns::RunLoop::main().runFor(1);
  printPreferences(context.out);
  return CommandResult::kContinue;
}

// Each alert's text is written as it comes, with no separator or line break added.
CommandResult showAlerts(CommandContext& context) {
  const auto alerts = ui::shownAlerts();
  if (alerts.empty()) context.out << "alerts: none\n";
  for (const auto& alert : alerts)
    context.out << alert->text();
  return CommandResult::kContinue;
}

CommandResult answer(const std::vector<std::string>& args, CommandContext& context) {
  const auto alerts = ui::shownAlerts();
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "suppress")) {
    context.err << "answer: expected a button title, and suppress to tick the box\n";
    return CommandResult::kContinue;
  }
  if (alerts.empty()) {
    context.err << "answer: no alert is shown\n";
    return CommandResult::kContinue;
  }
  // Only the first of the shown alerts is answered, even if a later one has a button with the
  // given title.
  const auto& alert = alerts.front();
  // The box has to be ticked before the answer, since the answer is what ends the alert. On an
  // alert without the box, "suppress" is passed over silently.
  if (args.size() == 2 && alert->showsSuppressionButton()) alert->suppressionButton()->setState(1);
  if (!alert->answer(args[0])) {
    context.err << "answer: the alert has no button " << args[0] << "\n";
    return CommandResult::kContinue;
  }
  // Lets the work that follows from the answer run before the next command is read.
  ns::RunLoop::main().runFor(0.1);
  context.out << "answered " << args[0] << "\n";
  return CommandResult::kContinue;
}

CommandResult settings(CommandContext& context) {
  // A missing domain is told apart from an empty one: the first prints "none yet", the second
  // prints nothing.
  const auto domain = ns::UserDefaults::standard().persistentDomain(kSettingsDomain);
  if (!domain) {
    context.out << "settings: none yet\n";
    return CommandResult::kContinue;
  }
  for (const auto& [key, value] : *domain)
    context.out << key << " = " << value.description() << "\n";
  return CommandResult::kContinue;
}

}  // namespace

// Only click needs the session, and it holds a reference to it, so the session must live as long
// as the table.
void addPreferencesCommands(CommandTable& commands, Session& session) {
  commands.add("prefs", "prefs [TAB]",
               "opens the preferences on the plug-in's tab 0, 1 or 2; without a tab shows them",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return openPreferences(args, context);
               });
  commands.add("click", "click TITLE|#NAME",
               "clicks a button of the key window's sheet (or the plug-in's key window), else of "
               "the preferences window or its sheet, else a button or element id of the front web "
               "window, else a button of the front window (#NAME: by its identifier or the "
               "window's or person pane's outlet)",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 return click(session, args, context);
               });
  commands.add("check", "check TITLE on|off", "ticks or clears a checkbox of the preferences",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return check(args, context);
               });
  commands.add("type", "type FIELD TEXT",
               "types into a field (outlet or identifier) of the key window's sheet or the "
               "plug-in's key window, else of the sign-in page in the sheet, else of the front "
               "web window's page",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return type(args, context);
               });
  commands.add("submit", "submit BUTTON",
               "submits the sign-in page with that button and waits for the sign-in",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return submit(args, context);
               });
  commands.add(
      "alert", "alert", "shows the alerts waiting for an answer",
      [](const std::vector<std::string>&, CommandContext& context) { return showAlerts(context); });
  commands.add("answer", "answer TITLE [suppress]",
               "answers the first alert with its button (suppress ticks its box first)",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return answer(args, context);
               });
  commands.add(
      "settings", "settings", "shows the plug-in's settings",
      [](const std::vector<std::string>&, CommandContext& context) { return settings(context); });
}

}  // namespace mailsim
