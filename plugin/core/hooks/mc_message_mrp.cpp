/*
 * Gives the client's message class its identity, header, body-text and person operations. A
 * provider class carries the methods, and its load step puts them on "MCMessage", so self in them
 * is a client message. The identifier and the person are looked up on the message first, then
 * computed and stored there, the one as an associated object and the other in the `customer`
 * property. Where the client's interface differs by release, the work is in functions that take
 * the release as a parameter, and the registered methods pass MRPOSVersion().
 */
#include "plugin/core/hooks/mc_message_mrp.h"

#include <atomic>

#include "logging/log.h"
#include "platform/foundation/log.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/message_identity.h"
#include "plugin/core/os_version.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/swizzle_properties.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::Object;
using objc::SEL;

constexpr objc::AssociationPolicy kKept{objc::Retention::strong, true};

std::string plainTextFromHtml(const std::string& html) {
  return objc::send<std::string>(MRPClassFromString("MFHTMLParser"), "plainTextFromHTML:", html);
}

std::string headersDescription(const Id& headers) {
  return headers ? objc::send<std::string>(headers, "description") : std::string("(null)");
}

// The identifier comes from the sent date and the sender's bare address, so a display name around
// the address does not change it. Later calls return the attached text without asking for the
// sender or the date again.
std::string uniqueQuorvellaID(Object& self, SEL) {
  if (const auto stored = std::dynamic_pointer_cast<BoxedValue>(
          objc::associatedObject(self, uniqueIdentifierKey()))) {
    return stored->textValue();
  }
  const std::string sender = objc::send<std::string>(&self, "sender");
  const std::string bare = objc::send<std::string>(MRPClassFromString("EAEmailAddressParser"),
                                                   "rawAddressFromFullAddress:", sender);
  const double dateSent = objc::send<double>(&self, "dateSentAsTimeIntervalSince1970");
  const auto identifier = uniqueIdentifier(dateSent, bare);
  if (!identifier) {
    QVL_LOG_ERROR(
        "Found a message for which I could not create a uniqueQuorvellaID (sender is nil) — "
        "header info is:\n%@",
        headersDescription(objc::send<Id>(&self, "quorvellaHeaders")));
    return {};
  }
  // The stored text never changes, which is all a copy would guarantee.
  objc::setAssociatedObject(self, uniqueIdentifierKey(), BoxedValue::text(*identifier), kKept);
  return *identifier;
}

// The context in which quorvellaCustomer makes its record, taken from the plug-in's shared
// principal object.
Id principalContext() {
  Class* principal = objc::getClass(kExternalClassName);
  return objc::send<Id>(objc::send<Id>(principal, "sharedInstance"), "moc");
}

// Serves two selectors. A kept person is returned at once; otherwise the lookup rules choose the
// email address, which need not be the sender's, and a record is made from it.
Id quorvellaCustomer(Object& self, SEL) {
  if (Id kept = objc::send<Id>(&self, "customer")) return kept;
  Class* rules = MRPClassFromString("QVLRuleController");
  Class* customerClass = MRPClassFromString("MRPCustomer");
  // Both classes are checked before any work. Nothing is stored on this path, so a later call
  // tries again once the classes exist.
  if (rules == nullptr || customerClass == nullptr) {
    static std::atomic<bool> said{false};
    // exchange returns the old value, so one caller in the whole process writes the line, even if
    // several threads arrive together.
    if (!said.exchange(true)) {
      ns::logLine(
          "A message's CRM person cannot be made yet: the lookup rules or the customer "
          "record are missing");
    }
    return nullptr;
  }
  const std::string email = objc::send<std::string>(
      objc::send<Id>(rules, "defaultController"), "emailUsingLookupRulesForMessage:", self.self());
  const Id customer = objc::send<Id>(objc::createInstance(customerClass),
                                     "initWithEmail:andContext:", email, principalContext());
  objc::send<void(Id)>(&self, "setCustomer:", customer);
  return customer;
}

void loadProvider(Class& provider, SEL) {
  // Without the client's class there is nothing to add to, so the step logs that and stops.
  Class* target = MRPClassFromString("MCMessage");
  if (target == nullptr) {
    ns::log("Class %@ was not found to swizzle", std::string("MCMessage"));
    return;
  }
  const MethodTest addOnly = [](std::string_view) { return kMethodTestAddOnly; };
  addMethodsPassingTest(provider, &addOnly, target, "MRP_", false);
  swizzlePropertiesToClass(provider, target);
}

void addProviderMethods(Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  addLoadStep(cls, objc::imp(&loadProvider));
  add("uniqueQuorvellaID", objc::imp(&uniqueQuorvellaID));
  add("quorvellaHeaders",
      objc::imp([](Object& self, SEL) { return headersOfMessage(self.self(), MRPOSVersion()); }));
  add("stringForQuorvellaBodyCompare",
      objc::imp([](Object& self, SEL) { return bodyTextForCompare(self.self(), MRPOSVersion()); }));
  add("quorvellaCustomer", objc::imp(&quorvellaCustomer));
  add("parseOtherInfoForQuorvellaCustomer", objc::imp(&quorvellaCustomer));
  objc::addProperty(&cls, "customer", "T@,&,N,V_customer");
}

const objc::ClassRegistrar kProviderRegistrar{{.name = kMessageProviderClassName,
                                               .superclass = std::string(kSwizzleClassName),
                                               .setup = &addProviderMethods}};

}  // namespace

// The static selector gives the same key on each call, which is how a stored identifier is found
// again.
objc::AssociationKey uniqueIdentifierKey() {
  static const SEL key = objc::sel("QuorvellaUniqueIdentifier");
  return key.address();
}

// From release 13 the headers may not be loaded yet, so the call asks for a fetch.
objc::Id headersOfMessage(const objc::Id& message, long release) {
  if (release < 13) return objc::send<Id>(message, "headers");
  return objc::send<Id(bool)>(message, "headersFetchIfNotAvailable:", true);
}

// Release 11 has its text taken directly. Release 12 goes through the message's parsedMessage, and
// 13 through messageBody and then parsedMessage; both of these yield HTML, which is reduced to
// plain text.
std::string bodyTextForCompare(const objc::Id& message, long release) {
  if (release < 12) return objc::send<std::string>(message, "stringForBodyContent");
  const Id parsed = release == 12
                        ? objc::send<Id>(message, "parsedMessage")
                        : objc::send<Id>(objc::send<Id>(message, "messageBody"), "parsedMessage");
  return plainTextFromHtml(objc::send<std::string>(parsed, "html"));
}

}  // namespace qv::core
