#pragma once

// E-mail addresses as the client reads them, on GMime's address parser. Addresses keep the letter
// case they are written in; display names come back decoded (RFC 2047) as UTF-8.
//
// Runtime class "EAEmailAddressParser", class methods:
//   rawAddressFromFullAddress: (text) → text   the bare address of the first mailbox ("a@b" from
//                                              "Name <a@b>"); empty when the text holds none
//   displayNameFromAddress: (text) → text      the display name of the first mailbox; the bare
//                                              address when it has none; empty when the text
//                                              holds no mailbox
//   isLegalEmailAddress: (text) → BOOL         whether the text is one bare address: a local part
//                                              and a domain with a dot, no name, nothing else
//   addressListFromString: (text) → MCStringList   the full address of every mailbox in an
//                                              address-list text, in order, group members in
//                                              place of their group

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

inline constexpr const char* kAddressParserClassName = "EAEmailAddressParser";

struct EmailAddress {
  std::string displayName;  // empty when the mailbox has none
  std::string address;      // the bare address, as written
  std::string full;         // "Name <address>", the name quoted where it must be; or the address
  bool operator==(const EmailAddress&) const = default;
};

// Every mailbox of an address-list text ("A <a@x>, \"B, C\" <b@y>, Team: c@z;"), in order; a
// group's members stand in its place. Empty when nothing in the text reads as an address.
std::vector<EmailAddress> parseAddressList(std::string_view text);

// The first mailbox of the text, if any.
std::optional<EmailAddress> parseAddress(std::string_view text);

// "Name <address>", the name quoted where it must be; the bare address when the name is empty.
std::string formatAddress(std::string_view displayName, std::string_view address);

// Whether the text is exactly one bare address ("jo@bloggs.test"), as an address field takes it.
bool isLegalEmailAddress(std::string_view text);

// The address list as the parser writes it back: full addresses joined by ", ", groups kept
// ("Team: a@x, B <b@y>;"). Empty when nothing in the text reads as an address.
std::string normalizedAddressList(std::string_view text);

// The full addresses of parseAddressList, joined by ", ": the form address headers are kept in.
std::string joinFullAddresses(const std::vector<EmailAddress>& addresses);

}  // namespace mail
