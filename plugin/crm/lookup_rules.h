#pragma once

// Lookup rules: plain values that pick one address of a message for the CRM look-up. Each has a
// dictionary form it is made from and can write.
//
//   RuleCriterion   version, type, modifier, expression. Type 3: the expression names a header;
//                   type 4: the expression is a regular expression searched in the body text.
//                   Other types yield nothing. The modifier is carried, never evaluated.
//   Rule            name ("no-name" when absent), criteria in order, version, hidden.
//   LookupRule      a rule with exactly one criterion; its result for a message is text or
//                   nothing.
//
// Writing a dictionary always gives version 1. Regular expressions are ICU patterns without
// options (case-sensitive, "." stops at line ends), searched under a time limit and a stack limit;
// a search stopped by either limit yields nothing and is logged like a pattern that does not
// compile. Main thread, or any one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/objc/object.h"

namespace qv::crm {

inline constexpr const char* kQVLVersionKey = "version";
inline constexpr const char* kQVLCriterionTypeKey = "type";
inline constexpr const char* kQVLCriterionModifierKey = "modifier";
inline constexpr const char* kQVLCriterionExpressionKey = "expression";
inline constexpr const char* kQVLRuleNameKey = "name";
inline constexpr const char* kQVLRuleCriteriaKey = "criteria";
inline constexpr const char* kQVLRuleHiddenKey = "hidden";

inline constexpr std::uint64_t kCriterionTypeHeader = 3;
inline constexpr std::uint64_t kCriterionTypeBodyExpression = 4;

struct RuleCriterion {
  std::uint64_t version = 0;
  std::uint64_t type = 0;
  std::uint64_t modifier = 0;
  std::string expression{};

  static RuleCriterion fromDictionary(const ns::Dictionary& dictionary);
  ns::Dictionary dictionaryRepresentation() const;
  bool operator==(const RuleCriterion&) const = default;
};

struct Rule {
  std::string name = "no-name";
  std::vector<RuleCriterion> criteria{};
  std::uint64_t version = 0;
  bool hidden = false;

  static Rule fromDictionary(const ns::Dictionary& dictionary);
  ns::Dictionary dictionaryRepresentation() const;
  bool operator==(const Rule&) const = default;
};

// Limits of one regular-expression search. The time limit is in ICU's match steps (each a few
// thousand match operations); the stack limit bounds the backtracking stack, in bytes.
struct RegexLimits {
  std::int32_t timeSteps = 1000;
  std::int32_t stackBytes = 1024 * 1024;
};

// The text of capture group 1 of the first match of `pattern` in `text`. Nothing, with the line
// "Regular Expression Error: <reason>" at error level, when the pattern does not compile or the
// search is stopped by a limit; nothing, silently, when there is no match or group 1 did not take
// part in it.
std::optional<std::string> firstMatchGroup(std::string_view pattern, std::string_view text,
                                           const RegexLimits& limits);

class LookupRule {
 public:
  // Nothing, with the line "A LookUp Rule must have one and only one criteria: ..." at error
  // level, unless the dictionary holds exactly one criterion.
  static std::optional<LookupRule> fromDictionary(const ns::Dictionary& dictionary,
                                                  RegexLimits limits = {});

  const Rule& rule() const noexcept { return rule_; }
  const RuleCriterion& criterion() const noexcept { return rule_.criteria.front(); }
  ns::Dictionary dictionaryRepresentation() const { return rule_.dictionaryRepresentation(); }

  // The rule's result for a client message ("MCMessage"): for a header criterion the first
  // address of an address header or the first value of another header, for a body expression
  // group 1 of its first match in the body text. Empty text when the header is missing or empty.
  std::optional<std::string> resultEvaluationForMessage(const objc::Id& message) const;

 private:
  LookupRule(Rule rule, RegexLimits limits) : rule_(std::move(rule)), limits_(limits) {}

  Rule rule_;
  RegexLimits limits_;
};

// The built-in lookup rules' dictionaries in evaluation order: the help-desk body marker (only
// when `withHelpDeskMarker`), then Reply-To, then Mail-Reply-To. All hidden, no version.
std::vector<ns::Dictionary> builtInLookupRuleDictionaries(bool withHelpDeskMarker);

}  // namespace qv::crm
