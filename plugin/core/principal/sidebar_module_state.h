#pragma once

// What the principal instance keeps beyond its grafted properties: values of this process, the
// sidebar registry, the CRM-client creation queue, its timers and formatters. One is attached to
// the instance at the start-up.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/queue.h"
#include "platform/foundation/timer.h"
#include "platform/objc/runtime.h"
#include "plugin/core/principal/attributed_text.h"
#include "plugin/core/principal/runtime_wrappers.h"

namespace qv::core {

class SidebarModuleState final : public objc::Object {
 public:
  explicit SidebarModuleState(objc::Class* cls) : Object(cls) {}
  ~SidebarModuleState() override;

  // Made at the start-up, attached to the instance, and found again by these.
  static std::shared_ptr<SidebarModuleState> attachTo(objc::Object& instance);
  static std::shared_ptr<SidebarModuleState> of(const objc::Object& instance);

  std::mutex mutex;
  std::map<std::string, objc::Id> transientValues;
  std::map<std::string, objc::Id> sidebarList;
  std::optional<ns::Queue> creationQueue;
  std::shared_ptr<ns::Timer> appSettingLoadTimer;
  std::shared_ptr<TimerObject> updateCheckTimer;
  std::shared_ptr<DateFormatterObject> utcDateFormatter;
  std::string productNameWithVersion;
  std::shared_ptr<AttributedText> aboutInformation;
};

}  // namespace qv::core
