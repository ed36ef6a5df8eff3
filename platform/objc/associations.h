#pragma once

// Objects attached to objects under a key. Each attachment has a storage policy:
//   unretained  keeps a weak reference: once the value is gone, reading gives nil. (The platform
//               this stands in for keeps a plain pointer that would dangle; a weak reference is
//               the safe form of the same contract.)
//   strong      keeps the value alive as long as it is attached.
//   copy        sends the value `copy` and keeps the copy; a value whose class does not implement
//               `copy` is refused with a log line and nothing changes.
// Every policy is atomic or not, as declared. Every access is serialised by the store, so all of
// them may be used from any thread; the flag records what the declaration said. Attachments are
// dropped when their object is torn down. The value released by a replacement or a removal is
// released after the store's lock is let go, so its teardown may use attachments itself.

#include <optional>

#include "platform/objc/object.h"

namespace objc {

enum class Retention { unretained, strong, copy };

struct AssociationPolicy {
  Retention retention = Retention::strong;
  bool atomic = true;
  friend bool operator==(const AssociationPolicy&, const AssociationPolicy&) = default;
};

using AssociationKey = const void*;

// Attaches `value` under `key`, replacing what was there; nil removes the attachment. False (and
// no change) only when a copy was asked for and cannot be made.
bool setAssociatedObject(Object& object, AssociationKey key, Id value, AssociationPolicy policy);

// The value attached under `key`, or nil.
Id associatedObject(const Object& object, AssociationKey key);

// Attaches `value` (nil removes) and returns what was attached before, as one atomic step: of two
// threads exchanging at once, each sees the other's value or the older one, never both the same.
// Nothing (and no change) when a copy cannot be made.
std::optional<Id> exchangeAssociatedObject(Object& object, AssociationKey key, Id value,
                                           AssociationPolicy policy);

// Removes the attachment under `key` and returns its value (nil when there was none, or when an
// unretained value is already gone), as one atomic step: "take the mark if it is there".
Id removeAssociatedObject(Object& object, AssociationKey key);

// Removes every attachment of `object`.
void removeAssociatedObjects(Object& object);

}  // namespace objc
