/*
 * Arms a one-time clock call for a timer's fire date; that call posts the timer to the main run
 * loop, which fires it and, for a repeating timer, arms the next call. mutex_ guards the validity,
 * modes and dates, and is released before the callback runs, so a callback may invalidate or query
 * its own timer.
 */
#include "platform/foundation/timer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/run_loop.h"

namespace ns {
namespace {
constexpr double kShortestRepeat = 0.0001;
}

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Callback callback) {
  return std::make_shared<Timer>(Private{}, interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto timer = make(interval, repeats, std::move(callback));
  RunLoop::main().addTimer(timer, kDefaultRunLoopMode);
  return timer;
}

// interval_ must stay declared before fireDate_, which is computed from it. A repeating interval
// of 0 becomes 0.0001, which keeps the division in fireFromRunLoop valid; a one-shot interval of
// -5 becomes 0.
Timer::Timer(Private, double interval, bool repeats, Callback callback)
    : interval_(repeats ? std::max(interval, kShortestRepeat) : std::max(interval, 0.0)),
      repeats_(repeats),
      callback_(std::move(callback)),
      fireDate_(Clock::shared().now() + interval_) {}

Timer::~Timer() {
  if (armed_) Clock::shared().cancel(token_);
}

void Timer::invalidate() {
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    if (armed_) Clock::shared().cancel(token_);
    armed_ = false;
  }
  // Called with mutex_ released, so the run loop can query this timer without deadlock.
  RunLoop::main().releaseTimer(this);
}

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

double Timer::fireDate() const {
  std::lock_guard lock(mutex_);
  return fireDate_;
}

void Timer::setTolerance(double seconds) {
  std::lock_guard lock(mutex_);
  tolerance_ = std::max(seconds, 0.0);
}

double Timer::tolerance() const {
  std::lock_guard lock(mutex_);
  return tolerance_;
}

void Timer::addMode(std::string_view mode) {
  std::lock_guard lock(mutex_);
  if (!valid_) return;
  modes_.emplace(mode);
  // Adding a second mode leaves the pending clock call alone, so a timer in several modes is armed
  // once.
  if (!armed_) armLocked(fireDate_);
}

bool Timer::runsIn(std::string_view mode) const {
  std::lock_guard lock(mutex_);
  if (modes_.count(mode) > 0) return true;
  const bool common = mode == kDefaultRunLoopMode || mode == kEventTrackingRunLoopMode ||
                      mode == kModalPanelRunLoopMode;
  return common && modes_.count(kRunLoopCommonModes) > 0;
}

void Timer::armLocked(double date) {
  fireDate_ = date;
  armed_ = true;
  // The weak reference keeps a pending clock call from extending the timer's life.
  token_ = Clock::shared().callAt(date, [weak = weak_from_this()] {
    if (auto timer = weak.lock()) RunLoop::main().postTimer(std::move(timer));
  });
}

void Timer::fire() {
  if (!isValid()) return;
  callback_(*this);
  if (!repeats_) invalidate();
}

void Timer::fireFromRunLoop() {
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    armed_ = false;
  }
  callback_(*this);
  if (!repeats_) {
    invalidate();
    return;
  }
  std::lock_guard lock(mutex_);
  // The callback may have invalidated the timer or armed it again through addMode.
  if (!valid_ || armed_) return;
  const double now = Clock::shared().now();
  double next = fireDate_ + interval_;
  // Keeps to the original grid and lands strictly after now. With fire date 10, interval 1 and now
  // 12.5, next is 11, then floor(1.5) + 1 = 2 intervals more give 13.
  if (next <= now) next += interval_ * (std::floor((now - next) / interval_) + 1);
  armLocked(next);
}

}  // namespace ns
