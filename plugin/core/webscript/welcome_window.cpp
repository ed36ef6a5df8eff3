/*
 * Extends the two web-script base classes with the welcome page's own operations.
 * showWelcomeScreen loads the page, whose script then calls back to size the window, fill the
 * sign-up form and send it. Each callFromScript tries its own names first and passes the rest to
 * its base class. Sending takes the host from the settings or a bundled property list, builds the
 * address and loads it in the shared welcome window.
 */
#include "plugin/core/webscript/welcome_window.h"

#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/url.h"
#include "platform/mail/address_book.h"
#include "platform/webkit/web_frame_view.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/mf_mail_account_mrp.h"
#include "plugin/core/os_version.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/html_escape.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {
namespace {

using objc::SEL;
using webkit::ScriptValue;

const objc::ClassRegistrar kWindowRegistrar{
    {.name = kWelcomeWindowControllerClass,
     .superclass = kWebScriptWindowControllerClass,
     .factory = objc::instanceFactory<WelcomeWindowController>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls, objc::sel("showWelcomeScreen"),
           objc::imp([](WelcomeWindowController& self, SEL) { self.showWelcomeScreen(); }));
     }}};

// Needs no setup because script reaches its operations through callFromScript. Registration lets
// setPageControllerClassName find the class by name and accept it as a page controller.
const objc::ClassRegistrar kPageRegistrar{
    {.name = kWelcomePageControllerClass,
     .superclass = kWebScriptPageControllerClass,
     .factory = objc::instanceFactory<WelcomePageController>()}};

// A missing argument or one of another kind gives 0, which centerAndResize takes as "leave this
// dimension". The text "600" is not converted and also gives 0.
double number(const std::vector<ScriptValue>& args, std::size_t index) {
  return index < args.size() && args[index].kind == ScriptValue::Kind::Number ? args[index].number
                                                                              : 0;
}

// A non-empty text in the settings wins; an empty one or a value of another type falls through to
// the property list. Each failure there, from an absent bundle to a missing key, ends in an empty
// string.
std::string makerWebHost() {
  if (const auto value = SettingsDomain().objectForKey(kMakerWebHostKey))
    if (const auto* text = value->as<std::string>(); text && !text->empty()) return *text;
  const auto bundle = pluginBundle();
  const auto file = bundle ? bundle->pathForResource("MakerServices", "plist") : std::nullopt;
  // A missing file is replaced by a default value, so it takes the same path through the checks
  // below as a file without a dictionary.
  const auto read = file ? ns::readPlistFile(*file) : ns::Result<ns::Value>(ns::Value());
  const auto* values = read ? read->as<ns::Dictionary>() : nullptr;
  const ns::Value* host = values ? ns::find(*values, "MakerWebHost") : nullptr;
  const auto* text = host ? host->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

}  // namespace

// The parameters start with the e-mail, but the path ends with it; swapping two of these strings
// would still compile.
std::string mailingListSignupURL(const std::string& host, const std::string& email,
                                 const std::string& firstName, const std::string& lastName) {
  return "https://" + host + "/join-list/quorvella/" + ns::percentEncode(firstName) + "/" +
         ns::percentEncode(lastName) + "/" + ns::percentEncode(email);
}

// The same escaped text serves as the option's value and its label. An empty list gives an empty
// string, which clears the choice list when it is set as the element's content.
std::string addressOptionsHTML(const std::vector<std::string>& addresses) {
  std::string html;
  for (const auto& address : addresses) {
    const std::string escaped = core::escapeHtml(address);
    html += "<option value=\"" + escaped + "\">" + escaped + "</option>";
  }
  return html;
}

// Resizes around the window's own centre, not the screen's. With x 300, width 400 and a new width
// of 600, x drops by 100 to 200 and the centre stays at 500. The origin must be moved before the
// size is overwritten, since the shift uses the old size. Zero or a negative number leaves that
// dimension alone.
void WelcomeWindowController::centerAndResize(double width, double height) {
  const auto shown = window();
  ui::Rect frame = shown ? shown->frame() : ui::Rect();
  if (width > 0) frame.origin.x -= (width - frame.size.width) * 0.5;
  if (height > 0) frame.origin.y -= (height - frame.size.height) * 0.5;
  if (width >= 1) frame.size.width = width;
  if (height >= 1) frame.size.height = height;
  if (shown) ui::setWindowFrame(*shown, frame, true);
}

// Reverses or restores the scrolling ban that awakeFromNib sets. The view is reached through the
// page controller, so nothing happens until the page has chosen one.
void WelcomeWindowController::setScrollbarVisible(bool visible) {
  const auto page = pageController();
  const auto view = page ? page->webView() : nullptr;
  if (const auto frameView = view ? view->mainFrame().frameView() : nullptr)
    frameView->setAllowsScrolling(visible);
}

// Adds to the base list instead of replacing it, so inherited operations stay visible. A new
// operation needs both a name here and a branch in callFromScript.
std::vector<std::string> WelcomeWindowController::scriptNames() const {
  auto names = WebScriptWindowController::scriptNames();
  names.insert(names.end(), {"centerAndResize", "showScrollbar", "hideScrollbar"});
  return names;
}

ScriptValue WelcomeWindowController::callFromScript(std::string_view name,
                                                    const std::vector<ScriptValue>& args) {
  if (name == "centerAndResize") {
    centerAndResize(number(args, 0), number(args, 1));
  } else if (name == "showScrollbar" || name == "hideScrollbar") {
    setScrollbarVisible(name == "showScrollbar");
  } else {
    // Handles the inherited names; an unknown one comes back as undefined from there.
    return WebScriptWindowController::callFromScript(name, args);
  }
  return ScriptValue::undefined();
}

void WelcomePageController::openEmailPrefPane() {
  objc::Class* principal = MRPClassFromString("MRPSidebarModule");
  // The class is looked up by name on each call, and the request is dropped when it is not found.
  if (principal == nullptr) return;
  objc::send<void>(principal, "showPrefsPanelNowForTab:", 2L);
}

// The address list is filled even when the user has no address book card; in that case the name
// fields keep what the page gave them.
void WelcomePageController::setupMailingListForm() {
  setHtmlOfElementId("mailing_list_email",
                     addressOptionsHTML(userAccountAddresses(MRPOSVersion())));
  // The pairs point into the card, which lives until the end of this block. Each name travels as a
  // script string literal, so quotes in it do not end the script text, and an element the page
  // lacks is skipped by the function's first test.
  if (const auto card = mail::ownAddressBookCard()) {
    // A text field takes the name as its value, any other element as its text.
    for (const auto& [id, name] : {std::pair{"mailing_list_first", &card->firstName},
                                   std::pair{"mailing_list_last", &card->lastName}})
      evaluate(
          "(function (e, t) { if (!e) return; if (e.value !== undefined) e.value = t; "
          "else e.innerText = t; })(" +
          element(id) + ", " + scriptString(*name) + ")");
  }
}

// Uses the welcome class's shared controller, not the one this page is attached to. The host is
// looked up only when that controller exists, and anew at each sign-up.
void WelcomePageController::signupToMailingList(const std::string& email,
                                                const std::string& firstName,
                                                const std::string& lastName) {
  const auto controller = std::dynamic_pointer_cast<WebScriptWindowController>(
      sharedWebScriptWindowController(objc::getClass(kWelcomeWindowControllerClass)));
  if (controller)
    controller->showWindowAndLoadURL(
        mailingListSignupURL(makerWebHost(), email, firstName, lastName));
}

std::vector<std::string> WelcomePageController::scriptNames() const {
  auto names = WebScriptPageController::scriptNames();
  names.insert(names.end(), {"openEmailPrefPane", "setupMailingListForm", "signupToMailingList"});
  return names;
}

ScriptValue WelcomePageController::callFromScript(std::string_view name,
                                                  const std::vector<ScriptValue>& args) {
  // A missing argument reads as empty text, so signupToMailingList can be called with fewer than
  // three.
  const auto text = [&](std::size_t i) { return i < args.size() ? args[i].text() : std::string(); };
  if (name == "openEmailPrefPane") {
    openEmailPrefPane();
  } else if (name == "setupMailingListForm") {
    setupMailingListForm();
  } else if (name == "signupToMailingList") {
    signupToMailingList(text(0), text(1), text(2));
  } else {
    return WebScriptPageController::callFromScript(name, args);
  }
  return ScriptValue::undefined();
}

}  // namespace qv::core
