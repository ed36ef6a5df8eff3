/*
 * Keeps recent contacts in one list ordered newest first and answers lookups both to C++ callers
 * and through runtime classes. A lookup copies its matches while holding the mutex; the runtime
 * method then wraps each copy in an object after the lock is released. Recording relies on the
 * same case rules for addresses as looking up.
 */
#include "platform/mail/recent_contacts.h"

#include <algorithm>

#include "platform/foundation/collections.h"

namespace mail {
namespace {

// Folds only the ASCII letters, where 'A' (65) plus 32 gives 'a' (97); other bytes, such as those
// of UTF-8 text, must match exactly. Texts of different length are never equal.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// The display name is left out on purpose: it may change while the contact stays the same. Domain
// and kind compare with letter case.
bool sameRecent(const RecentContact& a, const RecentContact& b) {
  return equalIgnoringCase(a.address, b.address) && a.domain == b.domain && a.kind == b.kind &&
         equalIgnoringCase(a.sendingAddress, b.sendingAddress);
}

// Entries that are not text are skipped, and an object that is no list gives an empty result,
// which as a list of kinds matches nothing.
std::vector<std::string> textsOf(const objc::Id& list) {
  std::vector<std::string> texts;
  const ns::Value value = ns::valueOf(list);
  if (const auto* array = value.as<ns::Array>()) {
    for (const auto& entry : *array)
      if (const auto* text = entry.as<std::string>()) texts.push_back(*text);
  }
  return texts;
}

void addLibraryMethods(objc::Class& cls) {
  objc::addMethod(cls.metaclass(), objc::sel("defaultInstance"),
                  objc::imp([](objc::Class&, objc::SEL) -> objc::Id {
                    return RecentContactsLibrary::defaultInstance();
                  }));
  objc::addMethod(
      &cls, objc::sel("recentsMatchingAddress:inDomain:sendingAddress:kinds:"),
      objc::imp([](RecentContactsLibrary& self, objc::SEL, std::string address, std::string domain,
                   std::string sendingAddress, objc::Id kinds) -> objc::Id {
        std::vector<objc::Id> found;
        // Moving out of the loop is fine because the vector holds copies, not the library's own
        // entries.
        for (auto& recent : self.recentsMatching(address, domain, sendingAddress, textsOf(kinds)))
          found.push_back(RecentContactObject::make(std::move(recent)));
        return ns::ArrayObject::make(std::move(found));
      }));
}

void addContactMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("address"), objc::imp([](RecentContactObject& self, objc::SEL) {
    return self.contact().address;
  }));
  objc::addMethod(
      &cls, objc::sel("displayName"),
      objc::imp([](RecentContactObject& self, objc::SEL) { return self.contact().displayName; }));
  objc::addMethod(&cls, objc::sel("kind"), objc::imp([](RecentContactObject& self, objc::SEL) {
    return self.contact().kind;
  }));
}

const objc::ClassRegistrar kLibraryRegistrar{
    {.name = kRecentContactsLibraryClassName,
     .factory = objc::instanceFactory<RecentContactsLibrary>(),
     .setup = &addLibraryMethods}};
const objc::ClassRegistrar kContactRegistrar{
    {.name = kRecentContactClassName,
     .factory = objc::instanceFactory<RecentContactObject>(),
     .setup = &addContactMethods}};

}  // namespace

std::shared_ptr<RecentContactObject> RecentContactObject::make(RecentContact contact) {
  auto object = std::dynamic_pointer_cast<RecentContactObject>(
      objc::createInstance(objc::getClass(kRecentContactClassName)));
  if (object) object->contact_ = std::move(contact);
  return object;
}

std::string RecentContactObject::description() const {
  return "<CRRecentContact " + contact_.displayName + " <" + contact_.address + ">>";
}

// The language runs this initialisation once even when several threads arrive together.
std::shared_ptr<RecentContactsLibrary> RecentContactsLibrary::defaultInstance() {
  static const std::shared_ptr<RecentContactsLibrary> library =
      std::dynamic_pointer_cast<RecentContactsLibrary>(
          objc::createInstance(objc::getClass(kRecentContactsLibraryClassName)));
  return library;
}

void RecentContactsLibrary::record(RecentContact contact) {
  std::lock_guard lock(mutex_);
  std::erase_if(recents_, [&](const RecentContact& seen) { return sameRecent(seen, contact); });
  recents_.insert(recents_.begin(), std::move(contact));
}

std::vector<RecentContact> RecentContactsLibrary::recentsMatching(
    std::string_view address, std::string_view domain, std::string_view sendingAddress,
    const std::vector<std::string>& kinds) const {
  std::vector<RecentContact> found;
  std::lock_guard lock(mutex_);
  for (const auto& recent : recents_) {
    if (!equalIgnoringCase(recent.address, address) || recent.domain != domain) continue;
    // A recent whose own sending address is unknown is passed over when the caller names one,
    // since empty text equals only empty text.
    if (!sendingAddress.empty() && !equalIgnoringCase(recent.sendingAddress, sendingAddress))
      continue;
    if (std::find(kinds.begin(), kinds.end(), recent.kind) == kinds.end()) continue;
    found.push_back(recent);
  }
  return found;
}

// Results handed out earlier are copies and stay as they were.
void RecentContactsLibrary::removeAll() {
  std::lock_guard lock(mutex_);
  recents_.clear();
}

}  // namespace mail
