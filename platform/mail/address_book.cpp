/*
 * Reads the user's own first and last name from the address book's plist, giving nothing when HOME
 * is unset or empty.
 */
#include "platform/mail/address_book.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/plist.h"

namespace mail {

std::optional<OwnCard> ownAddressBookCard() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  const auto read = ns::readPlistFile(std::filesystem::path(home) / "Library" /
                                      "Application Support" / "AddressBook" / "Me.plist");
  // `card` points into `read`, so `read` must outlive it.
  const auto* card = read ? read->as<ns::Dictionary>() : nullptr;
  if (card == nullptr) return std::nullopt;
  OwnCard own;
  // Each name is optional: a missing or non-text value leaves that field empty and the card is
  // still returned.
  for (auto [key, field] : {std::pair{"First", &own.firstName}, std::pair{"Last", &own.lastName}})
    if (const ns::Value* value = ns::find(*card, key))
      if (const auto* text = value->as<std::string>()) *field = *text;
  return own;
}

}  // namespace mail
