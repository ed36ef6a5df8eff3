#pragma once

// "MCMessage_MRP": operations the plug-in adds to the mail client's message class "MCMessage" and
// then uses as if the client had them. Its load step adds every method in add-only mode (a method
// the client's class already has is never replaced), under the prefix "MRP_", then the dynamic
// property `customer`.
//
//   uniqueQuorvellaID → text                 the message's identity (message_identity.h), made
//                                            once and kept on the message; empty, with nothing
//                                            kept, for a message without a sender, so it is
//                                            computed again next time
//   quorvellaHeaders → MessageHeaders        the headers, fetched when the client has not loaded
//                                            them yet
//   stringForQuorvellaBodyCompare → text     the body as plain text, for the lookup rules
//   quorvellaCustomer → MRPCustomer or nil   the message's CRM person, made once (see below)
//   parseOtherInfoForQuorvellaCustomer → MRPCustomer or nil   the same
//   customer, setCustomer:                   the kept person
//
// The person is made by the lookup-rule controller ("QVLRuleController") and the customer record
// ("MRPCustomer"); until both classes exist, asking for it gives nil and says once in the system
// log that the person cannot be made yet.
//
// Everything runs on the caller's thread. The first computation of the identifier or the person is
// not guarded: two threads computing at once make equal values and the later one is kept.

#include <string>

#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr const char* kMessageProviderClassName = "MCMessage_MRP";

// The key the identifier is attached under: the selector "QuorvellaUniqueIdentifier".
objc::AssociationKey uniqueIdentifierKey();

// Per release (the minor number of 10.x): the message's headers, and its body as plain text.
objc::Id headersOfMessage(const objc::Id& message, long release);
std::string bodyTextForCompare(const objc::Id& message, long release);

}  // namespace qv::core
