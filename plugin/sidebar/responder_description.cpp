/*
 * Renders a responder chain as text for the log. The walk starts at the window's first responder
 * when one can be reached, and otherwise at the receiver itself under a line saying so.
 */
#include "plugin/sidebar/responder_description.h"

#include <set>

#include "logging/log.h"
#include "platform/appkit/responder.h"
#include "platform/objc/runtime.h"

namespace qv::sidebar {
namespace {

using objc::Id;

bool answers(const Id& object, const char* selector) {
  return ui::respondsTo(object, objc::sel(selector));
}

// The first responder of the receiver's window, or nil.
Id chainStart(const Id& receiver) {
  // The order of the tests matters: an object with its own window is asked directly, one with a
  // view goes through that view's window, and one that answers firstResponder, as a window does,
  // is asked last.
  if (answers(receiver, "window")) {
    return objc::send<Id>(objc::send<Id>(receiver, "window"), "firstResponder");
  }
  if (answers(receiver, "view")) {
    return objc::send<Id>(objc::send<Id>(objc::send<Id>(receiver, "view"), "window"),
                          "firstResponder");
  }
  if (answers(receiver, "firstResponder")) return objc::send<Id>(receiver, "firstResponder");
  return nullptr;
}

}  // namespace

std::string responderChainText(const Id& receiver) {
  std::string text;
  Id responder = chainStart(receiver);
  if (!responder) {
    text = "Can't get back path - starting with receiver:\n";
    responder = receiver;
  }
  // A chain that loops back on itself is shown once round.
  std::set<const objc::Object*> seen;
  // The insert fails for a responder already visited, which ends the walk. For a chain A, B, A the
  // text has two lines, A and B.
  for (; responder && seen.insert(responder.get()).second;
       responder = ui::nextResponder(responder)) {
    const char* marker = responder == receiver ? "**" : "  ";
    text += std::string(" ") + marker + responder->description() + marker + "\n";
  }
  return text;
}

void addResponderDescription(objc::Class& responderClass) {
  objc::addMethod(&responderClass, objc::sel("showFullResponderChain"),
                  objc::imp([](objc::Object& self, objc::SEL) {
                    QVL_LOG_VERBOSE("Responder Chain:\n%@\n", responderChainText(self.self()));
                  }));
}

}  // namespace qv::sidebar
