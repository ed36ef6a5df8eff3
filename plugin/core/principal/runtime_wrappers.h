#pragma once

// Runtime objects for what the principal class hands out through the runtime: its bundle, its
// timers and its date formatter. Each holds the platform value and answers the few messages its
// readers send.
//
// Runtime class "MRPBundle", instance methods:
//   bundlePath → text   bundleIdentifier → text
//   pathForResource:ofType: (text, text) → text, empty when the bundle has no such resource
// Runtime class "MRPTimer", instance methods:
//   isValid → bool   timeInterval → double (seconds)   invalidate
// Runtime class "MRPDateFormatter", instance methods:
//   dateFormat → text   stringFromDate: (double seconds since 1970) → text

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/timer.h"
#include "platform/objc/runtime.h"

namespace qv::core {

class BundleObject final : public objc::Object {
 public:
  explicit BundleObject(objc::Class* cls) : Object(cls) {}
  // Null for a null bundle.
  static std::shared_ptr<BundleObject> make(std::shared_ptr<ns::Bundle> bundle);
  const std::shared_ptr<ns::Bundle>& bundle() const { return bundle_; }

 private:
  std::shared_ptr<ns::Bundle> bundle_;
};

class TimerObject final : public objc::Object {
 public:
  explicit TimerObject(objc::Class* cls) : Object(cls) {}
  ~TimerObject() override;
  // A repeating timer on the main run loop that sends `selector` with itself to `target` every
  // `interval` seconds; it stops once the target is gone or it is invalidated.
  static std::shared_ptr<TimerObject> scheduled(double interval, const objc::Id& target,
                                                std::string selector);
  const std::shared_ptr<ns::Timer>& timer() const { return timer_; }
  void invalidate();

 private:
  std::shared_ptr<ns::Timer> timer_;
};

class DateFormatterObject final : public objc::Object {
 public:
  explicit DateFormatterObject(objc::Class* cls) : Object(cls) {}
  // Null when the pattern is refused.
  static std::shared_ptr<DateFormatterObject> make(std::string pattern,
                                                   ns::DateFormatter::Zone zone);
  const ns::DateFormatter& formatter() const { return *formatter_; }
  const std::string& pattern() const { return pattern_; }

 private:
  std::optional<ns::DateFormatter> formatter_;
  std::string pattern_;
};

}  // namespace qv::core
