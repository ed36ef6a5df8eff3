/*
 * Joins account name and domain into an address, or answers nullopt when the name fails the
 * checks.
 */
#include "plugin/core/utilities/account_address.h"

#include <cctype>

namespace qv::core {
namespace {

bool isLabelCharacter(char c) {
  // std::isalnum needs the unsigned cast for bytes above 127.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

}  // namespace

std::optional<std::string> accountAddress(const std::string& applicationName,
                                          const std::string& accountDomain) {
  if (applicationName.empty() || applicationName.size() > 63 || accountDomain.empty())
    return std::nullopt;
  for (const char c : applicationName) {
    if (!isLabelCharacter(c)) return std::nullopt;
  }
  // Safe on front() and back() because empty names have already left; "a-b" passes, "-ab" does
  // not.
  if (applicationName.front() == '-' || applicationName.back() == '-') return std::nullopt;
  return "https://" + applicationName + "." + accountDomain;
}

}  // namespace qv::core
