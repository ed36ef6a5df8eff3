#pragma once

// The sidebar on its selection road: a viewer whose one selected message the test chooses, lookup
// rules that answer the message's address, person records shared by address as the cache would
// keep them, and a recording fake of the CRM client's runtime interface (what it was asked, in
// order, and the load identifiers it hands out). Time is virtual and starts at a chosen number of
// seconds after 2001-01-01, the reference date the pending load's "loadedAt" counts from.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/appkit/table_view.h"
#include "platform/coredata/context.h"
#include "platform/coredata/model.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/notification_object.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace qvtest {

inline constexpr double kReferenceDate = 978307200.0;

// What the fake CRM client was asked ("load a@b.test", "cancel L1", "allow", "sequences 42").
struct CrmRecord {
  std::vector<std::string> calls;
  std::deque<std::string> identifiers;  // handed out by loads, in order; "" when none is left
  objc::Id user;
};
inline CrmRecord& crmRecord() {
  static CrmRecord record;
  return record;
}

// A person record, shared by lower-cased address.
class FakePerson final : public objc::Object {
 public:
  explicit FakePerson(objc::Class* cls) : Object(cls) {}
  std::string email;
  std::string name;
  bool known = false;
  long long identifier = 0;
};
inline std::map<std::string, objc::Id>& people() {
  static std::map<std::string, objc::Id> kept;
  return kept;
}
inline std::string lowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class FakeMessage final : public objc::Object {
 public:
  explicit FakeMessage(objc::Class* cls) : Object(cls) {}
  std::string address;
};

// A record made of a cache row, as MRPUser, MRPTagGroup and MRPSequence are.
class FakeRecord final : public objc::Object {
 public:
  explicit FakeRecord(objc::Class* cls) : Object(cls) {}
  long long identifier = 0;
};

// What the road's viewer shows and was asked.
struct ViewerState {
  objc::Id selected;
  int selectionsProcessedAgain = 0;
};
inline ViewerState& viewerState() {
  static ViewerState state;
  return state;
}

inline void defineRoadClasses() {
  if (objc::getClass("RoadTestCrm") != nullptr) return;
  using objc::Id;
  using objc::SEL;
  objc::defineClass(
      {.name = "RoadTestCrm", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("loadSummaryWithEmail:"),
                         objc::imp([](objc::Object&, SEL, std::string address) {
                           auto& record = crmRecord();
                           record.calls.push_back("load " + address);
                           if (record.identifiers.empty()) return std::string();
                           std::string identifier = record.identifiers.front();
                           record.identifiers.pop_front();
                           return identifier;
                         }));
         objc::addMethod(&cls, objc::sel("cancelLoadWithIdentifier:"),
                         objc::imp([](objc::Object&, SEL, std::string identifier) {
                           crmRecord().calls.push_back("cancel " + identifier);
                         }));
         objc::addMethod(&cls, objc::sel("setAllowedToFulfillRequests:"),
                         objc::imp([](objc::Object&, SEL, bool allowed) {
                           crmRecord().calls.push_back(allowed ? "allow" : "forbid");
                         }));
         objc::addMethod(&cls, objc::sel("user"),
                         objc::imp([](objc::Object&, SEL) { return crmRecord().user; }));
         objc::addMethod(&cls, objc::sel("loadSequencesForContact:"),
                         objc::imp([](objc::Object&, SEL, Id contact) {
                           crmRecord().calls.push_back(
                               "sequences " + std::to_string(ns::valueOf(contact).integerValue()));
                           return std::string("S1");
                         }));
       }});
  objc::defineClass(
      {.name = "MRPCustomer",
       .factory = objc::instanceFactory<FakePerson>(),
       .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("initWithEmail:andContext:"),
                         objc::imp([](FakePerson& self, SEL, std::string email, Id) -> Id {
                           auto& kept = people()[lowerCase(email)];
                           if (kept) return kept;
                           self.email = email;
                           kept = self.self();
                           return kept;
                         }));
         // Stored texts come as value objects, as the record hands them out.
         objc::addMethod(&cls, objc::sel("email"), objc::imp([](FakePerson& self, SEL) -> Id {
           return ns::ValueObject::make(ns::Value(self.email));
         }));
         objc::addMethod(&cls, objc::sel("emailComment"),
                         objc::imp([](FakePerson&, SEL) -> Id { return nullptr; }));
         objc::addMethod(&cls, objc::sel("fullName"),
                         objc::imp([](FakePerson& self, SEL) { return self.name; }));
         objc::addMethod(&cls, objc::sel("knownRemotely"),
                         objc::imp([](FakePerson& self, SEL) { return self.known; }));
         objc::addMethod(&cls, objc::sel("identifier"),
                         objc::imp([](FakePerson& self, SEL) { return self.identifier; }));
       }});
  objc::defineClass({.name = "RoadTestMessage", .factory = objc::instanceFactory<FakeMessage>()});
  objc::defineClass({.name = "QVLRuleController", .setup = [](objc::Class& cls) {
                       objc::addMethod(cls.metaclass(), objc::sel("defaultController"),
                                       objc::imp([](objc::Class& self, SEL) -> Id {
                                         static const Id rules = objc::make(&self);
                                         return rules;
                                       }));
                       objc::addMethod(&cls, objc::sel("emailUsingLookupRulesForMessage:"),
                                       objc::imp([](objc::Object&, SEL, Id message) {
                                         const auto fake =
                                             std::dynamic_pointer_cast<FakeMessage>(message);
                                         return fake ? fake->address : std::string();
                                       }));
                     }});
  for (const char* name : {"MRPUser", "MRPTagGroup", "MRPSequence"}) {
    objc::defineClass(
        {.name = name,
         .factory = objc::instanceFactory<FakeRecord>(),
         .setup = [](objc::Class& cls) {
           objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                           objc::imp([](FakeRecord& self, SEL, Id row) -> Id {
                             const auto object = std::dynamic_pointer_cast<cd::ManagedObject>(row);
                             self.identifier = object ? object->value("Id").integerValue() : 0;
                             return self.self();
                           }));
           objc::addMethod(&cls, objc::sel("identifier"),
                           objc::imp([](FakeRecord& self, SEL) { return self.identifier; }));
         }});
  }
  objc::defineClass(
      {.name = "RoadTestViewer", .superclass = "SidebarTestViewer", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("quorvellaSelectedMessage"),
                         objc::imp([](objc::Object&, SEL) { return viewerState().selected; }));
         objc::addMethod(
             &cls, objc::sel("selectedMessagesDidChangeInMessageList"),
             objc::imp([](objc::Object&, SEL) { ++viewerState().selectionsProcessedAgain; }));
       }});
}

class RoadTest : public SidebarTest {
 protected:
  // Seconds after 2001-01-01 at the test's start.
  static constexpr double kRoadStart = 800'000'000.0;

  void SetUp() override {
    SidebarTest::SetUp();
    defineRoadClasses();
    crmRecord() = {};
    people().clear();
    viewerState() = {};
    clock.useVirtualTime(kReferenceDate + kRoadStart);
    roadViewer = objc::make(objc::getClass("RoadTestViewer"));
    sidebar->setMessageViewer(roadViewer);
    crm = objc::make(objc::getClass("RoadTestCrm"));
    sidebar->useRemoteController(crm);
    notFound = sidebar->notFoundController();
    personPane = sidebar->customerController();
    ASSERT_TRUE(notFound);
    ASSERT_TRUE(personPane);
    named = {{"not found", notFound}, {"person", personPane}};
  }

  void TearDown() override {
    viewerState() = {};
    people().clear();
    crmRecord() = {};
    SidebarTest::TearDown();
  }

  // The person record of an address, known to the CRM or not.
  objc::Id person(const std::string& address, bool known = false) {
    const objc::Id record =
        objc::send<objc::Id>(objc::createInstance(objc::getClass("MRPCustomer")),
                             "initWithEmail:andContext:", address, objc::Id());
    std::dynamic_pointer_cast<FakePerson>(record)->known = known;
    return record;
  }

  // Makes the viewer's selected message one from `address` (none for "") and sends the list's
  // selection notice, as a click would.
  void select(const std::string& address) {
    if (address.empty()) {
      viewerState().selected = nullptr;
    } else {
      const auto message =
          std::dynamic_pointer_cast<FakeMessage>(objc::make(objc::getClass("RoadTestMessage")));
      message->address = address;
      viewerState().selected = message;
    }
    sendSelectionNotice();
  }
  void sendSelectionNotice() {
    objc::send<void(objc::Id)>(sidebar, "conversationSelectionChanged:",
                               objc::Id(ns::NotificationObject::make(
                                   {ui::kTableViewSelectionDidChangeNotification, nullptr, {}})));
  }

  void post(std::string_view name, objc::Id object = nullptr, ns::Dictionary userInfo = {}) {
    ns::NotificationCenter::defaultCenter().post(std::string(name), std::move(object),
                                                 std::move(userInfo));
  }

  // The pane on display once the transitions ended.
  std::string shown() {
    finishAnimations();
    const auto panes = shownPanes();
    return panes.size() == 1 ? panes.front() : "(" + std::to_string(panes.size()) + " panes)";
  }

  // The pending load record as text: "a@b.test=L1 @T" with T the tenths of seconds from the
  // road's start to "loadedAt", or "none".
  std::string pending() {
    const objc::Id record = sidebar->currentlyLoadingCustomer();
    if (!record) return "none";
    const ns::Value value = ns::valueOf(record);
    std::string text;
    double loadedAt = -1;
    for (const auto& [key, entry] : *value.as<ns::Dictionary>()) {
      if (key == "loadedAt") {
        loadedAt = entry.doubleValue() - kRoadStart;
      } else {
        text += key + "=" + *entry.as<std::string>();
      }
    }
    return text + " @" + std::to_string(std::lround(loadedAt * 10));
  }

  std::vector<std::string>& calls() { return crmRecord().calls; }

  objc::Id roadViewer;
  objc::Id crm;
  objc::Id notFound;
  objc::Id personPane;
};

}  // namespace qvtest
