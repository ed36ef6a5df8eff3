#pragma once

// The client's message objects. A message carries what was read from its file (message_data.h),
// which never changes, and the mailbox it is stored in, if any.
//
// Runtime class "MCMessage"; messages stored in a mailbox of the library are "MFLibraryMessage", a
// subclass with the same methods. Instance methods:
//   sender → text                         the first From address in full ("Name <a@b>")
//   senderAddressComment → text           its display name; empty when it has none
//   senderDisplayName → text              its display name; the bare address when it has none
//   subject → text
//   messageID → text                      Message-ID without the angle brackets
//   dateSentAsTimeIntervalSince1970 → double
//   dateReceivedAsTimeIntervalSince1970 → double
//   to, cc → MCStringList                 full addresses, in order
//   headers → MessageHeaders              the same object on every call
//   headersFetchIfNotAvailable: (bool) → MessageHeaders   headers are always at hand: as headers
//   stringForBodyContent → text           the plain-text body, or the HTML body as plain text
//   parsedMessage → MCParsedMessage       html → text: the HTML body, or the plain-text body as
//                                         HTML when there is no HTML part
//   messageBody → MCMessageBody           parsedMessage → MCParsedMessage (the same object)
//   mailbox → MFMailbox or nil
//   toRecipients, ccRecipients, bccRecipients → MCObjectList of "MCEmailAddress" (address,
//                                         formattedAddress, displayName), in order
//   content → "MCMessageContent"          string → the plain-text body, as stringForBodyContent
// MCMessageBody also answers attachments → MCObjectList of "MCAttachment" and isHTML → bool;
// MCParsedMessage answers attachmentsByURL → an object whose allValues is that list.
// "MCAttachment": filename → text, dataForAccessLevel: (long) and currentData → NSValueObject
// holding the bytes (message_parts.cpp).
//
// The runtime class "MessageHeaders" (message_headers.h) answers for the headers.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mail/message_data.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMessageClassName = "MCMessage";
inline constexpr const char* kLibraryMessageClassName = "MFLibraryMessage";
inline constexpr const char* kParsedMessageClassName = "MCParsedMessage";
inline constexpr const char* kMessageBodyClassName = "MCMessageBody";

class Mailbox;
class MessageHeadersObject;

// The client's rendering of a message for display and for plug-ins: its HTML.
class ParsedMessage final : public objc::Object {
 public:
  explicit ParsedMessage(objc::Class* cls) : Object(cls) {}
  const std::string& html() const noexcept { return html_; }
  // Whether the message has an HTML part (html() shows a plain-text body as HTML otherwise).
  bool hasHTMLPart() const noexcept { return hasHTMLPart_; }
  const std::vector<Attachment>& attachments() const noexcept { return attachments_; }

 private:
  friend class Message;
  std::string html_;
  bool hasHTMLPart_ = false;
  std::vector<Attachment> attachments_;
};

class MessageBody final : public objc::Object {
 public:
  explicit MessageBody(objc::Class* cls) : Object(cls) {}
  const std::shared_ptr<ParsedMessage>& parsedMessage() const noexcept { return parsed_; }

 private:
  friend class Message;
  std::shared_ptr<ParsedMessage> parsed_;
};

enum class Storage {
  kLoose,    // "MCMessage": a message read from a file, in no mailbox
  kLibrary,  // "MFLibraryMessage": a message stored in a mailbox
};

class Message : public objc::Object {
 public:
  explicit Message(objc::Class* cls) : Object(cls) {}

  // A new message object of the runtime class for `storage`, made as alloc would make it.
  static std::shared_ptr<Message> make(MessageData data, Storage storage = Storage::kLoose);

  const MessageData& data() const noexcept { return data_; }
  const std::shared_ptr<MessageHeadersObject>& headers() const noexcept { return headers_; }
  const std::shared_ptr<MessageBody>& body() const noexcept { return body_; }

  // The plain text the body reads as: the text part, or the HTML part made plain.
  std::string bodyText() const;

  std::shared_ptr<Mailbox> mailbox() const;
  // Set by the mailbox that stores the message; the message does not keep the mailbox alive.
  void setMailbox(const std::shared_ptr<Mailbox>& mailbox);

  std::string description() const override;

 private:
  MessageData data_;
  std::shared_ptr<MessageHeadersObject> headers_;
  std::shared_ptr<MessageBody> body_;
  mutable std::mutex mailboxLock_;
  std::weak_ptr<Mailbox> mailbox_;
};

// The URL by which the library finds a message stored in a mailbox ("message://%3c" Message-ID
// "%3e"); empty for a message without Message-ID. The class method `messageWithURL:` (text) of
// "MFLibraryMessage" answers the stored message of that URL while it lives, else nil.
std::string libraryURL(const Message& message);

// HTML that shows the text as it is: escaped, one line per line.
std::string htmlFromText(std::string_view text);

// Adds the recipient, content and attachment methods to the message classes (message_parts.cpp).
void addMessagePartMethods(objc::Class& cls);
void addMessageBodyPartMethods(objc::Class& cls);
void addParsedMessagePartMethods(objc::Class& cls);

}  // namespace mail
