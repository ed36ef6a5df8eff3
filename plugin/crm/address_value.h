#pragma once

// A contact's postal address: the value the customer record makes from a contact's address
// fields and writes back, and whose display texts the person pane shows. Knows nothing of the CRM
// cache. Main thread only.
//
// Runtime class "MRPAddress" (an NSObject; init leaves every value absent), instance methods:
//   type, street1, street2, city, state, postalCode, zipPlus, country → text or nil, and their
//     setters (setType: ...; nil or the null object clears; a value that is not text is refused
//     with a log line and the old value kept). A setter sends change notices for its key and for
//     the derived texts that depend on it.
//   empty → BOOL          every value but the type is empty
//   formattedLines → text the postal form, several lines
//   googleAddress → text  one line, the map-search query (no ZIP+4 extension)

#include <memory>
#include <optional>
#include <string>

#include "platform/objc/runtime.h"

namespace qv::crm {

inline constexpr const char* kAddressClassName = "MRPAddress";

class Address final : public objc::Object {
 public:
  using Text = std::optional<std::string>;

  explicit Address(objc::Class* cls) : Object(cls) {}

  // A new address made through the runtime (alloc, init), every value absent.
  static std::shared_ptr<Address> make();

  Text type, street1, street2, city, state, postalCode, zipPlus, country;

  bool empty() const;
  std::string formattedLines() const;
  std::string googleAddress() const;
};

}  // namespace qv::crm
