#pragma once

// The line formatters of the log files.
//
// MRPFeatureFormatter: "<time> <tag> [<file>:<line> <function>]<suffix> | <text>", where the tag is
// "<Debug>", "<Err>", "<Info>" or "<Warn>" by flag (empty for other flags and for feature lines)
// and the suffix is " (<name>)" for a feature line whose flag the feature table names.
// MRPBugFormatter: "<time> <Bug> [<file>:<line> <function>]<suffix> | <text>" for bug lines only.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/date_formatter.h"
#include "platform/log/formatter.h"

namespace qvl {

using FeatureMappings = std::map<std::uint32_t, std::string>;

class MRPFeatureFormatter : public plog::Formatter {
 public:
  static constexpr std::string_view kDatePattern = "yyyy/MM/dd HH:mm:ss.SSS";

  // Makes the date formatter: the pattern above, current locale and time zone.
  MRPFeatureFormatter();

  std::optional<std::string> formatLogMessage(const plog::LogMessage& message) const override;
  bool appendLogMessage(const plog::LogMessage& message, std::string& out) const override;

  std::shared_ptr<const ns::DateFormatter> dateFormatter() const;
  void setDateFormatter(std::shared_ptr<const ns::DateFormatter> formatter);
  // None until set.
  std::shared_ptr<const FeatureMappings> featureMappings() const;
  void setFeatureMappings(std::optional<FeatureMappings> mappings);

 protected:
  // Appends the message's time stamp through the date formatter.
  void appendTime(const plog::LogMessage& message, std::string& out) const;
  // " (<name>)" when the table names `flag`, else empty.
  std::string suffixFor(std::uint32_t flag) const;

 private:
  // Formatting a date through ICU costs microseconds, and lines come many to a second: the
  // date formatter's text for the start of the current second is kept, and the milliseconds of
  // each line are written in place of its last three digits.
  struct SecondCache {
    const ns::DateFormatter* formatter = nullptr;
    double second = -1;  // milliseconds since 1970 at the start of the second
    std::string prefix;  // the text up to the milliseconds
    bool usable = false;
  };

  // One lock for the properties and the cache: a line takes it once for its time.
  mutable std::mutex mutex_;
  std::shared_ptr<const ns::DateFormatter> dateFormatter_;
  std::shared_ptr<const FeatureMappings> featureMappings_;
  bool defaultDateFormatter_ = false;
  mutable SecondCache cache_;
};

class MRPBugFormatter : public MRPFeatureFormatter {
 public:
  std::optional<std::string> formatLogMessage(const plog::LogMessage& message) const override;
  bool appendLogMessage(const plog::LogMessage& message, std::string& out) const override;
};

// The last path component of `path`, as the lines show the source file.
std::string_view lastPathComponent(std::string_view path);

}  // namespace qvl
