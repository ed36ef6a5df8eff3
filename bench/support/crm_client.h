#pragma once

// What the CRM benchmarks share: a fresh in-memory CRM cache from the plug-in's model, and one CRM
// client ready to take answers (its start-up steps have run and given up for want of an account,
// then it is allowed, with a key and the network). Needs QV_RESOURCES_DIR.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/coredata/context.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"
#include "plugin/crm/crm_client.h"

namespace qvbench {

inline std::shared_ptr<cd::Context> newCache() {
  static const auto model = std::make_shared<const cd::Model>(
      cd::Model::load(std::string(QV_RESOURCES_DIR) + "/ISModel.momd").value());
  auto coordinator = std::make_shared<cd::StoreCoordinator>(model);
  (void)coordinator->addInMemoryStore();
  return cd::Context::make(coordinator);
}

inline std::shared_ptr<qv::crm::InfusionsoftController> readyClient() {
  static const auto client = [] {
    auto made = std::dynamic_pointer_cast<qv::crm::InfusionsoftController>(
        objc::make(objc::getClass(qv::crm::kCrmClientClassName)));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // its set-up runs 0.5 s after creation
    ns::RunLoop::main().runOnce();
    made->setApiKey("bench-key");
    made->setHasNetworkConnection(true);
    made->setAllowedToFulfillRequests(true);
    return made;
  }();
  return client;
}

// Row i of a contact's 500 actions ("ContactAction"), every third an e-mail, every other a note.
inline ns::Dictionary actionRow(int i) {
  return ns::Dictionary{{"Id", 10000 + i},
                        {"ContactId", 101},
                        {"ActionType", i % 3 ? "Call" : "Email"},
                        {"ActionDescription", "Follow-up " + std::to_string(i)},
                        {"CreationNotes", "Spoke about pricing & the new plan."},
                        {"CreationDate", ns::Date{1700000000.0 + i * 3600}},
                        {"ActionDate", ns::Date{1700003600.0 + i * 3600}},
                        {"UserID", 7},
                        {"Priority", i % 5},
                        {"IsAppointment", i % 2},
                        {"ObjectType", i % 2 ? "Task" : "Note"}};
}

}  // namespace qvbench
