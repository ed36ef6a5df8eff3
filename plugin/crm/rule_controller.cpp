/*
 * Chooses the address to look up for a message and offers that choice to the runtime. The
 * registrar ties the class name to its factory and methods; make creates an instance by that name
 * and fills in its rules, and defaultController keeps one such instance for the process. Lookups
 * only read the rule list, which is complete before make returns.
 */
#include "plugin/crm/rule_controller.h"

#include <optional>

#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"

namespace qv::crm {
namespace {

std::optional<std::string> firstToRecipient(const objc::Id& message) {
  const objc::Id to = objc::send<objc::Id>(message, "to");
  // The count is tested first because index 0 exists only in a list that is not empty.
  if (!to || objc::send<unsigned long>(to, "count") == 0) return std::nullopt;
  return objc::send<std::string(unsigned long)>(to, "stringAtIndex:", 0UL);
}

bool isOwnAddress(const std::string& address) {
  // The class is found by name at run time. When it is not there, no address counts as the user's
  // own and the lookup goes on to the rules.
  objc::Class* accounts = core::MRPClassFromString("MFMailAccount");
  return accounts != nullptr &&
         objc::send<bool>(accounts, "isEmailAddressForQuorvellaUser:", address);
}

void addControllerMethods(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("defaultController"),
                  objc::imp([](objc::Class&, objc::SEL) -> objc::Id {
                    return RuleController::defaultController();
                  }));
  objc::addMethod(&cls, objc::sel("emailUsingLookupRulesForMessage:"),
                  objc::imp([](RuleController& self, objc::SEL, objc::Id message) {
                    return self.emailUsingLookupRulesForMessage(message);
                  }));
}

const objc::ClassRegistrar kRegistrar{{.name = kRuleControllerClassName,
                                       .factory = objc::instanceFactory<RuleController>(),
                                       .setup = &addControllerMethods}};

}  // namespace

std::shared_ptr<RuleController> RuleController::defaultController() {
  // A function-local static is made once, even when threads ask at the same time.
  static const std::shared_ptr<RuleController> shared = make(core::SettingsDomain());
  return shared;
}

std::shared_ptr<RuleController> RuleController::make(const core::SettingsDomain& settings) {
  auto controller = std::dynamic_pointer_cast<RuleController>(
      objc::createInstance(objc::getClass(kRuleControllerClassName)));
  if (!controller) return nullptr;
  for (const auto& dictionary :
       builtInLookupRuleDictionaries(settings.boolForKey(kUseZenDeskLookupRuleKey))) {
    // A dictionary that does not yield a rule is left out, and the others keep their order, which
    // decides which rule wins.
    if (auto rule = LookupRule::fromDictionary(dictionary)) controller->rules_.push_back(*rule);
  }
  return controller;
}

std::string RuleController::emailUsingLookupRulesForMessage(const objc::Id& message) const {
  const std::string sender = objc::send<std::string>(message, "sender");
  // Comes before the rules, so a message from the user to a recipient never reaches them. Without
  // a To recipient it is treated like any other message.
  if (isOwnAddress(sender)) {
    if (auto recipient = firstToRecipient(message)) return *recipient;
  }
  for (const auto& rule : rules_) {
    // An empty result counts as no match, so a later rule still gets its turn.
    if (auto result = rule.resultEvaluationForMessage(message); result && !result->empty())
      return *result;
  }
  return sender;
}

}  // namespace qv::crm
