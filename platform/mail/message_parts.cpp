// The parts of a message that plug-ins read to copy a message elsewhere: its recipients as address
// objects, its plain-text content and its attachments.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/collections.h"
#include "platform/mail/address_parser.h"
#include "platform/mail/lists.h"
#include "platform/mail/message.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// The wrappers below start out empty, as the factory passes them only their class; the functions
// that build them fill the fields before handing them out.
class AddressObject final : public objc::Object {
 public:
  explicit AddressObject(objc::Class* cls) : Object(cls) {}
  EmailAddress address;
};

class ContentObject final : public objc::Object {
 public:
  explicit ContentObject(objc::Class* cls) : Object(cls) {}
  std::string text;
};

class AttachmentObject final : public objc::Object {
 public:
  explicit AttachmentObject(objc::Class* cls) : Object(cls) {}
  std::string fileName;
  // Null until attachmentList sets it; const because the holders of the pointer share one buffer.
  std::shared_ptr<const ns::Data> bytes;
};

// Carries a ready-made list of attachments; no URLs are stored with it.
class AttachmentMap final : public objc::Object {
 public:
  explicit AttachmentMap(objc::Class* cls) : Object(cls) {}
  Id values;
};

// A null buffer is answered as empty data, so an attachment object created by class name and never
// filled can still be asked for its bytes.
Id bytesOf(const AttachmentObject& self) {
  return ns::ValueObject::make(self.bytes ? *self.bytes : ns::Data{});
}

const objc::ClassRegistrar kAddressRegistrar{
    {.name = "MCEmailAddress",
     .factory = objc::instanceFactory<AddressObject>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("address"),
                       objc::imp([](AddressObject& self, SEL) { return self.address.address; }));
       objc::addMethod(&cls, objc::sel("formattedAddress"),
                       objc::imp([](AddressObject& self, SEL) { return self.address.full; }));
       objc::addMethod(&cls, objc::sel("displayName"), objc::imp([](AddressObject& self, SEL) {
         return self.address.displayName;
       }));
     }}};

const objc::ClassRegistrar kContentRegistrar{
    {.name = "MCMessageContent",
     .factory = objc::instanceFactory<ContentObject>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("string"),
                       objc::imp([](ContentObject& self, SEL) { return self.text; }));
     }}};

const objc::ClassRegistrar kAttachmentRegistrar{
    {.name = "MCAttachment",
     .factory = objc::instanceFactory<AttachmentObject>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("filename"),
                       objc::imp([](AttachmentObject& self, SEL) { return self.fileName; }));
       // The access level is ignored: the content was decoded when the message was parsed, so this
       // gives the same answer as currentData.
       objc::addMethod(&cls, objc::sel("dataForAccessLevel:"),
                       objc::imp([](AttachmentObject& self, SEL, long) { return bytesOf(self); }));
       objc::addMethod(&cls, objc::sel("currentData"),
                       objc::imp([](AttachmentObject& self, SEL) { return bytesOf(self); }));
     }}};

const objc::ClassRegistrar kAttachmentMapRegistrar{
    {.name = "MCAttachmentsByURL",
     .factory = objc::instanceFactory<AttachmentMap>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("allValues"),
                       objc::imp([](AttachmentMap& self, SEL) { return self.values; }));
     }}};

// Makes an object through the runtime and checks its C++ type. The result is null if the class
// gives no object or T does not match the name, so each caller tests it before use.
template <class T>
std::shared_ptr<T> instanceOf(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

// Parses each stored address text again to get its separate fields. The result can differ in
// length from the input: a text that parses to two addresses adds two objects, and one that parses
// to none adds nothing. Order is kept.
Id recipients(const std::vector<std::string>& fullAddresses) {
  std::vector<Id> items;
  for (const auto& text : fullAddresses) {
    for (auto& parsed : parseAddressList(text)) {
      auto object = instanceOf<AddressObject>("MCEmailAddress");
      if (!object) continue;
      // Moving is fine here because the parsed list is a temporary that lives only for this loop.
      object->address = std::move(parsed);
      items.push_back(std::move(object));
    }
  }
  return ObjectList::make(std::move(items));
}

// Builds new attachment objects on every call, so two calls give equal content but different
// objects; callers should not compare them by identity.
Id attachmentList(const ParsedMessage& parsed) {
  std::vector<Id> items;
  for (const auto& attachment : parsed.attachments()) {
    auto object = instanceOf<AttachmentObject>("MCAttachment");
    if (!object) continue;
    object->fileName = attachment.fileName;
    // The source is const and is not moved from, so the parsed message keeps its attachments and
    // can be asked again.
    object->bytes = std::make_shared<const ns::Data>(attachment.data);
    items.push_back(std::move(object));
  }
  return ObjectList::make(std::move(items));
}

}  // namespace

// These recipient methods answer address objects, unlike the methods of the same name on the
// headers object, which answer lists of text. They read the parsed message data, not the headers
// object.
void addMessagePartMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("toRecipients"),
                  objc::imp([](Message& self, SEL) { return recipients(self.data().to); }));
  objc::addMethod(&cls, objc::sel("ccRecipients"),
                  objc::imp([](Message& self, SEL) { return recipients(self.data().cc); }));
  objc::addMethod(&cls, objc::sel("bccRecipients"),
                  objc::imp([](Message& self, SEL) { return recipients(self.data().bcc); }));
  // The explicit Id return type matters: without it the lambda would return a pointer to the
  // concrete content type.
  objc::addMethod(&cls, objc::sel("content"), objc::imp([](Message& self, SEL) -> Id {
    auto content = instanceOf<ContentObject>("MCMessageContent");
    // The text is worked out once, when the content object is made, and every later read of that
    // object returns the stored string.
    if (content) content->text = self.bodyText();
    return content;
  }));
}

void addMessageBodyPartMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("attachments"), objc::imp([](MessageBody& self, SEL) -> Id {
    // A body that has no parsed message yet answers an empty list, so callers can loop over the
    // result without a special case.
    return self.parsedMessage() ? attachmentList(*self.parsedMessage()) : ObjectList::make({});
  }));
  objc::addMethod(&cls, objc::sel("isHTML"), objc::imp([](MessageBody& self, SEL) {
    // Asks for the flag and not whether html() is empty, because a plain-text body is also
    // rendered as HTML there.
    return self.parsedMessage() && self.parsedMessage()->hasHTMLPart();
  }));
}

void addParsedMessagePartMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("attachmentsByURL"),
                  objc::imp([](ParsedMessage& self, SEL) -> Id {
                    auto map = instanceOf<AttachmentMap>("MCAttachmentsByURL");
                    // Uses the same builder as the body's attachments method, so both list the
                    // same attachments in the same order, though as separate objects.
                    if (map) map->values = attachmentList(self);
                    return map;
                  }));
}

}  // namespace mail
