#pragma once

// Internal to the runtime: the teardown of objects made by alloc, and the side state (attached
// objects, observers) that goes with an object's address.

#include "platform/objc/object.h"

namespace objc::detail {

struct Lifecycle {
  enum Stage : unsigned char { kLive = 0, kDeallocating = 1, kRootReached = 2 };

  static void noteSideState(Object& object) noexcept {
    object.hasSideState_.store(true, std::memory_order_release);
  }
  // Drops attached objects and observers, once.
  static void dropSideState(Object& object) noexcept;

  static Stage stage(const Object& object) noexcept {
    return static_cast<Stage>(object.teardown_.load(std::memory_order_acquire));
  }
  static void setStage(Object& object, Stage stage) noexcept {
    object.teardown_.store(stage, std::memory_order_release);
  }
};

// The deleter of every Id made by alloc: sends dealloc, then frees the object.
struct DeallocOnRelease {
  void operator()(Object* object) const noexcept;
};

void forgetObservers(const Object& object) noexcept;

}  // namespace objc::detail
