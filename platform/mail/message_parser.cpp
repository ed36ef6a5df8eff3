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

// Whether a line opens a header: a name of printable characters, then a colon (white space
// before the colon is tolerated, as the MIME parser tolerates it).
bool isHeaderLine(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] > ' ' && line[at] < 127 && line[at] != ':')
    ++at;
  if (at == 0 || at > 998) return false;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
    ++at;
  return at < line.size() && line[at] == ':';
}

bool isBlankLine(std::string_view line) {
  return line == "\n" || line == "\r\n";
}

// A message's text split as a mail client reads it: a leading mbox "From " line is no header,
// and the header block ends at the first empty line or, when the sender left that out, at the
// first line that neither opens nor continues a header; the rest is the body.
struct MessageText {
  std::string_view headers;  // the header lines, each with its line end
  std::string_view body;
  bool separated = true;  // an empty line (or nothing at all) came between the two
};

MessageText splitMessage(std::string_view bytes) {
  if (bytes.starts_with("From ")) {
    const std::size_t end = bytes.find('\n');
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    // "From : a@b" is a header written with a space before its colon, not an mbox line.
    if (!isHeaderLine(bytes.substr(0, next))) bytes.remove_prefix(next);
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t newline = bytes.find('\n', at);
    const std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
    const std::string_view line = bytes.substr(at, next - at);
    if (isBlankLine(line)) return {bytes.substr(0, at), bytes.substr(next), true};
    const bool continues = at > 0 && (line[0] == ' ' || line[0] == '\t');
    if (!continues && !isHeaderLine(line)) {
      return {bytes.substr(0, at), bytes.substr(at), at == 0};
    }
    at = next;
  }
  return {bytes, {}, true};
}

// The text handed to the MIME parser: the header block, an empty line and the body.
std::string joined(const MessageText& text) {
  std::string bytes;
  bytes.reserve(text.headers.size() + text.body.size() + 2);
  bytes += text.headers;
  if (!bytes.ends_with('\n')) bytes += '\n';
  bytes += '\n';
  bytes += text.body;
  return bytes;
}

// What the MIME parser reports that makes a message unreadable: nesting beyond its own limit.
// Everything else it meets (missing boundaries, truncation, empty parts) it reads around, and so
// does a mail client.
struct ParseIssues {
  std::optional<std::string> fatal;

  static void record(gint64 offset, GMimeParserWarning code, const gchar* /*item*/, gpointer self) {
    auto& issues = *static_cast<ParseIssues*>(self);
    if (issues.fatal || code != GMIME_CRIT_NESTING_OVERFLOW) return;
    issues.fatal = std::string("the MIME parts are nested too deeply") +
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
  if (bytes.empty()) return {};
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
      if (count == 0) addUnsplitText(multipart);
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
    const bool html = !attached && type == "text/html" && !sawHtml_;
    const bool text = !attached && type == "text/plain" && !sawText_;
    std::vector<std::uint8_t> content = contentOf(part, html || text);
    // A part with nothing in it that is not an attachment shows nothing and takes no body's place.
    if (!attached && content.empty()) return;
    if (html || text) {
      (html ? sawHtml_ : sawText_) = true;
      (html ? message_.htmlBody : message_.textBody) = validUtf8(content);
      return;
    }
    message_.attachments.push_back({.fileName = fileName != nullptr ? fileName : "",
                                    .mimeType = type,
                                    .data = std::move(content)});
  }

  // A multipart in which no part was found (it names no boundary, or its boundary never comes):
  // what it holds is shown as plain text, as a mail client shows it.
  void addUnsplitText(GMimeMultipart* multipart) {
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    if (prologue == nullptr) return;
    std::vector<std::uint8_t> content;
    for (const char* c = prologue; *c != '\0'; ++c) {
      if (*c == '\r' && c[1] == '\n') continue;
      content.push_back(static_cast<std::uint8_t>(*c));
    }
    const bool blank = std::all_of(content.begin(), content.end(), [](std::uint8_t c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    });
    if (blank) return;
    if (sawText_) {
      message_.attachments.push_back(
          {.fileName = "", .mimeType = "text/plain", .data = std::move(content)});
      return;
    }
    sawText_ = true;
    message_.textBody = validUtf8(content);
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
  const MessageText text = splitMessage(bytes);
  if (text.headers.size() > kMaxHeaderBytes) {
    return ns::Error{"the header block is " + kib(text.headers.size()) + ", more than the " +
                     kib(kMaxHeaderBytes) + " that are read"};
  }
  if (text.headers.empty()) return ns::Error{"the text does not start with a message header"};
  if (text.headers.find('\0') != std::string_view::npos) {
    return ns::Error{"the header block holds a NUL byte"};
  }

  gmime::ensureStarted();
  // Most messages are handed over as they are; only one whose body follows its headers without
  // an empty line is written out again with one.
  const std::string rewritten = text.separated ? std::string() : joined(text);
  const std::string_view parsed =
      text.separated ? bytes.substr(static_cast<std::size_t>(text.headers.data() - bytes.data()))
                     : std::string_view(rewritten);
  auto stream = gmime::adopt(g_mime_stream_mem_new_with_buffer(parsed.data(), parsed.size()));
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
