#pragma once

// Stand-ins for the client's viewer objects, so the viewer hooks can be grafted onto classes of
// the test's own and asked release by release. A stand-in object answers a fixed set of getters
// from values the test sets by name, and records the client-side calls the hooks pass on.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/swizzle_properties.h"
#include "tests/plugin/core/support.h"

namespace qvtest {

class Thing final : public objc::Object {
 public:
  explicit Thing(objc::Class* cls) noexcept : Object(cls) {}
  std::map<std::string, objc::Id> values;
};

inline std::vector<std::string>& clientCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// Getters every stand-in answers from its values.
inline const std::vector<const char*>& thingGetters() {
  static const std::vector<const char*> names = {"tableManager",
                                                 "selection",
                                                 "messageSelection",
                                                 "initialMessage",
                                                 "conversations",
                                                 "firstConversation",
                                                 "initialMessages",
                                                 "viewingPaneViewController",
                                                 "currentMessageSelection",
                                                 "selectedMessagesByConversation",
                                                 "contentView",
                                                 "viewerContainer",
                                                 "contentSplitView",
                                                 "contentSplitViewController",
                                                 "view",
                                                 "messageListContainerView",
                                                 "messageListTableView",
                                                 "messageListController",
                                                 "messageListViewController",
                                                 "messagesTableView",
                                                 "mailboxesContainer",
                                                 "window",
                                                 "searchField",
                                                 "tableView",
                                                 "firstObject"};
  return names;
}

// A registered class of stand-ins under a fresh name.
inline objc::Class* makeThingClass(std::string_view stem) {
  return objc::defineClass(
      {.name = qv::core::testing::freshName(stem),
       .factory = objc::instanceFactory<Thing>(),
       .setup = [](objc::Class& cls) {
         for (const char* getter : thingGetters()) {
           const std::string key = getter;
           objc::addMethod(&cls, objc::sel(getter), objc::imp([key](Thing& self, objc::SEL) {
             const auto found = self.values.find(key);
             return found == self.values.end() ? objc::Id() : found->second;
           }));
         }
       }});
}

inline std::shared_ptr<Thing> makeThing(objc::Class* cls,
                                        std::map<std::string, objc::Id> values = {}) {
  auto thing = std::dynamic_pointer_cast<Thing>(objc::make(cls));
  thing->values = std::move(values);
  return thing;
}

inline objc::Class* thingClass() {
  static objc::Class* const cls = makeThingClass("HookThing");
  return cls;
}

}  // namespace qvtest
