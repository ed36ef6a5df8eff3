/*
 * Gives objects a default description and drops their side state on destruction.
 */
#include "platform/objc/object.h"

#include <cstdio>

#include "platform/objc/associations.h"
#include "platform/objc/class.h"
#include "platform/objc/lifecycle.h"

namespace objc {

Object::~Object() {
  detail::Lifecycle::dropSideState(*this);
}

std::string Object::description() const {
  char text[48];
  std::snprintf(text, sizeof text, "%p", static_cast<const void*>(this));
  return "<" + (cls_ ? cls_->name() : std::string("object")) + ": " + text + ">";
}

namespace detail {

void Lifecycle::dropSideState(Object& object) noexcept {
  // Clearing the flag in one exchange lets a single caller do the removal; objects without side
  // state leave here without a registry look-up.
  if (!object.hasSideState_.exchange(false, std::memory_order_acq_rel)) return;
  removeAssociatedObjects(object);
  forgetObservers(object);
}

}  // namespace detail
}  // namespace objc
