#pragma once

// The masked log call. With the masked context (bit 2), every conversion of the format marked with
// a leading star ("*%@", "*%ld", "*%hhd", "*%.*s", "*%1$@") is written as "<****>"; the other
// conversions are written as usual. Without it, the format is formatted as it stands (a star is
// then an ordinary character). A malformed format, or a formatted text with an open marker that is
// never closed, logs "Bad format for Secure Logging" after a report to the system log that names
// the format only. An absent format logs nothing.

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/format.h"

namespace qvl {

// The format of a masked call: text, or absent (std::nullopt or a null pointer).
class SecureFormat {
 public:
  SecureFormat(std::nullopt_t) {}
  SecureFormat(const char* text) {
    if (text != nullptr) text_ = text;
  }
  SecureFormat(std::string_view text) : text_(text) {}
  SecureFormat(const std::string& text) : text_(text) {}

  const std::optional<std::string_view>& text() const { return text_; }

 private:
  std::optional<std::string_view> text_;
};

class ODRLogSetup {
 public:
  static constexpr std::string_view kBadFormatMessage = "Bad format for Secure Logging";

  template <class... Args>
  static void secureLog(bool asynchronous, std::uint32_t level, std::uint32_t flag,
                        std::uint32_t context, const char* file, const char* function,
                        std::uint32_t line, std::any tag, SecureFormat format,
                        const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      secureLogArguments(asynchronous, level, flag, context, file, function, line, std::move(tag),
                         format, {});
    } else {
      const ns::FormatArg captured[] = {ns::FormatArg(args)...};
      secureLogArguments(asynchronous, level, flag, context, file, function, line, std::move(tag),
                         format, captured);
    }
  }

  static void secureLogArguments(bool asynchronous, std::uint32_t level, std::uint32_t flag,
                                 std::uint32_t context, const char* file, const char* function,
                                 std::uint32_t line, std::any tag, SecureFormat format,
                                 std::span<const ns::FormatArg> arguments);

  // The message text of a masked call, as it is queued.
  static std::string secureText(std::string_view format, std::span<const ns::FormatArg> arguments);

  // Wraps every marked conversion of `format`, whole, between "<[*" and "*]>", star dropped; the
  // bad-format message when a marked conversion is not one the formatter reads (cut off by the
  // end of the format, or unknown).
  static std::string preMarkedSecureFormat(std::string_view format);

  // Replaces every span from "<[*" to the next "*]>" of `formatted` with "<****>"; the bad-format
  // message when an open marker has no close marker after it. The report then names
  // `originalFormat`, never the formatted text, which holds the values being hidden.
  static std::string replaceMarkedFormat(std::string_view formatted,
                                         std::string_view originalFormat);
};

}  // namespace qvl
