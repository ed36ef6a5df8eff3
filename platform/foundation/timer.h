#pragma once

// Timers of the main run loop. A timer fires on the main thread when the run loop runs in one of
// the timer's modes at or after its fire date on the process clock; a repeating timer then moves
// its fire date on by whole intervals past the present (missed fires are skipped, not stacked).
// The run loop keeps a scheduled timer alive until it is invalidated.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/clock.h"

namespace ns {

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // A timer that first fires `interval` seconds from now; not scheduled yet (see
  // RunLoop::addTimer). A repeating interval below 0.1 ms is raised to it.
  static std::shared_ptr<Timer> make(double interval, bool repeats, Callback callback);
  // The same, scheduled on the main run loop in the default mode.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Stops the timer for good and lets the run loop release it. Safe from any thread.
  void invalidate();
  bool isValid() const;

  // Runs the callback now (without changing the fire date of a repeating timer); a one-shot timer
  // is invalidated afterwards.
  void fire();

  double fireDate() const;
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }

  // How late the timer may fire. Stored for callers that read it back; fires are on time.
  void setTolerance(double seconds);
  double tolerance() const;

 private:
  friend class RunLoop;
  struct Private {};

 public:
  Timer(Private, double interval, bool repeats, Callback callback);

 private:
  // Run loop side: records a mode, arms the clock call if not armed yet.
  void addMode(std::string_view mode);
  bool runsIn(std::string_view mode) const;
  void fireFromRunLoop();
  void armLocked(double date);

  const double interval_;
  const bool repeats_;
  Callback callback_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> modes_;
  double fireDate_;
  double tolerance_ = 0;
  Clock::Token token_ = 0;
  bool armed_ = false;
  bool valid_ = true;
};

}  // namespace ns
