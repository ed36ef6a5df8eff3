#pragma once

// What the client reads from one message file: its headers, the parts people look at and its
// attachments. A plain value; the runtime's message object (message.h) carries one.
//
// Message files come from outside and are read as leniently as a mail client reads them: a
// leading mbox "From " line is passed over, a body that follows the headers without an empty line
// is still the body, a multipart whose boundary is missing or never comes shows what it holds as
// text, a cut-off multipart gives the parts that are there, and empty parts are left out.
// Only the caps refuse a message (a file over kMaxMessageBytes, a header block over
// kMaxHeaderBytes, parts nested deeper than kMaxMimeDepth or more than kMaxMimeParts parts), and
// so do bytes that are no message at all (empty, not starting with a header line, a NUL in the
// header block); the error says why in one line. A refused file is never changed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/mail/headers.h"

namespace mail {

inline constexpr std::size_t kMaxMessageBytes = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxHeaderBytes = 256 * 1024;
inline constexpr int kMaxMimeDepth = 16;
inline constexpr int kMaxMimeParts = 500;

struct Attachment {
  std::string fileName;            // as the part names it; empty when it names none
  std::string mimeType;            // "image/png"
  std::vector<std::uint8_t> data;  // decoded from its transfer encoding
  bool operator==(const Attachment&) const = default;
};

struct MessageData {
  Headers headers;
  std::string sender;  // the first From address, in full ("Name <a@b>"); empty when none
  std::vector<std::string> to, cc, bcc;  // full addresses, in order
  std::string subject;                   // decoded
  std::string messageId;                 // without the angle brackets
  double dateSent = 0;      // seconds since 1970 from Date; 0 when it is missing or unreadable
  double dateReceived = 0;  // from the newest Received header; the date sent when there is none
  std::string htmlBody;     // the first text/html part that is not an attachment, as UTF-8
  std::string textBody;     // the first text/plain part that is not an attachment, as UTF-8
  std::vector<Attachment> attachments;
  bool operator==(const MessageData&) const = default;
};

// Reads a message from its bytes (RFC 5322, with MIME); the entry point for bytes from anywhere.
ns::Result<MessageData> parseMessage(std::string_view bytes);

// Reads a message file; errors name the file.
ns::Result<MessageData> readMessageFile(const std::filesystem::path& path);

}  // namespace mail
