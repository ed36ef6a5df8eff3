#pragma once

// A message's headers as the runtime object "MessageHeaders". Names are matched without regard
// to letter case ("reply-to" finds "Reply-To").
//
// Instance methods:
//   headersForKey: (name) → MCStringList      every value of the header, in order
//   firstHeaderForKey: (name) → text          the first value; empty when missing
//   firstAddressForKey: (name) → text         the first full address of an address header
//   toRecipients, ccRecipients → MCStringList the full addresses of To and Cc
//   allHeaderKeys → MCStringList              each header name once, in order
// Class method:
//   isAddressHeaderKey: (name) → bool         whether the header holds addresses

#include <memory>

#include "platform/mail/headers.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMessageHeadersClassName = "MessageHeaders";

class MessageHeadersObject final : public objc::Object {
 public:
  explicit MessageHeadersObject(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<MessageHeadersObject> make(Headers headers);

  const Headers& headers() const noexcept { return headers_; }

 private:
  Headers headers_;
};

}  // namespace mail
