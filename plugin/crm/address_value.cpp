/*
 * Gives a postal address its runtime accessors and derives its display texts. The accessors come
 * from one template, and the derived texts are computed from the fields at each call, so nothing
 * has to be refreshed after a change. Observers learn of changes through the key dependencies
 * registered here, which must match what each derived text reads.
 */
#include "plugin/crm/address_value.h"

#include <string_view>
#include <vector>

#include "plugin/crm/value_text.h"

namespace qv::crm {
namespace {

using detail::isEmptyText;
using objc::Id;
using objc::SEL;

// These must be spelled like the getters registered below, because dependent keys are matched by
// name.
constexpr std::string_view kFormattedLines = "formattedLines";
constexpr std::string_view kGoogleAddress = "googleAddress";
constexpr std::string_view kEmpty = "empty";

// The field is a template argument, so each instantiation has its own pair of methods. The
// getter's name doubles as the change key and is captured as a bare pointer, so it must outlive
// the class; the callers pass literals. Assigning a field directly in C++ bypasses the setter and
// its notices.
template <Address::Text Address::*Field>
void addTextAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([](Address& self, SEL) -> Id {
    return detail::textObject(self.*Field);
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](Address& self, SEL, Id text) {
    detail::setTextFromObject(self, self.*Field, getter, {}, text);
  }));
}

void addAddressMethods(objc::Class& cls) {
  addTextAccessors<&Address::type>(cls, "type", "setType:");
  addTextAccessors<&Address::street1>(cls, "street1", "setStreet1:");
  addTextAccessors<&Address::street2>(cls, "street2", "setStreet2:");
  addTextAccessors<&Address::city>(cls, "city", "setCity:");
  addTextAccessors<&Address::state>(cls, "state", "setState:");
  addTextAccessors<&Address::postalCode>(cls, "postalCode", "setPostalCode:");
  addTextAccessors<&Address::zipPlus>(cls, "zipPlus", "setZipPlus:");
  addTextAccessors<&Address::country>(cls, "country", "setCountry:");
  // The type is left out because no derived text reads it, and the map query's list omits zipPlus
  // for the same reason. A part added to a derived text must be added to its list too.
  const std::vector<std::string> lines{"street1",    "street2", "city",   "state",
                                       "postalCode", "zipPlus", "country"};
  objc::setKeysAffectingValueForKey(&cls, kEmpty, lines);
  objc::setKeysAffectingValueForKey(&cls, kFormattedLines, lines);
  objc::setKeysAffectingValueForKey(
      &cls, kGoogleAddress, {"street1", "street2", "city", "state", "postalCode", "country"});
  objc::addMethod(&cls, objc::sel("empty"),
                  objc::imp([](Address& self, SEL) { return self.empty(); }));
  objc::addMethod(&cls, objc::sel("formattedLines"),
                  objc::imp([](Address& self, SEL) { return self.formattedLines(); }));
  objc::addMethod(&cls, objc::sel("googleAddress"),
                  objc::imp([](Address& self, SEL) { return self.googleAddress(); }));
}

const objc::ClassRegistrar kRegistrar{{.name = kAddressClassName,
                                       .factory = objc::instanceFactory<Address>(),
                                       .setup = &addAddressMethods}};

}  // namespace

// Returns null when the runtime creates no object or one of another type; init is sent only after
// that check.
std::shared_ptr<Address> Address::make() {
  auto address =
      std::dynamic_pointer_cast<Address>(objc::createInstance(objc::getClass(kAddressClassName)));
  if (!address) return nullptr;
  objc::send<Id>(address, "init");
  return address;
}

bool Address::empty() const {
  return isEmptyText(street1) && isEmptyText(street2) && isEmptyText(city) && isEmptyText(state) &&
         isEmptyText(postalCode) && isEmptyText(zipPlus) && isEmptyText(country);
}

// Produces at most four lines. Streets "1 Elm" and "Unit 2", city "Troy", state "NY", postal code
// "123", extension "4" and country "USA" give three lines and then "123+4,  USA". Without the
// second street only two lines precede the code, and the country gets a line of its own.
std::string Address::formattedLines() const {
  std::string lines;
  int written = 0;
  for (const Text* street : {&street1, &street2}) {
    if (isEmptyText(*street)) continue;
    // The first star reaches the optional, the second its text.
    lines += **street + '\n';
    ++written;
  }
  // City and state share one line and count once; a state without a city takes the line alone.
  if (!isEmptyText(city)) {
    lines += *city;
    if (!isEmptyText(state)) lines += ", " + *state;
    lines += '\n';
    ++written;
  } else if (!isEmptyText(state)) {
    lines += *state + '\n';
    ++written;
  }
  if (!isEmptyText(postalCode)) {
    lines += *postalCode;
    if (!isEmptyText(zipPlus)) lines += '+' + *zipPlus;
    // With three lines above, the postal code and the country share the last line.
    lines += written < 3 ? "\n" : ",  ";
  }
  if (!isEmptyText(country)) lines += *country;
  return lines;
}

// "1 Elm", "Troy", "NY" and "USA" give "1 Elm Troy, NY USA".
std::string Address::googleAddress() const {
  std::string query;
  if (!isEmptyText(street1)) query += *street1;
  if (!isEmptyText(street2)) query += ' ' + *street2;
  if (!isEmptyText(city)) query += ' ' + *city;
  // The comma separates street and city from the rest, so a query that starts with the state gets
  // none.
  if (!query.empty()) query += ", ";
  if (!isEmptyText(state)) query += *state + ' ';
  if (!isEmptyText(postalCode)) query += *postalCode + ' ';
  if (!isEmptyText(country)) query += *country;
  return query;
}

}  // namespace qv::crm
