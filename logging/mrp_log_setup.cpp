/*
 * Builds rolling-file loggers from a file manager and a formatter, and passes each to the shared
 * log queue only once it is fully configured. The formatters stay reachable through one
 * process-wide instance, whose mutex guards just the two pointers and not the formatters behind
 * them. The masks are global atomics apart from that instance, so changing them touches no logger
 * and needs no lock.
 */
#include "logging/mrp_log_setup.h"

#include <utility>

#include "logging/masks.h"
#include "logging/mrp_bundle_file_manager.h"
#include "platform/log/log_queue.h"
#include "platform/log/rolling_file_logger.h"

namespace qvl {
namespace {

// The loggers let every flag through; the masks are the only filter.
constexpr std::uint32_t kLoggerLevelMask = 0x7fffffff;

}  // namespace

MRPLogSetup::MRPLogSetup() : featureFormatter_(std::make_shared<MRPFeatureFormatter>()) {}

MRPLogSetup& MRPLogSetup::defaultInstance() {
  static MRPLogSetup instance;
  return instance;
}

void MRPLogSetup::addStandardLoggersWithFeatureDict(FeatureMappings features) {
  addStandardLoggersWithFeatureDict(std::move(features), std::nullopt);
}

void MRPLogSetup::addStandardLoggersWithFeatureDict(FeatureMappings features,
                                                    std::optional<std::string> bundleId) {
  auto manager = std::make_shared<MRPBundleFileManager>(std::move(bundleId));
  auto logger = std::make_shared<plog::RollingFileLogger>(std::move(manager));
  // This is the formatter the instance already holds, not a new one. A second call therefore sets
  // its table on the same object the earlier standard logger was given, unless setFeatureFormatter
  // swapped it in between.
  auto formatter = defaultInstance().featureFormatter();
  formatter->setFeatureMappings(std::move(features));
  logger->setFormatter(formatter);
  plog::LogQueue::shared().addLogger(std::move(logger), kLoggerLevelMask);
}

void MRPLogSetup::addBugLoggerWithDict(FeatureMappings bugs, std::string bundleId) {
  // The prefix keeps the identifier from ever being empty: with an empty bundleId the manager
  // still gets "bugs.".
  auto manager = std::make_shared<MRPBundleFileManager>("bugs." + bundleId);
  auto logger = std::make_shared<plog::RollingFileLogger>(std::move(manager));
  auto formatter = std::make_shared<MRPBugFormatter>();
  // Each call makes its own formatter, and bugFormatter() then returns the latest one only.
  defaultInstance().setBugFormatter(formatter);
  formatter->setFeatureMappings(std::move(bugs));
  logger->setFormatter(formatter);
  plog::LogQueue::shared().addLogger(std::move(logger), kLoggerLevelMask);
}

std::uint32_t MRPLogSetup::debugLevel() {
  return MRPLogLevelMask.load(std::memory_order_relaxed);
}

void MRPLogSetup::setDebugLevel(std::uint32_t mask) {
  MRPLogLevelMask.store(mask, std::memory_order_relaxed);
}

void MRPLogSetup::addLogFeature(std::uint32_t bits) {
  // Bits accumulate: adding 4 to a mask of 1 gives 5, and only a reset clears them. The atomic OR
  // keeps bits that two threads add at once.
  MRPLogFeatureMask.fetch_or(bits, std::memory_order_relaxed);
}

void MRPLogSetup::resetLogFeature() {
  MRPLogFeatureMask.store(0, std::memory_order_relaxed);
}

void MRPLogSetup::addLogBug(std::uint32_t bits) {
  MRPLogBugMask.fetch_or(bits, std::memory_order_relaxed);
}

void MRPLogSetup::resetLogBug() {
  MRPLogBugMask.store(0, std::memory_order_relaxed);
}

std::shared_ptr<MRPFeatureFormatter> MRPLogSetup::featureFormatter() const {
  std::lock_guard lock(mutex_);
  return featureFormatter_;
}

void MRPLogSetup::setFeatureFormatter(std::shared_ptr<MRPFeatureFormatter> formatter) {
  std::lock_guard lock(mutex_);
  featureFormatter_ = std::move(formatter);
}

std::shared_ptr<MRPBugFormatter> MRPLogSetup::bugFormatter() const {
  std::lock_guard lock(mutex_);
  return bugFormatter_;
}

void MRPLogSetup::setBugFormatter(std::shared_ptr<MRPBugFormatter> formatter) {
  std::lock_guard lock(mutex_);
  bugFormatter_ = std::move(formatter);
}

}  // namespace qvl
