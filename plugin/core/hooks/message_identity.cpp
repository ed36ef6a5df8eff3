/*
 * Builds a message's identifier by joining the text of its sent date to a digest of the sender's
 * address, with no state kept between calls.
 */
#include "plugin/core/hooks/message_identity.h"

#include <array>
#include <charconv>
#include <cmath>

#include "plugin/core/utilities/string_additions.h"

namespace qv::core {

std::string dateSentText(double secondsSince1970) {
  // NaN is the one value that differs from itself.
  if (!std::isfinite(secondsSince1970)) return secondsSince1970 != secondsSince1970 ? "nan" : "inf";
  // Fixed notation with the shortest digits that round-trip: whole values have no point at all.
  std::array<char, 400> buffer{};
  // The largest double has 309 digits in fixed notation, so 400 characters hold it.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                          secondsSince1970, std::chars_format::fixed);
  if (error != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::optional<std::string> uniqueIdentifier(double dateSent, std::string_view bareSenderAddress) {
  if (bareSenderAddress.empty()) return std::nullopt;
  auto digest = sha1HexDigest(bareSenderAddress);
  // A failed digest gives no identifier, not one with half its text missing.
  if (!digest) return std::nullopt;
  return dateSentText(dateSent) + "-" + *digest;
}

}  // namespace qv::core
