/*
 * Tests text against one compiled pattern and exposes that test to the runtime as a value
 * transformer. The registered instance method unwraps the boxed text, calls the static
 * transformedValue and boxes its answer. Any failure on the way, from compiling the pattern to
 * running out of time, counts as "not an address".
 */
#include "plugin/core/utilities/email_valid_transformer.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <variant>

#include "platform/foundation/log.h"
#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"

namespace qv::core {
namespace {

// The compiled pattern, shared by every thread (a pattern is immutable; matchers are per call).
const icu::RegexPattern* emailPattern() {
  // Compiled once, on first use; the language makes that initialization thread-safe. A failed
  // compile is remembered as null, so it is logged once and later calls answer false.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("^[A-Za-z0-9._%+-]+@(?:[A-Za-z0-9-]+\\.)+[A-Za-z]{2,4}$"),
        UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status)) {
      ns::logLine(std::string("e-mail test: the pattern does not compile: ") + u_errorName(status));
      compiled.reset();
    }
    return compiled;
  }();
  return pattern.get();
}

// Matching gives up after this many steps of the matcher (about milliseconds), so no text can make
// it run away.
constexpr int32_t kMatchTimeLimit = 100;

const objc::ClassRegistrar registrar{{
    .name = std::string(kEmailValidTransformerClassName),
    .setup =
        [](objc::Class& cls) {
          objc::addMethod(&cls, objc::sel("transformedValue:"),
                          objc::imp([](objc::Object&, objc::SEL, objc::Id value) {
                            const auto text = std::dynamic_pointer_cast<BoxedValue>(value);
                            // The content check keeps boxes holding a number or pointer away from
                            // textValue; they answer false, as nil does.
                            const bool valid =
                                text && std::holds_alternative<std::string>(text->content()) &&
                                MRPEmailValidTransformer::transformedValue(text->textValue());
                            return BoxedValue::number(valid);
                          }));
          // Class methods are looked up on the metaclass, hence the different target for this one
          // and the next.
          objc::addMethod(
              cls.metaclass(), objc::sel("transformedValueClass"),
              objc::imp([](objc::Class&, objc::SEL) { return BoxedValue::boxClass(); }));
          objc::addMethod(cls.metaclass(), objc::sel("allowsReverseTransformation"),
                          objc::imp([](objc::Class&, objc::SEL) {
                            return MRPEmailValidTransformer::allowsReverseTransformation();
                          }));
        },
}};

}  // namespace

bool MRPEmailValidTransformer::transformedValue(std::string_view text) {
  if (text.empty()) return false;
  const icu::RegexPattern* pattern = emailPattern();
  if (pattern == nullptr) return false;
  // The matcher refers to this string without copying it, so the string must stay alive and
  // unchanged until matching ends.
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status)) return false;
  matcher->setTimeLimit(kMatchTimeLimit, status);
  int matches = 0;
  while (matcher->find(status) && U_SUCCESS(status))
    ++matches;
  if (U_FAILURE(status)) return false;
  return matches == 1;
}

}  // namespace qv::core
