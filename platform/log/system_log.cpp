/*
 * Passes each report, under one lock, to the installed sink or else to syslog and standard error;
 * the sink must not call systemLog or setSystemLogSink itself, since the mutex is not recursive.
 */
#include "platform/log/system_log.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace plog {
namespace {

constexpr int kMaximumFailureReports = 10;

struct SinkSlot {
  std::mutex mutex;
  SystemLogSink sink;
};

SinkSlot& slot() {
  static SinkSlot instance;
  return instance;
}

void defaultSink(std::string_view text) {
  int length = static_cast<int>(text.size());
  // The precision bounds the read: a string_view need not end in a null.
  syslog(LOG_USER | LOG_WARNING, "%.*s", length, text.data());
  std::fprintf(stderr, "%.*s\n", length, text.data());
}

}  // namespace

void systemLog(std::string_view text) {
  auto& current = slot();
  std::lock_guard lock(current.mutex);
  if (current.sink) {
    current.sink(text);
  } else {
    defaultSink(text);
  }
}

SystemLogSink setSystemLogSink(SystemLogSink sink) {
  auto& current = slot();
  std::lock_guard lock(current.mutex);
  return std::exchange(current.sink, std::move(sink));
}

void reportLogFailure(std::string_view text) {
  static std::atomic<int> reports{0};
  // fetch_add gives the count before this call, so calls 1 to 9 pass unchanged, call 10 gains the
  // notice and call 11 returns.
  int number = reports.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number > kMaximumFailureReports) return;
  std::string report(text);
  if (number == kMaximumFailureReports) report += " (no further log failures will be reported)";
  systemLog(report);
}

}  // namespace plog
