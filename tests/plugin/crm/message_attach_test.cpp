// What an attached message carries: the date texts, the 15 parameters in order, the copy that may
// be logged, and the attachment lines and links added to the bodies after the uploads.

#include "plugin/crm/message_attach.h"

#include <gmock/gmock.h>

#include <map>
#include <string>

namespace {

using qv::crm::AttachmentFile;
using qv::crm::MessageForAttach;
using ::testing::HasSubstr;
using ::testing::Not;

struct DateRow {
  const char* label;
  double seconds;  // since 1970
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DateRow. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const DateRow& row, std::ostream* os) {
  *os << row.label;
}

class DateTexts : public ::testing::TestWithParam<DateRow> {};

// The offset is fixed at five hours in winter and summer alike. The July row shows it: 12:00 GMT
// must give 07:00, where a zone with summer time would give 08:00.
TEST_P(DateTexts, AreInAZoneFiveHoursBehindGmtWithoutSummerTime) {
  EXPECT_EQ(qv::crm::attachDateText(GetParam().seconds), GetParam().text);
}

// The lambda turns each label into a part of the test's name, so labels must be unique and hold
// only letters and digits. The second row catches a week-based year, which would print 2015-12-30,
// and the last catches rounding, since 0.75 seconds rounded up would end in 05:00:01.
INSTANTIATE_TEST_SUITE_P(
    Attach, DateTexts,
    ::testing::Values(
        // 2015-12-31 23:30 at GMT-8 is 2016-01-01 07:30 GMT.
        DateRow{"NewYearsEveInAZoneEightHoursBehind", 1451633400, "2016-01-01 02:30:00"},
        // 2014-12-30 10:00 GMT: the year of the day, not of the week (ISO week 1 of 2015).
        DateRow{"TheYearOfTheDayNotOfTheWeek", 1419933600, "2014-12-30 05:00:00"},
        // 2016-07-01 12:00 GMT: no summer shift.
        DateRow{"JulyHasNoSummerShift", 1467374400, "2016-07-01 07:00:00"},
        DateRow{"FractionsOfASecondAreDropped", 1419933600.75, "2014-12-30 05:00:00"}),
    [](const auto& row) { return std::string(row.param.label); });

// The base message of the parameter tests, which change their copy where they need another case.
// The two dates lie 3600 seconds apart, so swapping them in the parameters would show as 05:00
// against 04:00. The sent flag is left at its default, which the tests expect to come out as 0.
MessageForAttach received() {
  MessageForAttach message;
  message.senderName = "Bo Lind";
  message.senderAddress = "bo@lind.test";
  message.to = {"ann@own.test", "cy@far.test"};
  message.cc = {"di@far.test"};
  message.subject = "Quote";
  message.html = "<html><body><p>Hi</p></body></html>";
  message.text = "Hi";
  message.dateReceived = 1419933600;
  message.dateSent = 1419930000;
  return message;
}

TEST(AttachParameters, AReceivedHtmlMessageCarriesBothBodiesInTheirPlaces) {
  const ns::Array params = qv::crm::attachParameters("tok", ns::Value(102), received());
  // The order is the contract, because the receiver tells the values apart by place alone. Both
  // address lists become one text each, joined with "; ", and values that are absent stay as empty
  // texts so that later ones keep their places. The received date comes before the sent date.
  const ns::Array expected{"tok",
                           ns::Value(102),
                           "Bo Lind",
                           "bo@lind.test",
                           "ann@own.test; cy@far.test",
                           "di@far.test",
                           "",
                           "Html",
                           "Quote",
                           "<html><body><p>Hi</p></body></html>",
                           "Hi",
                           "",
                           "2014-12-30 05:00:00",
                           "2014-12-30 04:00:00",
                           ns::Value(std::int64_t{0})};
  // Comparing whole arrays checks the count, the order and the kind of each value at once.
  EXPECT_EQ(params, expected);
}

TEST(AttachParameters, ASentTextOnlyMessageIsTextWithAnEmptyHtmlBody) {
  MessageForAttach message = received();
  // An empty HTML body is what selects "TEXT" in place 7. Place 9 must still be filled with an
  // empty text, or the plain body would slip out of place 10.
  message.html.clear();
  message.sent = true;
  const ns::Array params = qv::crm::attachParameters("tok", ns::Value(102), message);
  // Stops the test here on a short array, since the lines below index up to place 14.
  ASSERT_EQ(params.size(), 15u);
  EXPECT_EQ(params[7], ns::Value("TEXT"));
  EXPECT_EQ(params[9], ns::Value(""));
  EXPECT_EQ(params[10], ns::Value("Hi"));
  EXPECT_EQ(params[14], ns::Value(std::int64_t{1}));
}

TEST(AttachParameters, TheLoggedCopyHoldsNeitherKeyNorBodies) {
  // The input comes from attachParameters itself, so the places that are masked are checked
  // against the order really built, not against a second list kept by hand.
  const ns::Array shown = qv::crm::loggableAttachParameters(
      qv::crm::attachParameters("secret-token", ns::Value(102), received()));
  // The whole array is searched as one text, which finds a leaked key or HTML body in whichever
  // place it might turn up. The plain body is covered by the check of place 10.
  const std::string text = ns::Value(shown).description();
  EXPECT_THAT(text, Not(HasSubstr("secret-token")));
  EXPECT_THAT(text, Not(HasSubstr("<p>Hi</p>")));
  EXPECT_EQ(shown[0], ns::Value("[key]"));
  EXPECT_EQ(shown[9], ns::Value("[html_here]"));
  EXPECT_EQ(shown[10], ns::Value("[text_here]"));
  EXPECT_EQ(shown[8], ns::Value("Quote")) << "the rest stays";
}

// --- Attachment lines and links ------------------------------------------------------------------

constexpr const char* kBase = "https://acme.crm.test/Download?Id=";

struct BodiesRow {
  const char* label;
  std::string html;
  std::vector<std::string> names;
  // A number from 1 up becomes a link, -1 means the type was refused, and 0 or no value means the
  // upload failed. Equal names share one answer, as this is a map.
  std::map<std::string, std::optional<std::int64_t>> answers;  // upload answer per name
  std::vector<std::string> textHas;
  std::vector<std::string> htmlHas;
  std::vector<std::string> htmlHasNot;
};

void PrintTo(const BodiesRow& row, std::ostream* os) {
  *os << row.label;
}

class Bodies : public ::testing::TestWithParam<BodiesRow> {};

// Runs updateBodies with a callback in place of the upload, then looks at the two bodies it
// changed in place. An empty expectation list in a row means that the row says nothing on that
// point.
TEST_P(Bodies, GetALinePerAttachmentAndLinksBeforeTheBodyEnds) {
  const auto& row = GetParam();
  std::vector<AttachmentFile> files;
  for (const auto& name : row.names)
    files.push_back({name, ns::Data{1, 2, 3}});
  std::vector<std::string> uploaded;
  std::string html = row.html;
  std::string text = "Body";
  qv::crm::updateBodies(html, text, files, kBase, [&](const AttachmentFile& file) {
    uploaded.push_back(file.name);
    // at() throws for a name without an answer, so each name in a row needs an entry in its
    // answers.
    return row.answers.at(file.name);
  });
  EXPECT_EQ(uploaded, row.names) << "each attachment uploaded once, in order";
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("Body", 0), 0u) << "the body comes first";
  for (const auto& wanted : row.textHas)
    EXPECT_THAT(text, HasSubstr(wanted));
  for (const auto& wanted : row.htmlHas)
    EXPECT_THAT(html, HasSubstr(wanted));
  for (const auto& unwanted : row.htmlHasNot)
    EXPECT_THAT(html, Not(HasSubstr(unwanted)));
}

// Names go raw into the text body but escaped into the HTML. The list is placed right before the
// closing body tag; without that tag the HTML gets no list, while the text still gets its line.
// Inline elements are matched on the whole name, ignoring case: "A.PDF" goes for a.pdf,
// "a.pdf.zip" stays. Each attachment removes one element, so two files named a.png take out
// elements 1 and 3 and leave 4.
INSTANTIATE_TEST_SUITE_P(
    Attach, Bodies,
    ::testing::Values(BodiesRow{"OneAttachmentIsSingular",
                                "<html><body>Hi</body></html>",
                                {"a.pdf"},
                                {{"a.pdf", 7}},
                                {"\n------ 1 Attachment ------\n",
                                 "a.pdf => https://acme.crm.test/Download?Id=7\n"},
                                {"<p>1 Attachment</p>",
                                 "<li><a href=\"https://acme.crm.test/Download?Id=7\">a.pdf</a> "
                                 "(https://acme.crm.test/Download?Id=7)</li>\n</ul>\n</body>"},
                                {"Attachments"}},
                      BodiesRow{"ARefusedTypeGetsTheRejectedLineBesideTheLink",
                                "<body>Hi</body>",
                                {"a.pdf", "run.exe"},
                                {{"a.pdf", 7}, {"run.exe", -1}},
                                {"------ 2 Attachments ------",
                                 "run.exe => Infusionsoft rejected this file attachment.\n"},
                                {"<p>2 Attachments</p>", "Download?Id=7",
                                 "run.exe =&gt; Infusionsoft rejected this file attachment."},
                                {"Download?Id=-1"}},
                      BodiesRow{"NoIdSaysItCouldNotBeUploaded",
                                "<body>Hi</body>",
                                {"big.iso"},
                                {{"big.iso", std::nullopt}},
                                {"big.iso => could not be uploaded.\n"},
                                {"big.iso =&gt; could not be uploaded."},
                                {"Download?Id="}},
                      BodiesRow{"AnIdBelowOneIsNoLink",
                                "<body>Hi</body>",
                                {"a.pdf"},
                                {{"a.pdf", 0}},
                                {"a.pdf => could not be uploaded.\n"},
                                {},
                                {"Download?Id=0"}},
                      BodiesRow{"HtmlWithoutBodyEndGetsNoList",
                                "<p>Hi</p>",
                                {"a.pdf"},
                                {{"a.pdf", 7}},
                                {"a.pdf => https://acme.crm.test/Download?Id=7"},
                                {"<p>Hi</p>"},
                                {"<ul>", "Download"}},
                      BodiesRow{"NamesAreEscapedInTheHtml",
                                "<body>Hi</body>",
                                {"<b>x</b>\".pdf"},
                                {{"<b>x</b>\".pdf", 9}},
                                {"<b>x</b>\".pdf => "},
                                {">&lt;b&gt;x&lt;/b&gt;&quot;.pdf</a>"},
                                {"<b>x</b>"}},
                      BodiesRow{"TheInlineElementOfExactlyThatNameIsRemoved",
                                "<body><OBJECT name=\"a.pdf.zip\">z</OBJECT><object NAME=\"A.PDF\" "
                                "type=x>a</object>Hi</body>",
                                {"a.pdf"},
                                {{"a.pdf", 7}},
                                {},
                                {"<OBJECT name=\"a.pdf.zip\">z</OBJECT>Hi"},
                                {"type=x"}},
                      BodiesRow{"EachAttachmentTakesOutOneElementOfItsName",
                                "<body><object name=\"a.png\">1</object><object name=\"b.png\">2"
                                "</object><object name=\"a.png\">3</object><object "
                                "name=\"a.png\">4</object></body>",
                                {"a.png", "a.png"},
                                {{"a.png", 7}},
                                {},
                                {"<body><object name=\"b.png\">2</object><object "
                                 "name=\"a.png\">4</object>"},
                                {">1<", ">3<"}}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
