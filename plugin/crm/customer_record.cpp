/*
 * Holds what is known of one mail contact and moves it between CRM rows, the local cache and
 * key-value observers. The runtime initialiser returns a cached record for the same text or runs
 * setUp, which parses the address, subscribes to the load notifications and caches the record. The
 * handlers compare each notification with the record's address or identifier, then copy the
 * contact's fields or turn related rows into records. Property changes go through change so that
 * observers hear of them. managedObject takes the opposite path and writes the record into a
 * contact row. Load times sit in a second cache, keyed by address.
 */
#include "plugin/crm/customer_record.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>

#include "logging/log.h"
#include "platform/appkit/image.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/notification_object.h"
#include "platform/mail/address_parser.h"
#include "platform/mail/recent_contacts.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/crm/bounded_cache.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/file_record.h"
#include "plugin/crm/note_records.h"
#include "plugin/crm/sequence_records.h"
#include "plugin/crm/service_configuration.h"
#include "plugin/crm/tag_records.h"
#include "plugin/crm/value_text.h"

namespace qv::crm {

// The record's private steps, for the runtime methods below.
struct CustomerAccess {
  static void setUp(Customer& self, const std::string& text, objc::Id context) {
    self.setUp(text, std::move(context));
  }
  // Customer::change is a member template defined further down, so its definition and these calls
  // must stay in the same source file.
  template <class F>
  static void change(Customer& self, std::string_view key, F&& apply) {
    self.change(key, std::forward<F>(apply));
  }
  static void setAddresses(Customer& self, std::vector<std::shared_ptr<Address>> list) {
    self.setAddresses(std::move(list));
  }
};

namespace {

using detail::isEmptyText;
using objc::Id;
using objc::SEL;
using Text = Customer::Text;

// --- The class-wide caches -------------------------------------------------------------------

BoundedCache<std::string, std::shared_ptr<Customer>>& customers() {
  // Created on first use and never deleted, so it stays usable while other statics are destroyed
  // at exit. The key is the whole text given to the initialiser, not the parsed address: the same
  // address with and without a display name gives two records. The cache holds strong references,
  // so a record lives at least as long as its entry.
  static auto* cache = new BoundedCache<std::string, std::shared_ptr<Customer>>(
      kCustomersCacheName, kCustomersCacheLimit);
  return *cache;
}

// The time of the last successful load for each parsed address, in the clock's seconds. Because
// the key is the address and not the full text, two records for one address share their freshness.
BoundedCache<std::string, double>& loadTimes() {
  static auto* cache =
      new BoundedCache<std::string, double>(kLoadTimesCacheName, kLoadTimesCacheLimit);
  return *cache;
}

// --- The fields of a contact -------------------------------------------------------------------

struct MappedText {
  std::string_view field;  // as the CRM spells it
  const char* key;         // the record's value
  const char* setter;
  // The pointer to member lets one loop read or write whichever field the table names, so a
  // further text field needs only a row in the table below and no new code in the loading and
  // writing loops.
  Text Customer::*member;
};

// The first eleven of the twelve mapped fields, in their order; "LeadSourceId" is the twelfth.
const std::array<MappedText, 11> kMappedTexts{{
    {kMRPFirstNameFieldName, "firstName", "setFirstName:", &Customer::firstName},
    {kMRPMiddleNameFieldName, "middleName", "setMiddleName:", &Customer::middleName},
    {kMRPLastNameFieldName, "lastName", "setLastName:", &Customer::lastName},
    {kMRPCompanyFieldName, "company", "setCompany:", &Customer::company},
    {kMRPJobTitleFieldName, "jobTitle", "setJobTitle:", &Customer::jobTitle},
    {kMRPNicknameFieldName, "nickname", "setNickname:", &Customer::nickname},
    {kMRPTitleFieldName, "title", "setTitle:", &Customer::title},
    {kMRPSuffixFieldName, "suffix", "setSuffix:", &Customer::suffix},
    {kMRPWebsiteFieldName, "website", "setWebsite:", &Customer::website},
    {kMRPContactTypeName, "contactType", "setContactType:", &Customer::contactType},
    {kMRPLeadSourceName, "leadSource", "setLeadSource:", &Customer::leadSource},
}};
// Kept out of the table because this value is stored as an ns::Value and not as text, so it has no
// matching member pointer. Each loop over the table is followed by a separate step for it.
constexpr const char* kLeadSourceIdKey = "leadSourceId";

// Slots are numbered from 1, and 0 means that no slot is assigned. An array indexed by slot number
// therefore needs one element more than this.
constexpr int kAddressSlots = 3;
// Paired by index with addressFields, so both lists must be reordered together. Index 3, for
// instance, is the city here and "city2" in the fields of address 2.
const std::array<Address::Text Address::*, 8> kAddressMembers{
    &Address::type,  &Address::street1,    &Address::street2, &Address::city,
    &Address::state, &Address::postalCode, &Address::zipPlus, &Address::country};

// The eight fields of address n (1 to 3), in the order of kAddressMembers.
std::array<std::string, 8> addressFields(int n) {
  // The first address has field names of its own that follow no numbering pattern, so they are
  // spelled out.
  if (n == 1) {
    return {"Address1Type", "StreetAddress1", "StreetAddress2", "City",
            "State",        "PostalCode",     "ZipFour1",       "Country"};
  }
  // Addresses 2 and 3 differ only in the digit: for n = 2 the second entry is "address2Street1"
  // and the seventh "zipFour2".
  const std::string d = std::to_string(n);
  return {"address" + d + "Type",
          "address" + d + "Street1",
          "address" + d + "Street2",
          "city" + d,
          "state" + d,
          "postalCode" + d,
          "zipFour" + d,
          "country" + d};
}

// A field's value; null when unset or when the object's entity has no such field.
ns::Value fieldOf(const cd::ManagedObject& object, std::string_view field) {
  return object.hasAttribute(field) ? object.value(field) : ns::Value();
}

// A value as a record's text: texts as they are, numbers by their description, else absent.
Text textOf(const ns::Value& value) {
  switch (value.kind()) {
    case ns::Value::Kind::kString:
      return *value.as<std::string>();
    case ns::Value::Kind::kBool:
    case ns::Value::Kind::kInteger:
    case ns::Value::Kind::kReal:
      return value.description();
    default:
      return std::nullopt;
  }
}

std::string lowered(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

// Orders values for sorting: null first, then numbers, texts, dates, and the rest unordered.
int compareValues(const ns::Value& a, const ns::Value& b) {
  // The rank settles any comparison between different kinds, whatever the contents: the number 7
  // sorts before the text "3", and a missing value before both.
  const auto rank = [](const ns::Value& v) {
    switch (v.kind()) {
      case ns::Value::Kind::kNull:
        return 0;
      case ns::Value::Kind::kBool:
      case ns::Value::Kind::kInteger:
      case ns::Value::Kind::kReal:
        return 1;
      case ns::Value::Kind::kString:
        return 2;
      case ns::Value::Kind::kDate:
        return 3;
      default:
        return 4;
    }
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 1) {
    // Booleans, integers and reals share a rank and are compared as doubles, so very large
    // integers that differ only in their last digits can count as equal.
    const double x = a.doubleValue(), y = b.doubleValue();
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  // Texts are compared byte by byte, without regard to language, so "Zeta" comes before "alpha".
  if (ra == 2)
    return a.as<std::string>()->compare(*b.as<std::string>()) < 0
               ? -1
               : (*a.as<std::string>() == *b.as<std::string>() ? 0 : 1);
  if (ra == 3) {
    const double x = a.as<ns::Date>()->secondsSince1970, y = b.as<ns::Date>()->secondsSince1970;
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  // Two nulls, or two values of the remaining kinds, count as equal. The stable sorts that use
  // this function then leave them in the order they arrived.
  return 0;
}

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

// The plug-in bundle's placeholder avatar, read once per bundle.
Id personImage() {
  // The path says which bundle the kept image belongs to, and the mutex guards both fields, so
  // that simultaneous callers wait for one read instead of each loading the file.
  struct Kept {
    std::mutex mutex;
    std::filesystem::path bundlePath;
    Id image;
  };
  static auto* kept = new Kept;
  const auto bundle = core::MRPUtilities::sharedInstance().bundle();
  // Without a bundle nothing is remembered, so a later call can still find the image.
  if (!bundle) return nullptr;
  std::lock_guard lock(kept->mutex);
  if (kept->bundlePath == bundle->bundlePath()) return kept->image;
  auto image = ui::Image::named(*bundle, kPersonImageName);
  if (!image) QVL_LOG_ERROR("The placeholder avatar is missing: %@", image.error());
  // The path is stored even when loading failed. The missing image is then reported once for that
  // bundle, and later calls return the kept null without trying again.
  kept->bundlePath = bundle->bundlePath();
  kept->image = image ? Id(*image) : nullptr;
  return kept->image;
}

// The display name the recent contacts know for the address, if any.
Text recentDisplayName(const std::string& address) {
  objc::Class* library = objc::getClass(mail::kRecentContactsLibraryClassName);
  const Id shared = objc::send<Id>(library, "defaultInstance");
  if (!shared) return std::nullopt;
  const Id kinds = ns::ValueObject::make(ns::Array{std::string(mail::kRecentsKindEmail)});
  const Id found =
      objc::send<Id>(shared, "recentsMatchingAddress:inDomain:sendingAddress:kinds:", address,
                     std::string(mail::kRecentsDomainMail), std::string(), kinds);
  // Only the first match is consulted. If its display name is empty the result is absent, even
  // when a later match has a name.
  const auto recents = ns::objectsOf(found);
  if (recents.empty()) return std::nullopt;
  std::string name = objc::send<std::string>(recents.front(), "displayName");
  if (name.empty()) return std::nullopt;
  return name;
}

// Values of records read through the runtime, for sorting.
ns::Value recordValue(const Id& record, const char* key) {
  // Reads the property by sending its name as a message, so the record's C++ type need not be
  // known.
  return ns::valueOf(objc::send<Id>(record, key));
}

// Filters a list from the runtime down to one C++ type. Entries of another class, and null
// entries, are logged and left out instead of failing the whole list; the rest keep their order.
template <class T>
std::vector<std::shared_ptr<T>> itemsOfType(const Customer& self, const char* key, const Id& list) {
  std::vector<std::shared_ptr<T>> items;
  for (const auto& item : ns::objectsOf(list)) {
    if (auto typed = std::dynamic_pointer_cast<T>(item)) {
      items.push_back(std::move(typed));
    } else {
      QVL_LOG_ERROR("%@ refused an entry of %@ that is no %@: %@", objc::className(&self),
                    std::string(key), std::string(typeid(T).name()),
                    item ? item->description() : std::string("(null)"));
    }
  }
  return items;
}

// A null object and an object of another class both give null, since dynamic_cast accepts a null
// pointer. The result points into the wrapper, so the caller has to hold the object while using
// it.
const ns::Notification* notificationOf(const Id& object) {
  const auto* wrapped = dynamic_cast<const ns::NotificationObject*>(object.get());
  return wrapped ? &wrapped->notification() : nullptr;
}

// --- Runtime methods -----------------------------------------------------------------------------

template <Text Customer::*Field>
void addTextAccessors(objc::Class& cls, const char* getter, const char* setter) {
  // The field is a template argument, so the getter needs no capture and each field gets a
  // function of its own.
  objc::addMethod(&cls, objc::sel(getter), objc::imp([](Customer& self, SEL) -> Id {
    return detail::textObject(self.*Field);
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](Customer& self, SEL, Id text) {
    detail::setTextFromObject(self, self.*Field, getter, {}, text);
  }));
}

// The getter's name is also the key announced to observers, so selector and key must be the same
// word. The setter keeps only the pointer, which is why the names are string literals. Entries are
// stored whatever their class, unlike the telephone lists below.
template <std::vector<Id> Customer::*Field>
void addListAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([](Customer& self, SEL) -> Id {
    return ns::ArrayObject::make(self.*Field);
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](Customer& self, SEL, Id list) {
    CustomerAccess::change(self, getter, [&] { self.*Field = ns::objectsOf(list); });
  }));
}

template <std::vector<std::shared_ptr<Telephone>> Customer::*Field>
void addTelephoneListAccessors(objc::Class& cls, const char* getter, const char* setter) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([](Customer& self, SEL) -> Id {
    return ns::ArrayObject::make(std::vector<Id>((self.*Field).begin(), (self.*Field).end()));
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([getter](Customer& self, SEL, Id list) {
    // The list is filtered before change begins, so refusals are logged first and only the
    // assignment happens between the two observer calls.
    auto items = itemsOfType<Telephone>(self, getter, list);
    CustomerAccess::change(self, getter, [&] { self.*Field = std::move(items); });
  }));
}

// Adapts a C++ notification handler to a selector. An argument that is not a wrapped notification
// is ignored without a message.
template <void (Customer::*Handler)(const ns::Notification&)>
void addHandler(objc::Class& cls, const char* name) {
  objc::addMethod(&cls, objc::sel(name), objc::imp([](Customer& self, SEL, Id notification) {
    if (const auto* note = notificationOf(notification)) (self.*Handler)(*note);
  }));
}

void addValueMethods(objc::Class& cls) {
  addTextAccessors<&Customer::email>(cls, "email", "setEmail:");
  addTextAccessors<&Customer::emailComment>(cls, "emailComment", "setEmailComment:");
  addTextAccessors<&Customer::firstName>(cls, "firstName", "setFirstName:");
  addTextAccessors<&Customer::middleName>(cls, "middleName", "setMiddleName:");
  addTextAccessors<&Customer::lastName>(cls, "lastName", "setLastName:");
  addTextAccessors<&Customer::company>(cls, "company", "setCompany:");
  addTextAccessors<&Customer::jobTitle>(cls, "jobTitle", "setJobTitle:");
  addTextAccessors<&Customer::nickname>(cls, "nickname", "setNickname:");
  addTextAccessors<&Customer::title>(cls, "title", "setTitle:");
  addTextAccessors<&Customer::suffix>(cls, "suffix", "setSuffix:");
  addTextAccessors<&Customer::website>(cls, "website", "setWebsite:");
  addTextAccessors<&Customer::contactType>(cls, "contactType", "setContactType:");
  addTextAccessors<&Customer::leadSource>(cls, "leadSource", "setLeadSource:");
  objc::addMethod(&cls, objc::sel(kLeadSourceIdKey), objc::imp([](Customer& self, SEL) -> Id {
    if (!self.leadSourceId) return nullptr;
    return ns::ValueObject::make(*self.leadSourceId);
  }));
  objc::addMethod(&cls, objc::sel("setLeadSourceId:"), objc::imp([](Customer& self, SEL, Id id) {
    const ns::Value value = ns::valueOf(id);
    CustomerAccess::change(self, kLeadSourceIdKey, [&] {
      // A null value clears the optional instead of being stored in it, so the getter can answer
      // plain null when no id is set.
      self.leadSourceId = value.isNull() ? std::nullopt : std::optional<ns::Value>(value);
    });
  }));
  objc::addMethod(&cls, objc::sel("knownRemotely"),
                  objc::imp([](Customer& self, SEL) { return self.knownRemotely; }));
  objc::addMethod(
      &cls, objc::sel("setKnownRemotely:"), objc::imp([](Customer& self, SEL, bool known) {
        CustomerAccess::change(self, "knownRemotely", [&] { self.knownRemotely = known; });
      }));
  objc::addMethod(&cls, objc::sel("otherEmails"), objc::imp([](Customer& self, SEL) -> Id {
    return ns::ValueObject::make(ns::Array(self.otherEmails.begin(), self.otherEmails.end()));
  }));
  objc::addMethod(&cls, objc::sel("setOtherEmails:"), objc::imp([](Customer& self, SEL, Id list) {
    // Entries that are not text are skipped, and an argument that is no array empties the list.
    // Any number of addresses is kept here, but managedObject writes no more than the first two.
    std::vector<std::string> texts;
    const ns::Value value = ns::valueOf(list);
    if (const auto* array = value.as<ns::Array>()) {
      for (const auto& entry : *array)
        if (const auto* text = entry.as<std::string>()) texts.push_back(*text);
    }
    CustomerAccess::change(self, "otherEmails", [&] { self.otherEmails = std::move(texts); });
  }));
  objc::addMethod(&cls, objc::sel("addresses"), objc::imp([](Customer& self, SEL) -> Id {
    return ns::ArrayObject::make(std::vector<Id>(self.addresses.begin(), self.addresses.end()));
  }));
  objc::addMethod(&cls, objc::sel("setAddresses:"), objc::imp([](Customer& self, SEL, Id list) {
    CustomerAccess::setAddresses(self, itemsOfType<Address>(self, "addresses", list));
  }));
  addTelephoneListAccessors<&Customer::telephones>(cls, "telephones", "setTelephones:");
  addTelephoneListAccessors<&Customer::faxes>(cls, "faxes", "setFaxes:");
  addListAccessors<&Customer::notes>(cls, "notes", "setNotes:");
  addListAccessors<&Customer::tasks>(cls, "tasks", "setTasks:");
  addListAccessors<&Customer::sequences>(cls, "sequences", "setSequences:");
  addListAccessors<&Customer::files>(cls, "files", "setFiles:");
  addListAccessors<&Customer::tags>(cls, "tags", "setTags:");
  objc::addMethod(&cls, objc::sel("timeZone"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.timeZone; }));
  objc::addMethod(&cls, objc::sel("setTimeZone:"), objc::imp([](Customer& self, SEL, Id zone) {
    auto typed = std::dynamic_pointer_cast<ns::TimeZoneObject>(zone);
    // Null is accepted and clears the time zone. An object of another class is refused, and the
    // present zone stays in place.
    if (zone && !typed) {
      QVL_LOG_ERROR("%@ refused a time zone that is none: %@", objc::className(&self),
                    zone->description());
      return;
    }
    // Goes through the member function and not straight to the field, because the formatter, the
    // displayed time and the timer all have to follow the zone.
    self.setTimeZone(std::move(typed));
  }));
  objc::addMethod(&cls, objc::sel("displayTime"),
                  objc::imp([](Customer& self, SEL) { return self.displayTime; }));
  objc::addMethod(
      &cls, objc::sel("setDisplayTime:"), objc::imp([](Customer& self, SEL, std::string text) {
        CustomerAccess::change(self, "displayTime", [&] { self.displayTime = std::move(text); });
      }));
  objc::addMethod(&cls, objc::sel("profileImage"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.profileImage; }));
  objc::addMethod(&cls, objc::sel("setProfileImage:"), objc::imp([](Customer& self, SEL, Id image) {
    CustomerAccess::change(self, "profileImage", [&] { self.profileImage = std::move(image); });
  }));
  objc::addMethod(&cls, objc::sel("updateDisplayTimer"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.updateDisplayTimer; }));
}

// These getters compute their answer at each call and store nothing, so no setter announces a
// change to them. The dependencies registered at the end tell observers when to read them again; a
// getter that starts to use another property needs that key added there.
void addDerivedMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("likelyFirstName"), objc::imp([](Customer& self, SEL) -> Id {
    return detail::textObject(self.likelyFirstName());
  }));
  objc::addMethod(&cls, objc::sel("likelyLastName"), objc::imp([](Customer& self, SEL) -> Id {
    return detail::textObject(self.likelyLastName());
  }));
  objc::addMethod(&cls, objc::sel("fullName"),
                  objc::imp([](Customer& self, SEL) { return self.fullName(); }));
  objc::addMethod(&cls, objc::sel("fullNamePreElCap"),
                  objc::imp([](Customer& self, SEL) { return self.fullNamePreElCap(); }));
  objc::addMethod(&cls, objc::sel("phone1"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.phone1(); }));
  objc::addMethod(&cls, objc::sel("phone2"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.phone2(); }));
  objc::addMethod(&cls, objc::sel("address1"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.address1(); }));
  objc::addMethod(&cls, objc::sel("tagSummary"), objc::imp([](Customer& self, SEL) -> Id {
    return detail::textObject(self.tagSummary());
  }));
  objc::addMethod(&cls, objc::sel("pasteboardInfo"),
                  objc::imp([](Customer& self, SEL) { return self.pasteboardInfo(); }));
  objc::addMethod(&cls, objc::sel("googleMapsURLString"), objc::imp([](Customer& self, SEL) -> Id {
    return detail::textObject(self.googleMapsURLString());
  }));
  objc::addMethod(&cls, objc::sel("timeTooltip"),
                  objc::imp([](Customer& self, SEL) { return self.timeTooltip(); }));

  // dataLoadedForCustomer announces a change under the CRM's spelling, such as "FirstName", while
  // the setters announce the record's key. This link lets an observer of the record's key hear
  // about both.
  for (const auto& mapped : kMappedTexts)
    objc::setKeysAffectingValueForKey(&cls, mapped.key, {std::string(mapped.field)});
  objc::setKeysAffectingValueForKey(&cls, kLeadSourceIdKey, {std::string(kMRPLeadSourceIdName)});
  // Both spellings of the name parts are listed because either may be announced. The comment
  // belongs here too, since fullNamePreElCap falls back to it when no name part is set.
  const std::vector<std::string> names{"FirstName",  "MiddleName", "LastName",    "firstName",
                                       "middleName", "lastName",   "emailComment"};
  objc::setKeysAffectingValueForKey(&cls, "fullName", names);
  objc::setKeysAffectingValueForKey(&cls, "fullNamePreElCap", names);
  objc::setKeysAffectingValueForKey(&cls, "likelyFirstName", {"firstName", "emailComment"});
  objc::setKeysAffectingValueForKey(&cls, "likelyLastName", {"lastName", "emailComment"});
  objc::setKeysAffectingValueForKey(&cls, "timeTooltip", {"FirstName", "firstName", "displayTime"});
  objc::setKeysAffectingValueForKey(&cls, "phone1", {"telephones"});
  objc::setKeysAffectingValueForKey(&cls, "phone2", {"telephones"});
  objc::setKeysAffectingValueForKey(&cls, "address1", {"addresses"});
  // Depends on "address1", which itself depends on "addresses", so a new address list reaches the
  // map link in two steps.
  objc::setKeysAffectingValueForKey(&cls, "googleMapsURLString", {"address1"});
  objc::setKeysAffectingValueForKey(&cls, "tagSummary", {"tags"});
}

void addStepMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithEmail:andContext:"),
                  objc::imp([](Customer& self, SEL, std::string text, Id context) -> Id {
                    // Empty text is never looked up, just as setUp never stores it, so each record
                    // made without an address stays separate.
                    if (!text.empty()) {
                      // On a hit the initialiser answers the cached record in place of the new
                      // object, so callers must use the returned object. The context passed in is
                      // then ignored, and the cached record keeps the one it has.
                      if (auto cached = customers().find(text)) return *cached;
                    }
                    CustomerAccess::setUp(self, text, std::move(context));
                    return self.self();
                  }));
  objc::addMethod(
      &cls, objc::sel("resetFullEmailInfo:"),
      objc::imp([](Customer& self, SEL, std::string text) { self.resetFullEmailInfo(text); }));
  objc::addMethod(&cls, objc::sel("customerDataIsRecent"),
                  objc::imp([](Customer& self, SEL) { return self.customerDataIsRecent(); }));
  objc::addMethod(&cls, objc::sel("updateLoadTimeToNow"),
                  objc::imp([](Customer& self, SEL) { self.updateLoadTimeToNow(); }));
  objc::addMethod(&cls, objc::sel("managedObject"),
                  objc::imp([](Customer& self, SEL) -> Id { return self.managedObject(); }));
  // setUp sends notifications to these selectors by name, so a handler renamed here must be
  // renamed in its table as well.
  addHandler<&Customer::dataLoadedForCustomer>(cls, "dataLoadedForCustomer:");
  addHandler<&Customer::dataNotFoundForCustomer>(cls, "dataNotFoundForCustomer:");
  addHandler<&Customer::supplementalDataLoadedForCustomer>(cls,
                                                           "supplementalDataLoadedForCustomer:");
  addHandler<&Customer::timeZoneFound>(cls, "timeZoneFound:");
  addHandler<&Customer::profileImageFound>(cls, "profileImageFound:");
  objc::addMethod(&cls, objc::sel("actionsFound:"), objc::imp([](Customer& self, SEL, Id rows) {
    self.actionsFound(ns::objectsOf(rows));
  }));
  objc::addMethod(
      &cls, objc::sel("objectsFound:forClass:sortBy:"),
      objc::imp([](Customer& self, SEL, Id rows, std::string className, std::string key) -> Id {
        auto records = self.objectsFound(ns::objectsOf(rows), className, key);
        // Null means that the record class is unavailable; an empty array means that the class
        // exists but no row gave a record.
        if (!records) return nullptr;
        return ns::ArrayObject::make(std::move(*records));
      }));
  objc::addMethod(&cls, objc::sel("telephoneListFromContact:usingPrefix:"),
                  objc::imp([](Customer& self, SEL, Id contact, std::string prefix) -> Id {
                    const auto managed = managedObjectOf(contact);
                    if (!managed) return ns::ArrayObject::make({});
                    const auto list = self.telephoneListFromContact(*managed, prefix);
                    return ns::ArrayObject::make(std::vector<Id>(list.begin(), list.end()));
                  }));
  objc::addMethod(&cls, objc::sel("updateTimeDisplay"),
                  objc::imp([](Customer& self, SEL) { self.updateTimeDisplay(); }));
  // The form with an argument is the one the display timer sends. Its argument is ignored.
  objc::addMethod(&cls, objc::sel("updateTimeDisplay:"),
                  objc::imp([](Customer& self, SEL, Id) { self.updateTimeDisplay(); }));
}

void addCustomerMethods(objc::Class& cls) {
  addValueMethods(cls);
  addDerivedMethods(cls);
  addStepMethods(cls);
}

// Ties the class name to the C++ type and its methods. Customer::make finds the class again by the
// same name and expects the factory to produce a Customer.
const objc::ClassRegistrar kRegistrar{{.name = kCustomerClassName,
                                       .superclass = kModelObjectClassName,
                                       .factory = objc::instanceFactory<Customer>(),
                                       .setup = &addCustomerMethods}};

}  // namespace

// --- Making and tearing down -----------------------------------------------------------------

Customer::~Customer() {
  // Stops the timer that setTimeZone started. Clearing the time zone does not stop it, so this is
  // where it ends.
  if (updateDisplayTimer) updateDisplayTimer->invalidate();
}

// Creates the record the way a runtime caller would, with allocation followed by the initialiser,
// so it shares the lookup in the customer cache. The result may therefore be an existing record,
// and it is null when the class cannot be instantiated.
std::shared_ptr<Customer> Customer::make(const std::string& addressText, objc::Id context) {
  const Id allocated = objc::createInstance(objc::getClass(kCustomerClassName));
  if (!allocated) return nullptr;
  return std::dynamic_pointer_cast<Customer>(
      objc::send<Id>(allocated, "initWithEmail:andContext:", addressText, std::move(context)));
}

// Wraps an assignment in the pair of calls that key-value observing expects. The assignment must
// happen inside apply, so that observers can see the old value before it and the new one after it.
// There is no comparison: setting an equal value is announced too.
template <class F>
void Customer::change(std::string_view key, F&& apply) {
  objc::willChangeValueForKey(*this, key);
  std::forward<F>(apply)();
  objc::didChangeValueForKey(*this, key);
}

void Customer::setUp(const std::string& addressText, objc::Id context) {
  profileImage = personImage();
  // Comes before the subscriptions, because the handlers compare incoming addresses with email.
  resetFullEmailInfo(addressText);
  // The record owns its observers, so a strong reference inside their closures would form a cycle
  // and keep the record alive for good. The weak one needs the record to be held by a shared
  // pointer already, which rules out calling this from a constructor.
  const objc::WeakId weak = weak_from_this();
  auto& center = ns::NotificationCenter::defaultCenter();
  const std::pair<std::string_view, const char*> handled[] = {
      {kMRPLoadFoundCustomerNotification, "dataLoadedForCustomer:"},
      {kMRPLoadDidNotFindCustomerNotification, "dataNotFoundForCustomer:"},
      {kMRPCustomerTimeZoneLoadedNotification, "timeZoneFound:"},
      {kMRPCustomerImageLoadedNotification, "profileImageFound:"},
      {kMRPLoadSucceededNotification, "supplementalDataLoadedForCustomer:"}};
  for (const auto& [name, selectorName] : handled) {
    const SEL selector = objc::sel(selectorName);
    // The observers do not filter by record, so a notification reaches each live record. That is
    // why every handler starts by checking that the address or the identifier is its own.
    observers_.push_back(center.addObserver(
        std::string(name), nullptr, [weak, selector](const ns::Notification& notification) {
          // The locked reference keeps the record alive until the handler returns, and a
          // notification that arrives after its end is dropped.
          if (const Id self = weak.lock()) {
            objc::send<void(Id)>(self, selector, Id(ns::NotificationObject::make(notification)));
          }
        }));
  }
  setMoc(std::move(context));
  // Caching comes last, so a lookup cannot return a record that is still being set up. Records
  // without text are not cached, since they would all share one key.
  if (!addressText.empty()) {
    if (auto shared = std::dynamic_pointer_cast<Customer>(self()))
      customers().insert(addressText, std::move(shared));
  }
}

// --- Address and freshness ---------------------------------------------------------------------

void Customer::resetFullEmailInfo(const std::string& addressText) {
  // Both values start out absent and are assigned at the end in any case, so text that cannot be
  // parsed, or a missing parser class, clears the earlier address and name. The record's key in
  // the customer cache does not change with it.
  Text address, name;
  if (objc::Class* parser = core::MRPClassFromString(mail::kAddressParserClassName)) {
    const std::string raw =
        objc::send<std::string>(parser, "rawAddressFromFullAddress:", addressText);
    const std::string display =
        objc::send<std::string>(parser, "displayNameFromAddress:", addressText);
    if (!raw.empty()) address = raw;
    // A display name equal to the raw address carries no name, so it is left out and the recent
    // contacts are asked instead. They are not consulted when the text itself supplies a name.
    if (!display.empty() && display != raw) name = display;
    if (!name && address) name = recentDisplayName(*address);
  }
  change("email", [&] { email = std::move(address); });
  change("emailComment", [&] { emailComment = std::move(name); });
}

bool Customer::customerDataIsRecent() {
  if (!email) return false;
  const auto loaded = loadTimes().find(*email);
  if (!loaded) return false;
  // The timeout is read at each call and counted in the clock's seconds, so a changed setting
  // takes effect without reloading.
  const auto timeout = core::SettingsDomain().integerForKey(core::keys::kCustomerCacheTimeout);
  // With a timeout of 600 and a load at 10000, the data is recent at 10500 because 10000 > 9900,
  // and no longer at 10600 because 10000 > 10000 is false. A timeout of 0 makes data stale at
  // once.
  if (*loaded > ns::Clock::shared().now() - static_cast<double>(timeout)) return true;
  // Dropping the stale entry keeps the answer negative until updateLoadTimeToNow runs again, even
  // if the timeout is raised in between.
  loadTimes().erase(*email);
  return false;
}

void Customer::updateLoadTimeToNow() {
  if (email) loadTimes().insert(*email, ns::Clock::shared().now());
}

// --- Notifications -----------------------------------------------------------------------------

void Customer::dataLoadedForCustomer(const ns::Notification& notification) {
  const auto contact = managedObjectOf(notification.object);
  if (!contact || !email) return;
  // Addresses are matched without regard to case, and the record's address may sit in any of the
  // contact's three address fields.
  const std::string mine = lowered(*email);
  const std::string_view emailFields[] = {kMRPEmail1FieldName, kMRPEmail2FieldName,
                                          kMRPEmail3FieldName};
  const bool matches =
      std::any_of(std::begin(emailFields), std::end(emailFields), [&](std::string_view field) {
        const Text address = textOf(fieldOf(*contact, field));
        return address && lowered(*address) == mine;
      });
  if (!matches) return;

  change("knownRemotely", [&] { knownRemotely = true; });
  change("identifier", [&] { setIdentifier(fieldOf(*contact, kMRPIdFieldName).integerValue()); });
  for (const auto& mapped : kMappedTexts) {
    const ns::Value value = fieldOf(*contact, mapped.field);
    // A field the row lacks, or holds as null, leaves the earlier value in place: a load adds and
    // replaces mapped values but does not clear them.
    if (value.isNull()) continue;
    // Announced under the CRM's field name; the dependencies registered in addDerivedMethods pass
    // it on to the record's own key.
    change(mapped.field, [&] { this->*mapped.member = textOf(value); });
  }
  if (ns::Value id = fieldOf(*contact, kMRPLeadSourceIdName); !id.isNull())
    change(kMRPLeadSourceIdName, [&] { leadSourceId = std::move(id); });

  // Rebuilt from scratch at each load, unlike the mapped texts, so addresses removed from the
  // second and third fields disappear here too. Empty ones are skipped.
  std::vector<std::string> others;
  for (const auto field : {kMRPEmail2FieldName, kMRPEmail3FieldName}) {
    if (Text address = textOf(fieldOf(*contact, field)); !isEmptyText(address))
      others.push_back(std::move(*address));
  }
  change("otherEmails", [&] { otherEmails = std::move(others); });

  std::vector<std::shared_ptr<Address>> read;
  // Remembers which numbered slot each address came from, so that managedObject can write it back
  // there. The references are weak, so this list does not keep an address alive that has left the
  // record.
  std::vector<std::pair<std::weak_ptr<Address>, int>> slots;
  for (int n = 1; n <= kAddressSlots; ++n) {
    const auto fields = addressFields(n);
    std::shared_ptr<Address> address;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const ns::Value value = fieldOf(*contact, fields[i]);
      if (value.isNull()) continue;
      // The address is made only when the first filled field turns up, so a slot whose fields are
      // all null gives none.
      if (!address) address = Address::make();
      if (address) (*address).*kAddressMembers[i] = textOf(value);
    }
    if (address && !address->empty()) {
      // The slot is noted before the move, which leaves address null. If only slots 1 and 3 are
      // filled, addresses gets two entries and the slots read 1 and 3, so the second entry is
      // later written back to address 3.
      slots.emplace_back(address, n);
      read.push_back(std::move(address));
    }
  }
  setAddresses(std::move(read));
  addressSlots_ = std::move(slots);

  auto phones = telephoneListFromContact(*contact, "phone");
  change("telephones", [&] { telephones = std::move(phones); });
  auto faxList = telephoneListFromContact(*contact, "fax");
  change("faxes", [&] { faxes = std::move(faxList); });
  // The load time is set last, after the values are in place, and only for a contact that matched.
  updateLoadTimeToNow();
}

void Customer::dataNotFoundForCustomer(const ns::Notification& notification) {
  const ns::Value details = ns::valueOf(notification.object);
  const auto* fields = details.as<ns::Dictionary>();
  if (fields == nullptr || !email) return;
  const ns::Value* looked = ns::find(*fields, "email");
  // The comparison is exact here, case included, unlike the one in dataLoadedForCustomer. A notice
  // without an address as text is ignored.
  if (looked == nullptr || looked->as<std::string>() == nullptr ||
      *looked->as<std::string>() != *email)
    return;
  // A failed request says nothing about whether the CRM knows the contact.
  if (ns::find(*fields, "error") != nullptr ||
      ns::find(notification.userInfo, "error") != nullptr) {
    QVL_LOG_DEBUG("The look-up of %@ failed; what is known of it stays", *email);
    return;
  }
  // Only the flag changes; names, addresses and the load time stay as they were.
  change("knownRemotely", [&] { knownRemotely = false; });
}

void Customer::supplementalDataLoadedForCustomer(const ns::Notification& notification) {
  const ns::Value* id = ns::find(notification.userInfo, kMRPIdFieldName);
  // The identifier is set by dataLoadedForCustomer, so the contact itself has to be read before
  // its related rows can match.
  if (id == nullptr || id->integerValue() != identifier()) return;
  const ns::Value* type = ns::find(notification.userInfo, kMRPLoadNotificationType);
  const std::string table = type && type->as<std::string>() ? *type->as<std::string>() : "";
  const auto rows = ns::objectsOf(notification.object);
  const auto take = [&](const char* key, std::vector<Id>& list, const char* className,
                        std::string_view sortKey) {
    auto records = objectsFound(rows, className, std::string(sortKey));
    // When the record class is unavailable the present list stays. An empty result still replaces
    // it, because it means that the CRM has no such rows for the contact.
    if (records) change(key, [&] { list = std::move(*records); });
  };
  if (table == kMRPTableNameContactAction) {
    actionsFound(rows);
  } else if (table == kMRPTableNameSequenceLink) {
    take("sequences", sequences, kSequenceClassName, kMRPSequenceStatusFieldName);
  } else if (table == kMRPTableNameFilebox) {
    take("files", files, kFileClassName, kMRPFileNameFieldName);
  } else if (table == kMRPTableNameTagsAssigned) {
    take("tags", tags, kTagAssignedClassName, kMRPTagNameFieldName);
  }
}

void Customer::timeZoneFound(const ns::Notification& notification) {
  const ns::Value* address = ns::find(notification.userInfo, kMRPEmail1FieldName);
  if (address == nullptr || !email || address->as<std::string>() == nullptr ||
      *address->as<std::string>() != *email)
    return;
  // Sent as a message so that the object passes the type check of the registered setter; something
  // that is no time zone is refused there.
  objc::send<void(Id)>(this, "setTimeZone:", notification.object);
}

void Customer::profileImageFound(const ns::Notification& notification) {
  const ns::Value* address = ns::find(notification.userInfo, kMRPEmail1FieldName);
  if (address == nullptr || !email || address->as<std::string>() == nullptr ||
      *address->as<std::string>() != *email)
    return;
  // Takes the place of the placeholder that setUp put in. The object is stored as it came, without
  // a type check.
  change("profileImage", [&] { profileImage = notification.object; });
}

// --- Related rows ------------------------------------------------------------------------------

std::optional<std::vector<Id>> Customer::objectsFound(const std::vector<Id>& rows,
                                                      const std::string& className,
                                                      const std::string& sortKey) const {
  objc::Class* cls = objc::getClass(className);
  // Absent and empty differ on purpose: the caller keeps its old list for the first and replaces
  // it for the second.
  if (cls == nullptr) {
    QVL_LOG_ERROR("The record class %@ is not available; its rows are not read", className);
    return std::nullopt;
  }
  std::vector<std::shared_ptr<cd::ManagedObject>> objects;
  for (const auto& row : rows)
    if (auto managed = managedObjectOf(row)) objects.push_back(std::move(managed));
  if (!sortKey.empty()) {
    // Sorts the rows themselves, before records are made, so the key is a field name of the CRM
    // and not a record property. The order is ascending with missing values first, and ties keep
    // the order of arrival.
    std::stable_sort(objects.begin(), objects.end(), [&](const auto& a, const auto& b) {
      return compareValues(fieldOf(*a, sortKey), fieldOf(*b, sortKey)) < 0;
    });
  }
  std::vector<Id> records;
  for (const auto& object : objects) {
    const Id record = objc::createInstance(cls);
    // The initialiser may answer another object or null, so its result is what counts. A row whose
    // initialiser answers null gives no record.
    if (Id made = objc::send<Id>(record, "initWithManagedObject:", Id(object)))
      records.push_back(std::move(made));
  }
  return records;
}

void Customer::actionsFound(const std::vector<Id>& rows) {
  QVL_LOG_BUG(32, "Actions found for customer (%@) with ID: %@  —  %@", fullName(), identifier(),
              ns::ArrayObject::make(rows));
  std::vector<std::shared_ptr<cd::ManagedObject>> objects;
  for (const auto& row : rows)
    if (auto managed = managedObjectOf(row)) objects.push_back(std::move(managed));
  // The arguments are swapped to sort in descending order: creation dates 10, none, 30 become 30,
  // 10, none.
  std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) {
    return compareValues(fieldOf(*b, kMRPNotesCreationDateFieldName),
                         fieldOf(*a, kMRPNotesCreationDateFieldName)) < 0;
  });
  objc::Class* noteClass = objc::getClass(kNoteClassName);
  objc::Class* taskClass = objc::getClass(kTaskAppointmentClassName);
  std::vector<Id> foundNotes, foundTasks;
  for (const auto& object : objects) {
    const Text kind = textOf(fieldOf(*object, kMRPObjectTypeFieldName));
    // Only the type "note", in any letter case, makes a note. Every other type, and a missing one,
    // is read as a task or appointment.
    const bool note = kind && lowered(*kind) == "note";
    objc::Class* cls = note ? noteClass : taskClass;
    if (cls == nullptr) {
      QVL_LOG_ERROR("The record class %@ is not available; an action is not read",
                    std::string(note ? kNoteClassName : kTaskAppointmentClassName));
      // Only this action is skipped, so a missing class for one kind does not stop the other from
      // being read.
      continue;
    }
    if (Id made = objc::send<Id>(objc::createInstance(cls), "initWithManagedObject:", Id(object)))
      (note ? foundNotes : foundTasks).push_back(std::move(made));
  }
  // Tasks are ordered again by start date, latest first. The sort is stable, so tasks with the
  // same start keep the order by creation date from above.
  std::stable_sort(foundTasks.begin(), foundTasks.end(), [](const Id& a, const Id& b) {
    return compareValues(recordValue(b, "startDate"), recordValue(a, "startDate")) < 0;
  });
  // A kind that does not occur among the rows leaves its list untouched: a batch of tasks alone
  // does not clear the notes.
  if (!foundNotes.empty()) change("notes", [&] { notes = std::move(foundNotes); });
  if (!foundTasks.empty()) change("tasks", [&] { tasks = std::move(foundTasks); });
}

std::vector<std::shared_ptr<Telephone>> Customer::telephoneListFromContact(
    const cd::ManagedObject& contact, std::string_view prefix) const {
  // The prefix decides the shape: "phone" has five numbered entries with extensions, and any other
  // prefix is read like "fax", with two entries and none.
  const bool phones = prefix == "phone";
  const int count = phones ? 5 : 2;
  std::vector<std::shared_ptr<Telephone>> list;
  for (int n = 1; n <= count; ++n) {
    const std::string base = std::string(prefix) + std::to_string(n);
    // The type field marks an entry as present. For prefix "phone" and n = 2 the fields are
    // "phone2Type", "phone2" and "phone2Ext", and without the first the others are not read.
    const ns::Value type = fieldOf(contact, base + "Type");
    if (type.isNull()) continue;
    auto telephone = Telephone::make();
    if (!telephone) continue;
    telephone->type = textOf(type);
    telephone->number = textOf(fieldOf(contact, base));
    if (phones) telephone->extension = textOf(fieldOf(contact, base + "Ext"));
    // Entries without a number are left out, so a position in the list is not the CRM's number: if
    // the first entry is blank, phone1 returns the second.
    if (!isEmptyText(telephone->number)) list.push_back(std::move(telephone));
  }
  return list;
}

// --- Writing into the cache --------------------------------------------------------------------

void Customer::setAddresses(std::vector<std::shared_ptr<Address>> list) {
  change("addresses", [&] { addresses = std::move(list); });
}

// Compares by identity and not by content, so an address edited in place keeps its slot, while an
// equal copy counts as new. A reference whose address is gone locks to null and matches nothing.
// The result 0 means no slot.
int Customer::slotOf(const Address& address) const {
  for (const auto& [kept, slot] : addressSlots_) {
    if (kept.lock().get() == &address) return slot;
  }
  return 0;
}

std::shared_ptr<cd::ManagedObject> Customer::managedObject() {
  // Writing needs a real cache context; without one the method logs and returns null, and callers
  // must expect that.
  const auto cache = std::dynamic_pointer_cast<cd::Context>(moc());
  if (!cache) {
    QVL_LOG_ERROR("%@ has no cache context to write %@ into", objc::className(this),
                  email.value_or("(no address)"));
    return nullptr;
  }
  std::shared_ptr<cd::ManagedObject> object;
  // Looks for an existing row by address first, so that writing the same contact again updates its
  // row instead of adding another. If several rows match, the last one is used, and a new row is
  // made only when there is none.
  const auto found =
      cache->fetch("LoadCustomer", {{"EMAIL_ADDRESS", email ? ns::Value(*email) : ns::Value()}});
  if (found && !found->empty()) object = found->back();
  if (!object) object = cache->insert(kMRPTableNameContact);
  if (!object) return nullptr;

  object->setValue(kMRPIdFieldName, identifier());
  // An absent text is written as null, so clearing a value in the record clears it in the row as
  // well.
  for (const auto& mapped : kMappedTexts) {
    const Text& value = this->*mapped.member;
    object->setValue(mapped.field, value ? ns::Value(*value) : ns::Value());
  }
  object->setValue(kMRPLeadSourceIdName, leadSourceId.value_or(ns::Value()));
  object->setValue(kMRPEmail1FieldName, email ? ns::Value(*email) : ns::Value());
  // The second and third address fields are set only when the list has an entry for them; a
  // shorter list leaves the row's values alone.
  if (otherEmails.size() >= 1) object->setValue(kMRPEmail2FieldName, otherEmails[0]);
  if (otherEmails.size() >= 2) object->setValue(kMRPEmail3FieldName, otherEmails[1]);

  // Each address goes back to the slot it was read from; new ones take the free slots in order.
  const std::size_t written = std::min<std::size_t>(addresses.size(), kAddressSlots);
  // Indexed by slot number from 1, so element 0 is never used.
  std::array<bool, kAddressSlots + 1> taken{};
  std::vector<int> slots(written, 0);
  // The first pass reserves the remembered slots before any free one is given out. For a new
  // address followed by those from slots 1 and 3, the slots read 0, 1, 3, and the second pass
  // gives 2 to the new one. In a single pass the new address would take slot 1 from its owner.
  for (std::size_t i = 0; i < written; ++i) {
    const int slot = slotOf(*addresses[i]);
    // If one address stands in the list twice, the first entry keeps the slot and the second is
    // treated as new.
    if (slot != 0 && !taken[slot]) {
      slots[i] = slot;
      taken[slot] = true;
    }
  }
  for (std::size_t i = 0; i < written; ++i) {
    if (slots[i] != 0) continue;
    // At most three addresses share three slots, so this search always finds a free one and no
    // entry is left at 0.
    for (int slot = 1; slot <= kAddressSlots; ++slot) {
      if (taken[slot]) continue;
      slots[i] = slot;
      taken[slot] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < written; ++i) {
    const auto fields = addressFields(slots[i]);
    // All eight fields are written, absent ones as null, so nothing of a slot's former address
    // remains beside the new one. Slots that were given no address are not touched.
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const Text& value = (*addresses[i]).*kAddressMembers[f];
      object->setValue(fields[f], value ? ns::Value(*value) : ns::Value());
    }
  }

  // A number is written only when there is one, so an empty list does not erase the row's numbers.
  // The type goes by position, not by the type the telephone holds.
  if (const auto first = phone1(); first && !isEmptyText(first->number)) {
    object->setValue("Phone1", *first->number);
    object->setValue("Phone1Type", "Business");
  }
  if (const auto second = phone2(); second && !isEmptyText(second->number)) {
    object->setValue("Phone2", *second->number);
    object->setValue("Phone2Type", "Mobile");
  }
  // Unlike the telephones, a first fax without a number is written as null, which clears the row's
  // value.
  if (!faxes.empty() && faxes.front()) {
    const Text& number = faxes.front()->number;
    object->setValue("Fax1", number ? ns::Value(*number) : ns::Value());
    object->setValue("Fax1Type", "Business");
  }
  // The row is filled in but not saved here; that is left to the caller.
  return object;
}

// --- Local time --------------------------------------------------------------------------------

void Customer::setTimeZone(std::shared_ptr<ns::TimeZoneObject> zone) {
  // Two zones are equal when their names are, even if they are different objects. If either is
  // null, they are equal only when both are. An equal zone returns early, so the formatter is not
  // rebuilt and observers hear nothing.
  const bool same = zone && timeZone ? zone->name() == timeZone->name() : zone == timeZone;
  if (same) return;
  change("timeZone", [&] {
    timeZone = std::move(zone);
    // The formatter is bound to one zone, so it has to be replaced together with it; otherwise the
    // time would still be shown for the old zone.
    timeFormatter_.reset();
    if (timeZone) timeFormatter_ = ns::DateFormatter::shortTime(timeZone->name());
  });
  // Refreshes the text at once instead of leaving the old time on display until the timer next
  // fires.
  updateTimeDisplay();
  const bool running =
      updateDisplayTimer && updateDisplayTimer->timer() && updateDisplayTimer->timer()->isValid();
  // One running timer is enough when zones change, because each tick uses whichever formatter is
  // current.
  if (timeZone && !running) {
    change("updateDisplayTimer", [&] {
      updateDisplayTimer =
          core::TimerObject::scheduled(kDisplayTimeInterval, self(), "updateTimeDisplay:");
    });
  }
}

void Customer::updateTimeDisplay() {
  // Without a time zone there is no formatter, and the displayed time becomes empty.
  std::string text = timeFormatter_ ? timeFormatter_->format(ns::Clock::shared().now()) : "";
  change("displayTime", [&] { displayTime = std::move(text); });
}

// --- Derived values ----------------------------------------------------------------------------

Text Customer::likelyFirstName() const {
  // A first name that is set wins even if it is empty; only an absent one leads to the guess from
  // the comment.
  if (firstName) return firstName;
  // A comment containing an @ is taken for an address, not a name, so nothing is guessed from it.
  if (isEmptyText(emailComment) || emailComment->find('@') != std::string::npos)
    return std::nullopt;
  // "First Middle Last" gives "First". Without a blank, find returns npos and substr takes the
  // whole comment.
  return emailComment->substr(0, emailComment->find(' '));
}

Text Customer::likelyLastName() const {
  if (lastName) return lastName;
  if (isEmptyText(emailComment) || emailComment->find('@') != std::string::npos)
    return std::nullopt;
  const auto blank = emailComment->find(' ');
  // A single word counts as a first name only, so there is no last name. "First Middle Last" gives
  // "Middle Last", the part after the first blank.
  if (blank == std::string::npos) return std::nullopt;
  return emailComment->substr(blank + 1);
}

std::string Customer::fullName() const {
  // No person-name formatter is available, so the joined names stand for it.
  return fullNamePreElCap();
}

std::string Customer::fullNamePreElCap() const {
  std::string joined;
  for (const Text* name : {&firstName, &middleName, &lastName}) {
    // Empty parts are skipped before a blank is added, so a missing middle name does not leave two
    // blanks in a row.
    if (isEmptyText(*name)) continue;
    if (!joined.empty()) joined += ' ';
    joined += **name;
  }
  if (!joined.empty()) return joined;
  return emailComment.value_or("");
}

std::shared_ptr<Telephone> Customer::phone1() const {
  return telephones.size() >= 1 ? telephones[0] : nullptr;
}

std::shared_ptr<Telephone> Customer::phone2() const {
  return telephones.size() >= 2 ? telephones[1] : nullptr;
}

std::shared_ptr<Address> Customer::address1() const {
  return addresses.empty() ? nullptr : addresses.front();
}

Text Customer::tagSummary() const {
  // Having no tags gives an absent value and not an empty text.
  if (tags.empty()) return std::nullopt;
  std::string summary;
  for (const auto& tag : tags) {
    if (!summary.empty()) summary += ", ";
    const ns::Value name = ns::valueOf(objc::send<Id>(tag, "name"));
    if (const auto* text = name.as<std::string>()) summary += *text;
  }
  return summary;
}

// The first line is the full name, even when that is empty. Each later line brings its own line
// break and appears only if its value exists, so the text has no gaps for missing parts.
std::string Customer::pasteboardInfo() const {
  std::string text = fullName();
  for (const Text* value : {&company, &jobTitle, &email}) {
    if (!isEmptyText(*value)) text += "\n" + **value;
  }
  if (const auto address = address1()) text += "\n" + address->formattedLines();
  if (const auto phone = phone1()) text += "\n" + phone->displayNumber();
  if (!isEmptyText(website)) text += "\n" + *website;
  return text;
}

Text Customer::googleMapsURLString() const {
  const auto address = address1();
  if (!address) return std::nullopt;
  // The built-in host applies unless a service configuration is available, whose host then
  // replaces it. The address is escaped because its blanks and punctuation would otherwise break
  // the query.
  std::string host(kDefaultMapHost);
  if (const auto configuration = serviceConfiguration()) host = configuration->mapHost;
  return "https://" + host + "/maps?q=" + core::escapeQueryComponent(address->googleAddress());
}

std::string Customer::timeTooltip() const {
  const std::string name = firstName.value_or("");
  // The pattern comes from the string table and may not accept two texts. In that case the key
  // itself serves as the pattern, so the key has to remain a valid format for a name and a time.
  if (auto text = ns::format(localized(kLocalTimeTooltipKey), name, displayTime)) return *text;
  QVL_LOG_ERROR("The string table's entry for \"%@\" does not take two texts",
                std::string(kLocalTimeTooltipKey));
  return ns::format(kLocalTimeTooltipKey, name, displayTime).value();
}

std::string Customer::description() const {
  return Object::description() + " " + email.value_or("(no address)") + " " +
         std::to_string(identifier());
}

}  // namespace qv::crm
