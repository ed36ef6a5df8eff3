/*
 * Checks bundle lookup against a small bundle folder built on disk for each test: its information
 * list, resource paths, string tables, lookup of bundles already opened, and refusal of folders
 * without a usable list. The fixture writes its lists with the library's own XML writer, so what
 * is opened here also depends on that writer's output being readable again. A counter shared by
 * the tests gives each one a new folder name and identifier, because bundles are also found by
 * identifier across the whole process.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

void writePlist(const fs::path& path, const ns::Dictionary& dictionary) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the list is complete on disk
  // when a test opens the bundle.
  std::ofstream(path) << *ns::writePlistXml(ns::Value(dictionary));
}

// The content does not matter: resource lookup is judged by existence alone.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

class Bundles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter goes up before identifier() is first read below, so folder and identifier share
    // a number: Test1.mailbundle goes with com.example.test1.
    folder = home.path() / ("Test" + std::to_string(++serial) + ".mailbundle");
    writePlist(folder / "Contents" / "Info.plist", {{"CFBundleIdentifier", ns::Value(identifier())},
                                                    {"CFBundleExecutable", ns::Value("Test")},
                                                    {"CFBundleVersion", ns::Value("2.0.1b345")}});
    writePlist(folder / "Contents" / "Resources" / "data.strings",
               {{"PluginName", ns::Value("Quorvella")}, {"Count", ns::Value(3)}});
    writePlist(folder / "Contents" / "Resources" / "Localizable.strings",
               {{"OK", ns::Value("Okay")}});
    touch(folder / "Contents" / "Resources" / "ISModel.momd");
    touch(folder / "Contents" / "Resources" / "html" / "welcome.html");
  }

  std::string identifier() const { return "com.example.test" + std::to_string(serial); }

  // Static, because a new fixture object is made for each test and a plain member would start at 0
  // every time.
  static inline int serial = 0;
  qvtest::TempHome home;
  fs::path folder;
};

TEST_F(Bundles, InformationListAndPaths) {
  auto bundle = ns::Bundle::open(folder);
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  const auto& b = **bundle;
  EXPECT_EQ(b.bundleIdentifier(), identifier());
  ASSERT_NE(b.objectForInfoDictionaryKey("CFBundleVersion"), nullptr);
  EXPECT_EQ(*b.objectForInfoDictionaryKey("CFBundleVersion"), ns::Value("2.0.1b345"));
  EXPECT_EQ(b.objectForInfoDictionaryKey("Missing"), nullptr);
  // Nothing creates this executable, so the path comes from the list and not from a search. The
  // expected side is canonical because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(b.executablePath(), fs::canonical(folder) / "Contents" / "MacOS" / "Test");
  EXPECT_EQ(b.resourcePath(), fs::canonical(folder) / "Contents" / "Resources");
}

TEST_F(Bundles, ResourcesByNameTypeAndFolder) {
  auto bundle = *ns::Bundle::open(folder);
  struct Case {
    std::string name, type, subfolder;
    bool found;
  };
  // A name without its type is not completed: "ISModel" fails, while "ISModel.momd" with an empty
  // type is found. The last two rows name files that do exist, Info.plist one level up and
  // data.strings in the resource folder itself, so they fail only because of the subfolder given.
  const Case cases[] = {
      {"ISModel", "momd", "", true},  {"welcome", "html", "html", true},
      {"welcome", "html", "", false}, {"ISModel", "", "", false},
      {"ISModel.momd", "", "", true}, {"Missing", "png", "", false},
      {"Info", "plist", "..", false}, {"data", "strings", "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subfolder + "/" + c.name + "." + c.type);
    auto path = bundle->pathForResource(c.name, c.type, c.subfolder);
    EXPECT_EQ(path.has_value(), c.found);
    if (path) {
      EXPECT_TRUE(fs::exists(*path));
    }
  }
}

TEST_F(Bundles, StringTablesGiveTheValueOrElseTheKeyWhenMissing) {
  auto bundle = *ns::Bundle::open(folder);
  struct Case {
    std::string key, value, table, expected;
  };
  // The answer falls back in steps: the string in the table, then the given value, then the key.
  // "PluginName" without a table gives the key because only the default table is read, not
  // data.strings.
  const Case cases[] = {
      {"PluginName", "", "data", "Quorvella"},
      {"FullPluginName", "", "data", "FullPluginName"},
      {"FullPluginName", "Fallback", "data", "Fallback"},
      {"Count", "", "data", "Count"},  // not a string
      {"OK", "", "", "Okay"},          // default table
      {"PluginName", "", "", "PluginName"},
      {"PluginName", "", "nosuchtable", "PluginName"},
      {"PluginName", "", "../Info", "PluginName"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + ":" + c.key);
    EXPECT_EQ(bundle->localizedString(c.key, c.value, c.table), c.expected);
  }
}

TEST_F(Bundles, OpenedOnceFoundByIdentifierAndPathAndMainIsSettable) {
  auto first = *ns::Bundle::open(folder);
  // Another spelling of the same folder has to lead to the bundle already open, so comparing path
  // text would not be enough.
  auto again = *ns::Bundle::open(folder / "Contents" / "..");
  EXPECT_EQ(first, again);
  EXPECT_EQ(ns::Bundle::forIdentifier(identifier()), first);
  EXPECT_EQ(ns::Bundle::forPath(folder), first);
  EXPECT_EQ(ns::Bundle::forIdentifier("com.example.none"), nullptr);

  ns::Bundle::setMain(first);
  EXPECT_EQ(ns::Bundle::main(), first);
  // The main bundle belongs to the process, so it is cleared here before later tests can see it.
  ns::Bundle::setMain(nullptr);
}

TEST_F(Bundles, InformationListNameIsCaseSensitiveAndMustBeADictionary) {
  const fs::path lower = home.path() / "Lower.bundle";
  writePlist(lower / "Contents" / "info.plist", {{"CFBundleIdentifier", ns::Value("x")}});
  EXPECT_FALSE(ns::Bundle::open(lower).ok());

  const fs::path notDict = home.path() / "Array.bundle";
  fs::create_directories(notDict / "Contents");
  // Written by hand because writePlist takes only a dictionary. The list is well formed, so the
  // error must come from its root being an array.
  std::ofstream(notDict / "Contents" / "Info.plist") << "<plist version=\"1.0\"><array/></plist>";
  auto result = ns::Bundle::open(notDict);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("no dictionary"), std::string::npos);
  EXPECT_FALSE(ns::Bundle::open(home.path() / "Nothing.bundle").ok());
}

}  // namespace
