#include "logging/secure_log.h"

#include <utility>

#include "logging/log.h"
#include "platform/log/system_log.h"

namespace qvl {
namespace {

constexpr std::string_view kMarkedStart = "*%";
constexpr std::string_view kOpenMarker = "<[*";
constexpr std::string_view kCloseMarker = "*]>";
constexpr std::string_view kMask = "<****>";

std::string badFormat(std::string_view reported) {
  plog::systemLog("Bad format during Secure Scan Reformat: original format is:" +
                  std::string(reported));
  return std::string(ODRLogSetup::kBadFormatMessage);
}

// A marked value must not close its own span early: a close marker inside it is broken up (the
// whole span is masked anyway, so nothing of the change shows).
void breakCloseMarkers(std::string_view format, std::size_t conversionOffset,
                       std::string& rendered) {
  if (conversionOffset < kOpenMarker.size() ||
      format.substr(conversionOffset - kOpenMarker.size(), kOpenMarker.size()) != kOpenMarker) {
    return;
  }
  for (auto at = rendered.find(kCloseMarker); at != std::string::npos;
       at = rendered.find(kCloseMarker, at + kCloseMarker.size())) {
    rendered[at + 1] = '}';
  }
}

}  // namespace

std::string ODRLogSetup::preMarkedSecureFormat(std::string_view format) {
  std::string out;
  out.reserve(format.size() + 8);
  std::size_t at = 0;
  for (;;) {
    auto star = format.find(kMarkedStart, at);
    if (star == std::string_view::npos) {
      out.append(format.substr(at));
      return out;
    }
    out.append(format.substr(at, star - at));
    auto percent = star + 1;
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      // A star before a written percent sign ("*%%") marks nothing.
      out.append(format.substr(star, 3));
      at = percent + 2;
      continue;
    }
    // The span holds the whole conversion as the formatter reads it (position, flags, '*' width
    // and precision, length), so that every argument it takes is formatted inside the span.
    auto length = ns::conversionLength(format, percent);
    if (!length) return badFormat(format);
    out.append(kOpenMarker);
    out.append(format.substr(percent, *length));
    out.append(kCloseMarker);
    at = percent + *length;
  }
}

std::string ODRLogSetup::replaceMarkedFormat(std::string_view formatted,
                                             std::string_view originalFormat) {
  std::string out;
  out.reserve(formatted.size());
  std::size_t at = 0;
  for (;;) {
    auto open = formatted.find(kOpenMarker, at);
    if (open == std::string_view::npos) {
      out.append(formatted.substr(at));
      return out;
    }
    out.append(formatted.substr(at, open - at));
    auto close = formatted.find(kCloseMarker, open + kOpenMarker.size());
    if (close == std::string_view::npos) return badFormat(originalFormat);
    out.append(kMask);
    at = close + kCloseMarker.size();
  }
}

std::string ODRLogSetup::secureText(std::string_view format,
                                    std::span<const ns::FormatArg> arguments) {
  auto marked = preMarkedSecureFormat(format);
  auto formatted = ns::formatArgsText(marked, arguments, breakCloseMarkers);
  return replaceMarkedFormat(formatted, format);
}

void ODRLogSetup::secureLogArguments(bool asynchronous, std::uint32_t level, std::uint32_t flag,
                                     std::uint32_t context, const char* file, const char* function,
                                     std::uint32_t line, std::any tag, SecureFormat format,
                                     std::span<const ns::FormatArg> arguments) {
  if (!format.text()) return;
  auto text = (context & kLogContextMasked) != 0 ? secureText(*format.text(), arguments)
                                                 : ns::formatArgsText(*format.text(), arguments);
  logText(asynchronous, level, flag, context, file, function, line, std::move(text),
          std::move(tag));
}

}  // namespace qvl
