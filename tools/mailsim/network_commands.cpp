// The commands about the network and the CRM account: the machine's link down or up, and signing
// in to the CRM on its sign-in page, filled and posted as a person would. Nothing here links the
// plug-in; it is reached through the runtime.

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/linux_reachability.h"
#include "platform/objc/runtime.h"
#include "platform/webkit/web_view.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// Switches the simulated network link and signs in to the CRM by driving the plug-in's own
// authorization in a web view. Both commands follow one pattern: observe the notices first, start
// the action, then run the main loop until a notice sets a local flag or a limit passes. The
// plug-in is found by class name and spoken to by selectors, so these names must match its own
// exactly. After a successful sign-in the login name is stored in lower case in the plug-in's
// settings and handed to its client.
constexpr const char* kPrincipalClass = "MRPSidebarModule";
constexpr const char* kAuthorizedNotice = "SimpleOAuth2AuthorizationNotification";
constexpr const char* kAuthorizationFailedNotice = "SimpleOAuth2AuthorizationFailedNotification";
constexpr const char* kUserNameKey = "ApplicationUserName";
// Limits each of signIn's two waits separately: one for the page to show a form, one for the
// answer to it.
constexpr double kPageTimeout = 30;
constexpr const char* kAvailableNotice = "MRP_NETWORK_STATUS_AVAILABLE";
constexpr const char* kUnavailableNotice = "MRP_NETWORK_STATUS_UNAVAILABLE";
constexpr double kNoticeWait = 2;

CommandResult setNetwork(const std::vector<std::string>& args, CommandContext& context) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
    context.err << "network: expected on or off\n";
    return CommandResult::kContinue;
  }
  const bool up = args[0] == "on";
  // The monitors report on threads of their own; a plug-in watching a host hears of the change
  // by its notice on the main queue, which is waited for (briefly: a host unreachable either way
  // posts none).
  bool heard = false;
  // Registered before the link changes, or a notice posted at once could be missed. The handler
  // writes to a local by reference, so it must not run after this function returns.
  const auto token = ns::NotificationCenter::defaultCenter().addObserver(
      up ? kAvailableNotice : kUnavailableNotice, nullptr,
      [&](const ns::Notification&) { heard = true; });
  net::setLinkUp(up);
  // The result is ignored because running out of time is no failure here; the line printed comes
  // from the link's own state.
  ns::RunLoop::main().runUntil([&] { return heard; }, kNoticeWait);
  context.out << "network " << (net::linkUp() ? "on" : "off") << '\n';
  return CommandResult::kContinue;
}

std::string lowered(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Keeps the login name as the preferences page does after a sign-in: in the plug-in's settings
// domain under ApplicationUserName, and as the CRM client's user name.
bool keepLoginName(const objc::Id& principal, const objc::Id& client, const std::string& name,
                   CommandContext& context) {
  const std::string domainName = objc::send<std::string>(principal, "bundleID");
  auto& defaults = ns::UserDefaults::standard();
  // Setting a persistent domain replaces it whole, so the present settings are read first and one
  // key is changed in the copy. Starting from an empty dictionary is right only when there is no
  // domain yet.
  ns::Dictionary domain = defaults.persistentDomain(domainName).value_or(ns::Dictionary{});
  domain[std::string(kUserNameKey)] = ns::Value(name);
  // Stored before the client is told, so a failed write leaves the client's user name as it was.
  if (const auto written = defaults.setPersistentDomain(domain, domainName); !written) {
    context.err << "signin: the login name could not be stored: " << written.error() << '\n';
    return false;
  }
  objc::send<void(std::string)>(client, "setUsername:", name);
  return true;
}

CommandResult signIn(const std::vector<std::string>& args, CommandContext& context) {
  if (args.size() != 2) {
    context.err << "signin: expected a login name and a password\n";
    return CommandResult::kContinue;
  }
  // Each step of this chain yields nil when the one before it did: class, shared instance, remote
  // controller, OAuth controller. One test at the end therefore covers a plug-in that is not
  // loaded as well as one without a sign-in.
  objc::Class* principalClass = objc::getClass(kPrincipalClass);
  const objc::Id principal =
      principalClass ? objc::send<objc::Id>(principalClass, "sharedInstance") : nullptr;
  const objc::Id client = principal ? objc::send<objc::Id>(principal, "remoteController") : nullptr;
  const objc::Id oauth = client ? objc::send<objc::Id>(client, "oauthController") : nullptr;
  if (!oauth || !objc::respondsToSelector(oauth.get(), objc::sel("authorize"))) {
    context.err << "signin: no plug-in offers a CRM sign-in\n";
    return CommandResult::kContinue;
  }
  if (objc::send<bool>(oauth, "hasAccessToken")) {
    context.out << "signin: already signed in\n";
    return CommandResult::kContinue;
  }

  // Shared by the observers and both waits: ended says that a notice came, failure that it was the
  // failing one. A sign-in has succeeded when ended is true and failure is empty.
  std::optional<std::string> failure;
  bool ended = false;
  auto& center = ns::NotificationCenter::defaultCenter();
  // Tied to this controller as the sender, so a notice from another object does not end the wait.
  const auto done =
      center.addObserver(kAuthorizedNotice, oauth, [&](const ns::Notification&) { ended = true; });
  const auto failed =
      center.addObserver(kAuthorizationFailedNotice, oauth, [&](const ns::Notification& notice) {
        ended = true;
        const ns::Value* error = ns::find(notice.userInfo, "error");
        // The notice may carry no error, or one that cannot be read as such; a general text then
        // stands in, so that failure is set either way.
        const auto value = error ? ns::ErrorValue::fromValue(*error) : std::nullopt;
        failure = value ? value->localizedDescription() : std::string("the sign-in failed");
      });

  const auto view = webkit::WebView::make();
  objc::send<void(std::string)>(oauth, "setScope:", "full");
  // The controller gets its web view before authorize, since the page is then looked for in that
  // same view.
  objc::send<void(objc::Id)>(oauth, "setWebview:", view);
  objc::send<void>(oauth, "authorize");
  auto& loop = ns::RunLoop::main();
  // Also true once a notice has come, so a sign-in that fails before showing a page does not wait
  // out the limit. The check for forms is what makes taking the front one below valid.
  const auto pageShown = [&] {
    const auto& frame = view->mainFrame();
    return ended || (frame.document() && !frame.isLoading() && !frame.document()->forms().empty());
  };
  if (!loop.runUntil(pageShown, kPageTimeout) || ended) {
    context.err << "signin: " << failure.value_or("the sign-in page did not open") << '\n';
    return CommandResult::kContinue;
  }
  const auto& frame = view->mainFrame();
  auto form = frame.document()->forms().front();
  // Evaluated left to right, so the form is posted only after both fields have taken their values.
  if (!form.setValue("username", args[0]) || !form.setValue("password", args[1]) ||
      !view->mainFrame().submitForm(form, "allow")) {
    context.err << "signin: the sign-in page has no form to fill\n";
    return CommandResult::kContinue;
  }
  // The page comes back with a notice when the service refuses the name or the password.
  const auto answered = [&] {
    return ended || (!frame.isLoading() && frame.document() &&
                     frame.document()->bodyText().find("Wrong") != std::string::npos);
  };
  loop.runUntil(answered, kPageTimeout);
  if (!ended) {
    context.err << "signin: the CRM refused the login name or the password\n";
    return CommandResult::kContinue;
  }
  if (failure) {
    context.err << "signin: " << *failure << '\n';
    return CommandResult::kContinue;
  }
  if (keepLoginName(principal, client, lowered(args[0]), context))
    context.out << "signed in as " << lowered(args[0]) << '\n';
  return CommandResult::kContinue;
}

}  // namespace

void addNetworkCommands(CommandTable& commands) {
  commands.add("network", "network on|off", "takes the machine's network link up or down",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return setNetwork(args, context);
               });
  commands.add("signin", "signin LOGIN PASSWORD",
               "signs in to the CRM on its sign-in page, filled and posted as a person would",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return signIn(args, context);
               });
}

}  // namespace mailsim
