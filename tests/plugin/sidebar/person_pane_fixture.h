#pragma once

// The person pane of a sidebar with a person the test fills: records of every section kind with
// optional titles and due phrases, a proxy that records the commands it is asked to perform and
// a next responder that records the key presses passed on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/foundation/collections.h"
#include "platform/objc/observing.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/sidebar/customer_controller.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace qvtest {

// One C++ type backs all the record classes; they differ only in the name of the getter that
// returns the title and in whether they answer appointment.
class PaneRecord final : public objc::Object {
 public:
  explicit PaneRecord(objc::Class* cls) : Object(cls) {}
  // No value makes the title getter return a null object, which is different from an empty title.
  std::optional<std::string> title;
  std::string due;
  bool appointment = false;
};

class PanePerson final : public objc::Object {
 public:
  explicit PanePerson(objc::Class* cls) : Object(cls) {}
  // Zero, the default, stands for a person who is no contact; the card tests set 42 to get a page
  // address.
  long long identifier = 0;
  std::optional<std::string> firstName;
  std::optional<std::string> mapAddress;
  std::string fullName = "Ada Lovelace";
  // Keyed by section key such as "tasks". A key never set reads as an empty list.
  std::map<std::string, std::vector<objc::Id>> lists;

  // The list is replaced between the two notices, so observers that read it on the second one find
  // the new records. Writing to lists directly would leave headers and rows unchanged.
  void setList(const std::string& key, std::vector<objc::Id> records) {
    objc::willChangeValueForKey(*this, key);
    lists[key] = std::move(records);
    objc::didChangeValueForKey(*this, key);
  }
};

// A function-local static in an inline function, so all files of a program share one list. It
// survives from test to test, which is why SetUp clears it.
inline std::vector<std::string>& proxyCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// Keeps missing and empty apart: no value gives a null object, while an empty string gives an
// object holding that string.
inline objc::Id textObject(const std::optional<std::string>& text) {
  return text ? objc::Id(ns::ValueObject::make(ns::Value(*text))) : objc::Id();
}

// Must run before any of these classes is looked up by name, since made and SetUp create objects
// through getClass.
inline void definePaneTestClasses() {
  // Classes stay registered for the whole process, and SetUp comes here for every test. The person
  // class serves as the marker that all of them exist.
  if (objc::getClass("PaneTestPerson") != nullptr) return;
  using objc::Id;
  using objc::SEL;
  // A task record answers appointment; the others do not.
  const auto record = [](const char* name, const char* titleGetter, bool task) {
    objc::defineClass(
        {.name = name,
         .factory = objc::instanceFactory<PaneRecord>(),
         .setup = [titleGetter, task](objc::Class& cls) {
           objc::addMethod(&cls, objc::sel(titleGetter),
                           objc::imp([](PaneRecord& self, SEL) { return textObject(self.title); }));
           objc::addMethod(&cls, objc::sel("duePhrase"),
                           objc::imp([](PaneRecord& self, SEL) { return self.due; }));
           // Leaving the method out, instead of returning false, lets the tests cover records that
           // do not respond to appointment at all.
           if (task) {
             objc::addMethod(&cls, objc::sel("appointment"),
                             objc::imp([](PaneRecord& self, SEL) { return self.appointment; }));
           }
         }});
  };
  record("PaneTestTask", "label", true);
  record("PaneTestNote", "label", false);
  record("PaneTestFile", "fileName", false);
  record("PaneTestSequence", "name", false);
  record("PaneTestTag", "name", false);
  objc::defineClass(
      {.name = "PaneTestPerson",
       .factory = objc::instanceFactory<PanePerson>(),
       .setup = [](objc::Class& cls) {
         for (const char* key : {"tasks", "notes", "files", "sequences", "tags"}) {
           // The key is captured by value and points to a string literal, so it stays valid for as
           // long as the method is installed.
           objc::addMethod(&cls, objc::sel(key), objc::imp([key](PanePerson& self, SEL) -> Id {
             return ns::ArrayObject::make(self.lists[key]);
           }));
         }
         objc::addMethod(&cls, objc::sel("identifier"),
                         objc::imp([](PanePerson& self, SEL) { return self.identifier; }));
         objc::addMethod(&cls, objc::sel("firstName"), objc::imp([](PanePerson& self, SEL) {
           return textObject(self.firstName);
         }));
         objc::addMethod(
             &cls, objc::sel("googleMapsURLString"),
             objc::imp([](PanePerson& self, SEL) { return textObject(self.mapAddress); }));
         objc::addMethod(&cls, objc::sel("fullName"),
                         objc::imp([](PanePerson& self, SEL) { return self.fullName; }));
         objc::addMethod(&cls, objc::sel("company"), objc::imp([](PanePerson&, SEL) {
           return textObject(std::string("Analytical Engines"));
         }));
         objc::addMethod(&cls, objc::sel("pasteboardInfo"), objc::imp([](PanePerson&, SEL) {
           return std::string("Ada Lovelace\nada@engines.test");
         }));
       }});
  objc::defineClass(
      {.name = "PaneTestProxy", .superclass = ui::kResponderClass, .setup = [](objc::Class& cls) {
         for (const char* command :
              {"addNewTask:", "addNewAppointment:", "addNewNote:", "addNewSequence:", "addNewTag:",
               "addNewFile:", "showPrefsPanel:"}) {
           // Each command records its own selector name and nothing else, so a test can compare
           // the list with the one command it expects.
           objc::addMethod(&cls, objc::sel(command), objc::imp([command](objc::Object&, SEL, Id) {
             proxyCalls().push_back(command);
           }));
         }
       }});
  objc::defineClass(
      {.name = "PaneTestNext", .superclass = ui::kResponderClass, .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("keyDown:"), objc::imp([](objc::Object&, SEL, Id event) {
           // The prefix tells a passed-on key from a performed command: "x" gives "next x", and an
           // event without characters gives "next " with the trailing blank.
           proxyCalls().push_back("next " + ui::as<ui::Event>(event)->characters());
         }));
       }});
}

class PersonPaneTest : public SidebarTest {
 protected:
  void SetUp() override {
    SidebarTest::SetUp();
    auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
    ASSERT_TRUE(bundle) << bundle.error();
    // The bundle is set in both places before the pane's view is asked for below, so it is
    // available while the interface loads.
    qv::core::setPluginBundle(*bundle);
    qv::core::MRPUtilities::sharedInstance().setBundle(*bundle);
    definePaneTestClasses();
    proxyCalls().clear();
    pane =
        std::dynamic_pointer_cast<qv::sidebar::CustomerController>(sidebar->customerController());
    ASSERT_TRUE(pane);
    // Asking for the view loads it, so the tables and fields exist before the person is set.
    ASSERT_TRUE(pane->view());
    person = std::dynamic_pointer_cast<PanePerson>(objc::make(objc::getClass("PaneTestPerson")));
    pane->setCustomer(person);
  }

  void TearDown() override {
    // Both references to the bundle are dropped before the base fixture is taken down, so nothing
    // carries over into the next test.
    qv::core::MRPUtilities::sharedInstance().setBundle(nullptr);
    qv::core::setPluginBundle(nullptr);
    SidebarTest::TearDown();
  }

  // The class name must be one of the record classes above; any other would fail the cast and
  // leave a null pointer to write through.
  static objc::Id made(const char* className, std::optional<std::string> title,
                       std::string due = {}, bool appointment = false) {
    auto made = std::dynamic_pointer_cast<PaneRecord>(objc::make(objc::getClass(className)));
    made->title = std::move(title);
    made->due = std::move(due);
    made->appointment = appointment;
    return made;
  }

  // The tag must belong to a known section, 100 to 104 in these tests, because the lookup result
  // is dereferenced unchecked.
  std::shared_ptr<ui::TableView> table(long tag) {
    return pane->table(*qv::sidebar::personSection(tag));
  }
  // Reads the title from the first column's header cell, for example "Tasks (2)".
  std::string header(long tag) {
    return table(tag)->tableColumns().front()->headerCell()->stringValue();
  }

  std::shared_ptr<qv::sidebar::CustomerController> pane;
  std::shared_ptr<PanePerson> person;
};

}  // namespace qvtest
