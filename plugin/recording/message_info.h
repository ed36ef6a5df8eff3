#pragma once

// The record of one message put into the CRM, as the local message store keeps it (entity
// "QVLMessageInfo" of the model "ISLocalModel"), and the operations on it: the identifier setter,
// the scalar accessors and one fetch per stored template.
//
// Runtime classes: "_QVLMessageInfo" (base "NSManagedObject"), "QVLMessageInfo" (its subclass, the
// entity's class) and "QVLMessageInfoAttributes" (class methods naming the attributes).
// Changes of `contactId`, `direction` and `synced` are also noticed under "contactIdValue",
// "directionValue" and "syncedValue".
//
// A missing context or template is an error value and a log line, never a stop of the process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/foundation/result.h"

namespace qv::recording {

inline constexpr const char* kMessageInfoEntityName = "QVLMessageInfo";
inline constexpr const char* kMessageInfoClassName = "QVLMessageInfo";
inline constexpr const char* kMessageInfoBaseClassName = "_QVLMessageInfo";
// The messageID of a record learnt from the sync service, which sends only the digest.
inline constexpr const char* kNoMessageID = "N/A";

using Records = std::vector<std::shared_ptr<cd::ManagedObject>>;

// A new record in the context; null, with a log line, for a null context.
std::shared_ptr<cd::ManagedObject> insertMessageInfo(const std::shared_ptr<cd::Context>& context);

// messageID becomes the identifier and messageIDHash its SHA-1 digest.
void setIDString(cd::ManagedObject& record, const std::string& identifier);

std::int64_t contactIdValue(const cd::ManagedObject& record);
short directionValue(const cd::ManagedObject& record);
bool syncedValue(const cd::ManagedObject& record);

// The fetches by stored template. The error says what failed; the short forms below log it and
// answer no records.
ns::Result<Records> fetchEverything(const std::shared_ptr<cd::Context>& context);
ns::Result<Records> fetchExistingMessageInfo(const std::shared_ptr<cd::Context>& context,
                                             const std::string& messageID);
ns::Result<Records> fetchUnsyncedIDsAdded(const std::shared_ptr<cd::Context>& context,
                                          ns::Date sinceDate);
ns::Result<Records> fetchMatchedIDsFromServerQuery(const std::shared_ptr<cd::Context>& context,
                                                   const std::vector<std::string>& idHashList);
ns::Result<Records> fetchMessageInfo(const std::shared_ptr<cd::Context>& context,
                                     const std::string& messageIDHash);

// The records, or none with the error written to the log as "error: %@".
Records orLogged(ns::Result<Records> fetched);

}  // namespace qv::recording
