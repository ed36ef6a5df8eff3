// The command that shows the plug-in's local message store as the runtime reaches it: its file,
// model version, journal and sync modes and rows, and whether a message of the front window's list
// is recorded. Nothing here links the plug-in.

#include <charconv>
#include <ostream>
#include <string>

#include "platform/coredata/context.h"
#include "platform/coredata/sqlite_store.h"
#include "platform/mail/message_viewer.h"
#include "platform/mail/table_view_manager.h"
#include "platform/objc/runtime.h"
#include "tools/mailsim/session.h"

namespace mailsim {
namespace {

constexpr const char* kPrincipalClassName = "MRPSidebarModule";
constexpr const char* kControllerClassName = "QVLMessageDeliveryController";

// Finds the plug-in's shared instance by name at run time. The class method is looked up on the
// metaclass, where class methods live, before it is sent. A missing class and a class without
// sharedInstance both give null, so the caller has one case to test.
objc::Id principal() {
  objc::Class* cls = objc::getClass(kPrincipalClassName);
  if (cls == nullptr ||
      objc::lookupMethod(cls->metaclass(), objc::sel("sharedInstance")) == nullptr)
    return nullptr;
  return objc::send<objc::Id>(cls, "sharedInstance");
}

// A plug-in that is not loaded goes to the error stream. A store that is absent or cannot be read
// is a state worth reporting, so it goes to the normal output.
void printStore(std::ostream& out, std::ostream& err) {
  const objc::Id instance = principal();
  if (!instance) {
    err << "store: the plug-in is not loaded (try bundles)\n";
    return;
  }
  const auto context = objc::send<std::shared_ptr<cd::Context>>(instance, "localISModelMoc");
  // The context and its coordinator are each tested before the next call, so a gap at either step
  // ends as a null store, reported below as "none".
  const auto store =
      context && context->coordinator() ? context->coordinator()->sqliteStore() : nullptr;
  if (!store) {
    out << "store: none (the start-up has not opened it, or it did not open: see the log)\n";
    return;
  }
  // The facts are read anew for each command. When that fails, the path is still printed, so the
  // reader knows which file the error is about.
  auto facts = store->facts();
  if (!facts) {
    out << "store: " << store->path().string() << "\n  cannot be read: " << facts.error() << '\n';
    return;
  }
  out << "store: " << store->path().string() << '\n'
      << "  model: " << facts->model << " version " << facts->version << '\n'
      << "  journal mode: " << facts->journalMode << '\n'
      << "  synchronous: " << facts->synchronous << '\n';
  for (const auto& [entity, rows] : facts->rows)
    out << "  " << entity << ": " << rows << (rows == 1 ? " row\n" : " rows\n");
}

// The number counts from 1 in the front window's current list, as show prints it. Bringing another
// viewer to the front can therefore make the same number mean another message.
void printRecorded(const Session& session, const std::string& which, std::ostream& out,
                   std::ostream& err) {
  long number = 0;
  const auto [end, error] = std::from_chars(which.data(), which.data() + which.size(), number);
  // "3x" is refused because parsing stops before the end, a number too large for long because
  // from_chars reports an error, and 0 by the last test.
  if (error != std::errc() || end != which.data() + which.size() || number < 1) {
    err << "store: expected a message number from 1\n";
    return;
  }
  const auto viewer = session.frontViewer();
  if (!viewer) {
    err << "store: no viewer window is open (try open DIR)\n";
    return;
  }
  const auto& messages = viewer->tableManager()->messages();
  // The number is at least 1 here, so the cast cannot wrap. In a list of 5, 6 is refused; an empty
  // list refuses every number.
  if (static_cast<std::size_t>(number) > messages.size()) {
    err << "store: the list has " << messages.size() << " messages\n";
    return;
  }
  // The class is checked before anything is sent to it, because the plug-in may not be loaded
  // while a viewer is open.
  objc::Class* controllerClass = objc::getClass(kControllerClassName);
  if (controllerClass == nullptr) {
    err << "store: the plug-in has no recording controller\n";
    return;
  }
  // The typed number is one more than the index: 3 reads messages[2].
  const auto& message = messages[static_cast<std::size_t>(number - 1)];
  const objc::Id controller = objc::send<objc::Id>(controllerClass, "sharedController");
  // The controller is asked by this identity string, not by the message object, so the answer
  // depends on what the message returns here.
  const std::string identity = objc::send<std::string>(message, "uniqueQuorvellaID");
  const bool recorded =
      objc::send<bool(std::string)>(controller, "haveAddedToInfusionsoftForMessageID:", identity);
  out << "message " << number << " (" << message->data().subject
      << "): " << (recorded ? "recorded" : "not recorded") << '\n';
}

}  // namespace

void addStoreCommands(CommandTable& commands, Session& session) {
  commands.add("store", "store [recorded N]",
               "shows the local message store (file, version, journal and sync modes, rows), or "
               "whether the N-th message of the front window's list is recorded",
               [&session](const std::vector<std::string>& args, CommandContext& context) {
                 if (args.empty()) {
                   printStore(context.out, context.err);
                 } else if (args.size() == 2 && args[0] == "recorded") {
                   printRecorded(session, args[1], context.out, context.err);
                 } else {
                   context.err << "store: expected no argument or recorded N\n";
                 }
                 return CommandResult::kContinue;
               });
}

}  // namespace mailsim
