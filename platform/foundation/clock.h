#pragma once

// The process clock that the main run loop, timers and delayed queue work run on. Programs run it
// in real time; tests switch it to virtual time and move it forward themselves, so a delay of
// seconds is never a real sleep in a test.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace ns {

// Posted on the default centre when the system's wall clock is set (tests post it themselves).
inline constexpr std::string_view kSystemClockDidChangeNotification =
    "NSSystemClockDidChangeNotification";

// The system clock's moment `seconds` after 1970-01-01 00:00:00 UTC. A moment beyond what the
// system clock can hold, or NaN, is its latest (or earliest) moment.
std::chrono::system_clock::time_point realTimePoint(double seconds);

class Clock {
 public:
  using Token = std::uint64_t;

  // The one clock of the process. Starts in real time; stays usable while the process exits.
  static Clock& shared();

  // Seconds since 1970-01-01 00:00:00 UTC on this clock.
  double now() const;

  // Switches to virtual time, frozen at `start` (seconds since 1970) until advanced, or back to
  // real time. Pending calls keep their deadlines.
  void useVirtualTime(double start);
  void useRealTime();
  bool isVirtual() const;

  // Virtual time only: moves the clock forward by `seconds`, running every call that falls due, in
  // deadline order, each with now() equal to its deadline.
  void advance(double seconds);

  // Runs `fn` once when the clock reaches `deadline` (seconds since 1970). In real time it runs on
  // the clock's own thread; in virtual time inside advance(). `fn` should only hand work to a
  // queue or run loop and return.
  Token callAt(double deadline, std::function<void()> fn);
  Token callAfter(double seconds, std::function<void()> fn) {
    return callAt(now() + seconds, std::move(fn));
  }

  // Cancels a pending call; true when it had not run yet.
  bool cancel(Token token);

  // The earliest pending deadline, or a negative number when none is pending.
  double nextDeadline() const;

  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

 private:
  friend class RunLoop;
  struct Impl;

  Clock();
  ~Clock();

  // Ends the real-time thread for good (a call still pending never runs).
  void stop();

  // Virtual time only: like advance(), up to the absolute time `target`.
  void advanceTo(double target);

  std::unique_ptr<Impl> impl_;
};

}  // namespace ns
