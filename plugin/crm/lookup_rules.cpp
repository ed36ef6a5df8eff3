/*
 * Turns rule dictionaries into values and evaluates them against a message. Reading is lenient:
 * missing or mistyped entries fall back to defaults, and only the lookup rule's factory rejects a
 * rule, by its number of criteria. Evaluation then branches on the criterion type, either asking
 * the message's headers or running a bounded ICU search over its body text. The built-in rules are
 * produced as dictionaries too, so they can go through the same factory.
 */
#include "plugin/crm/lookup_rules.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include "logging/log.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"

namespace qv::crm {
namespace {

// An absent key reads as 0. A negative number wraps to a huge unsigned one, which as a type
// matches no case and so yields no result; writing it casts it back to the same negative number.
std::uint64_t unsignedOf(const ns::Dictionary& dictionary, std::string_view key) {
  const ns::Value* value = ns::find(dictionary, key);
  return value ? static_cast<std::uint64_t>(value->integerValue()) : 0;
}

std::string textOf(const ns::Dictionary& dictionary, std::string_view key) {
  const ns::Value* value = ns::find(dictionary, key);
  const std::string* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

// ICU matches on UTF-16, so pattern and text are both converted first. Its lengths are int32_t,
// which the text's byte count must fit.
icu::UnicodeString unicodeOf(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

void logRegexError(UErrorCode status) {
  QVL_LOG_ERROR("Regular Expression Error: %@", std::string(u_errorName(status)));
}

ns::Array dictionariesOf(const std::vector<RuleCriterion>& criteria) {
  ns::Array out;
  for (const auto& criterion : criteria)
    out.emplace_back(criterion.dictionaryRepresentation());
  return out;
}

}  // namespace

RuleCriterion RuleCriterion::fromDictionary(const ns::Dictionary& dictionary) {
  return RuleCriterion{.version = unsignedOf(dictionary, kQVLVersionKey),
                       .type = unsignedOf(dictionary, kQVLCriterionTypeKey),
                       .modifier = unsignedOf(dictionary, kQVLCriterionModifierKey),
                       .expression = textOf(dictionary, kQVLCriterionExpressionKey)};
}

// The version written is the constant 1, not the member, so a criterion read without a version (0)
// does not compare equal after being written and read again.
ns::Dictionary RuleCriterion::dictionaryRepresentation() const {
  return {{kQVLVersionKey, 1},
          {kQVLCriterionTypeKey, static_cast<std::int64_t>(type)},
          {kQVLCriterionModifierKey, static_cast<std::int64_t>(modifier)},
          {kQVLCriterionExpressionKey, expression}};
}

Rule Rule::fromDictionary(const ns::Dictionary& dictionary) {
  Rule rule;
  // A missing or non-text name leaves the default "no-name" in place.
  if (const ns::Value* name = ns::find(dictionary, kQVLRuleNameKey)) {
    if (const auto* text = name->as<std::string>()) rule.name = *text;
  }
  if (const ns::Value* criteria = ns::find(dictionary, kQVLRuleCriteriaKey)) {
    if (const auto* list = criteria->as<ns::Array>()) {
      for (const auto& entry : *list) {
        // Entries that are not dictionaries are dropped without a log line, so they do not count
        // towards the single criterion a lookup rule needs.
        if (const auto* criterion = entry.as<ns::Dictionary>())
          rule.criteria.push_back(RuleCriterion::fromDictionary(*criterion));
      }
    }
  }
  rule.version = unsignedOf(dictionary, kQVLVersionKey);
  if (const ns::Value* hidden = ns::find(dictionary, kQVLRuleHiddenKey))
    rule.hidden = hidden->boolValue();
  return rule;
}

ns::Dictionary Rule::dictionaryRepresentation() const {
  return {{kQVLRuleNameKey, name},
          {kQVLRuleCriteriaKey, dictionariesOf(criteria)},
          {kQVLVersionKey, 1},
          {kQVLRuleHiddenKey, hidden}};
}

std::optional<std::string> firstMatchGroup(std::string_view pattern, std::string_view text,
                                           const RegexLimits& limits) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  const std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(unicodeOf(pattern), 0, where, status));
  if (U_FAILURE(status)) {
    logRegexError(status);
    return std::nullopt;
  }
  // The matcher refers to this string without copying it, so it must be a named local declared
  // before the matcher and outlive it.
  const icu::UnicodeString subject = unicodeOf(text);
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
  // Each step runs only if the one before succeeded, because after a failure the matcher may be
  // null; one check below then covers all three.
  if (U_SUCCESS(status)) matcher->setTimeLimit(limits.timeSteps, status);
  if (U_SUCCESS(status)) matcher->setStackLimit(limits.stackBytes, status);
  if (U_FAILURE(status)) {
    logRegexError(status);
    return std::nullopt;
  }
  const bool found = matcher->find(status);
  // A search stopped by a limit also returns false, so the status has to be tested before the
  // result; otherwise it would pass for a plain mismatch and go unlogged.
  if (U_FAILURE(status)) {
    logRegexError(status);
    return std::nullopt;
  }
  // The start is -1 when group 1 took no part: "a|(b)" on "a" matches but yields nothing, while on
  // "b" it yields "b". A group that matched empty text, as "x(y*)" does on "x", yields an empty
  // string instead.
  if (!found || matcher->groupCount() < 1 || matcher->start(1, status) < 0) return std::nullopt;
  const icu::UnicodeString group = matcher->group(1, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  group.toUTF8String(out);
  return out;
}

std::optional<LookupRule> LookupRule::fromDictionary(const ns::Dictionary& dictionary,
                                                     RegexLimits limits) {
  Rule rule = Rule::fromDictionary(dictionary);
  // This check is what makes criterion() valid, as it takes the front of the list without testing
  // it; the constructor is private, so the factory cannot be bypassed from outside.
  if (rule.criteria.size() != 1) {
    QVL_LOG_ERROR("A LookUp Rule must have one and only one criteria: %@ has the following:\n%@",
                  rule.name, ns::Value(dictionariesOf(rule.criteria)).description());
    return std::nullopt;
  }
  return LookupRule(std::move(rule), limits);
}

std::optional<std::string> LookupRule::resultEvaluationForMessage(const objc::Id& message) const {
  const RuleCriterion& only = criterion();
  switch (only.type) {
    case kCriterionTypeBodyExpression: {
      const std::string body = objc::send<std::string>(message, "stringForQuorvellaBodyCompare");
      return firstMatchGroup(only.expression, body, limits_);
    }
    case kCriterionTypeHeader: {
      const objc::Id headers = objc::send<objc::Id>(message, "quorvellaHeaders");
      if (!headers) return std::nullopt;
      objc::Class* headerClass = core::MRPClassFromString("MessageHeaders");
      // If the class cannot be resolved, the header is treated as an ordinary one and its first
      // value is returned.
      const bool addresses = headerClass != nullptr &&
                             objc::send<bool>(headerClass, "isAddressHeaderKey:", only.expression);
      return objc::send<std::string>(
          headers, addresses ? "firstAddressForKey:" : "firstHeaderForKey:", only.expression);
    }
    default:
      return std::nullopt;
  }
}

std::vector<ns::Dictionary> builtInLookupRuleDictionaries(bool withHelpDeskMarker) {
  const auto rule = [](const char* name, std::uint64_t type, std::uint64_t modifier,
                       const char* expression) {
    // The criterion is wrapped in an array of one, the shape the factory accepts. No version is
    // stored, so it reads back as 0.
    return ns::Dictionary{
        {kQVLRuleNameKey, name},
        {kQVLRuleHiddenKey, true},
        {kQVLRuleCriteriaKey,
         ns::Array{ns::Dictionary{{kQVLCriterionTypeKey, static_cast<std::int64_t>(type)},
                                  {kQVLCriterionModifierKey, static_cast<std::int64_t>(modifier)},
                                  {kQVLCriterionExpressionKey, expression}}}}};
  };
  std::vector<ns::Dictionary> rules;
  if (withHelpDeskMarker) {
    // The outer parentheses are escaped and belong to the marker; only the inner pair captures.
    // "(QuorvellaEmail:abc)" gives "abc", and an empty marker does not match because at least one
    // character is required.
    rules.push_back(rule("ZenDesk Lookup Rule", kCriterionTypeBodyExpression, 4,
                         R"(\(QuorvellaEmail:([^\)]+)\))"));
  }
  rules.push_back(rule("Reply To Lookup Rule", kCriterionTypeHeader, 0, "Reply-To"));
  rules.push_back(rule("Mailing List Lookup Rule", kCriterionTypeHeader, 0, "Mail-Reply-To"));
  return rules;
}

}  // namespace qv::crm
