/*
 * Defines the runtime class that answers questions about a message's headers, and makes its
 * instances. The registrar pairs the class name with a factory and a setup function that installs
 * the methods, each instance method reading the header list held by its object. Creation goes
 * through the runtime by that same name, and the headers are put in afterwards because the factory
 * supplies only the class.
 */
#include "platform/mail/message_headers.h"

#include "platform/mail/lists.h"

namespace mail {
namespace {

const Headers& of(const MessageHeadersObject& self) {
  return self.headers();
}

void addHeadersMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("headersForKey:"),
                  objc::imp([](MessageHeadersObject& self, objc::SEL, std::string name) {
                    return objc::Id(StringList::make(of(self).values(name)));
                  }));
  objc::addMethod(&cls, objc::sel("firstHeaderForKey:"),
                  objc::imp([](MessageHeadersObject& self, objc::SEL, std::string name) {
                    return of(self).first(name);
                  }));
  objc::addMethod(&cls, objc::sel("firstAddressForKey:"),
                  objc::imp([](MessageHeadersObject& self, objc::SEL, std::string name) {
                    auto addresses = of(self).addresses(name);
                    // The emptiness check must come first, since front() on an empty vector is
                    // undefined; the string can be moved out because the vector is local.
                    return addresses.empty() ? std::string() : std::move(addresses.front());
                  }));
  objc::addMethod(&cls, objc::sel("toRecipients"),
                  objc::imp([](MessageHeadersObject& self, objc::SEL) {
                    return objc::Id(StringList::make(of(self).addresses("To")));
                  }));
  objc::addMethod(&cls, objc::sel("ccRecipients"),
                  objc::imp([](MessageHeadersObject& self, objc::SEL) {
                    return objc::Id(StringList::make(of(self).addresses("Cc")));
                  }));
  objc::addMethod(&cls, objc::sel("allHeaderKeys"),
                  objc::imp([](MessageHeadersObject& self, objc::SEL) {
                    return objc::Id(StringList::make(of(self).keys()));
                  }));
  // Added to the metaclass, so it is called on the class itself and needs no message.
  objc::addMethod(
      cls.metaclass(), objc::sel("isAddressHeaderKey:"),
      objc::imp([](objc::Class&, objc::SEL, std::string name) { return isAddressHeader(name); }));
}

const objc::ClassRegistrar kHeadersRegistrar{
    {.name = kMessageHeadersClassName,
     .factory = objc::instanceFactory<MessageHeadersObject>(),
     .setup = &addHeadersMethods}};

}  // namespace

std::shared_ptr<MessageHeadersObject> MessageHeadersObject::make(Headers headers) {
  // The cast gives null when creation yields nothing or an object of another type, so callers must
  // be ready for a null result.
  auto object = std::dynamic_pointer_cast<MessageHeadersObject>(
      objc::createInstance(objc::getClass(kMessageHeadersClassName)));
  if (object) object->headers_ = std::move(headers);
  return object;
}

}  // namespace mail
