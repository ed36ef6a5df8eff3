#pragma once

// The main run loop: the one loop of the main thread, which runs blocks posted to the main queue
// and fires timers, both on the process clock (clock.h).
//
// Running it:
// - runOnce() runs what is ready now and returns.
// - runFor(seconds) runs for that long on the clock. In virtual time it moves the clock from one
//   pending deadline to the next, running what falls due at each; it waits in real time only for
//   queue work in flight (rule 1 below), never for the delay itself. In real time it waits.
// - runUntil(done, timeout) runs until done() is true (checked after each piece of work) or the
//   timeout has passed on the clock.
//
// runUntil in virtual time. Tests drive virtual time, yet some of the work they wait for runs on
// real threads and reaches the main thread only when that thread posts to the main queue. So
// virtual time only moves while nothing real is in flight:
// 1. While work is queued or running on any queue other than the main one (or a RealWork marker
//    is held), the loop waits in real time for it to post to the main queue, before it moves
//    virtual time on.
// 2. Otherwise it moves the clock to the next pending deadline within the timeout and runs what
//    falls due there, without waiting.
// 3. When nothing is pending on the clock before the timeout, it waits in real time for a while
//    for threads that post to the main queue without using a queue, then moves the clock to the
//    timeout and returns.
// All real waiting of one call together is capped by realWaitLimit() (2 s unless set). A test that
// expects `done` to stay false costs about the quiet period of rule 3 (0.2 s) in real time.
//
// Modes: the main queue's blocks run in every mode of the common set (default, event tracking,
// modal panel). A timer runs in the modes it was added to; one added to kRunLoopCommonModes runs in
// every mode of the common set. Work that may not run in the current mode waits, in order.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ns {

class Timer;

inline constexpr std::string_view kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline constexpr std::string_view kRunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr std::string_view kEventTrackingRunLoopMode = "NSEventTrackingRunLoopMode";
inline constexpr std::string_view kModalPanelRunLoopMode = "NSModalPanelRunLoopMode";

class RunLoop {
 public:
  // The main run loop. The first thread that asks for it (or that calls
  // bindMainToCurrentThread()) is the main thread.
  static RunLoop& main();
  // Makes the calling thread the main thread. For programs and tests, before anything runs.
  static void bindMainToCurrentThread();
  static bool isMainThread();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Posts a block of the main queue. Safe from any thread.
  void perform(std::function<void()> block);

  // Schedules a timer in a mode; a timer may be added to several modes. Safe from any thread.
  void addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode = kDefaultRunLoopMode);

  // Main thread only (elsewhere they log and return at once). They may be nested, for example a
  // modal loop in another mode run from inside a timer.
  bool runOnce(std::string_view mode = kDefaultRunLoopMode);
  void runFor(double seconds, std::string_view mode = kDefaultRunLoopMode);
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds,
                std::string_view mode = kDefaultRunLoopMode);

  // The mode of the innermost running loop; empty when the loop is not running.
  std::string currentMode() const;

  // The cap on real waiting of one runUntil in virtual time (see above).
  void setRealWaitLimit(double seconds);
  double realWaitLimit() const;

 private:
  friend class Timer;
  friend class RealWork;
  struct Impl;

  RunLoop();
  ~RunLoop();
  void postTimer(std::shared_ptr<Timer> timer);
  void releaseTimer(const Timer* timer);

  std::unique_ptr<Impl> impl_;
};

// Marks real work in flight on a thread that is no queue (an I/O thread, say): while one lives,
// runUntil in virtual time waits for real threads before it moves the clock on. Queues mark their
// own work.
class RealWork {
 public:
  RealWork();
  ~RealWork();
  RealWork(const RealWork&) = delete;
  RealWork& operator=(const RealWork&) = delete;

  // How many are held now (queue work counts as one per queued or running block).
  static int inFlight();

 private:
  static std::atomic<int>& counter();
};

}  // namespace ns
