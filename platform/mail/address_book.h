#pragma once

// The system address book's own card ("me"): the user's first and last name, read from the plist
// "Library/Application Support/AddressBook/Me.plist" under HOME (keys "First" and "Last"). Main
// thread only.

#include <optional>
#include <string>

namespace mail {

struct OwnCard {
  std::string firstName;
  std::string lastName;
};

// Nothing when the file is missing or holds no dictionary.
std::optional<OwnCard> ownAddressBookCard();

}  // namespace mail
