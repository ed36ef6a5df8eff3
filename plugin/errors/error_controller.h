#pragma once

// The error controller: observes the CRM client's support-error notifications, writes each fault
// to the log with the Mac's system information (asked from the plug-in manager's tool, answered by
// a distributed notification), and for the second kind offers to open a report to the maker's
// support in a new message. Declining keeps it quiet for 1800 seconds of the process clock.
//
// Runtime class "QVLErrorController": +sharedInstance, installObservers, removeObservers,
// logSupportError:, testIfIShouldSendSupportError:, sendSupportError: (each an NSNotification),
// sendMessageWithDictionary: (NSValueObject of a dictionary), clearIgnoreFlag: (timer, ignored),
// userIgnoredError.
//
// A request for the system information whose answer never comes keeps its observer: nothing
// times out. Answers with another object than the plug-in's bundle identifier are ignored.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/distributed_notifications.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"
#include "plugin/errors/error_report.h"

namespace qv::errors {

inline constexpr const char* kErrorControllerClassName = "QVLErrorController";
inline constexpr const char* kSystemInfoNotificationName =
    "com.corvanesoftware.TSKSystemInfoDistNotification";
inline constexpr const char* kLogSupportErrorNotification = "QVLLogSupportErrorNotification";
inline constexpr const char* kLogAndSendSupportErrorNotification =
    "QVLLogAndSendSupportErrorNotification";
inline constexpr double kIgnorePeriodSeconds = 1800;
inline constexpr double kComposeStepDelay = 0.1;
inline constexpr long kReportQuestionCode = 2001;

class ErrorController final : public objc::Object {
 public:
  using SystemInfoCompletion = std::function<void(const std::optional<ns::Dictionary>&)>;

  explicit ErrorController(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<ErrorController> sharedInstance();

  void installObservers();
  void removeObservers();

  // `fault` is the notification's object.
  void logSupportError(const objc::Id& fault);
  void testIfIShouldSendSupportError(const objc::Id& fault);
  void sendSupportError(const objc::Id& fault);
  void logSupportWithDictionary(const Fault& fault, const std::optional<ns::Dictionary>& info);
  // Main thread: opens the report message ("toAddress", "subject", "bodyAsHTML").
  void sendMessageWithDictionary(const ns::Dictionary& message);
  void clearIgnoreFlag();

  bool userIgnoredError() const { return ignored_; }
  // The requests for the system information still waiting for an answer.
  std::size_t pendingSystemInfoRequests() const;

 private:
  void askSystemInformation(const char* method, SystemInfoCompletion completion);
  void reportCompletion(const Fault& fault, const std::optional<ns::Dictionary>& info);
  void startQuietPeriod();

  std::atomic<bool> ignored_{false};
  mutable std::mutex lock_;
  std::map<long, ns::DistributedObserver> pending_;
  long nextRequest_ = 0;
  std::shared_ptr<ns::Timer> ignoreTimer_;
  ns::ObserverToken logObserver_;
  ns::ObserverToken sendObserver_;
};

}  // namespace qv::errors
