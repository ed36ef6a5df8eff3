#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/timer.h"

namespace ns {
namespace {

using Steady = std::chrono::steady_clock;

Steady::duration toSteady(double seconds) {
  return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

std::mutex& mainThreadMutex() {
  static std::mutex mutex;
  return mutex;
}

std::thread::id& mainThreadId() {
  static std::thread::id id;
  return id;
}

bool isCommonMode(std::string_view mode) {
  return mode == kDefaultRunLoopMode || mode == kEventTrackingRunLoopMode ||
         mode == kModalPanelRunLoopMode;
}

// Real waits are cut into slices so that a predicate set by another thread without posting to the
// main queue is seen soon.
constexpr Steady::duration kSlice = std::chrono::milliseconds(2);
// In virtual time, with nothing in flight and nothing pending on the clock: how long to wait for
// threads that post to the main queue without going through a queue.
constexpr Steady::duration kQuietPeriod = std::chrono::milliseconds(200);

}  // namespace

struct RunLoop::Impl {
  struct Entry {
    std::uint64_t sequence;
    std::function<void()> block;   // a main-queue block, or
    std::shared_ptr<Timer> timer;  // a timer that fell due
  };

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Entry> entries;
  std::uint64_t nextSequence = 1;
  std::vector<std::string> modes;  // innermost last; touched on the main thread only
  std::unordered_map<const Timer*, std::shared_ptr<Timer>> timers;
  double realWaitLimit = 2.0;

  static bool runnable(const Entry& entry, std::string_view mode) {
    return entry.timer ? entry.timer->runsIn(mode) : isCommonMode(mode);
  }

  bool hasRunnableLocked(std::string_view mode) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& entry) { return runnable(entry, mode); });
  }

  void post(Entry entry) {
    {
      std::lock_guard lock(mutex);
      entry.sequence = nextSequence++;
      entries.push_back(std::move(entry));
    }
    wake.notify_all();
  }

  // Runs the work that was ready when it started and may run in `mode`; work posted meanwhile
  // waits for the next call, so a block that posts itself again cannot starve the caller.
  bool drain(std::string_view mode) {
    std::uint64_t last = 0;
    {
      std::lock_guard lock(mutex);
      last = nextSequence - 1;
    }
    bool ranAny = false;
    for (;;) {
      Entry entry;
      {
        std::lock_guard lock(mutex);
        auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& candidate) {
          return candidate.sequence <= last && runnable(candidate, mode);
        });
        if (found == entries.end()) break;
        entry = std::move(*found);
        entries.erase(found);
      }
      if (entry.timer) {
        entry.timer->fireFromRunLoop();
      } else {
        entry.block();
      }
      ranAny = true;
    }
    return ranAny;
  }

  // Waits in real time until work runnable in `mode` arrives or `until` passes.
  void waitForWork(std::string_view mode, Steady::time_point until) {
    std::unique_lock lock(mutex);
    wake.wait_until(lock, until, [&] { return hasRunnableLocked(mode); });
  }
};

RunLoop& RunLoop::main() {
  {
    std::lock_guard lock(mainThreadMutex());
    if (mainThreadId() == std::thread::id()) mainThreadId() = std::this_thread::get_id();
  }
  // Never destroyed, like the clock: the clock's thread posts timers that fall due until it stops
  // at exit, and it may stop after this loop's static would have gone.
  static RunLoop* const loop = new RunLoop;
  return *loop;
}

void RunLoop::bindMainToCurrentThread() {
  std::lock_guard lock(mainThreadMutex());
  mainThreadId() = std::this_thread::get_id();
}

bool RunLoop::isMainThread() {
  std::lock_guard lock(mainThreadMutex());
  return mainThreadId() == std::this_thread::get_id();
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

void RunLoop::perform(std::function<void()> block) {
  impl_->post(Impl::Entry{0, std::move(block), nullptr});
}

void RunLoop::postTimer(std::shared_ptr<Timer> timer) {
  impl_->post(Impl::Entry{0, nullptr, std::move(timer)});
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode) {
  if (!timer || !timer->isValid()) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->timers.emplace(timer.get(), timer);
  }
  timer->addMode(mode);
}

void RunLoop::releaseTimer(const Timer* timer) {
  std::shared_ptr<Timer> released;  // freed outside the lock
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->timers.find(timer);
  if (found == impl_->timers.end()) return;
  released = std::move(found->second);
  impl_->timers.erase(found);
}

namespace {

// Keeps the mode of a nested run on the mode stack while it runs.
class ModeScope {
 public:
  ModeScope(std::vector<std::string>& modes, std::string_view mode) : modes_(modes) {
    modes_.emplace_back(mode);
  }
  ~ModeScope() { modes_.pop_back(); }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  std::vector<std::string>& modes_;
};

bool refuseOffMainThread(const char* what) {
  if (RunLoop::isMainThread()) return false;
  logLine(std::string("RunLoop: ") + what + " called off the main thread; ignored");
  return true;
}

}  // namespace

bool RunLoop::runOnce(std::string_view mode) {
  if (refuseOffMainThread("runOnce")) return false;
  ModeScope scope(impl_->modes, mode);
  return impl_->drain(mode);
}

void RunLoop::runFor(double seconds, std::string_view mode) {
  if (refuseOffMainThread("runFor")) return;
  ModeScope scope(impl_->modes, mode);
  Clock& clock = Clock::shared();
  const double target = clock.now() + std::max(seconds, 0.0);
  const auto realBudgetEnd = Steady::now() + toSteady(realWaitLimit());
  for (;;) {
    impl_->drain(mode);
    if (clock.isVirtual()) {
      const auto realNow = Steady::now();
      if (RealWork::inFlight() > 0 && realNow < realBudgetEnd) {
        impl_->waitForWork(mode, std::min(realBudgetEnd, realNow + kSlice));
        continue;
      }
      const double next = clock.nextDeadline();
      if (next >= 0 && next <= target) {
        clock.advanceTo(next);
        continue;
      }
      clock.advanceTo(target);
      impl_->drain(mode);
      return;
    }
    const double left = target - clock.now();
    if (left <= 0) return;
    impl_->waitForWork(mode, Steady::now() + std::min(toSteady(left), kSlice));
  }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds,
                       std::string_view mode) {
  if (refuseOffMainThread("runUntil")) return false;
  ModeScope scope(impl_->modes, mode);
  Clock& clock = Clock::shared();
  const double timeout = std::max(timeoutSeconds, 0.0);
  const double target = clock.now() + timeout;
  const auto realBudgetEnd = Steady::now() + toSteady(std::min(timeout, realWaitLimit()));

  for (;;) {
    impl_->drain(mode);
    if (done()) return true;
    if (!clock.isVirtual()) {
      const double left = target - clock.now();
      if (left <= 0) return false;
      impl_->waitForWork(mode, Steady::now() + std::min(toSteady(left), kSlice));
      continue;
    }
    const auto realNow = Steady::now();
    if (RealWork::inFlight() > 0 && realNow < realBudgetEnd) {
      impl_->waitForWork(mode, std::min(realBudgetEnd, realNow + kSlice));
      continue;
    }
    const double next = clock.nextDeadline();
    if (next >= 0 && next <= target) {
      clock.advanceTo(next);
      continue;
    }
    if (realNow < realBudgetEnd) {
      // Nothing due on the clock: give threads outside the queues a quiet period to post.
      const auto quietEnd = std::min(realBudgetEnd, realNow + kQuietPeriod);
      bool arrived = false;
      while (!arrived && Steady::now() < quietEnd) {
        impl_->waitForWork(mode, std::min(quietEnd, Steady::now() + kSlice));
        const double due = clock.nextDeadline();
        arrived = done() || RealWork::inFlight() > 0 || (due >= 0 && due <= target);
        std::lock_guard lock(impl_->mutex);
        arrived = arrived || impl_->hasRunnableLocked(mode);
      }
      if (arrived) continue;
    }
    clock.advanceTo(target);
    impl_->drain(mode);
    return done();
  }
}

std::string RunLoop::currentMode() const {
  return impl_->modes.empty() ? std::string() : impl_->modes.back();
}

void RunLoop::setRealWaitLimit(double seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->realWaitLimit = std::max(seconds, 0.0);
}

double RunLoop::realWaitLimit() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->realWaitLimit;
}

std::atomic<int>& RealWork::counter() {
  static std::atomic<int> count{0};
  return count;
}

RealWork::RealWork() {
  counter().fetch_add(1);
}
RealWork::~RealWork() {
  counter().fetch_sub(1);
}

int RealWork::inFlight() {
  return counter().load();
}

}  // namespace ns
