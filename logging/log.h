#pragma once

// The log call sites. Each macro tests its flag against its mask first; only when they share a bit
// are the arguments evaluated, the text formatted (ns::formatText, see
// platform/foundation/format.h) and the line queued. Error lines are written synchronously (the
// call returns once the line is in the file), all others asynchronously. Each line carries the
// calling file, function and line.
//
//   QVL_LOG_ERROR("Could not save %@: %d", name, code);
//   QVL_LOG_INFO("Loaded %lu contacts", count);
//   QVL_LOG_FEATURE(1, "Sidebar shown for %@", window);
//   QVL_LOG_SECURE(qvl::kLogFlagDebug, "Token refreshed for:*%@", address);

#include <any>
#include <cstdint>
#include <string>
#include <string_view>

#include "logging/masks.h"
#include "logging/secure_log.h"
#include "platform/foundation/format.h"

namespace qvl {

// Queues `text` as a line with the clock's time stamp; what the macros end in.
void logText(bool asynchronous, std::uint32_t level, std::uint32_t flag, std::uint32_t context,
             const char* file, const char* function, std::uint32_t line, std::string text,
             std::any tag = {});

template <class... Args>
void log(bool asynchronous, std::uint32_t flag, std::uint32_t context, const char* file,
         const char* function, std::uint32_t line, std::string_view format, const Args&... args) {
  logText(asynchronous, MRPLogLevelMask.load(std::memory_order_relaxed), flag, context, file,
          function, line, ns::formatText(format, args...));
}

// Waits until every line queued so far is in its file.
void flushLogs();

}  // namespace qvl

#define QVL_LOG_MAYBE_(asynchronous, mask, flag, context, ...)                                     \
  do {                                                                                             \
    if (const std::uint32_t qvl_flag_ = static_cast<std::uint32_t>(flag);                          \
        ((mask).load(std::memory_order_relaxed) & qvl_flag_) != 0) {                               \
      ::qvl::log((asynchronous), qvl_flag_, (context), __FILE__, __func__, __LINE__, __VA_ARGS__); \
    }                                                                                              \
  } while (false)

#define QVL_LOG_ERROR(...)                                                                 \
  QVL_LOG_MAYBE_(false, MRPLogLevelMask, ::qvl::kLogFlagError, ::qvl::kLogContextOrdinary, \
                 __VA_ARGS__)
#define QVL_LOG_WARN(...)                                                                   \
  QVL_LOG_MAYBE_(true, MRPLogLevelMask, ::qvl::kLogFlagWarning, ::qvl::kLogContextOrdinary, \
                 __VA_ARGS__)
#define QVL_LOG_INFO(...)                                                                \
  QVL_LOG_MAYBE_(true, MRPLogLevelMask, ::qvl::kLogFlagInfo, ::qvl::kLogContextOrdinary, \
                 __VA_ARGS__)
#define QVL_LOG_DEBUG(...)                                                                \
  QVL_LOG_MAYBE_(true, MRPLogLevelMask, ::qvl::kLogFlagDebug, ::qvl::kLogContextOrdinary, \
                 __VA_ARGS__)
#define QVL_LOG_VERBOSE(...)                                                                \
  QVL_LOG_MAYBE_(true, MRPLogLevelMask, ::qvl::kLogFlagVerbose, ::qvl::kLogContextOrdinary, \
                 __VA_ARGS__)
#define QVL_LOG_FEATURE(bit, ...) \
  QVL_LOG_MAYBE_(true, MRPLogFeatureMask, bit, ::qvl::kLogContextFeature, __VA_ARGS__)
#define QVL_LOG_BUG(bit, ...) \
  QVL_LOG_MAYBE_(true, MRPLogBugMask, bit, ::qvl::kLogContextBug, __VA_ARGS__)

// A masked line: every conversion marked with a leading star ("*%@") is written as "<****>".
#define QVL_LOG_SECURE(flag, ...)                                                           \
  do {                                                                                      \
    const std::uint32_t qvl_level_ = MRPLogLevelMask.load(std::memory_order_relaxed);       \
    if (const std::uint32_t qvl_flag_ = static_cast<std::uint32_t>(flag);                   \
        (qvl_level_ & qvl_flag_) != 0) {                                                    \
      ::qvl::ODRLogSetup::secureLog(true, qvl_level_, qvl_flag_, ::qvl::kLogContextMasked,  \
                                    __FILE__, __func__, __LINE__, std::any(), __VA_ARGS__); \
    }                                                                                       \
  } while (false)
