/*
 * Puts a header in front of each block from new, holding its size and whether it was counted, so
 * that delete can undo exactly what new added. While counting is on, a block raises the live total
 * and a compare-and-swap loop lifts the peak if no other thread has set a higher one. Delete finds
 * the header by stepping back the same fixed distance.
 */
#include "bench/support/peak_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> tracking{false};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

struct BlockHeader {
  std::size_t size;
  bool tracked;
};
// The header must fit in the prefix, whose size keeps the returned pointer aligned for ordinary
// types.
static_assert(sizeof(BlockHeader) <= sizeof(std::max_align_t));

void* allocate(std::size_t size) {
  auto* header = static_cast<BlockHeader*>(std::malloc(size + sizeof(std::max_align_t)));
  if (!header) throw std::bad_alloc();
  header->size = size;
  header->tracked = tracking.load(std::memory_order_relaxed);
  if (header->tracked) {
    const auto now = liveBytes += size;
    auto peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  }
  return reinterpret_cast<char*>(header) + sizeof(std::max_align_t);
}

void release(void* pointer) {
  if (!pointer) return;
  auto* header =
      reinterpret_cast<BlockHeader*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
  if (header->tracked) liveBytes -= header->size;
  std::free(header);
}
}  // namespace

namespace qvbench {

// Blocks counted in an earlier measurement must be freed before this, or their release would take
// the zeroed total below zero.
void startPeakAllocation() {
  liveBytes = 0;
  peakBytes = 0;
  tracking = true;
}

std::size_t stopPeakAllocation() {
  tracking = false;
  return peakBytes.load();
}

}  // namespace qvbench

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* pointer) noexcept {
  release(pointer);
}
void operator delete[](void* pointer) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer);
}
