/*
 * Sets up a sidebar whose note and task editors can be driven by sending it actions, with the
 * cache in a Core Data context and the CRM played by a scripted object. Saves from the sidebar
 * land in the shared state behind editorCrm(), and a test takes one from there and passes it to
 * answer() to play the reply. SetUp empties that state before the person is shown, so each test
 * starts with its own log. send() and answer() run the loop for a moment, so queued work is done
 * before the test looks at the result.
 */
#pragma once

// A sidebar with the real CRM records, a CRM cache made from the plug-in's model and a recording
// fake of the CRM client: what it was asked and each save's cache row, follow-up and request
// identifier ("A1", "A2", ...). The clock runs in virtual time after 2001, where the editors'
// dates live.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/appkit/text_view.h"
#include "platform/coredata/context.h"
#include "platform/coredata/model.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/note_records.h"
#include "plugin/crm/user_record.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/editors/task_controller.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace qvtest {

// 978307200 is 2001-01-01 00:00 UTC in Unix seconds, so a date counted from 2001 starts at exactly
// 800,000,000 here.
inline constexpr double kEditorEpoch = 978307200.0 + 800'000'000.0;  // 2026-05-09, UTC

struct EditorSave {
  // The saved object itself and not a snapshot: a change made to the row after the save shows here
  // too.
  std::shared_ptr<cd::ManagedObject> row;
  // Empty when the save came without a follow-up; answer() tests it before the call.
  qv::sidebar::SaveFollowUp followUp;
  std::string identifier;
};
struct EditorCrm {
  std::vector<std::string> calls;
  std::vector<EditorSave> saves;
  // While true, a save gets an empty identifier back and leaves no trace in calls or saves.
  bool refuses = false;
};
// One object for the whole process, because the fake's methods capture nothing and need a fixed
// place to write to.
inline EditorCrm& editorCrm() {
  static EditorCrm crm;
  return crm;
}

class EditorPerson final : public objc::Object {
 public:
  explicit EditorPerson(objc::Class* cls) : Object(cls) {}
  long long identifier = 42;
};

inline void defineEditorClasses() {
  // SetUp comes here for each test, but the classes need defining only once. The first class
  // stands for both, as they are defined together.
  if (objc::getClass("EditorTestCrm") != nullptr) return;
  using objc::Id;
  using objc::SEL;
  objc::defineClass(
      {.name = "EditorTestCrm", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("loadApplicationUsers"), objc::imp([](objc::Object&, SEL) {
           editorCrm().calls.push_back("users");
           return std::string("U1");
         }));
         objc::addMethod(&cls, objc::sel("loadActionsForContact:"),
                         objc::imp([](objc::Object&, SEL, Id contact) {
                           // Contact 42 is logged as "actions 42".
                           editorCrm().calls.push_back(
                               "actions " + std::to_string(ns::valueOf(contact).integerValue()));
                           return std::string("L1");
                         }));
         objc::addMethod(
             &cls, objc::sel("addOrUpdateAction:followUp:"),
             objc::imp([](objc::Object&, SEL, Id row,
                          const qv::sidebar::SaveFollowUp* followUp) -> std::string {
               auto& crm = editorCrm();
               const auto object = std::dynamic_pointer_cast<cd::ManagedObject>(row);
               // This check comes before the logging, so a refused save, or a row that is not a
               // managed object, changes nothing.
               if (crm.refuses || !object) return {};
               // A row with a nonzero Id is taken as known to the CRM and logged as "update"; Id 0
               // is logged as "add".
               const bool update = object->value("Id").integerValue() != 0;
               crm.calls.push_back(update ? "update" : "add");
               // The number is taken before the push: with two saves held, the next one is "A3".
               std::string identifier = "A" + std::to_string(crm.saves.size() + 1);
               crm.saves.push_back(
                   {object, followUp ? *followUp : qv::sidebar::SaveFollowUp{}, identifier});
               return identifier;
             }));
       }});
  objc::defineClass({.name = "EditorTestPerson",
                     .factory = objc::instanceFactory<EditorPerson>(),
                     .setup = [](objc::Class& cls) {
                       objc::addMethod(
                           &cls, objc::sel("identifier"),
                           objc::imp([](EditorPerson& self, SEL) { return self.identifier; }));
                     }});
}

class EditorTest : public SidebarTest {
 protected:
  void SetUp() override {
    auto model = cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd");
    ASSERT_TRUE(model) << model.error();
    coordinator = std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(*model));
    cache = cd::Context::make(coordinator);
    SidebarTest::SetUp();
    // The cache, the clock and the client are in place before the person is set and shown, so work
    // started by showing the person finds them.
    sidebar->useMoc(cache);
    clock.useVirtualTime(kEditorEpoch);
    defineEditorClasses();
    editorCrm() = {};
    crm = objc::make(objc::getClass("EditorTestCrm"));
    sidebar->useRemoteController(crm);
    person = objc::make(objc::getClass("EditorTestPerson"));
    sidebar->setCustomer(person);
    sidebar->resetWithController(sidebar->customerController());  // the person is shown
    loop.runFor(0.3);
  }

  // Each value becomes a row of its own under the same key, so a second call adds to the types and
  // does not replace them.
  void actionTypes(const std::vector<std::string>& values) {
    for (const auto& value : values) {
      auto row = cache->insert("AppSettings");
      row->setValue("key", std::string(qv::crm::kMRPTaskTypeKey));
      row->setValue("value", value);
    }
  }
  // Only makes the row and its record; the sidebar gets its list of users through users().
  objc::Id user(std::int64_t id, const char* first, const char* last = "") {
    auto row = cache->insert("User");
    row->setValue("Id", id);
    row->setValue("FirstName", std::string(first));
    row->setValue("LastName", std::string(last));
    return qv::crm::User::make(row);
  }
  void users(std::vector<objc::Id> list) {
    sidebar->setApplicationUsers(ns::ArrayObject::make(std::move(list)));
  }

  std::shared_ptr<qv::sidebar::NoteController> noteEditor() {
    return ui::as<qv::sidebar::NoteController>(
        sidebar->editorController(qv::sidebar::kNoteControllerClass));
  }
  std::shared_ptr<qv::sidebar::TaskAppointmentController> taskEditor() {
    return ui::as<qv::sidebar::TaskAppointmentController>(
        sidebar->editorController(qv::sidebar::kTaskControllerClass));
  }
  void send(const char* action, objc::Id argument = nullptr) {
    objc::send<void(objc::Id)>(sidebar, action, argument);
    loop.runFor(0.3);
  }
  // The CRM's answer to a save: the success notice (for an answer that is a number, as the client
  // posts it), then the save's follow-up.
  void answer(const EditorSave& save, ns::Value object) {
    // Read first, because the object is moved into the response below. An answer of 900 posts the
    // notice and then runs the follow-up; a string or other kind skips the notice.
    const auto kind = object.kind();
    if (kind == ns::Value::Kind::kInteger || kind == ns::Value::Kind::kReal) {
      ns::NotificationCenter::defaultCenter().post(
          std::string(qv::crm::kMRPAddObjectSucceededNotification), nullptr,
          {{std::string(qv::crm::kMRPRequestIdentifier), save.identifier}});
    }
    xmlrpc::Response response;
    response.object = std::move(object);
    if (save.followUp) save.followUp(response);
    loop.runFor(0.3);
  }
  // False for a missing button as well as for a disabled one.
  bool addEnabled(const qv::sidebar::EditingController& editor) {
    return editor.addButton() && editor.addButton()->isEnabled();
  }

  std::shared_ptr<cd::StoreCoordinator> coordinator;
  std::shared_ptr<cd::Context> cache;
  objc::Id crm;
  objc::Id person;
};

}  // namespace qvtest
