/*
 * Formats and parses dates through ICU's C interface, converting between the UTF-8 of callers and
 * the UTF-16 that ICU works on. The two factory functions open an ICU format, check it and move it
 * into a State beside a mutex, which format and parse then hold while they use it. ICU counts
 * milliseconds and callers count seconds, so each direction scales by 1000.
 */
#include "platform/foundation/date_formatter.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <mutex>
#include <utility>

namespace ns {
namespace {

// unique_ptr skips the deleter for null, so a failed open needs no clean-up.
struct CloseFormat {
  void operator()(UDateFormat* format) const { udat_close(format); }
};
using FormatHandle = std::unique_ptr<UDateFormat, CloseFormat>;

std::optional<std::u16string> toUtf16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  // The first call has no buffer and just measures, so overflow is the expected status; another
  // failure, such as malformed UTF-8, ends the conversion. Empty text passes with length 0.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  // ICU functions return at once when status already holds a failure, so the overflow must be
  // cleared before the real conversion.
  status = U_ZERO_ERROR;
  // The buffer has no room for a terminator, which ICU reports as a warning, not a failure.
  u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::string toUtf8(const UChar* text, int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8(nullptr, 0, &needed, text, length, &status);
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, nullptr, text, length, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

}  // namespace

// UDateFormat is not safe for concurrent use; the mutex makes one formatter shareable.
struct DateFormatter::State {
  std::mutex mutex;
  FormatHandle handle;
};

DateFormatter::DateFormatter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The move operations and destructor are defined here because the header only declares State, and
// unique_ptr needs the full type to delete it. A moved-from formatter has a null state_, so it may
// only be assigned to or destroyed.
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;
DateFormatter::~DateFormatter() = default;

std::optional<DateFormatter> DateFormatter::make(std::string_view pattern, Zone zone) {
  auto pattern16 = toUtf16(pattern);
  if (!pattern16) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const char16_t gmt[] = u"GMT";
  // A null zone or locale makes ICU take the current default. The length -1 below means the zone
  // name is null-terminated.
  const UChar* zoneId = zone == Zone::Gmt ? gmt : nullptr;
  const char* locale = zone == Zone::Gmt ? "en_US_POSIX" : nullptr;
  FormatHandle handle(udat_open(UDAT_PATTERN, UDAT_PATTERN, locale, zoneId, zoneId ? -1 : 0,
                                pattern16->data(), static_cast<int32_t>(pattern16->size()),
                                &status));
  if (U_FAILURE(status) || !handle) return std::nullopt;
  // Strict parsing refuses fields out of range, such as month 13, instead of rolling them over
  // into the next year.
  udat_setLenient(handle.get(), false);
  auto state = std::make_unique<State>();
  state->handle = std::move(handle);
  return DateFormatter(std::move(state));
}

std::optional<DateFormatter> DateFormatter::shortTime(std::string_view timeZoneId,
                                                      std::string_view locale) {
  // Checked first because ICU opens a format even for an unknown zone, falling back to one that
  // behaves like GMT.
  if (!isKnownTimeZone(timeZoneId)) return std::nullopt;
  auto zone16 = toUtf16(timeZoneId);
  if (!zone16) return std::nullopt;
  const std::string localeName(locale);
  UErrorCode status = U_ZERO_ERROR;
  // The time style comes before the date style in this call, so UDAT_NONE drops the date.
  FormatHandle handle(udat_open(UDAT_SHORT, UDAT_NONE,
                                localeName.empty() ? nullptr : localeName.c_str(), zone16->data(),
                                static_cast<int32_t>(zone16->size()), nullptr, 0, &status));
  if (U_FAILURE(status) || !handle) return std::nullopt;
  auto state = std::make_unique<State>();
  state->handle = std::move(handle);
  return DateFormatter(std::move(state));
}

bool isKnownTimeZone(std::string_view timeZoneId) {
  auto zone16 = toUtf16(timeZoneId);
  if (!zone16 || zone16->empty()) return false;
  UChar canonical[128];
  UBool isSystem = false;
  UErrorCode status = U_ZERO_ERROR;
  ucal_getCanonicalTimeZoneID(zone16->data(), static_cast<int32_t>(zone16->size()), canonical, 128,
                              &isSystem, &status);
  // An unknown name fails the status. A custom offset such as "GMT+05:30" succeeds but leaves
  // isSystem false, so it is not accepted either.
  return U_SUCCESS(status) && isSystem;
}

std::string DateFormatter::format(double seconds) const {
  std::lock_guard lock(state_->mutex);
  UChar buffer[64];
  UErrorCode status = U_ZERO_ERROR;
  UDate date = seconds * 1000.0;
  int32_t length = udat_format(state_->handle.get(), date, buffer, 64, nullptr, &status);
  // On overflow ICU still returns the full length, which sizes the second attempt exactly.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    std::u16string large(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    udat_format(state_->handle.get(), date, large.data(), length, nullptr, &status);
    return U_FAILURE(status) ? std::string() : toUtf8(large.data(), length);
  }
  return U_FAILURE(status) ? std::string() : toUtf8(buffer, length);
}

std::optional<double> DateFormatter::parse(std::string_view text) const {
  auto text16 = toUtf16(text);
  if (!text16) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  int32_t position = 0;
  auto length = static_cast<int32_t>(text16->size());
  UDate date = udat_parse(state_->handle.get(), text16->data(), length, &position, &status);
  // ICU stops at the first character it cannot use, so a shorter position means trailing text:
  // "2024x" with the pattern "yyyy" stops at 4 of 5 and gives nothing.
  if (U_FAILURE(status) || position != length) return std::nullopt;
  return date / 1000.0;
}

}  // namespace ns
