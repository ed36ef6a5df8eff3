// Message files (RFC 5322 with MIME) as they arrive in a mailbox, and the plain text a message
// body reads as.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mail/html_text.h"
#include "platform/mail/message_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto message = mail::parseMessage(bytes);
  if (message && !message->htmlBody.empty()) (void)mail::plainTextFromHtml(message->htmlBody);
  return 0;
}
