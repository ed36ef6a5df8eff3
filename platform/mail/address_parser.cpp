/*
 * Parses, checks and writes e-mail addresses with GMime, and offers part of this to the runtime as
 * class methods. Text goes through parsedList, which applies the size limit and starts GMime, and
 * then collect flattens the parsed list into EmailAddress values that own their strings.
 * parseAddress takes the first of these, and isLegalEmailAddress uses the same path for its last
 * test. normalizedAddressList does without collect and has GMime write the parsed list itself.
 * Text that yields no address gives an empty result rather than an error.
 */
#include "platform/mail/address_parser.h"

#include <gmime/gmime.h>

#include "platform/mail/gmime_handles.h"
#include "platform/mail/lists.h"
#include "platform/objc/runtime.h"

namespace mail {
namespace {

// Address texts come from message headers and the plug-in; one longer than this is not an
// address list anyone wrote.
constexpr std::size_t kMaxAddressListBytes = 64 * 1024;
// Groups inside groups are not valid; one level is followed and anything deeper is ignored.
constexpr int kMaxGroupDepth = 2;

// Walks the list in order and puts a group's members in the group's place. The top list has depth
// 0; a group met at depth 0 or 1 is opened, one met at depth 2 is skipped.
void collect(InternetAddressList* list, int depth, std::vector<EmailAddress>& out) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    // The list owns the address, so it is not released here; the texts are copied into `out` and
    // outlive the list.
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      if (depth < kMaxGroupDepth) {
        collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), depth + 1,
                out);
      }
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    const char* bare = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    if (bare == nullptr || *bare == '\0') continue;
    const char* name = internet_address_get_name(address);
    // FALSE leaves names unencoded, so a non-ASCII name is kept as readable text.
    const gmime::Text full(internet_address_to_string(address, nullptr, FALSE));
    out.push_back({.displayName = name != nullptr ? name : "",
                   .address = bare,
                   .full = full ? full.get() : bare});
  }
}

std::string rawAddressFromFullAddress(objc::Class&, objc::SEL, std::string text) {
  auto address = parseAddress(text);
  return address ? address->address : std::string();
}

std::string displayNameFromAddress(objc::Class&, objc::SEL, std::string text) {
  auto address = parseAddress(text);
  if (!address) return {};
  return address->displayName.empty() ? address->address : address->displayName;
}

objc::Id addressListFromString(objc::Class&, objc::SEL, std::string text) {
  std::vector<std::string> fulls;
  for (auto& address : parseAddressList(text))
    fulls.push_back(std::move(address.full));
  return StringList::make(std::move(fulls));
}

bool isLegalEmailAddressMethod(objc::Class&, objc::SEL, std::string text) {
  return isLegalEmailAddress(text);
}

void addParserMethods(objc::Class& cls) {
  objc::Class* meta = cls.metaclass();
  objc::addMethod(meta, objc::sel("isLegalEmailAddress:"), objc::imp(&isLegalEmailAddressMethod));
  objc::addMethod(meta, objc::sel("rawAddressFromFullAddress:"),
                  objc::imp(&rawAddressFromFullAddress));
  objc::addMethod(meta, objc::sel("displayNameFromAddress:"), objc::imp(&displayNameFromAddress));
  objc::addMethod(meta, objc::sel("addressListFromString:"), objc::imp(&addressListFromString));
}

const objc::ClassRegistrar kParserRegistrar{
    {.name = kAddressParserClassName, .setup = &addParserMethods}};

gmime::Ptr<InternetAddressList> parsedList(std::string_view text) {
  // Exactly 65536 bytes are still parsed; one more gives null, which the callers treat as no
  // addresses.
  if (text.empty() || text.size() > kMaxAddressListBytes) return nullptr;
  gmime::ensureStarted();
  // GMime reads up to a null byte, which a string_view need not have, hence the copy.
  const std::string terminated(text);
  return gmime::adopt(internet_address_list_parse(nullptr, terminated.c_str()));
}

}  // namespace

std::vector<EmailAddress> parseAddressList(std::string_view text) {
  std::vector<EmailAddress> addresses;
  if (auto list = parsedList(text)) collect(list.get(), 0, addresses);
  return addresses;
}

// Groups keep their written form here, since the list is not flattened.
std::string normalizedAddressList(std::string_view text) {
  auto list = parsedList(text);
  if (!list || internet_address_list_length(list.get()) == 0) return {};
  const gmime::Text written(internet_address_list_to_string(list.get(), nullptr, FALSE));
  return written ? std::string(written.get()) : std::string();
}

std::optional<EmailAddress> parseAddress(std::string_view text) {
  auto addresses = parseAddressList(text);
  if (addresses.empty()) return std::nullopt;
  return std::move(addresses.front());
}

// An empty name returns the address without involving GMime, and a failed conversion falls back to
// the bare address.
std::string formatAddress(std::string_view displayName, std::string_view address) {
  if (displayName.empty()) return std::string(address);
  gmime::ensureStarted();
  const std::string name(displayName);
  const std::string bare(address);
  auto mailbox = gmime::adopt(internet_address_mailbox_new(name.c_str(), bare.c_str()));
  const gmime::Text full(internet_address_to_string(mailbox.get(), nullptr, FALSE));
  return full ? std::string(full.get()) : bare;
}

std::string joinFullAddresses(const std::vector<EmailAddress>& addresses) {
  std::string joined;
  for (const auto& address : addresses) {
    if (!joined.empty()) joined += ", ";
    joined += address.full;
  }
  return joined;
}

bool isLegalEmailAddress(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
    return false;
  const std::string_view domain = text.substr(at + 1);
  const auto dot = domain.find('.');
  // A domain without a dot, such as "org", fails, as do ".org" and "example.". An empty domain has
  // no dot either, so the first test keeps back() from being called on it.
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        c == '(' || c == ')' || c == '[' || c == ']' || c == '\\')
      return false;
  }
  // The parser has the last word: the text must come back as exactly one address, unchanged and
  // without a display name, which catches malformed text that the character tests let through.
  const auto addresses = parseAddressList(text);
  return addresses.size() == 1 && addresses.front().displayName.empty() &&
         addresses.front().address == text;
}

}  // namespace mail
