/*
 * Tests whether an address text is one of the user's own and offers the test as a class method of
 * the provider class, whose load step grafts it into the mail client. The method hands the running
 * release to isEmailAddressForUser, which has the client's parser reduce the text, then compares
 * it in lower case with a list fetched anew on each call.
 */
#include "plugin/core/hooks/mf_mail_account_mrp.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/os_version.h"
#include "plugin/core/swizzle.h"

namespace qv::core {
namespace {

void addProviderMethods(objc::Class& cls) {
  objc::Class* meta = cls.metaclass();
  addLoadStep(cls, objc::imp([](objc::Class& provider, objc::SEL) { swizzle(provider); }));
  objc::addMethod(meta, objc::sel("isEmailAddressForQuorvellaUser:"),
                  objc::imp([](objc::Class&, objc::SEL, std::string address) {
                    return isEmailAddressForUser(address, MRPOSVersion());
                  }));
}

const objc::ClassRegistrar kProviderRegistrar{{.name = kMailAccountProviderClassName,
                                               .superclass = std::string(kSwizzleClassName),
                                               .setup = &addProviderMethods}};

}  // namespace

std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language: Turkish rules would turn
  // "INFO" into "ınfo", which no longer equals "info".
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::vector<std::string> userAccountAddresses(long release) {
  objc::Class* accounts = MRPClassFromString("MFMailAccount");
  // The client's selector depends on the release: 11 takes the first, 12 and later the second.
  const objc::Id list =
      release < 12
          ? objc::send<objc::Id(bool)>(accounts, "allEmailAddressesIncludingFullUserName:", false)
          : objc::send<objc::Id(bool)>(accounts, "allEmailAddressesIncludingDisplayName:", false);
  return mail::stringsOf(list);
}

bool isEmailAddressForUser(std::string_view address, long release) {
  const std::string bare = objc::send<std::string>(MRPClassFromString("EAEmailAddressParser"),
                                                   "rawAddressFromFullAddress:", address);
  // Without this return, an empty result would equal an empty entry in the account list.
  if (bare.empty()) return false;
  const std::string wanted = lowercased(bare);
  bool found = false;
  // Every address is visited; the answer is the same as stopping at the first match.
  for (const auto& own : userAccountAddresses(release)) {
    if (lowercased(own) == wanted) found = true;
  }
  return found;
}

}  // namespace qv::core
