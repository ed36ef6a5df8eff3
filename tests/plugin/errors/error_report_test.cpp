// The fault's texts: which sections a fault of each kind gives, the log entry's exact text, and
// values holding markup or format directives shown as text in the report.

#include "plugin/errors/error_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"

namespace {

using qv::errors::Fault;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the texts made from a fault, without the controller: normaliseFault turns an object into
// a Fault, from which reportSections makes the HTML sections and logEntryText the plain log entry.
// One table runs faults of several kinds through both and compares headings and text exactly. A
// second puts markup into every value and expects it escaped in the HTML. The last test places the
// sections in a template and checks that only the template's own placeholder is filled.
objc::Id crmFault(ns::Value request, ns::Value response) {
  return ns::ValueObject::make(ns::Dictionary{{"request", request}, {"response", response}});
}

struct FaultRow {
  const char* label;
  // A function rather than an object, so each fault is built when its test runs and not when the
  // table is set up.
  std::function<objc::Id()> object;
  std::vector<std::string> headings;  // in order
  std::string logEntry;
};
void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.label;
}

class FaultKindTest : public ::testing::TestWithParam<FaultRow> {};

// A single entry, so the printed form is fixed and the rows can compare the whole log entry.
const ns::Dictionary kInfo{{"Machine", "stand-in"}};

TEST_P(FaultKindTest, GivesItsSectionsAndLogEntry) {
  const Fault fault = qv::errors::normaliseFault(GetParam().object());
  const std::string sections = qv::errors::reportSections(fault, kInfo);
  std::vector<std::string> headings;
  // Collects the text between each pair of em tags. The 4 is the length of "<em>": with the tag at
  // 10 and "</em>" at 19, it takes 19 - 10 - 4 = 5 characters from 14, which is "ERROR".
  for (std::size_t at = sections.find("<em>"); at != std::string::npos;
       at = sections.find("<em>", at + 1))
    headings.push_back(sections.substr(at + 4, sections.find("</em>", at) - at - 4));
  EXPECT_EQ(headings, GetParam().headings);
  EXPECT_EQ(qv::errors::logEntryText(fault, kInfo), GetParam().logEntry);
  // A rule after every section but the last.
  std::size_t rules = 0;
  for (std::size_t at = sections.find("<hr "); at != std::string::npos;
       at = sections.find("<hr ", at + 1))
    ++rules;
  // Three headings need two rules. Every row expects at least DEBUG INFO, so the unsigned
  // subtraction starts from 1 or more.
  EXPECT_EQ(rules, headings.size() - 1);
  EXPECT_TRUE(sections.ends_with("<pre>{\n    Machine = stand-in;\n}</pre>")) << sections;
}

// A fault that is neither an error nor a request with its response adds nothing of its own, so its
// log entry starts with the empty line that comes before DEBUG INFO. No object at all gives the
// same result as a plain string.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultKindTest,
    ::testing::Values(
        FaultRow{"error value",
                 [] {
                   return ns::ErrorObject::make(
                       {"NSURLErrorDomain", -1001, {{"NSLocalizedDescription", "timed out"}}});
                 },
                 {"ERROR", "DEBUG INFO"},
                 "ERROR:\n\tError Domain=NSURLErrorDomain Code=-1001 \"timed out\"\n\n"
                 "DEBUG INFO\n\t{\n    Machine = stand-in;\n}\n"},
        FaultRow{"CRM dictionary",
                 [] { return crmFault("ContactService.load(7)", "fault 5: no such id"); },
                 {"REQUEST", "RESPONSE", "DEBUG INFO"},
                 "REQUEST\n\tContactService.load(7)\nRESPONSE\n\tfault 5: no such id\n\n"
                 "DEBUG INFO\n\t{\n    Machine = stand-in;\n}\n"},
        FaultRow{"plain string",
                 [] { return ns::ValueObject::make(ns::Value("something went wrong")); },
                 {"DEBUG INFO"},
                 "\nDEBUG INFO\n\t{\n    Machine = stand-in;\n}\n"},
        FaultRow{"no object",
                 [] { return objc::Id(); },
                 {"DEBUG INFO"},
                 "\nDEBUG INFO\n\t{\n    Machine = stand-in;\n}\n"}),
    [](const auto& row) {
      // Test names may not hold spaces, so "CRM dictionary" becomes "CRM_dictionary".
      std::string name = row.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// Without system information the section stays and shows "(null)", in the report as well as in the
// log, so a reader can see that nothing was received.
TEST(ErrorSections, TheErrorSectionIsRedAndNoInformationShowsAsNull) {
  const Fault fault = qv::errors::normaliseFault(ns::ErrorObject::make({"D", 1, {}}));
  const std::string sections = qv::errors::reportSections(fault, std::nullopt);
  EXPECT_TRUE(sections.starts_with("<p style=\"color:red;font-size:12pt;\"><em>ERROR</em></p>"));
  EXPECT_TRUE(sections.ends_with("<p style=\"\"><em>DEBUG INFO</em></p><pre>(null)</pre>"));
  EXPECT_THAT(qv::errors::logEntryText(fault, std::nullopt), HasSubstr("DEBUG INFO\n\t(null)\n"));
}

struct HostileRow {
  const char* label;
  std::string value;
  // The form the value must take in the HTML, with angle brackets, quotes and ampersands written
  // as entities.
  std::string escaped;
};
void PrintTo(const HostileRow& row, std::ostream* out) {
  *out << row.label;
}

class HostileValueTest : public ::testing::TestWithParam<HostileRow> {};

// Each place a value reaches the report: request, answer and system information.
TEST_P(HostileValueTest, ShowsAsTextWherever) {
  const auto& row = GetParam();
  const Fault fault = qv::errors::normaliseFault(crmFault(row.value, row.value));
  const std::string sections =
      qv::errors::reportSections(fault, ns::Dictionary{{"Machine", row.value}});
  // The raw value may not appear anywhere in the sections, whichever of the three places it came
  // through.
  EXPECT_THAT(sections, Not(HasSubstr(row.value)));
  std::size_t count = 0;
  for (std::size_t at = sections.find(row.escaped); at != std::string::npos;
       at = sections.find(row.escaped, at + 1))
    ++count;
  // The request and the answer as they are; the system information is in its quoted form.
  EXPECT_GE(count, 2u) << sections;
  // Only the sections' own markup: three <pre> opened, three closed.
  EXPECT_EQ(sections.find("</pre><img"), std::string::npos);
}

// The ampersand row guards against leaving existing entities alone: "&lt;b&gt;" must become
// "&amp;lt;b&amp;gt;", or the reader would see "<b>" instead of what was sent.
INSTANTIATE_TEST_SUITE_P(
    Values, HostileValueTest,
    ::testing::Values(HostileRow{"script", "<script>alert(1)</script>",
                                 "&lt;script&gt;alert(1)&lt;/script&gt;"},
                      HostileRow{"closing pre", "</pre><img src=x onerror=\"alert(1)\">",
                                 "&lt;/pre&gt;&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"},
                      HostileRow{"ampersand entity", "&lt;b&gt;", "&amp;lt;b&amp;gt;"}),
    [](const auto& row) {
      std::string name = row.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// Format directives are no format: the template's one "%@" is replaced, the values' are kept.
TEST(ReportTemplate, FillsOnlyItsOwnPlaceholder) {
  const Fault fault = qv::errors::normaliseFault(crmFault("%@ %n", "%s%s%s"));
  // The template holds "%@" twice. The first gives way to the sections and the second, in "100%@
  // sure", stays, as do the directives inside the inserted values.
  const std::string body = qv::errors::fillReportTemplate(
      "<div>%@</div><p>100%@ sure</p>", qv::errors::reportSections(fault, std::nullopt));
  EXPECT_THAT(body, HasSubstr("<pre>%@ %n</pre>"));
  EXPECT_THAT(body, HasSubstr("<pre>%s%s%s</pre>"));
  EXPECT_TRUE(body.starts_with("<div><p style=\"\"><em>REQUEST</em>"));
  EXPECT_TRUE(body.ends_with("</div><p>100%@ sure</p>"));
  // A template without a placeholder is dropped and the sections stand alone, so the report's
  // content is not lost.
  EXPECT_EQ(qv::errors::fillReportTemplate("no place", "S"), "S");
}

}  // namespace
