#pragma once

// The sidebar's person windows against a recording fake of the CRM client: what it was asked
// ("search Sam*|*|*", "cancel S1", "update 7 {EmailAddress2: ...}", ...) and the identifiers it
// handed out ("S1", "S2", ... for searches; nothing while it refuses). The viewer answers the
// fixture's window, so sheets attach to it. Each test ends with the clock run past every time-out
// and the alerts forgotten.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/sheet.h"
#include "platform/appkit/view_controller.h"
#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/mail/compose_window.h"
#include "platform/objc/block.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/windows/search_person_controller.h"
#include "plugin/sidebar/windows/window_text.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace qvtest {

// Each kind of numbered request has its own counter, raised before use, so the first ones give S1,
// A1 and G1. The other requests return a fixed identifier such as O1 or U1, or nothing.
struct WindowCrm {
  std::vector<std::string> calls;
  // Honoured by searches and adds alone. The request is still recorded, and the counter stays put,
  // so the next accepted search takes the number the refused one would have had.
  bool refuses = false;
  int searches = 0;
  int adds = 0;
  int tagLists = 0;
};
// An inline function's static is one object for the whole program, so the fake's methods and the
// tests see the same record whichever source file they are compiled in.
inline WindowCrm& windowCrm() {
  static WindowCrm crm;
  return crm;
}

// Text is returned as it stands. Other values go through description(), which is how a numeric
// contact id becomes the 7 in "update 7".
inline std::string textOf(const objc::Id& object) {
  const ns::Value value = ns::valueOf(object);
  if (const auto* text = value.as<std::string>()) return *text;
  return value.description();
}

// The window the test viewer answers.
inline std::weak_ptr<ui::Window>& viewerWindow() {
  // Weak, so that this static does not keep a test's window alive. Once the window is gone, lock()
  // gives null and the viewer answers no window.
  static std::weak_ptr<ui::Window> window;
  return window;
}

// A cache object's field as text.
inline std::string fieldText(const objc::Id& object, const char* field) {
  // The cast also gives null for a null object. The "?" then shows up in the recorded line, where
  // a dereference would have crashed the test.
  const auto managed = std::dynamic_pointer_cast<cd::ManagedObject>(object);
  if (!managed) return "?";
  const ns::Value value = managed->value(field);
  if (const auto* text = value.as<std::string>()) return *text;
  return value.description();
}

// What the tag picker stand-in was told, in order.
inline std::vector<std::string>& pickerCalls() {
  // Cleared when windowTestPicker makes a picker, not in SetUp.
  static std::vector<std::string> calls;
  return calls;
}

// The person the message stand-in hands out.
inline objc::Id& messagePerson() {
  // A strong reference, which TearDown drops so that the person does not outlive its test.
  static objc::Id person;
  return person;
}

inline void defineWindowTestClasses() {
  if (objc::getClass("WindowTestCrm") != nullptr) return;
  using objc::Id;
  using objc::SEL;
  objc::defineClass(
      {.name = "WindowTestCrm", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("searchWithFirstName:lastName:companyName:"),
                         objc::imp([](objc::Object&, SEL, std::string first, std::string last,
                                      std::string company) -> std::string {
                           auto& crm = windowCrm();
                           // Recorded before the refusal check, so a refused search can still be
                           // seen in calls.
                           crm.calls.push_back("search " + first + "|" + last + "|" + company);
                           if (crm.refuses) return {};
                           return "S" + std::to_string(++crm.searches);
                         }));
         objc::addMethod(&cls, objc::sel("cancelLoadWithIdentifier:"),
                         objc::imp([](objc::Object&, SEL, std::string identifier) {
                           windowCrm().calls.push_back("cancel " + identifier);
                         }));
         objc::addMethod(&cls, objc::sel("addCustomer:"),
                         objc::imp([](objc::Object&, SEL, Id contact) -> std::string {
                           auto& crm = windowCrm();
                           // A contact that is not a managed object is recorded as "add ? ?".
                           crm.calls.push_back("add " + fieldText(contact, "FirstName") + " " +
                                               fieldText(contact, "LastName"));
                           if (crm.refuses) return {};
                           return "A" + std::to_string(++crm.adds);
                         }));
         objc::addMethod(&cls, objc::sel("optIn:forEmail:"),
                         objc::imp([](objc::Object&, SEL, bool in, std::string address) {
                           windowCrm().calls.push_back((in ? "opt in " : "opt out ") + address);
                           return std::string("O1");
                         }));
         objc::addMethod(&cls, objc::sel("addNewTags:removeOldTags:"),
                         objc::imp([](objc::Object&, SEL, Id added, Id removed) {
                           // Joins the rows with commas: groups 3 and 4 for contact 7 give "3 for
                           // 7,4 for 7". With nothing added or removed the whole line is "tags +[]
                           // -[]".
                           const auto list = [](const Id& rows) {
                             std::string text;
                             for (const auto& row : ns::objectsOf(rows))
                               text += (text.empty() ? "" : ",") + fieldText(row, "GroupId") +
                                       " for " + fieldText(row, "ContactId");
                             return text;
                           };
                           const std::string line =
                               "tags +[" + list(added) + "] -[" + list(removed) + "]";
                           windowCrm().calls.push_back(line);
                           return std::string("T1");
                         }));
         // The tag picker's questions: "categories", "category 1 -> G1".
         objc::addMethod(&cls, objc::sel("loadTagCategories"), objc::imp([](objc::Object&, SEL) {
           windowCrm().calls.push_back("categories");
           return std::string("C1");
         }));
         objc::addMethod(
             &cls, objc::sel("loadTagsForCategoryId:"),
             objc::imp([](objc::Object&, SEL, long long category) {
               auto& crm = windowCrm();
               // Numbered by request, not by category: asking for category 1 twice gives G1 and
               // then G2. The identifier goes into the recorded line so that a test can match an
               // answer to its request.
               std::string identifier = "G" + std::to_string(++crm.tagLists);
               crm.calls.push_back("category " + std::to_string(category) + " -> " + identifier);
               return identifier;
             }));
         objc::addMethod(&cls, objc::sel("loadSummaryWithEmail:"),
                         objc::imp([](objc::Object&, SEL, std::string address) {
                           windowCrm().calls.push_back("load " + address);
                           return std::string("L1");
                         }));
         objc::addMethod(&cls, objc::sel("updateContact:withDictionary:"),
                         objc::imp([](objc::Object&, SEL, Id contact, Id values) {
                           windowCrm().calls.push_back("update " + textOf(contact) + " " +
                                                       ns::valueOf(values).description());
                           return std::string("U1");
                         }));
       }});
  // Inherits the sidebar fixture's viewer and adds the window method. The window is looked up at
  // each call, so it may be set after the viewer is made, as SetUp does.
  objc::defineClass(
      {.name = "WindowTestViewer",
       .superclass = "SidebarTestViewer",
       .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("window"),
                         objc::imp([](objc::Object&, SEL) -> Id { return viewerWindow().lock(); }));
       }});
  objc::defineClass({.name = "WindowTestMessage", .setup = [](objc::Class& cls) {
                       objc::addMethod(
                           &cls, objc::sel("quorvellaCustomer"),
                           objc::imp([](objc::Object&, SEL) -> Id { return messagePerson(); }));
                       // Does nothing and records nothing; it is there so that a sender finds the
                       // method.
                       objc::addMethod(&cls, objc::sel("parseOtherInfoForQuorvellaCustomer"),
                                       objc::imp([](objc::Object&, SEL) {}));
                     }});
  objc::defineClass(
      {.name = "WindowTestPicker",
       .superclass = ui::kViewControllerClass,
       .setup = [](objc::Class& cls) {
         // Builds an empty view in code. It runs when the controller's view is first asked for,
         // which windowTestPicker does at once.
         objc::addMethod(&cls, objc::sel("loadView"), objc::imp([](ui::ViewController& self, SEL) {
           self.setView(ui::View::make({{0, 0}, {300, 200}}));
         }));
         objc::addMethod(&cls, objc::sel("setObject:"), objc::imp([](objc::Object&, SEL, Id) {
           pickerCalls().push_back("object");
         }));
         // Both steps share one body, and the selector it was called with tells them apart in the
         // list.
         for (const char* step : {"viewWillAppear", "viewWillDisappear"}) {
           objc::addMethod(&cls, objc::sel(step), objc::imp([](objc::Object&, SEL cmd) {
             pickerCalls().push_back(std::string(cmd.name()));
           }));
         }
       }});
  // A person of a message: the three values the search reads.
  objc::defineClass(
      {.name = "WindowTestPerson", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("likelyFirstName"), objc::imp([](objc::Object&, SEL) {
           return Id(ns::ValueObject::make(std::string("Sam")));
         }));
         objc::addMethod(&cls, objc::sel("likelyLastName"), objc::imp([](objc::Object&, SEL) {
           return Id(ns::ValueObject::make(std::string("Doe")));
         }));
         objc::addMethod(&cls, objc::sel("email"), objc::imp([](objc::Object&, SEL) {
           return Id(ns::ValueObject::make(std::string("sam@example.com")));
         }));
       }});
}

// A result row as the CRM's search answers it.
inline ns::Value contactRow(long long id, const char* first, const char* email = "",
                            const char* email2 = "", const char* email3 = "",
                            const char* city = "") {
  // Fields left out of the call are still present, as empty strings, and the last name is the same
  // in each row, so rows differ by id, first name, city and addresses.
  return ns::Dictionary{{"Id", ns::Value(static_cast<std::int64_t>(id))},
                        {"FirstName", std::string(first)},
                        {"LastName", std::string("Ray")},
                        {"City", std::string(city)},
                        {"Email", std::string(email)},
                        {"EmailAddress2", std::string(email2)},
                        {"EmailAddress3", std::string(email3)}};
}

// Tests derive from this to get a sidebar that talks to the fake client and a viewer that has a
// window.
class PersonWindowTest : public SidebarTest {
 protected:
  void SetUp() override {
    // Comes first because the steps below use the sidebar and the window it leaves behind.
    SidebarTest::SetUp();
    defineWindowTestClasses();
    // A fresh record also restarts the numbering, so a test can count on its first search being
    // S1.
    windowCrm() = {};
    ui::resetAlerts();
    mail::closeComposeWindows();
    crm = objc::make(objc::getClass("WindowTestCrm"));
    sidebar->useRemoteController(crm);
    viewerWithWindow = objc::make(objc::getClass("WindowTestViewer"));
    // Only a weak reference is stored here; the fixture's own window member must keep the window
    // alive.
    viewerWindow() = window;
    sidebar->setMessageViewer(viewerWithWindow);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    // Must come before the clean-up below: an alert raised by a time-out during this run is then
    // forgotten too, and does not leak into the next test.
    loop.runFor(11);  // every time-out and error title ends
    ui::resetAlerts();
    mail::closeComposeWindows();
    messagePerson() = nullptr;
    SidebarTest::TearDown();
  }

  // Posts the CRM's answer to a search as the client does.
  void answerSearch(const std::string& identifier, std::vector<ns::Value> rows) {
    // The object carries the rows and the user info names the search being answered, so pass the
    // identifier the fake handed out, S1 for the first search. An empty list of rows is posted as
    // an empty array.
    ns::NotificationCenter::defaultCenter().post(
        std::string(qv::crm::kMRPSearchContactResultsNotification),
        ns::ValueObject::make(ns::Array(std::move(rows))),
        {{std::string(qv::crm::kMRPRequestIdentifier), identifier}});
    // Gives work that the notification put on the loop time to run before the test looks at the
    // window.
    loop.runFor(0.1);
  }
  std::shared_ptr<ui::Alert> shownAlert() {
    // The last alert in the list is taken; the empty case is handled first because back() on an
    // empty vector is undefined.
    const auto alerts = ui::shownAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }

  objc::Id crm;
  objc::Id viewerWithWindow;
};

// A message whose person is `person`.
inline objc::Id windowTestMessage(const objc::Id& person) {
  // Kept in shared state, not in the message, so a second call also changes the person that
  // earlier messages answer.
  messagePerson() = person;
  return objc::make(objc::getClass("WindowTestMessage"));
}

// A tag picker stand-in with its view loaded.
inline std::shared_ptr<ui::ViewController> windowTestPicker() {
  pickerCalls().clear();
  auto picker = ui::ViewController::make("WindowTestPickerView", "WindowTestPicker");
  // Asking for the view makes the controller run loadView now. The view is not kept here.
  if (picker) picker->view();
  return picker;
}

// Window texts as the plug-in's string table gives them.
inline std::string T(std::string_view key) {
  return qv::sidebar::windowText(key);
}

}  // namespace qvtest
