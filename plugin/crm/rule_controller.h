#pragma once

// The lookup-rule controller: which address of a message the CRM is asked about.
//
// Runtime class "QVLRuleController":
//   +defaultController → the one controller, made on first use (thread-safe, once)
//   emailUsingLookupRulesForMessage: (a client message) → text
//       the first To recipient when the sender is one of the user's own addresses and the message
//       has a To recipient; else the first non-empty result of the lookup rules in order; else the
//       sender (empty only when there is none). Addresses come as the client or the header gives
//       them, display name included.
//
// The rule list is built once, when a controller is made: the help-desk body marker only when the
// setting "UseZenDeskLookupRule" is on, then Reply-To, then Mail-Reply-To. It never changes after.

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/object.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/lookup_rules.h"

namespace qv::crm {

inline constexpr const char* kRuleControllerClassName = "QVLRuleController";
inline constexpr const char* kUseZenDeskLookupRuleKey = "UseZenDeskLookupRule";

class RuleController final : public objc::Object {
 public:
  explicit RuleController(objc::Class* cls) : Object(cls) {}

  // The shared controller, built from the plug-in's settings domain on first use.
  static std::shared_ptr<RuleController> defaultController();
  // A controller of its own with the rules the settings ask for now.
  static std::shared_ptr<RuleController> make(const core::SettingsDomain& settings);

  const std::vector<LookupRule>& emailLookupRules() const noexcept { return rules_; }
  std::string emailUsingLookupRulesForMessage(const objc::Id& message) const;

 private:
  std::vector<LookupRule> rules_;
};

}  // namespace qv::crm
