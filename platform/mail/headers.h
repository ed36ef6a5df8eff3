#pragma once

// A message's headers: names and values in the order the message carries them. Values are
// unfolded and decoded to UTF-8; address headers hold their addresses as full addresses joined by
// ", " (a display name with a comma stays quoted). Look-ups by name ignore letter case.

#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

class Headers {
 public:
  Headers() = default;
  explicit Headers(std::vector<Header> headers) : headers_(std::move(headers)) {}

  void add(std::string name, std::string value);

  // Every value of the header, in order.
  std::vector<std::string> values(std::string_view name) const;
  // The first value; empty when the header is missing.
  std::string first(std::string_view name) const;
  bool contains(std::string_view name) const;
  // The full addresses of an address header, every occurrence, in order.
  std::vector<std::string> addresses(std::string_view name) const;
  // The header names, each once (as first written), in order.
  std::vector<std::string> keys() const;

  const std::vector<Header>& all() const noexcept { return headers_; }
  bool operator==(const Headers&) const = default;

 private:
  std::vector<Header> headers_;
};

// Whether the client treats the header as holding addresses (From, To, Cc, Bcc, Reply-To,
// Mail-Reply-To, Sender and the like); letter case does not matter.
bool isAddressHeader(std::string_view name);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace mail
