/*
 * Writes copies of messages into a mailbox through whichever runtime interface the given release
 * has. writeCopies() either sends one of three class selectors to the library class or fills a
 * MessageWriter and sends it writeMessagesWithError:. Both routes end in insertCopies(), which
 * stores the copies and records each one with its source in a MessageMapping. The selector routes
 * answer with the copies and the writer with the mapping, so writeCopies() turns the mapping's
 * keys back into a list before it returns typed messages.
 */
#include "platform/mail/library.h"

#include "platform/mail/lists.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// Each colon stands for one argument, 14 here. The handler in addLibraryMethods() and the send in
// writeCopies() must both match that count, order and types.
constexpr const char* kInsertNine =
    "insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:oldMessagesByNewMessage:"
    "remoteIDs:newDocumentIDs:setFlags:clearFlags:messageFlagsForMessages:copyFiles:"
    "progressDelegate:updateRowIDs:error:";
// Adds missedMessages: just before error:, which makes 15 arguments.
constexpr const char* kInsertTen =
    "insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:oldMessagesByNewMessage:"
    "remoteIDs:newDocumentIDs:setFlags:clearFlags:messageFlagsForMessages:copyFiles:"
    "progressDelegate:updateRowIDs:missedMessages:error:";
// Adds isMailboxRebuild: as a third flag, which makes 16 arguments and moves the mapping from
// fifth place to sixth.
constexpr const char* kInsertEleven =
    "insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:isMailboxRebuild:"
    "oldMessagesByNewMessage:remoteIDs:newDocumentIDs:setFlags:clearFlags:"
    "messageFlagsForMessages:copyFiles:progressDelegate:updateRowIDs:missedMessages:error:";

// The write itself: copies stored in the mailbox, each entered in the mapping with its source.
Id insertCopies(const Id& messages, const Id& mailboxId, const Id& mappingId, std::string* error) {
  const auto mailbox = std::dynamic_pointer_cast<Mailbox>(mailboxId);
  // A null mailbox and an object of another type are treated alike. The null result marks the
  // failure, and the text is written only if the caller passed somewhere to put it.
  if (!mailbox) {
    if (error != nullptr) *error = "no mailbox to write into";
    return nullptr;
  }
  // The mapping is optional: without one the copies are still stored, but their sources are not
  // recorded.
  const auto mapping = std::dynamic_pointer_cast<MessageMapping>(mappingId);
  std::vector<Id> copies;
  for (const Id& item : objectsOf(messages)) {
    const auto source = std::dynamic_pointer_cast<Message>(item);
    // Items that are not messages are skipped, so the result can be shorter than the input and
    // must not be paired with it by index; the mapping gives the pairs.
    if (!source) continue;
    auto copy = mailbox->addCopyOf(*source);
    if (mapping) mapping->set(copy, source);
    copies.push_back(copy);
  }
  return ObjectList::make(std::move(copies));
}

void addLibraryMethods(objc::Class& cls) {
  // The selectors are sent to the class itself, not to an instance, so they belong on the
  // metaclass.
  objc::Class* meta = cls.metaclass();
  // Only the messages, mailbox, mapping and error are used; the unnamed parameters hold their
  // places so that the signature fits the selector.
  objc::addMethod(meta, objc::sel(kInsertNine),
                  objc::imp([](objc::Class&, SEL, Id messages, Id mailbox, bool, bool, Id mapping,
                               Id, Id, long long, long long, Id, bool, Id, Id, std::string* error) {
                    return insertCopies(messages, mailbox, mapping, error);
                  }));
  objc::addMethod(
      meta, objc::sel(kInsertTen),
      objc::imp([](objc::Class&, SEL, Id messages, Id mailbox, bool, bool, Id mapping, Id, Id,
                   long long, long long, Id, bool, Id, Id, Id, std::string* error) {
        return insertCopies(messages, mailbox, mapping, error);
      }));
  objc::addMethod(
      meta, objc::sel(kInsertEleven),
      objc::imp([](objc::Class&, SEL, Id messages, Id mailbox, bool, bool, bool, Id mapping, Id, Id,
                   long long, long long, Id, bool, Id, Id, Id, std::string* error) {
        return insertCopies(messages, mailbox, mapping, error);
      }));
}

// Carries the input of a write in its fields, because writeMessagesWithError: takes nothing but
// the error. Both fields must be set before that message is sent.
class MessageWriter final : public objc::Object {
 public:
  explicit MessageWriter(objc::Class* cls) : Object(cls) {}
  std::shared_ptr<Mailbox> mailbox;
  Id messages;
};

void addWriterMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("destinationMailbox"),
                  objc::imp([](MessageWriter& self, SEL) -> Id { return self.mailbox; }));
  objc::addMethod(&cls, objc::sel("writeMessagesWithError:"),
                  objc::imp([](MessageWriter& self, SEL, std::string* error) -> Id {
                    // Each write starts a new mapping, so the answer covers only the copies made
                    // by this call.
                    auto mapping = MessageMapping::make();
                    if (!insertCopies(self.messages, self.mailbox, mapping, error)) return nullptr;
                    return mapping;
                  }));
}

void addMappingMethods(objc::Class& cls) {
  // The keys are the new copies, in the order they were first entered.
  objc::addMethod(&cls, objc::sel("allKeys"), objc::imp([](MessageMapping& self, SEL) {
    std::vector<Id> keys;
    for (auto& [key, value] : self.entries())
      keys.push_back(key);
    return Id(ObjectList::make(std::move(keys)));
  }));
  objc::addMethod(&cls, objc::sel("objectForKey:"),
                  objc::imp([](MessageMapping& self, SEL, Id key) { return self.sourceOf(key); }));
  // The selector takes the value first while set() takes the key first, hence the swapped
  // arguments.
  objc::addMethod(
      &cls, objc::sel("setObject:forKey:"),
      objc::imp([](MessageMapping& self, SEL, Id value, Id key) { self.set(key, value); }));
}

const objc::ClassRegistrar kLibraryRegistrar{
    {.name = kLibraryClassName, .setup = &addLibraryMethods}};
const objc::ClassRegistrar kWriterRegistrar{{.name = kLibraryMessageWriterClassName,
                                             .factory = objc::instanceFactory<MessageWriter>(),
                                             .setup = &addWriterMethods}};
const objc::ClassRegistrar kMappingRegistrar{{.name = kMessageMappingClassName,
                                              .factory = objc::instanceFactory<MessageMapping>(),
                                              .setup = &addMappingMethods}};

}  // namespace

std::shared_ptr<MessageMapping> MessageMapping::make() {
  return std::dynamic_pointer_cast<MessageMapping>(
      objc::make(objc::getClass(kMessageMappingClassName)));
}

// Keys are compared by object identity, so two copies with equal contents keep separate entries. A
// null key is ignored, and a known key gets the new source in its old place, which keeps the
// order. Each call scans the list, so filling it takes quadratic time.
void MessageMapping::set(const Id& newMessage, const Id& source) {
  if (!newMessage) return;
  const std::lock_guard lock(lock_);
  for (auto& entry : entries_) {
    if (entry.first == newMessage) {
      entry.second = source;
      return;
    }
  }
  entries_.emplace_back(newMessage, source);
}

// Returns a copy taken under the lock, so callers can loop over it while other threads call set().
std::vector<std::pair<Id, Id>> MessageMapping::entries() const {
  const std::lock_guard lock(lock_);
  return entries_;
}

// Null means either that the key is unknown or that it was stored with a null source.
Id MessageMapping::sourceOf(const Id& newMessage) const {
  const std::lock_guard lock(lock_);
  for (const auto& [key, value] : entries_) {
    if (key == newMessage) return value;
  }
  return nullptr;
}

std::string libraryInsertSelector(const Release& release) {
  if (release.minor <= 9) return kInsertNine;
  // Minor 11 is split by patch: patch 0 still takes the 15-argument form, while patch 1 and later
  // fall through to the 16-argument one.
  if (release.minor == 10 || (release.minor == 11 && release.patch == 0)) return kInsertTen;
  if (release.minor == 11) return kInsertEleven;
  // From minor 12 on there is no insert selector; the empty text sends writeCopies() to the
  // MessageWriter.
  return {};
}

std::vector<std::shared_ptr<Message>> writeCopies(
    const std::vector<std::shared_ptr<Message>>& sources, const std::shared_ptr<Mailbox>& mailbox,
    const Release& release) {
  const Id list = ObjectList::make(std::vector<Id>(sources.begin(), sources.end()));
  std::string error;
  Id written;
  if (const std::string selector = libraryInsertSelector(release); !selector.empty()) {
    objc::Class* library = objc::getClass(kLibraryClassName);
    const auto mapping = MessageMapping::make();
    // The signature given to send is spelled out by hand, so each branch must agree with the
    // handler of its selector. The single true is copyFiles:, and the two zeros are the flags to
    // set and to clear.
    if (release.minor <= 9) {
      written =
          objc::send<Id(Id, Id, bool, bool, Id, Id, Id, long long, long long, Id, bool, Id, Id,
                        std::string*)>(library, selector, list, mailbox, false, false, mapping,
                                       Id(), Id(), 0LL, 0LL, Id(), true, Id(), Id(), &error);
    } else if (selector == kInsertTen) {
      written =
          objc::send<Id(Id, Id, bool, bool, Id, Id, Id, long long, long long, Id, bool, Id, Id, Id,
                        std::string*)>(library, selector, list, mailbox, false, false, mapping,
                                       Id(), Id(), 0LL, 0LL, Id(), true, Id(), Id(), Id(), &error);
    } else {
      // The third false is isMailboxRebuild:; leaving it out would shift the mapping and
      // everything after it by one place.
      written = objc::send<Id(Id, Id, bool, bool, bool, Id, Id, Id, long long, long long, Id, bool,
                              Id, Id, Id, std::string*)>(library, selector, list, mailbox, false,
                                                         false, false, mapping, Id(), Id(), 0LL,
                                                         0LL, Id(), true, Id(), Id(), Id(), &error);
    }
  } else {
    auto writer = std::dynamic_pointer_cast<MessageWriter>(
        objc::make(objc::getClass(kLibraryMessageWriterClassName)));
    if (!writer) return {};
    // The writer reads both fields while it handles the message, so they are filled before the
    // send.
    writer->mailbox = mailbox;
    writer->messages = list;
    const Id mapping = objc::send<Id(std::string*)>(writer, "writeMessagesWithError:", &error);
    // A failed write answers null, which leaves the written list null as well. Otherwise the
    // mapping's keys are the copies, the same content the insert selectors return directly.
    if (const auto filled = std::dynamic_pointer_cast<MessageMapping>(mapping)) {
      std::vector<Id> keys;
      for (auto& [key, value] : filled->entries())
        keys.push_back(key);
      written = ObjectList::make(std::move(keys));
    }
  }
  std::vector<std::shared_ptr<Message>> copies;
  for (const Id& item : objectsOf(written)) {
    // Narrows the untyped items to messages and drops anything else.
    if (auto copy = std::dynamic_pointer_cast<Message>(item)) copies.push_back(std::move(copy));
  }
  return copies;
}

}  // namespace mail
