// The class-mapping tables: the mapping built for a release, the fall-back to older releases, and
// the tables read from the plug-in bundle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/foundation/log.h"
#include "plugin/core/mail_abstractor.h"
#include "plugin/core/plugin_bundle.h"
#include "tests/plugin/core/support.h"

namespace qv::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Mappings = MRPMailAbstractor::Mappings;

// One set of tables and a minor release, 13 meaning 10.13, with the whole mapping expected from
// them. A name that stays the same on the release has no pair in expected.
struct MappingCase {
  std::string label;
  ns::Array tables;
  long minor;
  Mappings expected;
  bool reportsDefect = false;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappingCase. Failures then show the label instead of the raw bytes of the row.
void PrintTo(const MappingCase& row, std::ostream* out) {
  *out << row.label;
}

class BuildMappings : public ::testing::TestWithParam<MappingCase> {};

TEST_P(BuildMappings, GivesEachNameItsNameOnTheRelease) {
  const MappingCase& c = GetParam();
  // Must exist before buildMappings runs, or the report would go uncaptured.
  ns::LogCapture log;

  EXPECT_EQ(buildMappings(c.tables, c.minor), c.expected);

  // One defect gives exactly one line. The text is matched up to "in ", so what follows it in the
  // message isn't checked. Rows without a defect must log nothing at all.
  if (c.reportsDefect) {
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("Could not find a mapping for 10." +
                                          std::to_string(c.minor) + " or lower in "));
  } else {
    EXPECT_THAT(log.lines(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    ClassResolution, BuildMappings,
    ::testing::Values(
        MappingCase{"exactRelease",
                    {ns::Dictionary{{"10.11", "ComposeBackEnd"}, {"10.13", "ComposeBackEnd13"}}},
                    13,
                    {{"ComposeBackEnd", "ComposeBackEnd13"}}},
        MappingCase{"fallsBackToTheNewestOlderRelease",
                    {ns::Dictionary{{"10.11", "Viewer11"}, {"10.12", "Viewer12"}}},
                    13,
                    {{"Viewer11", "Viewer12"}}},
        MappingCase{"neverLooksAtNewerReleases",
                    {ns::Dictionary{{"10.7", "Old"}, {"10.13", "New"}}},
                    12,
                    {{"New", "Old"}}},
        MappingCase{"onlyTheOldestReleaseServesItself",
                    {ns::Dictionary{{"10.7", "Lion"}, {"10.9", "Mavericks"}}},
                    7,
                    {{"Mavericks", "Lion"}}},
        MappingCase{"anOldestOnlyEntryMapsNothingOnANewRelease",
                    {ns::Dictionary{{"10.7", "Unchanged"}}},
                    13,
                    {}},
        MappingCase{
            "noValueDownToTheOldestIsADefect", {ns::Dictionary{{"10.8", "Only8"}}}, 7, {}, true},
        MappingCase{"aNameInSeveralEntriesKeepsTheLast",
                    {ns::Dictionary{{"10.7", "Shared"}, {"10.13", "First"}},
                     ns::Dictionary{{"10.7", "Shared"}, {"10.13", "Second"}}},
                    13,
                    {{"Shared", "Second"}}},
        MappingCase{"othersThanDictionariesAndTextAreIgnored",
                    {ns::Value("stray"), ns::Dictionary{{"10.7", "Kept"}, {"10.13", 3}}},
                    13,
                    {}}),
    [](const auto& row) { return row.param.label; });

// The plug-in bundle and the abstractor are shared by the whole process, so the fixture installs a
// temporary bundle for each test and puts both settings back afterwards.
class BundleTables : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = testing::makeBundle(bundle.path());
    // A fatal failure in SetUp keeps the test body from running without a bundle.
    ASSERT_NE(opened, nullptr);
    setPluginBundle(std::move(opened));
  }
  void TearDown() override {
    setPluginBundle(nullptr);
    // A value that isn't positive turns the test release off, so later tests get the system's
    // release again.
    MRPMailAbstractor::sharedInstance()->setTestVersionOS(-1);
  }
  std::filesystem::path resource(const std::string& file) const {
    return bundle.path() / "Contents/Resources" / file;
  }
  // The release is set before the rebuild because the mapping depends on it. The result is
  // returned as a copy, so a later rebuild can't change it.
  static Mappings rebuiltFor(long minor) {
    const auto abstractor = MRPMailAbstractor::sharedInstance();
    abstractor->setTestVersionOS(minor);
    abstractor->rebuildCurrentMappings();
    return *abstractor->mappings();
  }
  testing::TemporaryFolder bundle;
};

// Editor stands in both tables, and the last entry for a name wins. Getting PluginEditor on
// release 12, not MailEditor, therefore proves that the plug-in's table comes second. On release 7
// the lookup runs the other way, and both newer names lead back to Editor.
TEST_F(BundleTables, BothTablesAreJoinedWithTheMailTableFirst) {
  testing::writePlist(resource("MailVersionClassMappings.plist"),
                      ns::Array{ns::Dictionary{{"10.7", "Library"}, {"10.12", "MFLibraryStore"}},
                                ns::Dictionary{{"10.7", "Editor"}, {"10.12", "MailEditor"}}});
  testing::writePlist(resource("PluginClassMappings.plist"),
                      ns::Array{ns::Dictionary{{"10.7", "Editor"}, {"10.12", "PluginEditor"}}});

  EXPECT_EQ(rebuiltFor(12), (Mappings{{"Editor", "PluginEditor"}, {"Library", "MFLibraryStore"}}));
  EXPECT_EQ(rebuiltFor(7), (Mappings{{"MFLibraryStore", "Library"},
                                     {"MailEditor", "Editor"},
                                     {"PluginEditor", "Editor"}}));
}

// Covers files that don't exist, then a file cut off in the middle and a well-formed one whose
// root is a dictionary. If that root were accepted, release 13 would map NotAnArray to Other.
TEST_F(BundleTables, MissingOrMalformedTablesAddNothing) {
  EXPECT_THAT(rebuiltFor(13), IsEmpty());

  testing::writeFile(resource("MailVersionClassMappings.plist"), "<plist><array><dict>");
  testing::writePlist(resource("PluginClassMappings.plist"),
                      ns::Dictionary{{"10.7", "NotAnArray"}, {"10.13", "Other"}});
  EXPECT_THAT(rebuiltFor(13), IsEmpty());
}

// The version file says 10.11.6, so 9 can come only from the test release and 11 only from the
// file. Both -1 and 0 must fall through to the file.
TEST_F(BundleTables, ATestReleaseIsUsedOnlyWhenPositive) {
  const auto abstractor = MRPMailAbstractor::sharedInstance();
  testing::TemporaryFolder system;
  const auto versionFile = system.path() / "SystemVersion.plist";
  testing::writeVersionFile(versionFile, "10.11.6");
  ::setenv("QV_SYSTEM_VERSION_FILE", versionFile.c_str(), 1);

  abstractor->setTestVersionOS(9);
  EXPECT_EQ(abstractor->osMinorVersion(), 9);
  // Asks again through the runtime, with the return type spelled out in each send: long for the
  // first method, long long for the second.
  EXPECT_EQ(objc::send<long>(abstractor, "osMinorVersion"), 9);
  EXPECT_EQ(objc::send<long long>(abstractor, "testVersionOS"), 9);
  abstractor->setTestVersionOS(-1);
  EXPECT_EQ(abstractor->osMinorVersion(), 11);
  abstractor->setTestVersionOS(0);
  EXPECT_EQ(abstractor->osMinorVersion(), 11);
  ::unsetenv("QV_SYSTEM_VERSION_FILE");
}

// Compares pointers, so the C++ accessor and the runtime's class method must hand out the very
// same object, also on a repeated call.
TEST(MailAbstractor, IsOneInstanceOfTheRuntimeClass) {
  const auto shared = MRPMailAbstractor::sharedInstance();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->cls(), objc::getClass("MRPMailAbstractor"));
  EXPECT_EQ(objc::send<objc::Id>(objc::getClass("MRPMailAbstractor"), "sharedInstance"), shared);
  EXPECT_EQ(MRPMailAbstractor::sharedInstance(), shared);
}

}  // namespace
}  // namespace qv::core
