// The command that shows the plug-in's CRM side as the runtime reaches it: the CRM client's
// readiness, the signed-in user, the rows the CRM cache holds per entity and the CRM client's
// recent answer notifications. Nothing here links the plug-in; the key is never shown.

#include <ostream>
#include <string>

#include "platform/coredata/context.h"
#include "platform/objc/runtime.h"
#include "tools/mailsim/crm_report.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// This text must match the class name the plug-in registers with the runtime, since the lookup by
// name is the only tie to it.
constexpr const char* kPrincipalClassName = "MRPSidebarModule";

const char* yesNo(bool value) {
  return value ? "yes" : "no";
}

// Each value is fetched by selector name, so the type given to send must agree with what the
// client's method returns; the compiler cannot check it. A null client still prints both the
// client and the user line.
void printClient(const objc::Id& client, std::ostream& out) {
  if (!client) {
    out << "CRM client: none\nuser: none\n";
    return;
  }
  out << "CRM client (" << objc::className(client.get()) << "):\n"
      << "  allowedToFulfillRequests: "
      << yesNo(objc::send<bool>(client, "allowedToFulfillRequests")) << '\n'
      << "  hasNetworkConnection: " << yesNo(objc::send<bool>(client, "hasNetworkConnection"))
      << '\n'
      << "  apiKey: " << (objc::send<std::string>(client, "apiKey").empty() ? "none" : "held")
      << '\n'
      << "  canFulfillRequests: " << yesNo(objc::send<bool>(client, "canFulfillRequests")) << '\n';
  const auto username = objc::send<std::string>(client, "username");
  out << "  username: " << (username.empty() ? "none" : username) << '\n';
  const auto user = objc::send<objc::Id>(client, "user");
  if (!user) {
    out << "user: none\n";
    return;
  }
  out << "user: " << objc::send<long long>(user, "identifier") << ' '
      << objc::send<std::string>(user, "fullName") << '\n';
}

void printCacheRows(const objc::Id& principal, std::ostream& out) {
  // The context is shared here, so it stays alive while its rows are counted. A missing context,
  // coordinator or model all end in the same "cache: none".
  const auto context = objc::send<std::shared_ptr<cd::Context>>(principal, "moc");
  if (!context || !context->coordinator() || !context->coordinator()->model()) {
    out << "cache: none\n";
    return;
  }
  // The entities come from the model and not from the stored rows, so an entity without rows is
  // still listed.
  out << "cache rows:\n";
  for (const auto& entity : context->coordinator()->model()->entities())
    out << "  " << entity.name() << ": " << context->count(entity.name()) << '\n';
}

void printNotices(const CrmNoticeLog& log, std::ostream& out) {
  const auto notices = log.recent();
  // The list was copied before this count is read, each under its own lock, so a notice arriving
  // in between can make the count one ahead of the list. With 25 seen and 20 kept it prints "25
  // seen, the last 20:".
  out << "notifications: " << log.seen() << " seen";
  if (notices.empty()) {
    out << '\n';
    return;
  }
  out << ", the last " << notices.size() << ":\n";
  for (const auto& notice : notices) {
    out << "  " << notice.name;
    if (!notice.table.empty()) out << "  table: " << notice.table;
    if (!notice.requestIdentifier.empty()) out << "  request: " << notice.requestIdentifier;
    out << '\n';
  }
}

}  // namespace

void printCrmReport(const objc::Id& principal, const CrmNoticeLog& notices, std::ostream& out) {
  printClient(objc::send<objc::Id>(principal, "remoteController"), out);
  printCacheRows(principal, out);
  printNotices(notices, out);
}

void addCrmCommands(CommandTable& commands, Session& session) {
  // The handler holds the session by reference, so the session must outlive the registered
  // command.
  commands.add(
      "crm", "crm",
      "shows the CRM client's readiness and user, cache rows and recent CRM notifications",
      [&session](const std::vector<std::string>&, CommandContext& context) {
        objc::Class* const principalClass = objc::getClass(kPrincipalClassName);
        // The class is looked up on every run, so a plug-in loaded after start is found the next
        // time.
        const objc::Id principal =
            principalClass ? objc::send<objc::Id>(principalClass, "sharedInstance") : nullptr;
        if (!principal) {
          context.out << "crm: no plug-in is loaded (no " << kPrincipalClassName << " instance)\n";
          return CommandResult::kContinue;
        }
        printCrmReport(principal, session.crmNotices(), context.out);
        return CommandResult::kContinue;
      });
}

}  // namespace mailsim
