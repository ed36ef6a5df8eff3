/*
 * Keeps headers as one list in message order and answers each look-up by scanning it, so repeated
 * headers stay separate entries. Name comparisons, including those of isAddressHeader(), go
 * through equalsIgnoringCase(). addresses() builds on values() and hands each value found to the
 * address parser.
 */
#include "platform/mail/headers.h"

#include <algorithm>
#include <array>

#include "platform/mail/address_parser.h"

namespace mail {

// Folds only ASCII letters, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend on
// the locale and other bytes must match exactly. Passing both end iterators makes texts of
// different length unequal instead of reading past the shorter one.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool isAddressHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 13> kAddressHeaders = {"from",
                                                                       "to",
                                                                       "cc",
                                                                       "bcc",
                                                                       "reply-to",
                                                                       "sender",
                                                                       "mail-reply-to",
                                                                       "mail-followup-to",
                                                                       "resent-from",
                                                                       "resent-to",
                                                                       "resent-cc",
                                                                       "resent-bcc",
                                                                       "resent-sender"};
  return std::any_of(kAddressHeaders.begin(), kAddressHeaders.end(),
                     [&](std::string_view known) { return equalsIgnoringCase(known, name); });
}

void Headers::add(std::string name, std::string value) {
  headers_.push_back({std::move(name), std::move(value)});
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& header : headers_) {
    if (equalsIgnoringCase(header.name, name)) found.push_back(header.value);
  }
  return found;
}

// A header present with an empty value gives the same result as a missing one; contains() tells
// them apart.
std::string Headers::first(std::string_view name) const {
  for (const auto& header : headers_) {
    if (equalsIgnoringCase(header.name, name)) return header.value;
  }
  return {};
}

bool Headers::contains(std::string_view name) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const Header& header) { return equalsIgnoringCase(header.name, name); });
}

// Each occurrence is parsed separately and duplicates are kept: two To headers with two addresses
// and one address give three entries.
std::vector<std::string> Headers::addresses(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& value : values(name)) {
    for (auto& address : parseAddressList(value))
      found.push_back(std::move(address.full));
  }
  return found;
}

std::vector<std::string> Headers::keys() const {
  std::vector<std::string> names;
  for (const auto& header : headers_) {
    // Compares with the names already collected, so the first spelling wins: "To", "Cc", "TO"
    // gives "To", "Cc".
    const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& known) {
      return equalsIgnoringCase(known, header.name);
    });
    if (!seen) names.push_back(header.name);
  }
  return names;
}

}  // namespace mail
