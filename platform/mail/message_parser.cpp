#include <gmime/gmime.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "platform/mail/address_parser.h"
#include "platform/mail/gmime_handles.h"
#include "platform/mail/message_data.h"

namespace mail {
namespace {

struct OptionsFree {
  void operator()(GMimeParserOptions* options) const noexcept {
    g_mime_parser_options_free(options);
  }
};
using ParserOptions = std::unique_ptr<GMimeParserOptions, OptionsFree>;

std::string kib(std::size_t bytes) {
  return std::to_string(bytes / 1024) + " KiB";
}

// The length of the header block: up to the first empty line, or everything when there is none.
std::size_t headerBlockLength(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    const std::string_view rest = bytes.substr(at + 1);
    if (rest.starts_with("\n") || rest.starts_with("\r\n")) return at + 1;
  }
  return bytes.size();
}

// Whether the text starts as a header line does: a name of printable characters, then a colon.
bool startsWithHeader(std::string_view bytes) {
  const std::size_t colon = bytes.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > 998) return false;
  return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return c > ' ' && c < 127; });
}

// What the MIME parser reported that makes a message unreadable: the first serious issue.
struct ParseIssues {
  std::optional<std::string> fatal;

  static void record(gint64 offset, GMimeParserWarning code, const gchar* /*item*/, gpointer self) {
    auto& issues = *static_cast<ParseIssues*>(self);
    if (issues.fatal) return;
    const char* what = nullptr;
    switch (code) {
      case GMIME_WARN_TRUNCATED_MESSAGE:
        what = "the message is truncated";
        break;
      case GMIME_WARN_MALFORMED_MULTIPART:
        what = "a multipart holds no parts";
        break;
      case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
        what = "a multipart has no boundary";
        break;
      case GMIME_CRIT_NESTING_OVERFLOW:
        what = "the MIME parts are nested too deeply";
        break;
      case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
        what = "a MIME part has neither headers nor content";
        break;
      default:
        return;
    }
    issues.fatal = std::string(what) +
                   (offset >= 0 ? " (at byte " + std::to_string(offset) + ")" : std::string());
  }
};

std::string unfolded(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      // A fold is a line break followed by white space; the break itself goes.
      continue;
    }
    text += c;
  }
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void readHeaders(GMimeObject* object, Headers& headers) {
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  const int count = g_mime_header_list_get_count(list);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(header);
    if (name == nullptr) continue;
    if (isAddressHeader(name)) {
      const char* raw = g_mime_header_get_raw_value(header);
      const std::string rawText = raw != nullptr ? unfolded(raw) : std::string();
      std::string addresses = normalizedAddressList(rawText);
      // A value that holds no address is kept as it was written, so nothing is lost.
      headers.add(name, addresses.empty() ? rawText : std::move(addresses));
      continue;
    }
    const char* value = g_mime_header_get_value(header);
    headers.add(name, value != nullptr ? unfolded(value) : std::string());
  }
}

// The message's own headers, then the MIME headers of its top part (Content-Type and the like),
// which the MIME parser keeps with the part.
Headers messageHeaders(GMimeMessage* message) {
  Headers headers;
  readHeaders(GMIME_OBJECT(message), headers);
  if (GMimeObject* top = g_mime_message_get_mime_part(message)) {
    Headers mime;
    readHeaders(top, mime);
    for (const auto& header : mime.all()) {
      if (!headers.contains(header.name)) headers.add(header.name, header.value);
    }
  }
  return headers;
}

double secondsOf(GDateTime* date) {
  return date != nullptr ? static_cast<double>(g_date_time_to_unix(date)) : 0.0;
}

double receivedDate(const Headers& headers, double fallback) {
  const std::string received = headers.first("Received");
  const std::size_t semicolon = received.rfind(';');
  if (semicolon == std::string::npos) return fallback;
  const std::string when = received.substr(semicolon + 1);
  const gmime::DateTime date(g_mime_utils_header_decode_date(when.c_str()));
  return date ? secondsOf(date.get()) : fallback;
}

bool isUtf8Charset(const char* charset) {
  return charset == nullptr || g_ascii_strcasecmp(charset, "utf-8") == 0 ||
         g_ascii_strcasecmp(charset, "utf8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0;
}

// The part's content, decoded from its transfer encoding; text is also brought to UTF-8 with
// plain line ends.
std::vector<std::uint8_t> contentOf(GMimePart* part, bool text) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  auto memory = gmime::adopt(g_mime_stream_mem_new());
  auto filtered = gmime::adopt(g_mime_stream_filter_new(memory.get()));
  if (text) {
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    if (!isUtf8Charset(charset)) {
      if (auto filter = gmime::adopt(g_mime_filter_charset_new(charset, "UTF-8"))) {
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter.get());
      }
    }
    auto lineEnds = gmime::adopt(g_mime_filter_dos2unix_new(FALSE));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), lineEnds.get());
  }
  g_mime_data_wrapper_write_to_stream(content, filtered.get());
  g_mime_stream_flush(filtered.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
  return std::vector<std::uint8_t>(bytes->data, bytes->data + bytes->len);
}

std::string validUtf8(const std::vector<std::uint8_t>& bytes) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const gmime::Text valid(g_utf8_make_valid(data, static_cast<gssize>(bytes.size())));
  return valid ? std::string(valid.get()) : std::string();
}

std::string mimeTypeOf(GMimeObject* object) {
  const gmime::Text type(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
  if (!type) return "application/octet-stream";
  std::string text(type.get());
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

class BodyWalk {
 public:
  explicit BodyWalk(MessageData& message) : message_(message) {}

  ns::Status visit(GMimeObject* object, int depth) {
    if (object == nullptr) return {};
    if (depth > kMaxMimeDepth) {
      return ns::Error{"the MIME parts are nested deeper than " + std::to_string(kMaxMimeDepth)};
    }
    if (++parts_ > kMaxMimeParts) {
      return ns::Error{"the message has more than " + std::to_string(kMaxMimeParts) + " parts"};
    }
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < count; ++i) {
        if (auto status = visit(g_mime_multipart_get_part(multipart, i), depth + 1); !status) {
          return status;
        }
      }
      return {};
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      addEmbeddedMessage(object);
      return {};
    }
    if (GMIME_IS_PART(object)) addPart(GMIME_PART(object));
    return {};
  }

 private:
  void addPart(GMimePart* part) {
    const std::string type = mimeTypeOf(GMIME_OBJECT(part));
    const char* fileName = g_mime_part_get_filename(part);
    const bool attached = g_mime_part_is_attachment(part) || fileName != nullptr;
    if (!attached && type == "text/html" && !sawHtml_) {
      sawHtml_ = true;
      message_.htmlBody = validUtf8(contentOf(part, true));
      return;
    }
    if (!attached && type == "text/plain" && !sawText_) {
      sawText_ = true;
      message_.textBody = validUtf8(contentOf(part, true));
      return;
    }
    message_.attachments.push_back({.fileName = fileName != nullptr ? fileName : "",
                                    .mimeType = type,
                                    .data = contentOf(part, false)});
  }

  void addEmbeddedMessage(GMimeObject* object) {
    Attachment attachment;
    attachment.mimeType = "message/rfc822";
    if (const char* name = g_mime_object_get_content_disposition_parameter(object, "filename")) {
      attachment.fileName = name;
    }
    if (GMimeMessage* embedded = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
      auto memory = gmime::adopt(g_mime_stream_mem_new());
      g_mime_object_write_to_stream(GMIME_OBJECT(embedded), nullptr, memory.get());
      GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
      attachment.data.assign(bytes->data, bytes->data + bytes->len);
    }
    message_.attachments.push_back(std::move(attachment));
  }

  MessageData& message_;
  int parts_ = 0;
  bool sawHtml_ = false;
  bool sawText_ = false;
};

}  // namespace

ns::Result<MessageData> parseMessage(std::string_view bytes) {
  if (bytes.empty()) return ns::Error{"the message is empty"};
  if (bytes.size() > kMaxMessageBytes) {
    return ns::Error{"the message is " + kib(bytes.size()) + ", more than the " +
                     kib(kMaxMessageBytes) + " that are read"};
  }
  const std::size_t headerLength = headerBlockLength(bytes);
  if (headerLength > kMaxHeaderBytes) {
    return ns::Error{"the header block is " + kib(headerLength) + ", more than the " +
                     kib(kMaxHeaderBytes) + " that are read"};
  }
  if (!startsWithHeader(bytes)) return ns::Error{"the text does not start with a message header"};
  if (bytes.substr(0, headerLength).find('\0') != std::string_view::npos) {
    return ns::Error{"the header block holds a NUL byte"};
  }

  gmime::ensureStarted();
  auto stream = gmime::adopt(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  auto parser = gmime::adopt(g_mime_parser_new_with_stream(stream.get()));
  const ParserOptions options(g_mime_parser_options_new());
  ParseIssues issues;
  g_mime_parser_options_set_warning_callback(options.get(), &ParseIssues::record, &issues);
  auto message = gmime::adopt(g_mime_parser_construct_message(parser.get(), options.get()));
  if (!message) return ns::Error{issues.fatal.value_or("the text is not a mail message")};
  if (issues.fatal) return ns::Error{*issues.fatal};

  MessageData data;
  data.headers = messageHeaders(message.get());
  if (data.headers.all().empty()) return ns::Error{"the message has no headers"};
  if (auto from = data.headers.addresses("From"); !from.empty()) data.sender = from.front();
  data.to = data.headers.addresses("To");
  data.cc = data.headers.addresses("Cc");
  data.bcc = data.headers.addresses("Bcc");
  if (const char* subject = g_mime_message_get_subject(message.get())) data.subject = subject;
  if (const char* id = g_mime_message_get_message_id(message.get())) data.messageId = id;
  data.dateSent = secondsOf(g_mime_message_get_date(message.get()));
  data.dateReceived = receivedDate(data.headers, data.dateSent);

  BodyWalk walk(data);
  if (auto status = walk.visit(g_mime_message_get_mime_part(message.get()), 0); !status) {
    return ns::Error{status.error()};
  }
  if (issues.fatal) return ns::Error{*issues.fatal};
  return data;
}

ns::Result<MessageData> readMessageFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return ns::Error{path.string() + ": " + error.message()};
  if (size > kMaxMessageBytes) {
    return ns::Error{path.string() + ": the file is " + kib(size) + ", more than the " +
                     kib(kMaxMessageBytes) + " that are read"};
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(size, '\0');
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return ns::Error{path.string() + ": the file cannot be read"};
  }
  auto message = parseMessage(bytes);
  if (!message) return ns::Error{path.string() + ": " + message.error()};
  return message;
}

}  // namespace mail
