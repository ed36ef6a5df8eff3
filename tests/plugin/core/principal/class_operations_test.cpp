// What the principal class hands out through the runtime: its bundle, version texts, the maker's
// address, the preferences window, the message sync's date formatter and the About information.

#include <gmock/gmock.h>

#include <string>

#include "platform/objc/runtime.h"
#include "plugin/core/principal/attributed_text.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/principal/runtime_wrappers.h"
#include "tests/plugin/core/principal/principal_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks what the principal class answers when it is asked by selector, the way other code in the
// client's process would ask. The class tests call loadPlugin first, because it runs the pending
// load steps and makes sure the class exists; those that need start-up results also call
// sidebarModule, which makes the instance. A second group further down needs no plug-in: it hands
// short RTF documents straight to readRtf and compares the text, or expects an error.
class ClassOperations : public qvtest::PrincipalTest {};

TEST_F(ClassOperations, BundleIsThePluginBundleWithItsResources) {
  loadPlugin();
  const objc::Id bundle = objc::send<objc::Id>(qv::core::sidebarModuleClass(), "bundle");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(objc::className(bundle.get()), "MRPBundle");
  EXPECT_EQ(std::filesystem::path(objc::send<std::string>(bundle, "bundlePath")),
            std::filesystem::path(QV_PLUGIN_BUNDLE));
  EXPECT_EQ(objc::send<std::string>(bundle, "bundleIdentifier"), "com.corvanesoftware.Quorvella");
  const std::string about =
      objc::send<std::string>(bundle, "pathForResource:ofType:", "AboutInfo", "rtf");
  EXPECT_EQ(std::filesystem::path(about),
            std::filesystem::path(QV_PLUGIN_BUNDLE) / "Contents" / "Resources" / "AboutInfo.rtf");
}

TEST_F(ClassOperations, CompleteVersionFormattedPutsBranchAndCommitSmallAndGrey) {
  // The two versions differ so that the result shows which one is used: the text begins with
  // 2.0.1, and b345 appears nowhere in it.
  loadPlugin("10.13", bundleWithVersion("2.0.1b345", "2.0.1"));
  const auto text = std::dynamic_pointer_cast<qv::core::AttributedText>(
      objc::send<objc::Id>(qv::core::sidebarModuleClass(), "pluginCompleteVersionFormatted"));
  ASSERT_TRUE(text);
  const std::string branchAndCommit =
      "(" + qv::core::branchName() + ": " + qv::core::commitHash() + ")";
  // Without this check an empty branch name would go unnoticed, since the expected text is built
  // from the same function and both sides would read "(: hash)".
  ASSERT_FALSE(qv::core::branchName().empty());
  EXPECT_THAT(text->runs(),
              ::testing::ElementsAre(qv::core::TextRun{"2.0.1 ", std::nullopt, std::nullopt},
                                     qv::core::TextRun{branchAndCommit, 9.0,
                                                       qv::core::TextColour{0.667, 0.667, 0.667}}));
  // The plain string is the runs joined with nothing between them; the space belongs to the first
  // run.
  EXPECT_EQ(objc::send<std::string>(text, "string"), "2.0.1 " + branchAndCommit);
}

TEST_F(ClassOperations, MakerLinkIsTheProductFactsWebAddress) {
  loadPlugin();
  ASSERT_TRUE(qv::core::sidebarModule());
  EXPECT_EQ(objc::send<std::string>(qv::core::sidebarModuleClass(), "pluginMakerLink"),
            "https://www.corvanesoftware.test/quorvella");
}

TEST_F(ClassOperations, PrefsWindowIsTheWindowOfThePreferencesModulesView) {
  objc::defineClass({.name = "PrefsViewStandIn", .setup = [](objc::Class& cls) {
                       objc::addMethod(
                           &cls, objc::sel("window"), objc::imp([](objc::Object&, objc::SEL) {
                             // The static keeps one window for the whole process. A new object on
                             // each call would make the identity comparison at the end fail. Its
                             // class does not matter, so it is simply another PrefsViewStandIn.
                             static const auto* const window =
                                 new objc::Id(objc::make(objc::getClass("PrefsViewStandIn")));
                             return *window;
                           }));
                     }});
  objc::defineClass(
      {.name = "MRPSidebarPreferences", .setup = [](objc::Class& cls) {
         // Added to the metaclass, so it answers on the class itself; self is then the class,
         // which objc::make turns into an instance.
         objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                         objc::imp([](objc::Class& self, objc::SEL) {
                           static const auto* const shared = new objc::Id(objc::make(&self));
                           return *shared;
                         }));
         objc::addMethod(&cls, objc::sel("prefView"), objc::imp([](objc::Object&, objc::SEL) {
           static const auto* const view =
               new objc::Id(objc::make(objc::getClass("PrefsViewStandIn")));
           return *view;
         }));
       }});
  loadPlugin();
  const objc::Id window = objc::send<objc::Id>(qv::core::sidebarModuleClass(), "prefsWindow");
  ASSERT_TRUE(window);
  const objc::Id view = objc::send<objc::Id>(
      objc::send<objc::Id>(objc::getClass("MRPSidebarPreferences"), "sharedInstance"), "prefView");
  EXPECT_EQ(window, objc::send<objc::Id>(view, "window"));
}

TEST_F(ClassOperations, TheInstanceHasTheUtcFormatterAndTheAboutInformation) {
  loadPlugin();
  const objc::Id module = qv::core::sidebarModule();
  ASSERT_TRUE(module);
  const objc::Id formatter = objc::send<objc::Id>(module, "utcDateFormatter");
  ASSERT_TRUE(formatter);
  EXPECT_EQ(objc::send<std::string>(formatter, "dateFormat"), "yyyy-MM-dd HH:mm:ss zzz");
  // The argument counts seconds from 1970: 1,800,000,000 is 20,833 days and 28,800 seconds, which
  // is 08:00 on 15 January 2027 in GMT. A formatter using local time would give another hour
  // wherever the machine's zone is not GMT.
  EXPECT_EQ(objc::send<std::string>(formatter, "stringFromDate:", 1'800'000'000.0),
            "2027-01-15 08:00:00 GMT");

  const objc::Id about = objc::send<objc::Id>(module, "aboutInformation");
  ASSERT_TRUE(about);
  const std::string text = objc::send<std::string>(about, "string");
  EXPECT_THAT(text, HasSubstr("Quorvella for Mail\n"));
  EXPECT_THAT(text, HasSubstr("Corvane Software"));
  EXPECT_THAT(text, Not(HasSubstr("Helvetica"))) << "the font table is not text";
  EXPECT_EQ(objc::send<char>(module, "creditsAreEditable"), 0);
}

// --- Reading RTF ------------------------------------------------------------------------------

struct RtfCase {
  // Also the source of the test's name, so labels must still differ once everything but letters
  // and digits is removed.
  const char* label;
  const char* rtf;
  const char* text;  // null: an error
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// bytes.
void PrintTo(const RtfCase& c, std::ostream* out) {
  *out << c.label;
}

class ReadRtf : public ::testing::TestWithParam<RtfCase> {};

TEST_P(ReadRtf, GivesTheDocumentsText) {
  const RtfCase& c = GetParam();
  const auto read = qv::core::readRtf(c.rtf);
  // A failed read has no document, so the test returns before the result is dereferenced. The
  // wording of the error is left open.
  if (c.text == nullptr) {
    EXPECT_FALSE(read.ok());
    return;
  }
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)->string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ReadRtf,
    ::testing::Values(
        RtfCase{"plain", "{\\rtf1 Hello}", "Hello"},
        RtfCase{"paragraphs", "{\\rtf1 One\\par Two\\line Three\\tab end}", "One\nTwo\nThree\tend"},
        RtfCase{"tables left out",
                "{\\rtf1{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0 Hi}",
                "Hi"},
        RtfCase{"starred destination", "{\\rtf1{\\*\\generator Writer;}Hi}", "Hi"},
        RtfCase{"escapes", "{\\rtf1 caf\\'e9 \\u8217? \\{x\\} a\\\\b}",
                "caf\xc3\xa9 \xe2\x80\x99 {x} a\\b"},
        RtfCase{"source line breaks are not text", "{\\rtf1 a\nb\r\nc}", "abc"},
        RtfCase{"not RTF", "Hello", nullptr},
        RtfCase{"unclosed group", "{\\rtf1 {Hello}", nullptr}),
    [](const ::testing::TestParamInfo<RtfCase>& row) {
      std::string name;
      // Test names may not contain spaces, so "not RTF" becomes notRTF. The cast matters because
      // isalnum is undefined for negative char values.
      for (const char c : std::string(row.param.label))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

}  // namespace
