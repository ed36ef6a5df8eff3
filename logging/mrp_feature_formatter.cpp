/*
 * Builds log lines from a time stamp, a tag, the call site, an optional feature name and the text.
 * Both formatters append through appendTime and appendLayout, and their formatLogMessage methods
 * wrap appendLogMessage. One mutex guards the date formatter, the feature table and the cached
 * text of the current second. It is not recursive, so code holding it must not call the locking
 * accessors or suffixFor.
 */
#include "logging/mrp_feature_formatter.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "logging/masks.h"

namespace qvl {
namespace {

std::string_view levelTag(std::uint32_t flag, std::uint32_t context) {
  // Feature flags are bits of a separate mask, so reading them as levels would give a false tag.
  if ((context & kLogContextFeature) != 0) return "";
  // The order decides for combined flags: 9 (8 + 1) is tagged as debug, not as an error.
  if ((flag & kLogFlagDebug) != 0) return "<Debug>";
  if ((flag & kLogFlagError) != 0) return "<Err>";
  if ((flag & kLogFlagInfo) != 0) return "<Info>";
  if ((flag & kLogFlagWarning) != 0) return "<Warn>";
  return "";
}

// "<time> <tag> [<file>:<line> <function>]<suffix> | <text>", after the time already in `line`.
void appendLayout(std::string& line, std::string_view tag, const plog::LogMessage& message,
                  std::string_view suffix) {
  auto file = lastPathComponent(message.file);
  std::string_view function = message.function;
  // The 24 covers 9 fixed characters and leaves 15 for the line number, so the appends normally
  // need no further allocation.
  line.reserve(line.size() + 24 + tag.size() + file.size() + function.size() + suffix.size() +
               message.text.size());
  line += ' ';
  line += tag;
  line += " [";
  line += file;
  line += ':';
  char number[16];
  // std::to_chars writes no terminator, so the returned pointer marks where the digits end.
  line.append(number, std::to_chars(number, number + sizeof number, message.line).ptr);
  line += ' ';
  line += function;
  line += ']';
  line += suffix;
  line += " | ";
  line += message.text;
}

}  // namespace

// Trailing slashes are ignored: "a/b/" gives "b", while "/" stays "/". The result points into the
// argument and must not outlive it.
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

MRPFeatureFormatter::MRPFeatureFormatter() {
  // If no formatter can be made, dateFormatter_ stays null and lines carry no time.
  if (auto made = ns::DateFormatter::make(kDatePattern, ns::DateFormatter::Zone::Local)) {
    dateFormatter_ = std::make_shared<const ns::DateFormatter>(std::move(*made));
    defaultDateFormatter_ = true;
  }
}

std::shared_ptr<const ns::DateFormatter> MRPFeatureFormatter::dateFormatter() const {
  std::lock_guard lock(mutex_);
  return dateFormatter_;
}

void MRPFeatureFormatter::setDateFormatter(std::shared_ptr<const ns::DateFormatter> formatter) {
  std::lock_guard lock(mutex_);
  dateFormatter_ = std::move(formatter);
  // Never set back to true, so the raw pointer in cache_ is not consulted again once the default
  // formatter may have been released.
  defaultDateFormatter_ = false;
}

std::shared_ptr<const FeatureMappings> MRPFeatureFormatter::featureMappings() const {
  std::lock_guard lock(mutex_);
  return featureMappings_;
}

void MRPFeatureFormatter::setFeatureMappings(std::optional<FeatureMappings> mappings) {
  // Built before locking to keep the lock short. Readers holding the old table keep it alive, and
  // no mappings clears the table.
  auto shared = mappings ? std::make_shared<const FeatureMappings>(std::move(*mappings)) : nullptr;
  std::lock_guard lock(mutex_);
  featureMappings_ = std::move(shared);
}

void MRPFeatureFormatter::appendTime(const plog::LogMessage& message, std::string& out) const {
  std::lock_guard lock(mutex_);
  if (!dateFormatter_) return;
  // Only our own pattern ends in the milliseconds; any other formatter is asked every time.
  if (!defaultDateFormatter_) {
    out += dateFormatter_->format(message.timestamp);
    return;
  }
  // For 12.0625 seconds, milliseconds is 12062 and second is 12000, leaving a fraction of 62,
  // written as "062". Rounding down keeps the fraction within 0 to 999 even for times before 1970.
  double milliseconds = std::floor(message.timestamp * 1000.0);
  double second = std::floor(milliseconds / 1000.0) * 1000.0;
  if (cache_.formatter != dateFormatter_.get() || cache_.second != second) {
    cache_.formatter = dateFormatter_.get();
    cache_.second = second;
    // Formatting the exact start of the second should end in "000"; those three digits are cut off
    // and written afresh for each line.
    cache_.prefix = dateFormatter_->format(second / 1000.0);
    // Digits other than ASCII ones (in some locales) are not patched: ICU writes every line.
    cache_.usable = cache_.prefix.size() >= 3 && cache_.prefix.ends_with("000");
    if (cache_.usable) cache_.prefix.resize(cache_.prefix.size() - 3);
  }
  if (!cache_.usable) {
    out += dateFormatter_->format(message.timestamp);
    return;
  }
  auto fraction = static_cast<int>(milliseconds - second);
  out += cache_.prefix;
  out += static_cast<char>('0' + fraction / 100);
  out += static_cast<char>('0' + fraction / 10 % 10);
  out += static_cast<char>('0' + fraction % 10);
}

std::string MRPFeatureFormatter::suffixFor(std::uint32_t flag) const {
  auto mappings = featureMappings();
  if (!mappings || flag == 0) return {};
  // The whole flag must match a key: with entries for 1 and 2 only, flag 3 gets no suffix.
  auto found = mappings->find(flag);
  if (found == mappings->end()) return {};
  return " (" + found->second + ")";
}

bool MRPFeatureFormatter::appendLogMessage(const plog::LogMessage& message,
                                           std::string& out) const {
  // The suffix is fetched before appendTime, and each takes the lock by itself, so the table may
  // change between two lines but not within one suffix.
  auto suffix =
      (message.context & kLogContextFeature) != 0 ? suffixFor(message.flag) : std::string();
  appendTime(message, out);
  appendLayout(out, levelTag(message.flag, message.context), message, suffix);
  return true;
}

std::optional<std::string> MRPFeatureFormatter::formatLogMessage(
    const plog::LogMessage& message) const {
  std::string line;
  if (!appendLogMessage(message, line)) return std::nullopt;
  return line;
}

bool MRPBugFormatter::appendLogMessage(const plog::LogMessage& message, std::string& out) const {
  // Rejected before anything is appended, so out stays untouched and formatLogMessage returns no
  // line.
  if ((message.context & kLogContextBug) == 0) return false;
  appendTime(message, out);
  // Bug lines take their suffix from this formatter's own table, with the same exact match.
  appendLayout(out, "<Bug>", message, suffixFor(message.flag));
  return true;
}

std::optional<std::string> MRPBugFormatter::formatLogMessage(
    const plog::LogMessage& message) const {
  std::string line;
  if (!appendLogMessage(message, line)) return std::nullopt;
  return line;
}

}  // namespace qvl
