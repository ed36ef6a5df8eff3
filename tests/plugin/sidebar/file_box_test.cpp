// The file box: names from the CRM reduced to one component that stays in the download folder,
// the written file put in place only after it was written (an older one replaced, a directory
// never, a link replaced and not followed), and the sidebar's two actions against a recording
// fake of the CRM client: a download fetched and written off the main thread and opened on it,
// and one upload per chosen file with its own name, contents and the shown contact.

#include "plugin/sidebar/file_box.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/run_loop.h"
#include "platform/xmlrpc/base64.h"
#include "tests/plugin/sidebar/sidebar_fixture.h"
#include "tests/support/temp_dir.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;
using objc::Id;
using objc::SEL;
using qv::sidebar::FileStep;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so compare with text that is not empty.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The temporary stream is closed at the end of the statement, so the text can be read back at
// once. Earlier contents are replaced, but missing parent folders are not made.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

ns::Data bytes(std::string_view text) {
  return ns::Data(text.begin(), text.end());
}

// Sorted because a directory is listed in no fixed order. Every entry counts, dot files too, so
// comparing the whole list also shows that no half-finished file was left behind.
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- Names -------------------------------------------------------------------------------------

struct NameRow {
  // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
  // digits and underscores.
  const char* label;
  std::string fromCrm;
  std::string written;
};

// GoogleTest finds this by the argument's namespace and prints the label in place of the raw bytes
// of the row.
void PrintTo(const NameRow& row, std::ostream* os) {
  *os << row.label;
}

class SafeNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(SafeNames, AreOneComponentOfTheName) {
  EXPECT_EQ(qv::sidebar::safeFileName(GetParam().fromCrm), GetParam().written);
}

// Longer than a result may be: the row that uses it expects 251 letters and the 4 bytes of ".pdf",
// 255 bytes in all.
const std::string kLongStem(300, 'a');
// 200 two-byte characters: byte 251 lies inside one.
std::string longAccented() {
  // 400 bytes in all. Beside ".txt" there is room for 251, which would split the 126th character,
  // so the row expects 125 whole characters, or 250 bytes, and a name of 254.
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "\xC3\xA9";
  return text;
}

// The row with control characters gives its length, 11, because the text has a NUL inside. Its
// literal is in two pieces because the "c" would otherwise be read as a further hex digit of \x7F.
// Rows whose last part is empty, "." or ".." expect "file".
INSTANTIATE_TEST_SUITE_P(
    FileBox, SafeNames,
    ::testing::Values(
        NameRow{"UpTheTreeKeepsTheLastPart", "../../.bashrc", ".bashrc"},
        NameRow{"AnAbsolutePathKeepsTheLastPart", "/etc/passwd", "passwd"},
        NameRow{"BackslashesSeparateToo", "..\\..\\boot.ini", "boot.ini"},
        NameRow{"MixedSeparators", "a\\b/c\\d.txt", "d.txt"}, NameRow{"EmptyIsFile", "", "file"},
        NameRow{"DotIsFile", ".", "file"}, NameRow{"DotDotIsFile", "..", "file"},
        NameRow{"AFolderPathIsFile", "folder/", "file"},
        NameRow{"TheSeedScript", "../../x.sh", "x.sh"},
        NameRow{"ControlCharactersAndNulGo",
                std::string("a\0b\x01\x1F\x7F"
                            "c.txt",
                            11),
                "abc.txt"},
        NameRow{"OnlyControlCharactersIsFile", std::string("\n\t", 2), "file"},
        NameRow{"DotsAfterTheTreeAreFile", "../..", "file"},
        NameRow{"AnOrdinaryNameStays", "Quote 2024 (final).pdf", "Quote 2024 (final).pdf"},
        NameRow{"ALongNameKeepsItsExtension", kLongStem + ".pdf", std::string(251, 'a') + ".pdf"},
        NameRow{"NoCharacterIsCut", longAccented() + ".txt",
                longAccented().substr(0, 250) + ".txt"}),
    [](const auto& row) { return std::string(row.param.label); });

struct NumberRow {
  const char* label;
  std::string name;
  int counter;
  std::string numbered;
};

void PrintTo(const NumberRow& row, std::ostream* os) {
  *os << row.label;
}

class NumberedNames : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberedNames, PutTheCounterBeforeTheExtension) {
  EXPECT_EQ(qv::sidebar::numberedFileName(GetParam().name, GetParam().counter),
            GetParam().numbered);
}

// A name without an extension still gets the dot, so "notes" with 3 is "notes-3.", and the leading
// dot of ".bashrc" starts no extension. In the long row "-7" takes two bytes from the stem: 249 +
// 2 + 4 is again 255.
INSTANTIATE_TEST_SUITE_P(
    FileBox, NumberedNames,
    ::testing::Values(NumberRow{"WithAnExtension", "report.txt", 1, "report-1.txt"},
                      NumberRow{"WithoutAnExtensionEndsInADot", "notes", 3, "notes-3."},
                      NumberRow{"ADotFileHasNoExtension", ".bashrc", 10, ".bashrc-10."},
                      NumberRow{"OnlyTheLastExtension", "archive.tar.gz", 2, "archive.tar-2.gz"},
                      NumberRow{"ALongNameStaysWithinTheLimit", std::string(251, 'a') + ".pdf", 7,
                                std::string(249, 'a') + "-7.pdf"}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Putting a written file in place -----------------------------------------------------------

// What is in the folder before the download of "report.txt" lands.
enum class InTheWay {
  kNothing,
  kOlderFile,
  kDirectory,
  kLink,
  // "report.txt" and "report-1.txt" to "report-9.txt" are directories, which leaves number 10
  // free.
  kDirectoriesUpTo9,
  // Number 10 is taken as well, and no further number is tried.
  kDirectoriesUpTo10
};

struct PlaceRow {
  const char* label;
  InTheWay before;
  std::optional<std::string> lands;  // the file name it lands under, or nothing for 10001
};

void PrintTo(const PlaceRow& row, std::ostream* os) {
  *os << row.label;
}

class PutInPlace : public ::testing::TestWithParam<PlaceRow> {
 protected:
  // Must stay the first member: the two paths below are made from it, and members are initialised
  // in the order of their declaration.
  TempDir dir;
  fs::path folder = dir.path() / "Quorvella";
  // Lies beside the folder and is the target of the link, so a write that followed the link would
  // change it.
  fs::path outside = dir.path() / "outside.txt";
};

// Prepares what is in the way, then runs the two steps in their order: writeBeside puts the bytes
// into a file in the folder, and putInPlace gives that file its final name. The checks after the
// branch hold for success and failure alike.
TEST_P(PutInPlace, ReplacesAFileOrALinkButNeverADirectory) {
  const auto& row = GetParam();
  ASSERT_TRUE(fs::create_directories(folder));
  writeText(outside, "not to be touched");
  // Each directory gets a file inside, by which the loop at the end can tell that the directory
  // was left alone.
  const auto directory = [&](const std::string& name) {
    fs::create_directories(folder / name);
    writeText(folder / name / "inside.txt", "kept");
  };
  switch (row.before) {
    case InTheWay::kNothing:
      break;
    case InTheWay::kOlderFile:
      writeText(folder / "report.txt", "the older download");
      break;
    case InTheWay::kDirectory:
      directory("report.txt");
      break;
    case InTheWay::kLink:
      fs::create_symlink(outside, folder / "report.txt");
      break;
    case InTheWay::kDirectoriesUpTo9:
    case InTheWay::kDirectoriesUpTo10:
      directory("report.txt");
      // The plain name is already taken above, so the loop adds numbers 1 to 9 or 1 to 10, with
      // names made by the same function that the sidebar's code offers.
      for (int n = 1; n <= (row.before == InTheWay::kDirectoriesUpTo9 ? 9 : 10); ++n)
        directory(qv::sidebar::numberedFileName("report.txt", n));
      break;
  }
  const FileStep written = qv::sidebar::writeBeside(folder, bytes("new contents"));
  ASSERT_FALSE(written.error) << written.error->description();
  EXPECT_EQ(written.path.parent_path(), folder);
  struct stat info {};
  ASSERT_EQ(::stat(written.path.c_str(), &info), 0);
  // The mask drops the file type bits: a regular file with mode 0100600 compares as 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user may read what is being written";

  const FileStep placed = qv::sidebar::putInPlace(folder, "report.txt", written.path);
  if (row.lands) {
    ASSERT_FALSE(placed.error) << placed.error->description();
    EXPECT_EQ(placed.path, folder / *row.lands);
    // symlink_status looks at the entry itself. With a plain status, a link still in place would
    // pass as the regular file it points to.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(placed.path)));
    EXPECT_EQ(readText(placed.path), "new contents");
  } else {
    ASSERT_TRUE(placed.error);
    EXPECT_EQ(placed.error->domain, "FileBox");
    EXPECT_EQ(placed.error->code, qv::sidebar::kFileBoxNoFreeName);
  }
  // Checked on both paths: when no name is free, the written file must be gone too.
  EXPECT_FALSE(fs::exists(written.path)) << "the written file was renamed or removed";
  EXPECT_EQ(readText(outside), "not to be touched") << "a link is not followed";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      EXPECT_EQ(readText(entry.path() / "inside.txt"), "kept") << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileBox, PutInPlace,
    ::testing::Values(PlaceRow{"AFreeName", InTheWay::kNothing, "report.txt"},
                      PlaceRow{"AnOlderDownloadIsReplaced", InTheWay::kOlderFile, "report.txt"},
                      PlaceRow{"ADirectoryGetsTheCounter", InTheWay::kDirectory, "report-1.txt"},
                      PlaceRow{"ALinkIsReplacedItself", InTheWay::kLink, "report.txt"},
                      PlaceRow{"TheTenthNumberIsTheLast", InTheWay::kDirectoriesUpTo9,
                               "report-10.txt"},
                      PlaceRow{"NoFreeNameIs10001", InTheWay::kDirectoriesUpTo10, std::nullopt}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(WriteBeside, MakesTheFolderWithItsParents) {
  TempDir dir;
  const fs::path folder = dir.path() / "Library" / "Caches" / "Quorvella";
  const FileStep written = qv::sidebar::writeBeside(folder, bytes("x"));
  ASSERT_FALSE(written.error) << written.error->description();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(readText(written.path), "x");
}

TEST(WriteBeside, AFolderThatIsAFileIs10002WithTheReason) {
  TempDir dir;
  const fs::path folder = dir.path() / "Quorvella";
  writeText(folder, "a file where the folder goes");
  const FileStep written = qv::sidebar::writeBeside(folder, bytes("x"));
  ASSERT_TRUE(written.error);
  EXPECT_EQ(written.error->code, qv::sidebar::kFileBoxNoFolder);
  // The code tells which step failed, the underlying error why it did.
  EXPECT_TRUE(written.error->underlyingError());
  EXPECT_EQ(readText(folder), "a file where the folder goes");
}

// --- The sidebar's actions ---------------------------------------------------------------------

struct Upload {
  std::string name;
  std::string data;
  // Stays -1 when the client is given a null contact, which keeps that case apart from the 0 sent
  // when no person is shown.
  long long contact = -1;
  bool onMain = true;
};

// What the fake client was asked, from any thread.
struct FakeFileCrm {
  // Guards the fields below, since the client's methods run on other threads while the test reads
  // them.
  std::mutex mutex;
  std::vector<long long> downloads;
  // Once true it stays true until SetUp, so a single download on the main thread is enough to fail
  // the check.
  bool downloadOnMain = false;
  std::optional<std::string> contents;  // what a download answers; nothing: no data
  std::vector<Upload> uploads;
};
// Shared by the fake's methods and the tests; lock its mutex before touching the fields.
FakeFileCrm& fileCrm() {
  static FakeFileCrm crm;
  return crm;
}

class FakeFile final : public objc::Object {
 public:
  explicit FakeFile(objc::Class* cls) : Object(cls) {}
  long long identifier = 0;
  // Nothing makes fileName answer null, while an empty string is answered as a string; the tests
  // use both.
  std::optional<std::string> name;
};

void defineFileBoxClasses() {
  // Later tests find the classes already there. The client is the first of the three, so its
  // presence stands for all.
  if (objc::getClass("FileBoxTestCrm") != nullptr) return;
  objc::defineClass(
      {.name = "FileBoxTestCrm", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("downloadFileBoxItem:"),
                         objc::imp([](objc::Object&, SEL, Id id) -> Id {
                           auto& crm = fileCrm();
                           std::lock_guard lock(crm.mutex);
                           // Logged before the answer is chosen, so a download that gives no data
                           // is recorded as well.
                           crm.downloads.push_back(ns::valueOf(id).integerValue());
                           crm.downloadOnMain = crm.downloadOnMain || ns::RunLoop::isMainThread();
                           if (!crm.contents) return nullptr;
                           return ns::ValueObject::make(bytes(*crm.contents));
                         }));
         objc::addMethod(&cls, objc::sel("uploadToFileBoxWithName:andData:contactId:"),
                         objc::imp([](objc::Object&, SEL, std::string name, std::string data,
                                      Id contact) -> Id {
                           auto& crm = fileCrm();
                           std::lock_guard lock(crm.mutex);
                           // The data arrives as a string that is already base64, and is kept in
                           // that form for the test to compare.
                           crm.uploads.push_back(
                               {name, data, contact ? ns::valueOf(contact).integerValue() : -1,
                                ns::RunLoop::isMainThread()});
                           return ns::ValueObject::make(std::int64_t{900});
                         }));
       }});
  objc::defineClass(
      {.name = "FileBoxTestFile",
       .factory = objc::instanceFactory<FakeFile>(),
       .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("identifier"),
                         objc::imp([](FakeFile& self, SEL) { return self.identifier; }));
         objc::addMethod(&cls, objc::sel("fileName"), objc::imp([](FakeFile& self, SEL) -> Id {
           return self.name ? Id(ns::ValueObject::make(*self.name)) : nullptr;
         }));
       }});
  // The person needs no state, so there is no factory, and its identifier is 42 for every
  // instance.
  objc::defineClass({.name = "FileBoxTestPerson", .setup = [](objc::Class& cls) {
                       objc::addMethod(&cls, objc::sel("identifier"),
                                       objc::imp([](objc::Object&, SEL) { return 42LL; }));
                     }});
}

class FileBoxActions : public SidebarTest {
 protected:
  void SetUp() override {
    SidebarTest::SetUp();
    defineFileBoxClasses();
    {
      auto& crm = fileCrm();
      // Held only inside this block. The client's methods take the same mutex, which is not
      // recursive, so it must be free before the sidebar gets the client.
      std::lock_guard lock(crm.mutex);
      crm.downloads.clear();
      crm.uploads.clear();
      crm.downloadOnMain = false;
      crm.contents = std::nullopt;
    }
    sidebar->useRemoteController(objc::make(objc::getClass("FileBoxTestCrm")));
    sidebar->setCustomer(objc::make(objc::getClass("FileBoxTestPerson")));
    // Opened URLs, alerts and panels are shared by the whole process, so leftovers of another test
    // would be counted here.
    ui::Workspace::shared().clearOpenedURLs();
    ui::resetAlerts();
    ui::resetOpenPanels();
  }
  // Clears the shared lists again, so that a test with another fixture does not meet this one's
  // alerts, panels or URLs.
  void TearDown() override {
    ui::resetAlerts();
    ui::resetOpenPanels();
    ui::Workspace::shared().clearOpenedURLs();
    SidebarTest::TearDown();
  }

  // Where the sidebar is expected to put its downloads, under the test's own home. It is not made
  // here, so a test that needs something in it creates it first.
  fs::path folder() const { return home.path() / "Library" / "Caches" / "Quorvella"; }

  Id file(long long identifier, std::optional<std::string> name) {
    auto made = std::dynamic_pointer_cast<FakeFile>(objc::make(objc::getClass("FileBoxTestFile")));
    made->identifier = identifier;
    made->name = std::move(name);
    return made;
  }
  // Opens the file whose download answers `contents` (nothing: no data), until it is opened or
  // an alert shows.
  void open(const Id& record, std::optional<std::string> contents) {
    {
      auto& crm = fileCrm();
      // Released before the loop runs; otherwise the download would wait for this mutex and the
      // loop for the download.
      std::lock_guard lock(crm.mutex);
      crm.contents = std::move(contents);
    }
    // Earlier URLs stay in the list, so the wait is for one more than before. An alert that is
    // still showing ends the wait at once, so close it before opening another file.
    const std::size_t opened = ui::Workspace::shared().openedURLs().size();
    objc::send<void(Id)>(sidebar, "downloadAndOpenFile:", record);
    ASSERT_TRUE(loop.runUntil(
        [&] {
          return ui::Workspace::shared().openedURLs().size() > opened || !ui::shownAlerts().empty();
        },
        10));
  }
  std::vector<std::string> opened() const { return ui::Workspace::shared().openedURLs(); }
  // The first alert only, or an empty string when none is shown.
  std::string alertText() const {
    const auto alerts = ui::shownAlerts();
    return alerts.empty() ? std::string() : alerts.front()->text();
  }
  // Returns a copy made under the lock, so the caller can go through it while other threads add
  // more.
  std::vector<Upload> uploads() {
    auto& crm = fileCrm();
    std::lock_guard lock(crm.mutex);
    return crm.uploads;
  }
  // Sends addNewFile: and answers its panel with the files (nothing: cancel).
  void addFiles(const std::optional<std::vector<fs::path>>& chosen, std::size_t expected) {
    objc::send<void(Id)>(sidebar, "addNewFile:", Id());
    const auto panels = ui::shownOpenPanels();
    ASSERT_EQ(panels.size(), 1u);
    if (chosen) {
      ASSERT_TRUE(panels.front()->choose(*chosen));
    } else {
      ASSERT_TRUE(panels.front()->cancel());
    }
    // With 0 expected this is true at once. The short run after it gives an upload that should not
    // happen, or one too many, the time to show up.
    ASSERT_TRUE(loop.runUntil([&] { return uploads().size() >= expected; }, 10));
    loop.runFor(0.2);
  }
};

TEST_F(FileBoxActions, ADownloadIsFetchedOffTheMainThreadAndOpenedFromTheFolder) {
  open(file(704, "report.txt"), "the first report\n");
  EXPECT_THAT(opened(), ElementsAre("file://" + (folder() / "report.txt").string()));
  EXPECT_EQ(readText(folder() / "report.txt"), "the first report\n");
  // Taken only now, because open() locks the same mutex and would never return if the test already
  // held it.
  std::lock_guard lock(fileCrm().mutex);
  EXPECT_THAT(fileCrm().downloads, ElementsAre(704));
  EXPECT_FALSE(fileCrm().downloadOnMain) << "the main thread never waits for the CRM";
}

TEST_F(FileBoxActions, OpeningTwiceReplacesTheFirstDownload) {
  open(file(704, "report.txt"), "the first report\n");
  open(file(705, "report.txt"), "the second report\n");
  EXPECT_EQ(opened().size(), 2u);
  // The older file gives way and keeps its name, so there is no "report-1.txt" and both URLs are
  // the same.
  EXPECT_EQ(opened()[0], opened()[1]);
  EXPECT_EQ(readText(folder() / "report.txt"), "the second report\n");
  EXPECT_THAT(folderEntries(folder()), ElementsAre("report.txt")) << "no copy, nothing left";
}

TEST_F(FileBoxActions, HostileNamesStayInTheFolder) {
  open(file(701, "../../x.sh"), "#!/bin/sh\n");
  open(file(702, ""), "no name\n");
  open(file(706, "/etc/passwd"), "not the system's\n");
  open(file(707, std::nullopt), "no name at all\n");
  EXPECT_TRUE(alertText().empty()) << alertText();
  // Four downloads give three entries, because the empty name and the missing name both become
  // "file".
  EXPECT_THAT(folderEntries(folder()), ElementsAre("file", "passwd", "x.sh"));
  // Where "../../x.sh" would lead from Library/Caches/Quorvella if it were followed.
  EXPECT_FALSE(fs::exists(home.path() / "Library" / "x.sh"));
  EXPECT_EQ(readText(folder() / "file"), "no name at all\n") << "the later unnamed replaces";
  EXPECT_TRUE(fs::is_directory(folder())) << "an empty name never names the folder";
}

TEST_F(FileBoxActions, NoDataIs10003AndTheOldFileStays) {
  open(file(703, "notes"), "the old notes\n");
  // Nothing is opened this time, so the wait in open() ends with the alert.
  open(file(703, "notes"), std::nullopt);
  EXPECT_EQ(opened().size(), 1u) << "nothing opened the second time";
  EXPECT_THAT(alertText(), HasSubstr("COULD_NOT_CREATE_FILE"));
  EXPECT_THAT(alertText(), HasSubstr("SORRY_CANNOT_DO_ANYTHING"));
  EXPECT_EQ(ui::shownAlerts().size(), 1u);
  EXPECT_TRUE(log.contains("Code=10003"));
  EXPECT_FALSE(log.contains("underlying")) << "no underlying error";
  EXPECT_EQ(readText(folder() / "notes"), "the old notes\n");
  EXPECT_THAT(folderEntries(folder()), ElementsAre("notes"));
}

TEST_F(FileBoxActions, TheErrorIsASheetOnTheSidebarsWindowThatItsOKCloses) {
  // The comparison with the alert's window below would mean nothing if both were null.
  ASSERT_TRUE(window);
  open(file(703, "notes"), std::nullopt);
  ASSERT_EQ(ui::shownAlerts().size(), 1u);
  const auto alert = ui::shownAlerts().front();
  EXPECT_EQ(alert->sheetWindow(), window);
  EXPECT_EQ(alert->buttons(), std::vector<std::string>{"OK"});
  ASSERT_TRUE(alert->answer("OK"));
  EXPECT_TRUE(ui::shownAlerts().empty());
  EXPECT_TRUE(opened().empty()) << "closing it does nothing more";
}

TEST_F(FileBoxActions, AFolderThatCannotBeMadeIs10002) {
  fs::create_directories(home.path() / "Library");
  // A file in the place of a parent folder: Quorvella cannot be made below it. Library has to
  // exist first, as writeText makes no folders.
  writeText(home.path() / "Library" / "Caches", "a file where the folder goes");
  open(file(703, "notes"), "notes\n");
  EXPECT_TRUE(opened().empty());
  EXPECT_THAT(alertText(), HasSubstr("COULD_NOT_CREATE_TEMP_FOLDER"));
  EXPECT_TRUE(log.contains("Code=10002"));
  EXPECT_TRUE(log.contains("underlying")) << "the folder creation's error";
}

TEST_F(FileBoxActions, ADirectoryInTheWayGetsTheNextNumberAndIsKept) {
  fs::create_directories(folder() / "notes");
  // The name has no extension, so its numbered form ends in a dot. With "notes" and "notes-1."
  // taken, the download must land as "notes-2.".
  fs::create_directories(folder() / "notes-1.");
  open(file(703, "notes"), "notes\n");
  EXPECT_THAT(opened(), ElementsAre("file://" + (folder() / "notes-2.").string()));
  EXPECT_TRUE(fs::is_directory(folder() / "notes"));
  EXPECT_TRUE(fs::is_directory(folder() / "notes-1."));
}

TEST_F(FileBoxActions, ThreeChosenFilesAreThreeUploadsOffTheMainThread) {
  TempDir dir;
  const std::vector<fs::path> files{dir.path() / "a.pdf", dir.path() / "b notes.txt",
                                    dir.path() / "c"};
  writeText(files[0], "%PDF-1.4");
  writeText(files[1], "some notes");
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  // A NUL and a byte above 0x7F show that contents are sent as bytes.
  writeText(files[2], std::string("\x00\xFF\x10", 3));
  addFiles(files, 3);
  auto made = uploads();
  ASSERT_EQ(made.size(), 3u);
  // Uploads leave from other threads and can arrive in any order, so they are sorted by name to
  // match the list below.
  std::sort(made.begin(), made.end(),
            [](const Upload& a, const Upload& b) { return a.name < b.name; });
  const std::vector<std::string> names{"a.pdf", "b notes.txt", "c"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(made[i].name, names[i]);
    std::string expected;
    // The client must get the base64 form of the contents: the three bytes 00 FF 10 of "c" become
    // "AP8Q".
    xmlrpc::appendBase64(expected, bytes(readText(files[i])));
    EXPECT_EQ(made[i].data, expected) << names[i];
    EXPECT_EQ(made[i].contact, 42);
    EXPECT_FALSE(made[i].onMain) << names[i];
  }
}

TEST_F(FileBoxActions, ThePanelChoosesSeveralFilesAsASheetOnTheSidebarsWindow) {
  // Sent directly and not through addFiles, because the panel has to stay open to be looked at;
  // TearDown clears it.
  objc::send<void(Id)>(sidebar, "addNewFile:", Id());
  const auto panels = ui::shownOpenPanels();
  ASSERT_EQ(panels.size(), 1u);
  const auto& panel = *panels.front();
  EXPECT_TRUE(panel.canChooseFiles);
  EXPECT_FALSE(panel.canChooseDirectories);
  EXPECT_TRUE(panel.allowsMultipleSelection);
  EXPECT_TRUE(panel.allowsOtherFileTypes);
  EXPECT_EQ(panel.prompt, "UPLOAD");
  EXPECT_EQ(panel.sheetWindow(), window);
}

TEST_F(FileBoxActions, CancellingUploadsNothing) {
  // The upload count is 0 from the start, so this test rests on the extra time addFiles gives
  // after the wait.
  addFiles(std::nullopt, 0);
  EXPECT_TRUE(uploads().empty());
}

TEST_F(FileBoxActions, WithoutAPersonTheContactIdIsZero) {
  TempDir dir;
  writeText(dir.path() / "a.txt", "a");
  // Takes away the person with identifier 42 that SetUp has set.
  sidebar->setCustomer(nullptr);
  addFiles(std::vector<fs::path>{dir.path() / "a.txt"}, 1);
  ASSERT_EQ(uploads().size(), 1u);
  // Zero and not -1: the client is given a number, not a null contact.
  EXPECT_EQ(uploads().front().contact, 0);
}

}  // namespace
}  // namespace qvtest
