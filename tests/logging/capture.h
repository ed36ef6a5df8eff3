#pragma once

// A logger on the process's logging queue that keeps every line, for tests that read what the log
// calls queued.

#include <memory>

#include "platform/log/log_queue.h"
#include "tests/platform/log/test_support.h"

namespace qvl::testing {

inline plog::testing::CaptureLogger& capturedLines() {
  static const auto logger = [] {
    auto made = std::make_shared<plog::testing::CaptureLogger>();
    plog::LogQueue::shared().addLogger(made, 0x7fffffff);
    return made;
  }();
  return *logger;
}

}  // namespace qvl::testing
