// Malformed messages that mail clients still list and show: each is read for the headers, body and
// parts a client shows, without a GLib or GMime warning, and a folder of them lists every one.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/mail/message_data.h"
#include "platform/mail/message_folder.h"

namespace {

namespace fs = std::filesystem;

// The folder comes from the build as a macro. The table below names its files, and the folder test
// at the end expects a row for each message in it.
const fs::path kMalformed = QV_MALFORMED_MESSAGES;

// Every warning and critical that GLib or GMime logs while it lives.
class GlibWarnings {
 public:
  // The default handler is one for the whole process and gets the messages of log domains that
  // have no handler of their own. It holds a pointer to this object, which is why copying is
  // deleted. The destructor puts back GLib's own handler, not the one set before, so two of these
  // must not be alive at once.
  GlibWarnings() { g_log_set_default_handler(&GlibWarnings::record, this); }
  ~GlibWarnings() { g_log_set_default_handler(g_log_default_handler, nullptr); }
  GlibWarnings(const GlibWarnings&) = delete;
  GlibWarnings& operator=(const GlibWarnings&) = delete;

  const std::string& text() const { return text_; }

 private:
  static void record(const gchar* domain, GLogLevelFlags level, const gchar* message,
                     gpointer self) {
    // The level is a set of flags that can carry more than the severity, such as the fatal flag,
    // so it is masked rather than compared. Messages, info and debug output are let through
    // without a record.
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) return;
    // Both pointers are checked because a std::string cannot be made from null, and GLib passes a
    // null domain for the default one. Each record ends in a line end, so several stay apart in a
    // failure's output.
    static_cast<GlibWarnings*>(self)->text_ += std::string(domain != nullptr ? domain : "") + ": " +
                                               (message != nullptr ? message : "") + "\n";
  }
  std::string text_;
};

// The content is held as a string so that a row can spell it as a literal; the test turns the
// attachment's bytes into a string to compare.
struct ShownAttachment {
  std::string fileName;
  std::string mimeType;
  std::string data;
};

// What a client should show for one file. Recipient and HTML body have no field, since they are
// the same for every row and stand in the test itself.
struct MalformedCase {
  const char* file;
  const char* sender;
  const char* subject;
  std::vector<std::string> headerNames;  // every header read, in order
  const char* textBody;
  std::vector<ShownAttachment> attachments;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const MalformedCase& row, std::ostream* out) {
  *out << row.file;
}

// The order counts: the test compares the whole list with the keys as read, so an extra, lost or
// moved header fails.
const std::vector<std::string> kPlainHeaders{"From", "To", "Subject", "Date"};
const std::vector<std::string> kMimeHeaders{"From", "To",           "Subject",
                                            "Date", "MIME-Version", "Content-Type"};

// Where a part is closed by a boundary, its text has no last line end, because that line end
// belongs to the boundary; the bodies that run to the end of the message keep theirs. With no
// boundary declared, the whole body is shown as text, even the line that looks like a boundary.
// The cut-off attachment keeps the bytes that could still be decoded, here "%PDF-1".
const MalformedCase kMalformedCases[] = {
    {"mbox-from-line.eml",
     "Hana Okafor <hana@market.example>",
     "Stall numbers for Saturday",
     kPlainHeaders,
     "Your stall is number 14.\n",
     {}},
    {"multipart-without-boundary.eml",
     "Sol Ibarra <sol@bakeworks.example>",
     "Oven schedule",
     kMimeHeaders,
     "Oven two is booked from six.\n--not-a-boundary\nOven three is free.\n",
     {}},
    {"boundary-never-appears.eml",
     "Sol Ibarra <sol@bakeworks.example>",
     "Flour order",
     kMimeHeaders,
     "Twelve sacks of rye, please.\n",
     {}},
    {"closing-boundary-missing.eml",
     "Avery Chen <avery@bakeworks.example>",
     "Menu draft",
     kMimeHeaders,
     "The menu draft is attached.",
     {{"menu.csv", "text/csv", "dish,price\nscone,3\n"}}},
    {"cut-off-in-an-attachment.eml",
     "Avery Chen <avery@bakeworks.example>",
     "Invoice copy",
     kMimeHeaders,
     "The invoice follows.",
     {{"invoice.pdf", "application/pdf", "%PDF-1"}}},
    {"headers-run-into-body.eml",
     "Priya Raman <priya@lakeside.example>",
     "Guest count",
     kPlainHeaders,
     "We are now 140 guests.\nThanks, Priya\n",
     {}},
    {"empty-parts.eml",
     "Tomas Lee <tomas@lakeside.example>",
     "Seating plan",
     kMimeHeaders,
     "Tables of eight.",
     {}},
    {"multipart-without-parts.eml",
     "Tomas Lee <tomas@lakeside.example>",
     "Seating plan again",
     kMimeHeaders,
     "Tables of ten.",
     {}},
    {"empty-body.eml",
     "Hana Okafor <hana@market.example>",
     "See you Saturday",
     kPlainHeaders,
     "",
     {}},
};

class MalformedMessages : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessages, ShownAsAMailClientShowsThem) {
  const MalformedCase& want = GetParam();
  // Must exist before the file is read, or warnings given during parsing would go to GLib's own
  // handler and be missed.
  const GlibWarnings warnings;
  auto message = mail::readMessageFile(kMalformed / want.file);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(warnings.text(), "");
  EXPECT_EQ(message->sender, want.sender);
  EXPECT_EQ(message->to, std::vector<std::string>{"morgan@bakeworks.example"});
  EXPECT_EQ(message->subject, want.subject);
  EXPECT_EQ(message->headers.keys(), want.headerNames);
  EXPECT_EQ(message->textBody, want.textBody);
  EXPECT_EQ(message->htmlBody, "");
  // Stops the test on a different count, since the loop indexes the attachments read by the number
  // wanted.
  ASSERT_EQ(message->attachments.size(), want.attachments.size());
  for (std::size_t i = 0; i < want.attachments.size(); ++i) {
    const mail::Attachment& got = message->attachments[i];
    EXPECT_EQ(got.fileName, want.attachments[i].fileName);
    EXPECT_EQ(got.mimeType, want.attachments[i].mimeType);
    EXPECT_EQ(std::string(got.data.begin(), got.data.end()), want.attachments[i].data);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedMessages, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& param) {
                           // GoogleTest takes only letters, digits and underscores in a name, so
                           // the extension and the hyphens go: "mbox-from-line.eml" becomes
                           // "mboxfromline".
                           std::string name = fs::path(param.param.file).stem().string();
                           std::erase(name, '-');
                           return name;
                         });

TEST(MalformedText, WindowsLineEndsAreReadAlike) {
  // No blank line ends the headers here; "Six crates today." has no colon, so the body starts with
  // it and that line is kept. The line ends come out as single line feeds.
  auto joined = mail::parseMessage(
      "From: a@example.com\r\nSubject: Crates\r\nSix crates today.\r\nSeven tomorrow.\r\n");
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->headers.keys(), (std::vector<std::string>{"From", "Subject"}));
  EXPECT_EQ(joined->textBody, "Six crates today.\nSeven tomorrow.\n");

  // The first line has no colon after "From" and is passed over, so the sender comes from the real
  // header after it.
  auto mbox = mail::parseMessage(
      "From a@example.com Sat Mar  8 09:30:00 2025\r\nFrom: a@example.com\r\nSubject: Crates\r\n"
      "\r\nSix crates.\r\n");
  ASSERT_TRUE(mbox) << mbox.error();
  EXPECT_EQ(mbox->sender, "a@example.com");
  EXPECT_EQ(mbox->textBody, "Six crates.\n");

  // A multipart type without a boundary cannot be split, so the body is read as plain text, and
  // this route too has to turn the line ends into line feeds.
  auto unsplit = mail::parseMessage(
      "From: a@example.com\r\nContent-Type: multipart/mixed\r\n\r\nSix crates.\r\n");
  ASSERT_TRUE(unsplit) << unsplit.error();
  EXPECT_EQ(unsplit->textBody, "Six crates.\n");
}

TEST(MalformedText, AHeaderBlockWithoutABodyIsAMessageWithoutABody) {
  const GlibWarnings warnings;
  // The text stops inside the last header, with neither a line end nor a blank line after it; the
  // header must still be read whole.
  auto message = mail::parseMessage("From: a@example.com\nSubject: Only a subject");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->subject, "Only a subject");
  EXPECT_EQ(message->textBody, "");
  EXPECT_EQ(warnings.text(), "");
}

TEST(MalformedText, AFromHeaderWithASpaceBeforeItsColonIsNoMboxLine) {
  // "From " with a space also starts an mbox line, so a test for those five characters alone would
  // drop this header and lose the sender. The key is read without the space.
  auto message = mail::parseMessage("From : a@example.com\nSubject: Crates\n\nSix crates.\n");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->sender, "a@example.com");
  EXPECT_EQ(message->headers.keys(), (std::vector<std::string>{"From", "Subject"}));
}

TEST(MalformedText, AnMboxLineBeforeTextThatIsNoMessageIsStillRefused) {
  // Passing over the mbox line does not loosen the check after it: "hello" is then the first line,
  // and it is no header.
  auto message = mail::parseMessage("From a@example.com Sat Mar  8 09:30:00 2025\nhello\n");
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error(), "the text does not start with a message header");
}

TEST(MalformedFolder, ListsEveryMessage) {
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kMalformed)) {
    // Counts by extension, so other files in the folder do not upset the comparison with the
    // number of messages loaded.
    files += entry.path().extension() == ".eml" ? 1 : 0;
  }
  // Both captures start before the folder is loaded. A message that is left out would show in the
  // log as well as in the count.
  const ns::LogCapture log;
  const GlibWarnings warnings;
  auto messages = mail::loadMessageFolder(kMalformed);
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(messages->size(), files);
  EXPECT_FALSE(log.contains("Skipping"));
  EXPECT_EQ(warnings.text(), "");

  // The folder's order need not be the table's, so both lists are sorted first. Comparing them
  // whole also catches a file added without a row, or a row whose file is gone.
  std::vector<std::string> listed;
  for (const auto& message : *messages)
    listed.push_back(message->data().subject);
  std::vector<std::string> written;
  for (const auto& row : kMalformedCases)
    written.emplace_back(row.subject);
  std::sort(listed.begin(), listed.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(listed, written);
}

// A message whose text and HTML parts are both empty once made GLib complain of invalid UTF-8.
TEST(MalformedText, EmptyTextAndHtmlPartsReadAsAnEmptyMessage) {
  // Opened as binary so that the parser gets the line ends just as they are stored.
  std::ifstream in(fs::path(QV_MAIL_FIXTURES) / "empty-text-and-html-parts.eml", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened yields no bytes; this tells that apart from a message the parser
  // refused.
  ASSERT_FALSE(bytes.empty());
  const GlibWarnings warnings;
  auto message = mail::parseMessage(bytes);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(warnings.text(), "");
  EXPECT_EQ(message->sender, "a@b.test");
  EXPECT_EQ(message->subject, "empty");
  EXPECT_EQ(message->headers.keys(),
            (std::vector<std::string>{"From", "Subject", "MIME-Version", "Content-Type"}));
  EXPECT_EQ(message->textBody, "");
  EXPECT_EQ(message->htmlBody, "");
  EXPECT_TRUE(message->attachments.empty());
}

}  // namespace
