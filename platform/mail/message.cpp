/*
 * Builds messages with their parsed body and headers, answers the runtime's getters from them, and
 * finds library messages again by URL. Message::make fills a message, its body and its parsed
 * content together; the getters then read that data. Putting a message into a mailbox enters it in
 * a process-wide table of weak references, which messageWithURL: searches. That table and each
 * message's mailbox link have separate locks.
 */
#include "platform/mail/message.h"

#include <mutex>
#include <unordered_map>

#include "platform/mail/address_parser.h"
#include "platform/mail/html_text.h"
#include "platform/mail/lists.h"
#include "platform/mail/mailbox.h"
#include "platform/mail/message_headers.h"

namespace mail {
namespace {

// Callers name R explicitly: with it fixed, a captureless lambda converts to the function pointer,
// which could not be deduced from the lambda alone.
template <class R>
void addGetter(objc::Class& cls, const char* name, R (*get)(const Message&)) {
  objc::addMethod(&cls, objc::sel(name),
                  objc::imp([get](Message& self, objc::SEL) { return get(self); }));
}

void addMessageMethods(objc::Class& cls) {
  addGetter<std::string>(cls, "sender", [](const Message& m) { return m.data().sender; });
  // Answers the display name only, so a sender with a bare address gives an empty text here, while
  // senderDisplayName falls back to the address. A sender that does not parse gives an empty text
  // in both.
  addGetter<std::string>(cls, "senderAddressComment", [](const Message& m) {
    auto address = parseAddress(m.data().sender);
    return address ? address->displayName : std::string();
  });
  addGetter<std::string>(cls, "senderDisplayName", [](const Message& m) {
    auto address = parseAddress(m.data().sender);
    if (!address) return std::string();
    return address->displayName.empty() ? address->address : address->displayName;
  });
  addGetter<std::string>(cls, "subject", [](const Message& m) { return m.data().subject; });
  addGetter<std::string>(cls, "messageID", [](const Message& m) { return m.data().messageId; });
  addGetter<double>(cls, "dateSentAsTimeIntervalSince1970",
                    [](const Message& m) { return m.data().dateSent; });
  addGetter<double>(cls, "dateReceivedAsTimeIntervalSince1970",
                    [](const Message& m) { return m.data().dateReceived; });
  addGetter<objc::Id>(cls, "to",
                      [](const Message& m) -> objc::Id { return StringList::make(m.data().to); });
  addGetter<objc::Id>(cls, "cc",
                      [](const Message& m) -> objc::Id { return StringList::make(m.data().cc); });
  addGetter<objc::Id>(cls, "headers", [](const Message& m) -> objc::Id { return m.headers(); });
  // The flag changes nothing, as the headers are already built when Message::make returns.
  objc::addMethod(
      &cls, objc::sel("headersFetchIfNotAvailable:"),
      objc::imp([](Message& self, objc::SEL, bool) -> objc::Id { return self.headers(); }));
  addGetter<std::string>(cls, "stringForBodyContent",
                         [](const Message& m) { return m.bodyText(); });
  addGetter<objc::Id>(cls, "parsedMessage",
                      [](const Message& m) -> objc::Id { return m.body()->parsedMessage(); });
  addGetter<objc::Id>(cls, "messageBody", [](const Message& m) -> objc::Id { return m.body(); });
  addGetter<objc::Id>(cls, "mailbox", [](const Message& m) -> objc::Id { return m.mailbox(); });
  addMessagePartMethods(cls);
}

void addParsedMessageMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("html"),
                  objc::imp([](ParsedMessage& self, objc::SEL) { return self.html(); }));
  addParsedMessagePartMethods(cls);
}

void addMessageBodyMethods(objc::Class& cls) {
  objc::addMethod(
      &cls, objc::sel("parsedMessage"),
      objc::imp([](MessageBody& self, objc::SEL) -> objc::Id { return self.parsedMessage(); }));
  addMessageBodyPartMethods(cls);
}

const objc::ClassRegistrar kMessageRegistrar{{.name = kMessageClassName,
                                              .factory = objc::instanceFactory<Message>(),
                                              .setup = &addMessageMethods}};
// Library messages by their URL, while they live.
struct LibraryMessages {
  std::mutex lock;
  // Weak references, so being listed here does not keep a message alive; an entry can outlast its
  // message until a lookup or a new message with the same URL deals with it.
  std::unordered_map<std::string, std::weak_ptr<Message>> byURL;
};

LibraryMessages& libraryMessages() {
  static LibraryMessages messages;
  return messages;
}

// Matches the URL as an exact text, so it has to be spelled the way libraryURL writes it,
// including the lower-case %3c and %3e.
objc::Id messageWithURL(objc::Class&, objc::SEL, std::string url) {
  LibraryMessages& messages = libraryMessages();
  const std::lock_guard lock(messages.lock);
  const auto found = messages.byURL.find(url);
  if (found == messages.byURL.end()) return nullptr;
  auto message = found->second.lock();
  // The message has gone, so its stale entry is dropped on the way and the caller gets nil, as for
  // an unknown URL.
  if (!message) messages.byURL.erase(found);
  return message;
}

// Derives from the plain message class, so the getters are set up once there. Only the lookup is
// added, on the metaclass, because callers send it to the class.
const objc::ClassRegistrar kLibraryMessageRegistrar{
    {.name = kLibraryMessageClassName,
     .superclass = kMessageClassName,
     .setup = [](objc::Class& cls) {
       objc::addMethod(cls.metaclass(), objc::sel("messageWithURL:"), objc::imp(&messageWithURL));
     }}};
const objc::ClassRegistrar kParsedMessageRegistrar{
    {.name = kParsedMessageClassName,
     .factory = objc::instanceFactory<ParsedMessage>(),
     .setup = &addParsedMessageMethods}};
const objc::ClassRegistrar kMessageBodyRegistrar{{.name = kMessageBodyClassName,
                                                  .factory = objc::instanceFactory<MessageBody>(),
                                                  .setup = &addMessageBodyMethods}};

// Gives null when the runtime's instance is not a T, which callers must check before use.
template <class T>
std::shared_ptr<T> instanceOf(const char* className) {
  return std::dynamic_pointer_cast<T>(objc::createInstance(objc::getClass(className)));
}

}  // namespace

std::shared_ptr<Message> Message::make(MessageData data, Storage storage) {
  auto message = instanceOf<Message>(storage == Storage::kLibrary ? kLibraryMessageClassName
                                                                  : kMessageClassName);
  auto parsed = instanceOf<ParsedMessage>(kParsedMessageClassName);
  auto body = instanceOf<MessageBody>(kMessageBodyClassName);
  // All three objects are checked before any is filled, so a failure yields null and not a
  // half-built message.
  if (!message || !parsed || !body) return nullptr;
  // An HTML body is used as it is; otherwise HTML is generated from the text. hasHTMLPart_ stays
  // false in the second case, which keeps generated HTML distinguishable from a part the message
  // really had.
  parsed->html_ = data.htmlBody.empty() ? htmlFromText(data.textBody) : data.htmlBody;
  parsed->hasHTMLPart_ = !data.htmlBody.empty();
  parsed->attachments_ = data.attachments;
  body->parsed_ = std::move(parsed);
  message->headers_ = MessageHeadersObject::make(data.headers);
  message->body_ = std::move(body);
  // Must stay after the reads of data above, since the move leaves its texts and lists
  // unspecified.
  message->data_ = std::move(data);
  return message;
}

// The text body wins whenever it is not empty, even if there is HTML too. HTML is converted only
// when it is the sole body, and a failed conversion gives an empty text, as does a message with
// neither body.
std::string Message::bodyText() const {
  if (!data_.textBody.empty() || data_.htmlBody.empty()) return data_.textBody;
  auto text = plainTextFromHtml(data_.htmlBody);
  return text ? std::move(*text) : std::string();
}

std::shared_ptr<Mailbox> Message::mailbox() const {
  const std::lock_guard lock(mailboxLock_);
  return mailbox_.lock();
}

// Updates the link and the URL table in two steps, each under its own lock, so the two locks are
// not held together here. A null mailbox or a message without an ID skips the table.
void Message::setMailbox(const std::shared_ptr<Mailbox>& mailbox) {
  {
    const std::lock_guard lock(mailboxLock_);
    mailbox_ = mailbox;
  }
  const std::string url = libraryURL(*this);
  if (!mailbox || url.empty()) return;
  LibraryMessages& messages = libraryMessages();
  const std::lock_guard lock(messages.lock);
  // The latest message wins: when a copy with the same message ID is added to another mailbox, the
  // URL leads to the copy from then on.
  messages.byURL[url] = std::static_pointer_cast<Message>(self());
}

std::string libraryURL(const Message& message) {
  if (message.data().messageId.empty()) return {};
  return "message://%3c" + message.data().messageId + "%3e";
}

std::string Message::description() const {
  return Object::description() + " \"" + data_.subject + "\" from " + data_.sender;
}

// Escapes character by character in a single pass, so the ampersand of an entity just written is
// not escaped again: the three characters a<b become six between the div tags. Bytes outside the
// listed cases pass through unchanged, which keeps multi-byte UTF-8 characters whole.
std::string htmlFromText(std::string_view text) {
  std::string html = "<div>";
  for (char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\n':
        // The line break tag does the visible work, since HTML normally folds a bare newline into
        // a space; the newline after it keeps the source's lines apart.
        html += "<br>\n";
        break;
      default:
        html += c;
    }
  }
  html += "</div>";
  return html;
}

}  // namespace mail
