/*
 * Holds the three texts of a telephone number and composes the display text from them at each
 * read, so there is no cached copy to refresh. The runtime accessors work straight on the C++
 * members, and a declared key dependency tells observers of the display text when a part changes.
 */
#include "plugin/crm/telephone_value.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string_view>
#include <vector>

#include "plugin/crm/value_text.h"

namespace qv::crm {
namespace {

using detail::isEmptyText;
using objc::Id;
using objc::SEL;

template <Telephone::Text Telephone::*Field>
void addTextAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([](Telephone& self, SEL) -> Id {
    return detail::textObject(self.*Field);
  }));
  // The setter keeps getter as a bare pointer and uses it as the key, so pass a string literal or
  // other text that outlives the class.
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](Telephone& self, SEL, Id text) {
    detail::setTextFromObject(self, self.*Field, getter, {}, text);
  }));
}

void addTelephoneMethods(objc::Class& cls) {
  addTextAccessors<&Telephone::type>(cls, "type", "setType:");
  addTextAccessors<&Telephone::number>(cls, "number", "setNumber:");
  addTextAccessors<&Telephone::extension>(cls, "extension", "setExtension:");
  objc::setKeysAffectingValueForKey(&cls, "displayNumber", {"type", "number", "extension"});
  objc::addMethod(&cls, objc::sel("displayNumber"),
                  objc::imp([](Telephone& self, SEL) { return self.displayNumber(); }));
}

const objc::ClassRegistrar kRegistrar{{.name = kTelephoneClassName,
                                       .factory = objc::instanceFactory<Telephone>(),
                                       .setup = &addTelephoneMethods}};

}  // namespace

std::string capitalizedText(const std::string& text) {
  // A null break iterator titles at word boundaries; the rest of each word is lower-cased.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // The root locale keeps the result independent of the user's language: "internal" becomes
  // "Internal" even on a Turkish system, where i has a dotted capital.
  unicode.toTitle(nullptr, icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

std::shared_ptr<Telephone> Telephone::make() {
  auto telephone = std::dynamic_pointer_cast<Telephone>(
      objc::createInstance(objc::getClass(kTelephoneClassName)));
  if (!telephone) return nullptr;
  objc::send<Id>(telephone, "init");
  return telephone;
}

std::string Telephone::displayNumber() const {
  std::string text;
  // An empty type counts as absent, which avoids a lone ": " before the number.
  if (!isEmptyText(type)) text = capitalizedText(*type) + ": ";
  if (number) text += *number;
  if (!isEmptyText(extension)) text += " [" + *extension + "]";
  return text;
}

}  // namespace qv::crm
