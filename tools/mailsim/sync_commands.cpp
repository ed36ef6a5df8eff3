// The commands about message sync and error reports: an exchange with the sync service now, the
// sync state, the sync host, a CRM fault posted as the CRM client posts it, and the report window
// it opens. Nothing here links the plug-in; it is reached through the runtime.

#include <ostream>
#include <string>

#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/mail/compose_window.h"
#include "platform/objc/runtime.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

constexpr const char* kSyncClass = "QVLMessageSyncService";
constexpr const char* kPluginDomain = "com.corvanesoftware.Quorvella";
constexpr const char* kHostKey = "SyncServiceHost";
// The longest wait for one exchange. The loop stops earlier, as soon as the service says it is no
// longer exchanging.
constexpr double kExchangeWait = 20;

// Returns the shared service after sending it start, or null once the missing plug-in has been
// reported. Each command that needs the service passes through here, so start is sent repeatedly
// and the service has to accept that.
objc::Id syncService(CommandContext& context) {
  objc::Class* cls = objc::getClass(kSyncClass);
  if (cls == nullptr) {
    context.err << "sync: the plug-in is not loaded (try bundles)\n";
    return nullptr;
  }
  const objc::Id service = objc::send<objc::Id>(cls, "sharedService");
  objc::send<void>(service, "start");
  return service;
}

// The host form is handled first because it needs only the defaults, so it works before the
// plug-in is loaded. Every other form goes through syncService, including one with wrong
// arguments, which is refused only after the service was reached.
CommandResult sync(const std::vector<std::string>& args, CommandContext& context) {
  if (args.size() == 2 && args[0] == "host") {
    // The block sets one key in the plug-in's domain and leaves the other settings in the
    // dictionary as it found them. Success is printed only when the update reports no error.
    const auto set = ns::UserDefaults::standard().updatePersistentDomain(
        kPluginDomain, [&](ns::Dictionary& settings) { settings[kHostKey] = args[1]; });
    if (!set)
      context.err << "sync: " << set.error() << '\n';
    else
      context.out << "sync host " << args[1] << '\n';
    return CommandResult::kContinue;
  }
  const objc::Id service = syncService(context);
  if (!service) return CommandResult::kContinue;
  if (args.size() == 1 && args[0] == "status") {
    context.out << objc::send<std::string>(service, "statusText");
    return CommandResult::kContinue;
  }
  if (!args.empty()) {
    context.err << "sync: expected nothing, status or host HOST:PORT\n";
    return CommandResult::kContinue;
  }
  // The status first, as after start-up. While it is unknown, the record keeping's hook asks the
  // opt-in question (answer it with answer); else every unsynced record is exchanged now.
  objc::send<void>(service, "loadUserSyncingServerStatus");
  // Gives the status request a second of run loop time, so that the text read next can reflect its
  // answer.
  ns::RunLoop::main().runFor(1);
  if (objc::send<std::string>(service, "statusText").starts_with("status: unknown")) {
    // This path returns without calling syncMessagesWithRemote: the question has to be answered
    // through another command first, and the loop runs briefly so that it can appear before the
    // hint is printed.
    objc::send<void>(service, "recordsChanged");
    ns::RunLoop::main().runFor(0.2);
    context.out << "the sync question is shown: answer SYNC_MESSAGES_BUTTON or "
                   "SKIP_SYNC_MESSAGES_FOR_NOW\n";
    return CommandResult::kContinue;
  }
  objc::send<void>(service, "syncMessagesWithRemote");
  // The exchange advances while the loop runs, so the flag is polled from inside it. The outcome
  // of the wait is not examined: after 20 seconds without an end, the status is printed as it
  // stands.
  ns::RunLoop::main().runUntil([&] { return !objc::send<bool>(service, "isExchanging"); },
                               kExchangeWait);
  // Leaves time for work queued at the end of the exchange before the status text is read.
  ns::RunLoop::main().runFor(0.5);
  context.out << objc::send<std::string>(service, "statusText");
  return CommandResult::kContinue;
}

// The report and log forms post the same details and differ only in the notification's name. The
// window form posts nothing and prints the newest compose window, so it is used after report.
CommandResult fault(const std::vector<std::string>& args, CommandContext& context) {
  if (args.size() == 1 && (args[0] == "report" || args[0] == "log")) {
    // A request and an answer holding markup and format directives, as a hostile CRM might.
    ns::Dictionary details{
        {"request", "ContactService.load(<script>alert(1)</script>, \"%@ %n\")"},
        {"response", "</pre><img src=x onerror=alert(1)> fault 5: no such contact"}};
    ns::NotificationCenter::defaultCenter().post(args[0] == "report"
                                                     ? "QVLLogAndSendSupportErrorNotification"
                                                     : "QVLLogSupportErrorNotification",
                                                 ns::ValueObject::make(std::move(details)));
    // Lets work that the observers put on the run loop take place before the command returns.
    ns::RunLoop::main().runFor(0.3);
    context.out << "fault posted\n";
    return CommandResult::kContinue;
  }
  if (args.size() == 1 && args[0] == "window") {
    // Waits up to 10 seconds for a newest window whose body has text, because a window can exist
    // before its body is filled.
    ns::RunLoop::main().runUntil(
        [] {
          const auto windows = mail::composeWindows();
          return !windows.empty() && !windows.back()->body->document->bodyText().empty();
        },
        10);
    const auto windows = mail::composeWindows();
    // The list is fetched again after the wait. It is empty if no window came in time; a window
    // whose body is still empty is printed all the same, with its headers.
    if (windows.empty()) {
      context.out << "no report window\n";
      return CommandResult::kContinue;
    }
    const auto& report = *windows.back();
    context.out << "To: ";
    for (const auto& address : report.headers->toField->addresses)
      context.out << address << ' ';
    context.out << "\nFrom: " << report.headers->from << '\n'
                << "Subject: " << report.headers->subjectField->stringValue() << '\n'
                << report.body->document->bodyText() << '\n';
    return CommandResult::kContinue;
  }
  context.err << "fault: expected report, log or window\n";
  return CommandResult::kContinue;
}

}  // namespace

// No session is passed: the handlers reach what they need through the runtime, the shared
// defaults, the notification center and the list of compose windows.
void addSyncCommands(CommandTable& commands) {
  commands.add("sync", "sync [status | host HOST:PORT]",
               "exchange the recorded messages with the sync service now and print the sync "
               "state; status prints it only; host points the plug-in at another sync host",
               sync);
  commands.add("fault", "fault report | log | window",
               "post a CRM fault that is offered as a report (report) or only logged (log); "
               "window prints the newest report window",
               fault);
}

}  // namespace mailsim
