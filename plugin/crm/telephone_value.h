#pragma once

// A contact's telephone or fax number: the value the customer record makes from a contact's phone
// and fax fields, and whose display text the person pane shows. Knows nothing of the CRM cache.
// Main thread only.
//
// Runtime class "MRPTelephone" (an NSObject; init leaves every value absent), instance methods:
//   type, number, extension → text or nil, and their setters (setType: ...; nil or the null
//     object clears; a value that is not text is refused with a log line and the old value kept).
//     A setter sends change notices for its key and for displayNumber.
//   displayNumber → text  "Mobile Phone: 555-0100 [12]"

#include <memory>
#include <optional>
#include <string>

#include "platform/objc/runtime.h"

namespace qv::crm {

inline constexpr const char* kTelephoneClassName = "MRPTelephone";

class Telephone final : public objc::Object {
 public:
  using Text = std::optional<std::string>;

  explicit Telephone(objc::Class* cls) : Object(cls) {}

  // A new telephone made through the runtime (alloc, init), every value absent.
  static std::shared_ptr<Telephone> make();

  Text type, number, extension;

  // The type with each word capitalised, ": ", the number, then " [extension]" when there is an
  // extension. Without a type the number stands alone (no colon).
  std::string displayNumber() const;
};

// Each word's first letter upper-cased and the rest lower-cased ("mobile PHONE" → "Mobile Phone").
std::string capitalizedText(const std::string& text);

}  // namespace qv::crm
