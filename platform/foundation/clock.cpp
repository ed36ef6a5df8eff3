#include "platform/foundation/clock.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace ns {
namespace {

double realNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::chrono::system_clock::time_point realTimePoint(double seconds) {
  using namespace std::chrono;
  using Point = system_clock::time_point;
  // Half the range keeps the conversion's rounding well inside it.
  constexpr double kLimit = duration<double>(system_clock::duration::max()).count() / 2;
  if (std::isnan(seconds) || seconds >= kLimit) return Point::max();
  if (seconds <= -kLimit) return Point::min();
  return Point(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

// Pending calls are ordered by (deadline, token), so calls with the same deadline run in the
// order they were made.
struct Clock::Impl {
  using Key = std::pair<double, Token>;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::map<Key, std::function<void()>> pending;
  std::unordered_map<Token, double> deadlines;
  Token nextToken = 1;
  bool isVirtual = false;
  double virtualNow = 0;
  bool stopping = false;
  std::thread thread;  // started with the first real-time call

  double nowLocked() const { return isVirtual ? virtualNow : realNow(); }

  void startThreadLocked() {
    if (!thread.joinable() && !stopping && !isVirtual && !pending.empty()) {
      thread = std::thread([this] { runRealTime(); });
    }
  }

  // Takes the earliest call due at or before `limit`, or returns an empty function.
  std::function<void()> takeDueLocked(double limit, double* deadline) {
    auto first = pending.begin();
    if (first == pending.end() || first->first.first > limit) return {};
    *deadline = first->first.first;
    auto fn = std::move(first->second);
    deadlines.erase(first->first.second);
    pending.erase(first);
    return fn;
  }

  void runRealTime() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (isVirtual || pending.empty()) {
        wake.wait(lock);
        continue;
      }
      double deadline = 0;
      if (auto fn = takeDueLocked(realNow(), &deadline)) {
        lock.unlock();
        fn();
        lock.lock();
        continue;
      }
      wake.wait_until(lock, realTimePoint(pending.begin()->first.first));
    }
  }
};

Clock& Clock::shared() {
  // Never destroyed: timers are cancelled from destructors that run during exit, in any order.
  // Only the thread stops at exit; calls made after that are kept and never run.
  static Clock* const clock = new Clock;
  struct StopAtExit {
    ~StopAtExit() { clock->stop(); }
  };
  static const StopAtExit stopAtExit;
  return *clock;
}

Clock::Clock() : impl_(std::make_unique<Impl>()) {}

Clock::~Clock() {
  stop();
}

void Clock::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  if (!impl_->thread.joinable()) return;
  // A call that ends the process runs on the clock's own thread, which cannot wait for itself.
  if (impl_->thread.get_id() == std::this_thread::get_id()) {
    impl_->thread.detach();
  } else {
    impl_->thread.join();
  }
}

double Clock::now() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->nowLocked();
}

void Clock::useVirtualTime(double start) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->isVirtual = true;
    impl_->virtualNow = start;
  }
  impl_->wake.notify_all();
}

void Clock::useRealTime() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->isVirtual = false;
    impl_->startThreadLocked();
  }
  impl_->wake.notify_all();
}

bool Clock::isVirtual() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->isVirtual;
}

void Clock::advance(double seconds) {
  double target = 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->isVirtual) return;
    target = impl_->virtualNow + (seconds > 0 ? seconds : 0);
  }
  advanceTo(target);
}

void Clock::advanceTo(double target) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->isVirtual) return;
  double deadline = 0;
  while (auto fn = impl_->takeDueLocked(target, &deadline)) {
    // A call that fell due in the past runs at the present time; time never moves backwards.
    if (deadline > impl_->virtualNow) impl_->virtualNow = deadline;
    lock.unlock();
    fn();
    lock.lock();
    if (!impl_->isVirtual) return;
  }
  if (target > impl_->virtualNow) impl_->virtualNow = target;
}

Clock::Token Clock::callAt(double deadline, std::function<void()> fn) {
  Token token = 0;
  {
    std::lock_guard lock(impl_->mutex);
    token = impl_->nextToken++;
    impl_->pending.emplace(Impl::Key{deadline, token}, std::move(fn));
    impl_->deadlines.emplace(token, deadline);
    impl_->startThreadLocked();
  }
  impl_->wake.notify_all();
  return token;
}

bool Clock::cancel(Token token) {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->deadlines.find(token);
  if (found == impl_->deadlines.end()) return false;
  impl_->pending.erase(Impl::Key{found->second, token});
  impl_->deadlines.erase(found);
  return true;
}

double Clock::nextDeadline() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->pending.empty() ? -1.0 : impl_->pending.begin()->first.first;
}

}  // namespace ns
