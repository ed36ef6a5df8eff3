// The message library hooks: when the client writes copies of messages into a mailbox, a copy made
// in its account's outbox from a message delivered with the CRM checkbox on is handed to
// recording, and a source message waiting for its sent copy gets the copy attached.

#include <mutex>
#include <string>
#include <string_view>

#include "logging/log.h"
#include "platform/foundation/log.h"
#include "platform/mail/library.h"
#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/hooks/recording_request.h"
#include "plugin/core/hooks/sent_copy_mark.h"
#include "plugin/core/os_version.h"
#include "plugin/core/swizzle.h"
#include "plugin/core/utilities/notification_additions.h"
#include "plugin/recording/delivery_controller.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

constexpr int kBugLibrary = 16;
// Strong retention keeps the attached copy alive for as long as the source message holds the
// association.
constexpr objc::AssociationPolicy kKept{objc::Retention::strong, true};

// The three lists differ by release: the second adds missedMessages:, and the third also adds
// isMailboxRebuild:. The order of the parts must match the argument order of the hooks and of the
// sends below, since nothing else ties them together.
constexpr const char* kNine =
    "insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:oldMessagesByNewMessage:"
    "remoteIDs:newDocumentIDs:setFlags:clearFlags:messageFlagsForMessages:copyFiles:"
    "progressDelegate:updateRowIDs:error:";
constexpr const char* kTen =
    "insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:oldMessagesByNewMessage:"
    "remoteIDs:newDocumentIDs:setFlags:clearFlags:messageFlagsForMessages:copyFiles:"
    "progressDelegate:updateRowIDs:missedMessages:error:";
constexpr const char* kEleven =
    "insertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:isMailboxRebuild:"
    "oldMessagesByNewMessage:remoteIDs:newDocumentIDs:setFlags:clearFlags:"
    "messageFlagsForMessages:copyFiles:progressDelegate:updateRowIDs:missedMessages:error:";
// Takes the same arguments as the longest form, so the shorter ones can be widened to it with a
// default for what they lack.
constexpr const char* kCommon =
    "commonMRPInsertOrUpdateMessages:withMailbox:fetchBodies:isInitialImport:isMailboxRebuild:"
    "oldMessagesByNewMessage:remoteIDs:newDocumentIDs:setFlags:clearFlags:"
    "messageFlagsForMessages:copyFiles:progressDelegate:updateRowIDs:missedMessages:error:";

using CommonSpec = Id(Id, Id, bool, bool, bool, Id, Id, Id, long long, long long, Id, bool, Id, Id,
                      Id, std::string*);

// The selector's address serves as the association key. Reading and removing the mark must use the
// same key, so both go through this function.
SEL needsSentCopyKey() {
  static const SEL key = objc::sel("qvlMessageNeedsToTrackSentMessage");
  return key;
}

SEL sentCopyKey() {
  static const SEL key = objc::sel("qvlSentMessage");
  return key;
}

// The mapping's keys are the new copies and its values the source messages. The source supplies
// the identifier for the delivery controller's answer, while the request carries the copy.
void postForMessages(Class&, SEL, Id mapping) {
  const Id controller =
      objc::send<Id>(objc::getClass(recording::kDeliveryControllerClassName), "sharedController");
  for (const Id& copy : mail::objectsOf(objc::send<Id>(mapping, "allKeys"))) {
    const Id source = objc::send<Id(Id)>(mapping, "objectForKey:", copy);
    if (!source) continue;
    const std::string identifier = objc::send<std::string>(source, "uniqueQuorvellaID");
    // A message without an identifier counts as a no, and the controller is not asked.
    const bool answer =
        !identifier.empty() && objc::send<bool(std::string)>(
                                   controller, "shouldSendToInfusionsoftForMessageID:", identifier);
    QVL_LOG_BUG(kBugLibrary, "Sending notification for message with subject (%@): %@ [%@]",
                objc::send<std::string>(source, "subject"), source->description(),
                std::string(answer ? "YES" : "NO"));
    if (answer) {
      postNotificationToMainQueueWithNameObject(recording::kShouldSendMessageNotification,
                                                makeRecordingRequest(copy, nullptr));
    }
  }
}

void keepSentCopies(Class&, SEL, Id mapping) {
  for (const Id& copy : mail::objectsOf(objc::send<Id>(mapping, "allKeys"))) {
    const Id source = objc::send<Id(Id)>(mapping, "objectForKey:", copy);
    // Taking the mark clears it, so if two copies in the mapping share a source, only the first
    // one visited is attached.
    if (source && takeSentCopyMark(*source)) {
      objc::setAssociatedObject(*source, sentCopyKey().address(), copy, kKept);
    }
  }
}

// Handles each finished insert or write in two independent steps. Recording is requested only when
// the target is the account's own outbox; the search for a waiting sent copy runs for every
// mailbox, even a null one.
void processMoving(Class& self, SEL, Id mapping, Id mailbox) {
  QVL_LOG_BUG(kBugLibrary, "Adding a message to the library to mailbox: %@",
              mailbox ? mailbox->description() : std::string("(null)"));
  const Id account = mailbox ? objc::send<Id>(mailbox, "account") : Id();
  // Passing false asks for an existing outbox without creating one, so a mere check leaves the
  // account as it was.
  const Id outbox =
      account ? objc::send<Id(bool)>(account, "_outboxMailboxCreateIfNeeded:", false) : Id();
  if (outbox && outbox == mailbox) {
    QVL_LOG_BUG(kBugLibrary, "Should be posting a notification for message mappings: %@",
                mapping ? mapping->description() : std::string("(null)"));
    objc::send<void(Id)>(&self, "postSendToInfusionsoftNotificationsForMessages:", mapping);
  }
  objc::send<void(Id)>(&self, "addSentBoxMessageIfNeededForMessages:", mapping);
}

// All three insert hooks end here. The client's own method for the running release does the
// insert, then the mapping is processed on the receiving class, and the client's result is
// returned untouched. Processing follows whatever the result or error was.
Id commonInsert(Class& self, SEL, Id messages, Id mailbox, bool fetchBodies, bool initialImport,
                bool rebuild, Id mapping, Id remoteIDs, Id documentIDs, long long setFlags,
                long long clearFlags, Id flagsForMessages, bool copyFiles, Id progress,
                Id updateRowIDs, Id missed, std::string* error) {
  // The client may be called without a mapping, yet the processing below needs one to pair copies
  // with sources. The same object is passed to the client and read afterwards.
  if (!mapping) mapping = mail::MessageMapping::make();
  Class* library = MRPClassFromString(mail::kLibraryClassName);
  Id result;
  // These branches must agree with libraryMethodTest, because the MRP_ form sent here belongs to
  // the selector grafted there. Version 11.0 takes the ten form and 11.1 the eleven form. The
  // shorter forms have no place for rebuild, and the nine form none for missed, so those values
  // are dropped.
  if (MRPOSVersionFull() >= 11.1) {
    result = objc::send<CommonSpec>(library, std::string("MRP_") + kEleven, messages, mailbox,
                                    fetchBodies, initialImport, rebuild, mapping, remoteIDs,
                                    documentIDs, setFlags, clearFlags, flagsForMessages, copyFiles,
                                    progress, updateRowIDs, missed, error);
  } else if (MRPOSVersion() < 10) {
    result = objc::send<Id(Id, Id, bool, bool, Id, Id, Id, long long, long long, Id, bool, Id, Id,
                           std::string*)>(library, std::string("MRP_") + kNine, messages, mailbox,
                                          fetchBodies, initialImport, mapping, remoteIDs,
                                          documentIDs, setFlags, clearFlags, flagsForMessages,
                                          copyFiles, progress, updateRowIDs, error);
  } else {
    result = objc::send<Id(Id, Id, bool, bool, Id, Id, Id, long long, long long, Id, bool, Id, Id,
                           Id, std::string*)>(
        library, std::string("MRP_") + kTen, messages, mailbox, fetchBodies, initialImport, mapping,
        remoteIDs, documentIDs, setFlags, clearFlags, flagsForMessages, copyFiles, progress,
        updateRowIDs, missed, error);
  }
  objc::send<void(Id, Id)>(&self, "processForQuorvellaMovingMessages:toMailbox:", mapping, mailbox);
  return result;
}

// Decides by parts of the selector, and the order of the tests matters. The shared selector
// contains the parts sought by the next two tests, and the eleven form also contains the
// missedMessages: part, so the more specific names must be caught first.
long libraryMethodTest(std::string_view name) {
  ns::log("Values are version:%@  floatVersion:%@\n", std::to_string(MRPOSVersion()),
          std::to_string(MRPOSVersionFull()));
  const long release = MRPOSVersion();
  const double full = MRPOSVersionFull();
  const auto graftWhen = [](bool yes) { return yes ? 1L : kMethodTestSkip; };
  if (name.find("commonMRPInsertOrUpdateMessages:") != std::string_view::npos) {
    return kMethodTestAddOnly;
  }
  if (name.find("isInitialImport:isMailboxRebuild:") != std::string_view::npos) {
    return graftWhen(full >= 11.1 && release <= 11);
  }
  if (name.find("updateRowIDs:missedMessages:") != std::string_view::npos) {
    return graftWhen(release >= 10 && full <= 11.0);
  }
  // The ten and eleven forms have missedMessages: between these two parts, so only the nine form
  // matches. With release 9 it is grafted and the other two are skipped.
  if (name.find("updateRowIDs:error:") != std::string_view::npos) return graftWhen(release <= 9);
  // The helper methods get here and are taken on every release. The message writer hook sends one
  // of them to the library class even where none of the insert forms is grafted.
  return 1;
}

void addLibraryHookMethods(Class& cls) {
  addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                const MethodTest test = &libraryMethodTest;
                swizzleWithMethodsPassingTest(provider, &test);
              }));
  // The inserts are class methods, so the hooks go on the metaclass and receive a class as self.
  // The load step is added to the class itself.
  Class* meta = cls.metaclass();
  const auto add = [meta](const char* name, const objc::Imp* imp) {
    objc::addMethod(meta, objc::sel(name), imp);
  };
  add(kNine,
      objc::imp([](Class& self, SEL, Id messages, Id mailbox, bool fetch, bool initial, Id mapping,
                   Id remote, Id documents, long long setFlags, long long clearFlags, Id flags,
                   bool copyFiles, Id progress, Id rows, std::string* error) {
        // This form has neither a rebuild flag nor a list of missed messages, so false and an
        // empty object stand in for them.
        return objc::send<CommonSpec>(&self, kCommon, messages, mailbox, fetch, initial, false,
                                      mapping, remote, documents, setFlags, clearFlags, flags,
                                      copyFiles, progress, rows, Id(), error);
      }));
  add(kTen,
      objc::imp([](Class& self, SEL, Id messages, Id mailbox, bool fetch, bool initial, Id mapping,
                   Id remote, Id documents, long long setFlags, long long clearFlags, Id flags,
                   bool copyFiles, Id progress, Id rows, Id missed, std::string* error) {
        // Only the rebuild flag is lacking here; the missed messages are passed through.
        return objc::send<CommonSpec>(&self, kCommon, messages, mailbox, fetch, initial, false,
                                      mapping, remote, documents, setFlags, clearFlags, flags,
                                      copyFiles, progress, rows, missed, error);
      }));
  add(kEleven, objc::imp([](Class& self, SEL, Id messages, Id mailbox, bool fetch, bool initial,
                            bool rebuild, Id mapping, Id remote, Id documents, long long setFlags,
                            long long clearFlags, Id flags, bool copyFiles, Id progress, Id rows,
                            Id missed, std::string* error) {
        return objc::send<CommonSpec>(&self, kCommon, messages, mailbox, fetch, initial, rebuild,
                                      mapping, remote, documents, setFlags, clearFlags, flags,
                                      copyFiles, progress, rows, missed, error);
      }));
  add(kCommon, objc::imp(&commonInsert));
  add("processForQuorvellaMovingMessages:toMailbox:", objc::imp(&processMoving));
  add("postSendToInfusionsoftNotificationsForMessages:", objc::imp(&postForMessages));
  add("addSentBoxMessageIfNeededForMessages:", objc::imp(&keepSentCopies));
}

const objc::ClassRegistrar kLibraryHook{
    {.name = "MFLibrary_MRP", .superclass = "MRPSwizzle", .setup = &addLibraryHookMethods}};

// A second way into the same processing, for clients that write through a message writer object.
// If that class does not resolve, nothing is grafted.
const objc::ClassRegistrar kMessageWriterHook{
    {.name = "MFLibraryMessageWriter_MRP", .superclass = "MRPSwizzle", .setup = [](Class& cls) {
       addLoadStep(cls, objc::imp([](Class& provider, SEL) {
                     if (MRPClassFromString(mail::kLibraryMessageWriterClassName) != nullptr) {
                       swizzle(provider);
                     }
                   }));
       objc::addMethod(
           &cls, objc::sel("writeMessagesWithError:"),
           objc::imp([](objc::Object& self, SEL, std::string* error) {
             // The client's write comes first because it returns the mapping that the processing
             // needs. The mapping then goes back to the caller unchanged, also when the write
             // reported an error.
             const Id mapping =
                 objc::send<Id(std::string*)>(&self, "MRP_writeMessagesWithError:", error);
             objc::send<void(Id, Id)>(MRPClassFromString(mail::kLibraryClassName),
                                      "processForQuorvellaMovingMessages:toMailbox:", mapping,
                                      objc::send<Id>(&self, "destinationMailbox"));
             return mapping;
           }));
     }}};

}  // namespace

// Test and removal happen under one lock shared by all messages, so two threads cannot both take
// the same mark.
bool takeSentCopyMark(objc::Object& message) {
  static std::mutex lock;
  const std::lock_guard held(lock);
  const auto mark = std::dynamic_pointer_cast<BoxedValue>(
      objc::associatedObject(message, needsSentCopyKey().address()));
  // An absent mark, one of another type and one holding false all give false, and nothing is
  // removed.
  if (!mark || !mark->numberAs<bool>()) return false;
  objc::removeAssociatedObject(message, needsSentCopyKey().address());
  return true;
}

}  // namespace qv::core
