#pragma once

// Log set-up and mask operations.
//
// At start the plug-in calls
//   qvl::MRPLogSetup::addStandardLoggersWithFeatureDict(features, bundleId);
//   qvl::MRPLogSetup::addLogFeature(1);
// which installs the rolling log file in ~/Library/Logs/<process name>, its files named after
// the bundle identifier, and switches on feature bit 1. The set-up returns at once; the logger is
// added on the logging queue ahead of every line queued after the call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logging/mrp_feature_formatter.h"

namespace qvl {

class MRPLogSetup {
 public:
  // Made once, on first use.
  static MRPLogSetup& defaultInstance();

  // Feature table: the number of a bit to its name.
  static void addStandardLoggersWithFeatureDict(FeatureMappings features);
  // No or an empty bundle identifier names the files after the library's own identifier.
  static void addStandardLoggersWithFeatureDict(FeatureMappings features,
                                                std::optional<std::string> bundleId);
  // A second rolling file "bugs.<bundleId> ..." that holds bug lines only.
  static void addBugLoggerWithDict(FeatureMappings bugs, std::string bundleId);

  static std::uint32_t debugLevel();
  static void setDebugLevel(std::uint32_t mask);
  static void addLogFeature(std::uint32_t bits);
  static void resetLogFeature();
  static void addLogBug(std::uint32_t bits);
  static void resetLogBug();

  std::shared_ptr<MRPFeatureFormatter> featureFormatter() const;
  void setFeatureFormatter(std::shared_ptr<MRPFeatureFormatter> formatter);
  // None until the bug logger is set up.
  std::shared_ptr<MRPBugFormatter> bugFormatter() const;
  void setBugFormatter(std::shared_ptr<MRPBugFormatter> formatter);

  MRPLogSetup(const MRPLogSetup&) = delete;
  MRPLogSetup& operator=(const MRPLogSetup&) = delete;

 private:
  MRPLogSetup();

  mutable std::mutex mutex_;
  std::shared_ptr<MRPFeatureFormatter> featureFormatter_;
  std::shared_ptr<MRPBugFormatter> bugFormatter_;
};

}  // namespace qvl
