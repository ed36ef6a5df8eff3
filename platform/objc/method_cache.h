#pragma once

// The per-class cache of message look-ups: an open-addressed table from selector to the method a
// send runs (or to "nothing implements it"). Senders read it without a lock; the runtime fills and
// replaces tables under its lock. A slot is written once: the method first, then the selector with
// release order, so a reader that sees the selector sees its method. A table is never changed back,
// only replaced whole, and replaced tables are kept until the process ends (they are replaced only
// when methods are added, which happens while classes load), so a reader never holds a freed table.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace objc {
class Method;
}

namespace objc::detail {

class MethodCache {
 public:
  explicit MethodCache(std::size_t capacity)
      : mask_(capacity - 1), slots_(std::make_unique<Slot[]>(capacity)) {}

  // True when `key` is cached; `method` is then its method, or null when nothing implements it.
  bool find(const void* key, Method*& method) const noexcept {
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
      const void* k = slots_[i].key.load(std::memory_order_acquire);
      if (k == key) {
        method = slots_[i].method.load(std::memory_order_relaxed);
        return true;
      }
      if (k == nullptr) return false;
    }
  }

  std::size_t capacity() const noexcept { return mask_ + 1; }
  std::size_t size() const noexcept { return used_; }
  bool hasRoomForOneMore() const noexcept { return (used_ + 1) * 4 <= capacity() * 3; }

  // Only under the runtime's lock, and only for a key not yet cached.
  void insert(const void* key, Method* method) noexcept {
    std::size_t i = slotOf(key);
    while (slots_[i].key.load(std::memory_order_relaxed) != nullptr)
      i = (i + 1) & mask_;
    slots_[i].method.store(method, std::memory_order_relaxed);
    slots_[i].key.store(key, std::memory_order_release);
    ++used_;
  }

  // Copies every entry into `other` (a larger table), under the runtime's lock.
  void copyInto(MethodCache& other) const noexcept {
    for (std::size_t i = 0; i <= mask_; ++i) {
      if (const void* k = slots_[i].key.load(std::memory_order_relaxed)) {
        other.insert(k, slots_[i].method.load(std::memory_order_relaxed));
      }
    }
  }

 private:
  struct Slot {
    std::atomic<const void*> key{nullptr};
    std::atomic<Method*> method{nullptr};
  };

  std::size_t slotOf(const void* key) const noexcept {
    auto bits = reinterpret_cast<std::uintptr_t>(key);
    return ((bits >> 4) ^ (bits >> 12)) & mask_;
  }

  std::size_t mask_;
  std::size_t used_ = 0;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace objc::detail
