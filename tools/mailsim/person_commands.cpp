// The commands about people: the user's own addresses, and the CRM person of the message the
// front window shows, as the plug-in's message additions make it. Nothing here links the plug-in;
// it is reached through the runtime.

#include <ostream>
#include <sstream>
#include <string>

#include "platform/foundation/collections.h"
#include "platform/mail/account.h"
#include "platform/mail/message_view_controller.h"
#include "platform/objc/runtime.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

// Every address list set by the command goes under this one account name, whatever number of
// addresses it holds.
constexpr const char* kAccountName = "mailsim";

// Puts the addresses of all accounts on one line, in account order. The flag follows addresses,
// not accounts, so an account with an empty address list still ends in "none".
void printAddresses(std::ostream& out) {
  const auto accounts = mail::mailAccounts();
  out << "own addresses:";
  bool any = false;
  for (const auto& account : accounts) {
    for (const auto& address : account->settings().emailAddresses) {
      out << ' ' << address;
      any = true;
    }
  }
  out << (any ? "\n" : " none\n");
}

// The arguments become the address list of a single account. The list printed afterwards is read
// back from the mail accounts, not echoed from the arguments, so it shows what is in force.
// Without arguments the configuration is left alone.
CommandResult setAccount(const std::vector<std::string>& args, CommandContext& context) {
  if (!args.empty()) {
    mail::configureMailAccounts({{.name = kAccountName, .emailAddresses = args}});
  }
  printAddresses(context.out);
  return CommandResult::kContinue;
}

// A text the record carries as a value object; empty when absent.
std::string textOf(const objc::Id& object) {
  // A value that holds no string gives a null pointer here, which becomes the empty string.
  // Callers therefore test empty() to print "none".
  const ns::Value value = ns::valueOf(object);
  const auto* text = value.as<std::string>();
  return text != nullptr ? *text : std::string();
}

// A null list counts as 0 and is not sent anything. The count is received as unsigned long and
// then narrowed to the signed type the output uses.
long countOf(const objc::Id& list) {
  return list ? static_cast<long>(objc::send<unsigned long>(list, "count")) : 0;
}

// Each line of a text indented under a heading.
void printIndented(std::ostream& out, const std::string& text) {
  // Empty text prints nothing. A blank line in the middle is kept as an indented blank, and a
  // final newline adds no extra line: "a\n\nb\n" gives three lines.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    out << "    " << line << '\n';
}

// Each value is fetched by selector name, so the compiler can't check the return types given to
// send. They have to match the methods: some texts arrive as objects and go through textOf, others
// arrive directly as std::string.
void printPerson(const objc::Id& message, const objc::Id& person, std::ostream& out) {
  // The class is looked up at run time. When it isn't registered, the "chosen address" line is
  // left out and the rest still prints.
  if (objc::Class* rules = objc::getClass("QVLRuleController")) {
    const auto chosen = objc::send<std::string>(objc::send<objc::Id>(rules, "defaultController"),
                                                "emailUsingLookupRulesForMessage:", message);
    out << "  chosen address: " << (chosen.empty() ? "none" : chosen) << '\n';
  }
  const auto name = textOf(objc::send<objc::Id>(person, "emailComment"));
  out << "  address: " << textOf(objc::send<objc::Id>(person, "email")) << '\n'
      << "  display name: " << (name.empty() ? "none" : name) << '\n'
      << "  known: " << (objc::send<bool>(person, "knownRemotely") ? "yes" : "no") << '\n'
      << "  identifier: " << objc::send<long long>(person, "identifier") << '\n'
      << "  full name: " << objc::send<std::string>(person, "fullName") << '\n';
  const auto tags = textOf(objc::send<objc::Id>(person, "tagSummary"));
  out << "  tags: " << (tags.empty() ? "none" : tags) << '\n'
      << "  notes: " << countOf(objc::send<objc::Id>(person, "notes"))
      << ", tasks and appointments: " << countOf(objc::send<objc::Id>(person, "tasks"))
      << ", files: " << countOf(objc::send<objc::Id>(person, "files"))
      << ", sequences: " << countOf(objc::send<objc::Id>(person, "sequences")) << '\n';
  // An empty time drops the whole line, unlike the name and tags, which print "none".
  const auto time = objc::send<std::string>(person, "displayTime");
  if (!time.empty()) out << "  local time: " << time << '\n';
  out << "  card:\n";
  printIndented(out, objc::send<std::string>(person, "pasteboardInfo"));
}

// Each check guards the next step: a viewer is needed for the pane, a message for the selector
// test, and the selector for the send. All the failures return kContinue, so a mistyped or early
// command doesn't end the session.
CommandResult showPerson(const Session& session, CommandContext& context) {
  const auto viewer = session.frontViewer();
  if (!viewer) {
    context.err << "person: no viewer window is open (try open DIR)\n";
    return CommandResult::kContinue;
  }
  const auto message = viewer->viewingPane()->shownMessage();
  if (!message) {
    context.err << "person: no message is shown (try select N)\n";
    return CommandResult::kContinue;
  }
  // The method exists only when something has added it to messages, so it is tested for before it
  // is sent.
  if (!objc::respondsToSelector(message.get(), objc::sel("quorvellaCustomer"))) {
    context.err << "person: no plug-in gives messages a CRM person\n";
    return CommandResult::kContinue;
  }
  const objc::Id person = objc::send<objc::Id>(message->self(), "quorvellaCustomer");
  // A message without a person is a normal answer, so it goes to the output and not to the error
  // stream.
  if (!person) {
    context.out << "Person: none\n";
    return CommandResult::kContinue;
  }
  context.out << "Person of \"" << message->data().subject << "\":\n";
  printPerson(message->self(), person, context.out);
  return CommandResult::kContinue;
}

}  // namespace

// The person command keeps a reference to the session, so the session must outlive the command
// table.
void addPersonCommands(CommandTable& commands, Session& session) {
  commands.add("account", "account [ADDRESS...]",
               "sets the user's own e-mail addresses (one account), then lists them",
               [](const std::vector<std::string>& args, CommandContext& context) {
                 return setAccount(args, context);
               });
  commands.add("person", "person",
               "shows the CRM person of the shown message: the chosen address, its display name, "
               "whether the CRM knows it, and its values",
               [&session](const std::vector<std::string>&, CommandContext& context) {
                 return showPerson(session, context);
               });
}

}  // namespace mailsim
