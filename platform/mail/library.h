#pragma once

// The message library: writing copies of messages into a mailbox, as the client does when it moves
// or copies messages and when it sends (outbox, then sent messages). Each write fills a mapping of
// the new copies to the messages they were made from. How the write is reached differs by release:
//
//   10.9              MFLibrary +insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:
//                     oldMessagesByNewMessage:remoteIDs:newDocumentIDs:setFlags:clearFlags:
//                     messageFlagsForMessages:copyFiles:progressDelegate:updateRowIDs:error:
//   10.10 - 10.11.0   the same with missedMessages: before error:
//   10.11.1 - 10.11.x the same with isMailboxRebuild: after isInitialImport: as well
//   10.12 and later   MFLibraryMessageWriter -writeMessagesWithError: → the mapping, and
//                     -destinationMailbox
//
// Argument types, in order: messages (MCObjectList), mailbox, fetchBodies (bool), isInitialImport
// (bool), [isMailboxRebuild (bool)], oldMessagesByNewMessage (MCMessageMapping or nil), remoteIDs,
// newDocumentIDs (nil), setFlags, clearFlags (long long), messageFlagsForMessages (nil), copyFiles
// (bool), progressDelegate, updateRowIDs, [missedMessages] (nil), error (std::string*, may be
// null). The MFLibrary variants answer the new copies as an MCObjectList.
//
// Runtime class "MCMessageMapping" (a mutable dictionary of new message → source message):
// allKeys → MCObjectList in the order added, objectForKey: (message) → message or nil,
// setObject:forKey: (source, new message). Safe from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/mail/mailbox.h"
#include "platform/mail/message.h"
#include "platform/mail/release.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kLibraryClassName = "MFLibrary";
inline constexpr const char* kLibraryMessageWriterClassName = "MFLibraryMessageWriter";
inline constexpr const char* kMessageMappingClassName = "MCMessageMapping";

class MessageMapping final : public objc::Object {
 public:
  explicit MessageMapping(objc::Class* cls) : Object(cls) {}
  static std::shared_ptr<MessageMapping> make();

  void set(const objc::Id& newMessage, const objc::Id& source);
  std::vector<std::pair<objc::Id, objc::Id>> entries() const;
  objc::Id sourceOf(const objc::Id& newMessage) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<objc::Id, objc::Id>> entries_;
};

// The selector of the MFLibrary variant the client uses on the release; empty from 10.12 on.
std::string libraryInsertSelector(const Release& release);

// Writes a copy of each source into the mailbox the way the client does on the release, and
// answers the copies in order. Runs on the calling thread.
std::vector<std::shared_ptr<Message>> writeCopies(
    const std::vector<std::shared_ptr<Message>>& sources, const std::shared_ptr<Mailbox>& mailbox,
    const Release& release);

}  // namespace mail
