#include "plugin/core/os_version.h"

#include <atomic>
#include <charconv>
#include <string>
#include <vector>

#include "platform/foundation/plist.h"
#include "platform/mail/system_version.h"

namespace qv::core {
namespace {

// The leading integer of the text, as a number reader of the platform reads it: 0 when there is
// none.
long leadingInteger(std::string_view text) {
  long value = 0;
  const auto begin = text.data();
  const auto* start = begin;
  while (start != begin + text.size() && (*start == ' ' || *start == '\t'))
    ++start;
  std::from_chars(start, begin + text.size(), value);
  return value;
}

std::vector<std::string_view> splitAtDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// The numbers once read. `full` is stored before `minor` and read after it, so whoever sees a
// minor number other than 0 sees the full number that goes with it.
std::atomic<long> rememberedMinor{0};
std::atomic<double> rememberedFull{0.0};

}  // namespace

std::optional<ReleaseNumbers> parseProductVersion(std::string_view productVersion) {
  const auto parts = splitAtDots(productVersion);
  if (parts.size() < 2) return std::nullopt;
  ReleaseNumbers numbers;
  numbers.minor = leadingInteger(parts[1]);
  numbers.full = static_cast<double>(numbers.minor);
  if (parts.size() >= 3) {
    numbers.full =
        static_cast<double>(numbers.minor) + static_cast<double>(leadingInteger(parts[2])) / 10.0;
  }
  return numbers;
}

std::optional<ReleaseNumbers> readReleaseNumbers() {
  const auto file = ns::readPlistFile(mail::systemVersionFilePath());
  if (!file.ok()) return std::nullopt;
  const auto* dictionary = file->as<ns::Dictionary>();
  if (dictionary == nullptr) return std::nullopt;
  const ns::Value* version = ns::find(*dictionary, "ProductVersion");
  const auto* text = version != nullptr ? version->as<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return parseProductVersion(*text);
}

long MRPOSVersion() {
  long minor = rememberedMinor.load(std::memory_order_acquire);
  if (minor != 0) return minor;
  if (const auto numbers = readReleaseNumbers()) {
    rememberedFull.store(numbers->full, std::memory_order_relaxed);
    rememberedMinor.store(numbers->minor, std::memory_order_release);
    minor = numbers->minor;
  }
  return minor;
}

double MRPOSVersionFull() {
  const double full = rememberedFull.load(std::memory_order_relaxed);
  if (full >= 0.9) return full;
  MRPOSVersion();
  return rememberedFull.load(std::memory_order_relaxed);
}

}  // namespace qv::core
