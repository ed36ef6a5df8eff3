/*
 * Exercises persistent settings domains stored as one property list file each under a temporary
 * home. Tests write through `defaults` and then look at the result twice, through
 * `persistentDomain` and as files in the preferences folder. A missing file reads as no value,
 * whereas an unreadable one reads as an empty dictionary and is logged. Updates are
 * read-modify-write steps that must hold across threads and processes, and an unreadable file has
 * to survive under another name once something new is written.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "tests/platform/foundation/bplist_builder.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// Reads in binary mode so the bytes compare exactly with what was written. A file that cannot be
// opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `home` is declared first, so it is constructed before `defaults` is bound and destroyed after
// it. `file()` spells out where the domain is expected on disk, independently of the class under
// test.
class Defaults : public ::testing::Test {
 protected:
  qvtest::TempHome home;
  ns::UserDefaults& defaults = ns::UserDefaults::standard();
  const std::string name = "com.example.App";
  fs::path file() const { return home.preferences() / (name + ".plist"); }
};

TEST_F(Defaults, DomainIsWrittenWholeReadBackWithTypesAndRemoved) {
  int changes = 0;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(ns::kUserDefaultsDidChange), nullptr,
      [&](const ns::Notification&) { ++changes; });

  EXPECT_FALSE(defaults.persistentDomain(name).has_value());
  const ns::Dictionary first{{"CustomerCacheTimeout", ns::Value(30)},
                             {"SyncMessagesListFrequency", ns::Value(900.0)},
                             {"Dropped", ns::Value("soon gone")}};
  ASSERT_TRUE(defaults.setPersistentDomain(first, name).ok());
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(defaults.persistentDomain(name), first);

  const ns::Dictionary second{{"CustomerCacheTimeout", ns::Value(120)}};
  ASSERT_TRUE(defaults.setPersistentDomain(second, name).ok());
  EXPECT_EQ(defaults.persistentDomain(name), second);  // whole: the other keys are gone
  // One notification per write, and reads add none. The count is checked right after the calls, so
  // delivery must be complete by the time they return.
  EXPECT_EQ(changes, 2);

  ASSERT_TRUE(defaults.removePersistentDomain(name).ok());
  EXPECT_FALSE(defaults.persistentDomain(name).has_value());
  EXPECT_EQ(changes, 3);
  // Nothing but the lock file is left behind: no temporary files.
  for (const auto& entry : fs::directory_iterator(home.preferences())) {
    EXPECT_EQ(entry.path().filename(), name + ".plist.lock");
  }
}

TEST_F(Defaults, ConcurrentUpdatesInThreadsLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto status = defaults.updatePersistentDomain(name, [&](ns::Dictionary& domain) {
          // The first update finds no "count" and relies on a fresh value reading as 0. Two
          // updates that both read the same number would leave the total short.
          domain["count"] = ns::Value(domain["count"].integerValue() + 1);
          domain["t" + std::to_string(t) + "-" + std::to_string(i)] = ns::Value(true);
        });
        EXPECT_TRUE(status.ok()) << status.error();
      }
    });
  }
  for (auto& writer : writers)
    writer.join();
  auto domain = defaults.persistentDomain(name);
  ASSERT_TRUE(domain.has_value());
  EXPECT_EQ(domain->at("count").integerValue(), kThreads * kEach);
  // The 8 threads make 25 updates each, so the count is 200. Each update also adds a key of its
  // own, giving 200 keys plus "count", 201 in all.
  EXPECT_EQ(domain->size(), static_cast<std::size_t>(kThreads * kEach + 1));
}

TEST_F(Defaults, ConcurrentUpdatesFromTwoProcessesLoseNothing) {
  constexpr int kEach = 40;
  // Reports failure through its return value because a failed expectation in the child would not
  // reach the parent's results.
  auto bump = [&] {
    for (int i = 0; i < kEach; ++i) {
      auto status = defaults.updatePersistentDomain(name, [](ns::Dictionary& domain) {
        domain["count"] = ns::Value(domain["count"].integerValue() + 1);
      });
      if (!status.ok()) return false;
    }
    return true;
  };
  // The child inherits the environment, HOME included, so both processes update the same file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // `_exit` ends the child without unwinding or exit handlers, so the fixture's teardown and the
  // remaining tests run in the parent alone.
  if (child == 0) ::_exit(bump() ? 0 : 1);
  EXPECT_TRUE(bump());
  int status = 0;
  // The child must have finished before the total is read: 40 updates from each process make 80.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(defaults.persistentDomain(name)->at("count").integerValue(), 2 * kEach);
}

TEST_F(Defaults, UnreadableFileIsReportedReadAsEmptyAndKeptAsideBeforeTheNextWrite) {
  fs::create_directories(home.preferences());
  const std::string garbage = "this is { not a property list";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first read.
  std::ofstream(file()) << garbage;

  ns::LogCapture log;
  auto domain = defaults.persistentDomain(name);
  ASSERT_TRUE(domain.has_value());
  EXPECT_TRUE(domain->empty());
  EXPECT_TRUE(log.contains("not a readable property list"));
  EXPECT_EQ(readFile(file()), garbage);  // reading alone changes nothing

  ASSERT_TRUE(defaults
                  .updatePersistentDomain(name,
                                          [](ns::Dictionary& d) {
                                            EXPECT_TRUE(d.empty());
                                            d["HasAlreadyDoneFirstRun"] = ns::Value(true);
                                          })
                  .ok());
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(home.preferences())) {
    if (entry.path().filename().string().starts_with(name + ".plist.unreadable-")) {
      aside.push_back(entry.path());
    }
  }
  // The single write renames the old file once. The update itself starts from an empty dictionary,
  // so the new file holds just the key set here.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside.front()), garbage);
  EXPECT_EQ(defaults.persistentDomain(name),
            (ns::Dictionary{{"HasAlreadyDoneFirstRun", ns::Value(true)}}));
  EXPECT_TRUE(log.contains("kept the unreadable"));
}

// Settings files that no reader should take: each is reported, reads as empty and is kept aside,
// unchanged, before the next write; the first read runs in a child so that a reader that ends the
// process fails the row instead of the test program.
struct BadSettings {
  std::string label;
  std::string bytes;
};

// Prints the label alone, since a row can hold more than 17 million bytes.
void PrintTo(const BadSettings& row, std::ostream* out) {
  *out << row.label;
}

std::vector<BadSettings> badSettings() {
  std::vector<BadSettings> rows;
  {
    // The `sv` suffix keeps the embedded NUL, making the key three UTF-16 units long; a plain
    // pointer would end after the "a".
    qvtest::BplistBuilder b;
    b.dict({{b.ascii("HasAlreadyDoneFirstRun"), b.boolean(true)},
            {b.utf16(u"a\u0000b"sv), b.integer(30)}});
    rows.push_back({"BinaryKeyHoldingNul", b.bytes()});
  }
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  rows.push_back(
      {"XmlKeyHoldingNulReference", head + "<dict><key>a&#0;b</key><true/></dict></plist>"});
  // The length is given because the string would otherwise stop at the NUL. The literal counts 42
  // characters with the NUL as one of them.
  rows.push_back({"XmlKeyHoldingNulByte",
                  head + std::string("<dict><key>a\0b</key><true/></dict></plist>", 42)});
  // Well-formed XML whose only trouble is its depth: 200 arrays inside each other.
  std::string deep = head + "<dict><key>k</key>";
  for (int i = 0; i < 200; ++i)
    deep += "<array>";
  for (int i = 0; i < 200; ++i)
    deep += "</array>";
  rows.push_back({"XmlNestedTooDeeply", deep + "</dict></plist>"});
  // `17u << 20` is 17 MiB, 17,825,792 characters in a single string.
  rows.push_back({"XmlLargerThanAllowed", head + "<dict><key>k</key><string>" +
                                              std::string(17u << 20, 'x') +
                                              "</string></dict></plist>"});
  rows.push_back(
      {"XmlDateThatIsNoDate", head + "<dict><key>k</key><date>soon</date></dict></plist>"});
  return rows;
}

// `Defaults` is already a GoogleTest fixture, so the parameter comes from the interface class;
// `TestWithParam` would bring in a second `Test` base.
class UnreadableSettings : public Defaults, public ::testing::WithParamInterface<BadSettings> {};

TEST_P(UnreadableSettings, AreReportedReadAsEmptyAndKeptAside) {
  fs::create_directories(home.preferences());
  const std::string bytes = GetParam().bytes;
  std::ofstream(file(), std::ios::binary) << bytes;

  // The child exits with 0 only if the domain has a value, is empty and was reported. It merely
  // reads, so the file is still in place for the parent.
  ASSERT_EXIT(
      {
        ns::LogCapture log;
        const auto domain = defaults.persistentDomain(name);
        const bool reported = log.contains("not a readable property list");
        std::exit(domain.has_value() && domain->empty() && reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  ns::LogCapture log;
  EXPECT_TRUE(defaults.persistentDomain(name)->empty());
  // This call replaces the whole domain and needs nothing from the old content, yet the unreadable
  // file still has to be kept.
  ASSERT_TRUE(defaults.setPersistentDomain({{"CustomerCacheTimeout", ns::Value(30)}}, name).ok());
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(home.preferences())) {
    if (entry.path().filename().string().starts_with(name + ".plist.unreadable-")) {
      aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(aside.size(), 1u);
  // Compared inside `EXPECT_TRUE` so that a mismatch does not print both contents, which can be
  // many megabytes.
  EXPECT_TRUE(readFile(aside.front()) == bytes);
  EXPECT_EQ(defaults.persistentDomain(name),
            (ns::Dictionary{{"CustomerCacheTimeout", ns::Value(30)}}));
  EXPECT_TRUE(log.contains("kept the unreadable"));
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableSettings, ::testing::ValuesIn(badSettings()),
                         [](const auto& row) { return row.param.label; });

TEST_F(Defaults, ARootThatIsNoDictionaryCountsAsUnreadable) {
  fs::create_directories(home.preferences());
  std::ofstream(file()) << "<plist version=\"1.0\"><array><integer>1</integer></array></plist>";
  ns::LogCapture log;
  // The file parses, but its root is an array. It is treated like an unreadable one, with a log
  // message of its own.
  EXPECT_TRUE(defaults.persistentDomain(name)->empty());
  EXPECT_TRUE(log.contains("not a dictionary"));
}

TEST_F(Defaults, DomainNamesThatAreNoSingleFileNameAreRefused) {
  ns::LogCapture log;
  // Each name would leave the preferences folder, hide the file or be cut short at the NUL. The
  // explicit length of 5 keeps that NUL inside the last name.
  const std::vector<std::string> names = {"", "../escape", "a/b", ".hidden",
                                          std::string("nul\0x", 5)};
  for (const auto& bad : names) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(defaults.setPersistentDomain({{"k", ns::Value(1)}}, bad).ok());
    EXPECT_FALSE(defaults.persistentDomain(bad).has_value());
  }
  // From Library/Preferences, "../escape" would land in Library. The check after it also rules out
  // a leftover lock file, while allowing that the folder was not created at all.
  EXPECT_FALSE(fs::exists(home.path() / "Library" / "escape.plist"));
  EXPECT_FALSE(fs::exists(home.preferences()) && !fs::is_empty(home.preferences()));
}

TEST_F(Defaults, ANullValueIsRefusedAndTheStoredDomainKept) {
  ASSERT_TRUE(defaults.setPersistentDomain({{"k", ns::Value(1)}}, name).ok());
  ns::LogCapture log;
  // Property lists have no null, so the write must be refused before the stored file is touched;
  // the old value 1 is still read back.
  EXPECT_FALSE(defaults.setPersistentDomain({{"k", ns::Value()}}, name).ok());
  EXPECT_EQ(defaults.persistentDomain(name), (ns::Dictionary{{"k", ns::Value(1)}}));
}

}  // namespace
