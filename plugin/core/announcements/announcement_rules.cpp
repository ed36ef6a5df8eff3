/*
 * Judges one feed entry against the caller's context and works out the address of its page. The
 * small readers turn loosely typed members into plain values with a default (false, 0 or empty
 * text), so the two rules need no checks for missing members. No state is kept and no setting is
 * read: ids, first-run flag and version all arrive in the context.
 */
#include "plugin/core/announcements/announcement_rules.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/url.h"

namespace qv::core {
namespace {

bool flag(const ns::Dictionary& entry, std::string_view key) {
  const ns::Value* value = ns::find(entry, key);
  const bool* truth = value ? value->as<bool>() : nullptr;
  return truth != nullptr && *truth;
}

// A real number is cut toward zero, so 120.9 reads as 120. The default 0 means "no bound" to
// announcementIsDue.
std::int64_t integer(const ns::Dictionary& entry, std::string_view key) {
  const ns::Value* value = ns::find(entry, key);
  if (value == nullptr) return 0;
  if (const auto* whole = value->as<std::int64_t>()) return *whole;
  if (const auto* real = value->as<double>()) return static_cast<std::int64_t>(*real);
  return 0;
}

std::string text(const ns::Dictionary& entry, std::string_view key) {
  const ns::Value* value = ns::find(entry, key);
  const auto* string = value ? value->as<std::string>() : nullptr;
  return string ? *string : std::string();
}

bool isWebAddress(const std::string& address) {
  const auto url = ns::URL::parse(address);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

}  // namespace

bool announcementIsDue(const ns::Dictionary& entry, const AnnouncementContext& context) {
  const std::string id = text(entry, "message-id");
  // An entry without an id cannot match the record, so it is judged as not shown before each time.
  const bool shown = !id.empty() && std::find(context.displayed.begin(), context.displayed.end(),
                                              id) != context.displayed.end();
  const bool firstRunPasses =
      !context.firstRun || (flag(entry, "show-on-first-run") && flag(entry, "show-to-new-install"));
  const auto earliest = integer(entry, "message-earliest-version");
  const auto latest = integer(entry, "message-latest-version");
  // Both bounds are inclusive, and a bound of 0 or less is ignored: with 100 and 200, versions 100
  // and 200 pass while 99 and 201 fail.
  const bool versionPasses = !(earliest > 0 && earliest > context.pluginVersion) &&
                             !(latest > 0 && latest < context.pluginVersion);
  const bool testsPass = firstRunPasses && versionPasses;
  return shown ? flag(entry, "message-is-persistent") && testsPass : testsPass;
}

std::optional<std::string> announcementPageURL(const ns::Dictionary& entry,
                                               std::string_view announcementHost) {
  if (const std::string url = text(entry, "message-url"); !url.empty() && isWebAddress(url))
    return url;
  std::string relative = text(entry, "message-rel-url");
  if (relative.empty() || announcementHost.empty()) return std::nullopt;
  while (!relative.empty() && relative.front() == '/')
    relative.erase(relative.begin());
  const std::string address = "https://" + std::string(announcementHost) + "/" + relative;
  if (!isWebAddress(address)) return std::nullopt;
  return address;
}

long leadingVersionNumber(std::string_view version) {
  long number = 0;
  for (const char c : version) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // Ends a long run of digits before it can overflow: 100,000,000 times ten plus 9 still fits a
    // 32-bit long. "12345678901" gives 123456789.
    if (number > 100'000'000) break;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace qv::core
