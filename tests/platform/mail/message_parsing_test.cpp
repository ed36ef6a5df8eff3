// Messages read from the sample .eml files and from hostile bytes: what the client reads from each
// sample, and that bad input gives an error saying why rather than a crash or a half message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mail/message_data.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = QV_MAIL_SAMPLES;

// Gives the parsed data itself, with no message object around it. When a read fails, the failure
// is recorded and empty data is returned, so the caller's comparisons go on without touching an
// error.
mail::MessageData sample(const std::string& name) {
  auto message = mail::readMessageFile(kSamples / name);
  EXPECT_TRUE(message) << message.error();
  return message ? std::move(*message) : mail::MessageData{};
}

// Dates are seconds since 1970 in UTC. An empty text start matches any body, so for the HTML-only
// sample this table does not show that the text is empty; the body test below does.
struct SampleCase {
  const char* file;
  const char* sender;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  const char* subject;
  const char* messageId;
  double dateSent;
  double dateReceived;
  const char* textStart;  // the plain-text body starts so; "" for none
  bool hasHtml;
};

// Addresses are compared as the client shows them: capitals kept, encoded names decoded, and a
// name with a comma or a full stop in quotes. The members of a group are listed as single
// recipients. Samples 03 and 07 have no row here; the attachment test reads them.
const SampleCase kSampleCases[] = {
    {"01-quote-request.eml",
     "Priya Raman <Priya.Raman@LakesideEvents.example>",
     {"Morgan Ellery <morgan@ellerybakeworks.example>"},
     {"\"Lee, Tomas\" <tomas.lee@lakesideevents.example>", "events@lakesideevents.example"},
     "Quote request: pastries for 120 guests on April 12",
     "20250303141407.7c1e@lakesideevents.example",
     1741011247,  // Mon, 3 Mar 2025 09:14:07 -0500
     1741011251,  // the Received header, four seconds later
     "Hi Morgan,\n\nWe are hosting",
     false},
    {"02-newsletter-alternative.eml",
     "\"Northwind Supply Co.\" <news@northwindsupply.example>",
     {"morgan@ellerybakeworks.example"},
     {},
     "Spring flour prices and new packaging",
     "spring-2025.4411@northwindsupply.example",
     1741069800,
     1741069802,
     "Spring prices are in.",
     true},
    {"04-helpdesk-ticket.eml",
     "Ellery Bakeworks Support <support@ellerybakeworks.helpdesk.example>",
     {"morgan@ellerybakeworks.example"},
     {},
     "[Ticket #5821] Wrong cake delivered",
     "ticket-5821-r2@ellerybakeworks.helpdesk.example",
     1741290318,
     1741290319,
     "",
     true},
    {"05-latin1-order.eml",
     "José Müller <jose@muellerkaffee.example>",
     {"Morgan Ellery <morgan@ellerybakeworks.example>"},
     {},
     "Bestellung für nächste Woche",
     "a81f.0307@muellerkaffee.example",
     1741331109,
     1741331112,
     "Hallo Morgan,\n\nfür nächste Woche bitte 40 Brötchen und 12 Crème-brûlée-Törtchen.",
     false},
    {"06-sent-catering-offer.eml",
     "Morgan Ellery <morgan@ellerybakeworks.example>",
     {"Priya Raman <Priya.Raman@LakesideEvents.example>",
      "\"Lee, Tomas\" <tomas.lee@lakesideevents.example>"},
     {},
     "Re: Quote request: pastries for 120 guests on April 12",
     "E1B4C9D2-7F3A-4C11-9B55-2D8E6A0F1C3B@ellerybakeworks.example",
     1741034400,
     1741034400,  // no Received header: as sent
     "Hi Priya,",
     false},
    {"08-tasting-group.eml",
     "Avery Chen <avery@ellerybakeworks.example>",
     {"morgan@ellerybakeworks.example", "Sol Ibarra <sol@ellerybakeworks.example>"},
     {"Priya Raman <Priya.Raman@LakesideEvents.example>"},
     "Tasting on Tuesday",
     "tasting-0309.avery@ellerybakeworks.example",
     1741565490,
     1741565495,
     "Tasting for the Lakeside brunch is on Tuesday at 14:00 — please bring the almond "
     "financiers.\n",
     false},
};

class SampleMessages : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleMessages, ReadAsWritten) {
  const SampleCase& want = GetParam();
  const mail::MessageData message = sample(want.file);
  EXPECT_EQ(message.sender, want.sender);
  EXPECT_EQ(message.to, want.to);
  EXPECT_EQ(message.cc, want.cc);
  EXPECT_EQ(message.subject, want.subject);
  EXPECT_EQ(message.messageId, want.messageId);
  EXPECT_DOUBLE_EQ(message.dateSent, want.dateSent);
  EXPECT_DOUBLE_EQ(message.dateReceived, want.dateReceived);
  EXPECT_TRUE(message.textBody.starts_with(want.textStart)) << message.textBody;
  // Whatever line ends the file has, the body must come out with line feeds alone.
  EXPECT_EQ(message.textBody.find('\r'), std::string::npos);
  // Compares presence on both sides, so a sample that is text only fails if HTML turns up, just as
  // an HTML sample fails if there is none.
  EXPECT_EQ(!message.htmlBody.empty(), want.hasHtml);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleMessages, ::testing::ValuesIn(kSampleCases),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores:
                           // "01-quote-request.eml" becomes "01quoterequest".
                           std::string name = fs::path(param.param.file).stem().string();
                           std::erase(name, '-');
                           return name;
                         });

TEST(SampleHeaders, LookedUpWithoutRegardToCase) {
  const mail::MessageData message = sample("06-sent-catering-offer.eml");
  for (const char* name : {"Reply-To", "reply-to", "REPLY-TO"}) {
    EXPECT_EQ(message.headers.first(name),
              "Ellery Bakeworks Orders <orders@ellerybakeworks.example>")
        << name;
  }
  // Header values are kept as written, angle brackets and all, whereas the message's own
  // identifier field has them taken off.
  EXPECT_EQ(message.headers.values("in-reply-to"),
            std::vector<std::string>{"<20250303141407.7c1e@lakesideevents.example>"});
  // An absent header reads as an empty string, so the second check is what tells it from a header
  // that is there but empty.
  EXPECT_EQ(message.headers.first("Mail-Reply-To"), "");
  EXPECT_FALSE(message.headers.contains("Mail-Reply-To"));

  const mail::MessageData list = sample("07-market-photos.eml");
  // The first call gives the header's text and the second a list of the addresses parsed from it.
  // With one address in the header the two look alike.
  EXPECT_EQ(list.headers.first("mail-reply-to"), "Hana Okafor <hana.okafor@farmersmarket.example>");
  EXPECT_EQ(list.headers.addresses("MAIL-REPLY-TO"),
            std::vector<std::string>{"Hana Okafor <hana.okafor@farmersmarket.example>"});
}

TEST(SampleHeaders, KeepEveryHeaderInOrderWithTheMimeHeaders) {
  const mail::MessageData message = sample("01-quote-request.eml");
  // The headers that belong to the message's MIME part are listed along with the others, in file
  // order. A list built from the message's own headers alone would lack the last ones.
  EXPECT_EQ(message.headers.keys(),
            (std::vector<std::string>{"Return-Path", "Received", "From", "To", "Cc", "Subject",
                                      "Date", "Message-ID", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding"}));
  // A folded header is one line; a group keeps its name in the header and its members as
  // recipients.
  EXPECT_EQ(message.headers.first("Received").find('\n'), std::string::npos);
  const mail::MessageData group = sample("08-tasting-group.eml");
  EXPECT_EQ(group.headers.first("To"),
            "Kitchen Team: morgan@ellerybakeworks.example, Sol Ibarra "
            "<sol@ellerybakeworks.example>;");
  // The Bcc header of a stored message is read too and kept apart from the other recipients.
  EXPECT_EQ(group.bcc, std::vector<std::string>{"avery.chen.archive@mailhost.example"});
}

TEST(SampleBodies, AlternativeAndHtmlOnlyBodies) {
  const mail::MessageData alternative = sample("02-newsletter-alternative.eml");
  EXPECT_NE(alternative.htmlBody.find("<b>$31.50</b>"), std::string::npos);
  // Quoted-printable soft line breaks are joined.
  EXPECT_NE(alternative.htmlBody.find("are fully recyclable"), std::string::npos);
  // The two forms of an alternative body are both taken as bodies, so neither may turn up again as
  // an attachment.
  EXPECT_TRUE(alternative.attachments.empty());

  const mail::MessageData ticket = sample("04-helpdesk-ticket.eml");
  // At this level a message that has only HTML keeps an empty text body. The plain text made from
  // the HTML comes later, from the message object.
  EXPECT_EQ(ticket.textBody, "");
  EXPECT_NE(ticket.htmlBody.find("(QuorvellaEmail:jordan.kim@maplestreetcafe.example)"),
            std::string::npos);
  EXPECT_NE(ticket.htmlBody.find("style=\"color:#999\""), std::string::npos);
}

TEST(SampleAttachments, DecodedWithNamesAndTypes) {
  const mail::MessageData invoice = sample("03-invoice-attachment.eml");
  ASSERT_EQ(invoice.attachments.size(), 1u);
  EXPECT_EQ(invoice.attachments[0].fileName, "HFM-2025-0142.pdf");
  EXPECT_EQ(invoice.attachments[0].mimeType, "application/pdf");
  // The size is asserted before the first eight bytes are taken, since going past the end of
  // shorter data would be undefined. It also shows that the content was decoded, not left in its
  // transfer encoding.
  ASSERT_EQ(invoice.attachments[0].data.size(), 125u);
  EXPECT_EQ(
      std::string(invoice.attachments[0].data.begin(), invoice.attachments[0].data.begin() + 8),
      "%PDF-1.4");
  EXPECT_TRUE(invoice.textBody.starts_with("Dear Morgan,"));

  // Nested alternative inside mixed: the bodies come from the inner part, and an inline image
  // with a file name is an attachment as much as a declared one.
  const mail::MessageData photos = sample("07-market-photos.eml");
  EXPECT_TRUE(photos.textBody.starts_with("Thanks to everyone"));
  EXPECT_TRUE(photos.htmlBody.starts_with("<div>Thanks to everyone"));
  ASSERT_EQ(photos.attachments.size(), 2u);
  // Attachments keep the order of the parts in the message.
  EXPECT_EQ(photos.attachments[0].fileName, "stall-map.png");
  EXPECT_EQ(photos.attachments[1].fileName, "bread-stand.png");
  for (const auto& image : photos.attachments) {
    EXPECT_EQ(image.mimeType, "image/png");
    ASSERT_EQ(image.data.size(), 69u);
    // A PNG file starts with a byte outside ASCII, followed by the letters "PNG". Two of the
    // letters are enough to show that the image was decoded, and the size checked just before
    // makes the indexes valid.
    EXPECT_EQ(image.data[1], 'P');
    EXPECT_EQ(image.data[2], 'N');
  }
}

// --- Hostile input ---------------------------------------------------------------------------

std::string deeplyNested(int depth) {
  std::string text = "From: a@example.com\n";
  for (int i = 0; i < depth; ++i) {
    text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" +
            std::to_string(i) + "\n";
  }
  text += "Content-Type: text/plain\n\nhi\n";
  // Closes from the inside out, as nesting requires. The counter has to be signed, because the
  // loop ends when it falls below zero.
  for (int i = depth - 1; i >= 0; --i)
    text += "--b" + std::to_string(i) + "--\n";
  return text;
}

// The count is of the text parts inside; the multipart that holds them comes on top. All of them
// can share one boundary since they lie side by side.
std::string manyParts(int parts) {
  std::string text = "From: a@example.com\nContent-Type: multipart/mixed; boundary=\"p\"\n\n";
  for (int i = 0; i < parts; ++i)
    text += "--p\nContent-Type: text/plain\n\npart\n";
  return text + "--p--\n";
}

// A linear congruential generator with a fixed seed, so a failure can be repeated with the same
// bytes. Unsigned arithmetic wraps by definition, where a signed state would overflow.
std::string binaryJunk() {
  std::string junk;
  unsigned state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state, because the lowest bits of such a generator repeat after a
    // few steps.
    junk += static_cast<char>(state >> 16);
  }
  return junk;
}

// The bytes are a std::string rather than a C string because they may contain NULs.
struct HostileCase {
  const char* name;
  std::string bytes;
  const char* error;  // the error says this
};

// The row with a NUL passes its length, since a string made from the bare literal would end at
// that NUL. The huge header block is a little over 300,000 bytes, and divided by 1024 and rounded
// down that is 292 KiB. The last row's body alone is as long as the limit, so its header takes it
// over. The limits come from the parser's constants, but three of the error texts spell out
// numbers and must change with them.
const HostileCase kHostileCases[] = {
    {"Empty", "", "empty"},
    {"OnlyBlankLines", "\n\n\n", "does not start with a message header"},
    {"PlainWords", "just some words\nand more\n", "does not start with a message header"},
    {"BinaryJunk", binaryJunk(), "does not start with a message header"},
    {"NulInHeaders", std::string("From: a@example.com\nX-Bad: a\0b\n\nbody\n", 38), "NUL"},
    {"HugeHeader", "From: a@example.com\nX-Long: " + std::string(300000, 'x') + "\n\nbody\n",
     "header block is 292 KiB"},
    {"NestedTooDeeply", deeplyNested(mail::kMaxMimeDepth + 4), "nested"},
    {"TooManyParts", manyParts(mail::kMaxMimeParts + 1), "more than 500 parts"},
    {"TooLarge", "From: a@example.com\n\n" + std::string(mail::kMaxMessageBytes, 'a'),
     "more than the 32768 KiB"},
};

class HostileMessages : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileMessages, RefusedWithAClearError) {
  auto message = mail::parseMessage(GetParam().bytes);
  // Refusal means no message at all: none of these inputs may come back partly read.
  ASSERT_FALSE(message);
  EXPECT_NE(message.error().find(GetParam().error), std::string::npos) << message.error();
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileMessages, ::testing::ValuesIn(kHostileCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(HostileFiles, ErrorNamesTheFileAndLeavesItAlone) {
  const fs::path folder = fs::temp_directory_path() / "qv-mail-hostile";
  fs::create_directories(folder);
  const fs::path file = folder / "junk.eml";
  const std::string junk = binaryJunk();
  // Written as binary so that the size on disk is that of the string, which is compared after the
  // read.
  std::ofstream(file, std::ios::binary) << junk;

  auto message = mail::readMessageFile(file);
  ASSERT_FALSE(message);
  EXPECT_NE(message.error().find(file.string()), std::string::npos);
  EXPECT_NE(message.error().find("does not start with a message header"), std::string::npos);
  // The error stays on one line even though the input is arbitrary bytes, so it can go into a log
  // as it is.
  EXPECT_EQ(message.error().find('\n'), std::string::npos) << message.error();
  // Reading a file that is no message must not shorten or remove it.
  EXPECT_EQ(fs::file_size(file), junk.size());

  // A file that cannot be opened also gives an error with its name, so the caller can tell which
  // one failed.
  auto missing = mail::readMessageFile(folder / "missing.eml");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing.eml"), std::string::npos);
  fs::remove_all(folder);
}

TEST(MessageLimits, NestingAndPartsUpToTheCapsAreRead) {
  // One multipart fewer than the cap, with the text part one level below the innermost; this must
  // still be read to the bottom.
  auto nested = mail::parseMessage(deeplyNested(mail::kMaxMimeDepth - 1));
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->textBody, "hi");  // the line end before a boundary belongs to it
  auto parts = mail::parseMessage(manyParts(mail::kMaxMimeParts - 1));
  ASSERT_TRUE(parts) << parts.error();
  // The first text part becomes the body and the rest are attachments. With a cap of 500 there are
  // 499 parts, so 498 attachments.
  EXPECT_EQ(parts->attachments.size(), static_cast<std::size_t>(mail::kMaxMimeParts - 2));
}

TEST(MessageDates, MissingOrUnreadableDateReadsAsZero) {
  auto message = mail::parseMessage("From: a@example.com\nDate: sometime soon\n\nbody\n");
  ASSERT_TRUE(message) << message.error();
  // A date that cannot be read does not refuse the message; it becomes zero, and the other fields
  // are read as usual.
  EXPECT_EQ(message->dateSent, 0);
  // There is no Received header, so the date received follows the date sent, as in sample 06, and
  // is zero as well.
  EXPECT_EQ(message->dateReceived, 0);
  EXPECT_EQ(message->sender, "a@example.com");
  EXPECT_EQ(message->textBody, "body\n");
}

}  // namespace
