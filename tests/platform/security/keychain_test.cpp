/*
 * Checks a password store kept in one file under the user's home, addressed by service and
 * account. Each test has a temporary home and goes through real files, so what one handle writes
 * is read back by another, by plain file calls or by other threads. The tests cover lookup and
 * replacement, file modes, failures that must leave the file and the messages clean of harm, and
 * concurrent use. The last ones cover how the file is located when HOME gives no answer, and a
 * store that has no file at all.
 */
#include "platform/security/keychain.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

class KeychainTest : public ::testing::Test {
 protected:
  static std::string read(const sec::Keychain& keychain, const char* service, const char* account) {
    auto found = keychain.password(service, account);
    EXPECT_TRUE(found) << found.error();
    return found && *found ? **found : "<none>";
  }
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masks off the file type bits, leaving only the permissions to compare with values such as
    // 0600.
    return info.st_mode & 0777;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qvtest::TempHome home_;
};

TEST_F(KeychainTest, ItemsAreFoundByServiceAndAccountAndSurviveANewHandle) {
  auto keychain = sec::Keychain::user();
  EXPECT_EQ(keychain.file(), home_.path() / "Library/Keychains/quorvella-standin.json");
  EXPECT_EQ(read(keychain, "svc", "acct"), "<none>");

  ASSERT_TRUE(keychain.setPassword("svc", "acct", "one"));
  ASSERT_TRUE(keychain.setPassword("svc", "other", "two"));
  ASSERT_TRUE(keychain.setPassword("other", "acct", "three"));
  ASSERT_TRUE(keychain.setPassword("svc", "acct", "one again"));

  // A second handle has nothing in memory from the first, so what it finds must have come from the
  // file.
  const auto again = sec::Keychain::user();
  EXPECT_EQ(read(again, "svc", "acct"), "one again");
  EXPECT_EQ(read(again, "svc", "other"), "two");
  EXPECT_EQ(read(again, "other", "acct"), "three");

  ASSERT_TRUE(keychain.deletePassword("svc", "acct"));
  ASSERT_TRUE(keychain.deletePassword("svc", "acct"));  // already gone: still fine
  // This handle was opened before the deletion and still notices it, so a handle must not answer
  // from an earlier reading of the file.
  EXPECT_EQ(read(again, "svc", "acct"), "<none>");
  EXPECT_EQ(read(again, "svc", "other"), "two");
}

TEST_F(KeychainTest, OnlyTheUserCanReadItAndItIsApartFromTheSettings) {
  const fs::path folder = home_.path() / "Library/Keychains";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);  // left open by someone else
  auto keychain = sec::Keychain::user();
  ASSERT_TRUE(keychain.setPassword("svc", "acct", "secret-value"));

  // The folder existed with access for everybody, so creating it with the right mode is not
  // enough: storing a password must also narrow a folder that is already there.
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(keychain.file()), 0600u);
  EXPECT_FALSE(fs::exists(home_.path() / "Library/Preferences"));
  // The new content is written beside the file and then renamed over it. No second copy of the
  // passwords may remain under the other name.
  EXPECT_FALSE(fs::exists(keychain.file().string() + ".new"));
}

TEST_F(KeychainTest, AnUnreadableFileIsAnErrorAndIsNotOverwritten) {
  auto keychain = sec::Keychain::user();
  fs::create_directories(keychain.file().parent_path());
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the keychain reads it.
  std::ofstream(keychain.file()) << "{ not json";

  const auto found = keychain.password("svc", "acct");
  EXPECT_FALSE(found);
  // Treating the unreadable file as empty would replace it with a single item and lose whatever
  // else it held, so the write is refused and the bytes stay as they were.
  EXPECT_FALSE(keychain.setPassword("svc", "acct", "secret-value"));
  EXPECT_EQ(contents(keychain.file()), "{ not json");
}

TEST_F(KeychainTest, ErrorsNeverCarryThePassword) {
  auto keychain = sec::Keychain::user();
  fs::create_directories(keychain.file().parent_path());
  // A folder already has the name that the new content would be written under, which makes the
  // write fail at a known point without touching permissions.
  fs::create_directory(keychain.file().string() + ".new");  // the write beside cannot be made
  const auto written = keychain.setPassword("svc", "acct", "secret-value");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().find("secret-value"), std::string::npos) << written.error();
}

// A replaced password is one rename: a reader never finds the item missing.
TEST_F(KeychainTest, AReaderNeverSeesTheItemMissingWhileItIsReplaced) {
  auto keychain = sec::Keychain::user();
  // The item exists before the reader starts, so any miss it counts must come from a replacement.
  ASSERT_TRUE(keychain.setPassword("svc", "refresh", "r0"));
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    const auto other = sec::Keychain::user();
    while (!done) {
      auto found = other.password("svc", "refresh");
      // An error counts as a miss as well as an absent item, so a half-written file would be
      // caught too.
      if (!found || !*found) ++missing;
      ++reads;
    }
  });
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(keychain.setPassword("svc", "refresh", "r" + std::to_string(i)));
  }
  done = true;
  reader.join();
  // Without at least one read, a count of zero misses would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(read(keychain, "svc", "refresh"), "r200");
}

TEST_F(KeychainTest, WritersOnSeveralThreadsLoseNoItem) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      // Each thread has its own handle, so writers must be kept in turn across handles. Two of
      // them reading the same old content and each writing it back with one addition would lose an
      // item.
      auto keychain = sec::Keychain::user();
      for (int i = 0; i < 10; ++i) {
        // Gives every write its own account: thread 0 uses 0 to 9 and thread 3 uses 30 to 39,
        // which makes the 40 items read back below.
        EXPECT_TRUE(keychain.setPassword("svc", std::to_string(t * 10 + i), "p"));
      }
    });
  }
  for (auto& writer : writers)
    writer.join();
  const auto keychain = sec::Keychain::user();
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(read(keychain, "svc", std::to_string(n).c_str()), "p") << n;
  }
}

// The home of the process's user in the password database.
fs::path passwordDatabaseHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The call reports an error by its return value, but a user without an entry only by a null
  // result; both give an empty path.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {};
  // The text lies in the local buffer; turning it into a path copies it before the buffer is gone.
  return found->pw_dir;
}

TEST_F(KeychainTest, WithoutHomeTheKeychainIsInThePasswordDatabasesHome) {
  const fs::path expected = passwordDatabaseHome();
  ASSERT_FALSE(expected.empty()) << "the test needs a user with a home in the password database";
  // An unset HOME and an empty one are different to getenv, which gives null for the first and
  // empty text for the second. Both must lead to the password database.
  for (const bool unset : {true, false}) {
    if (unset) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", "", 1);
    }
    const auto keychain = sec::Keychain::user();
    EXPECT_EQ(keychain.file(), expected / "Library/Keychains/quorvella-standin.json")
        << (unset ? "HOME unset" : "HOME empty");
    // Joining the folder to an empty HOME would give a relative path, and the passwords would land
    // wherever the process was started.
    EXPECT_TRUE(keychain.file().is_absolute());
  }
}

TEST_F(KeychainTest, AKeychainWithoutAFileRefusesAndWritesNothingInTheWorkingFolder) {
  const fs::path before = fs::current_path();
  const fs::path working = home_.path() / "working";
  fs::create_directories(working);
  // Moves into an empty folder, so that anything written under a relative name would be seen by
  // the last check.
  fs::current_path(working);
  sec::Keychain keychain{fs::path()};
  const auto found = keychain.password("svc", "acct");
  const auto written = keychain.setPassword("svc", "acct", "secret-value");
  const auto deleted = keychain.deletePassword("svc", "acct");
  // The working folder belongs to the whole process, so it is put back before the results are
  // examined and before the temporary home goes away.
  fs::current_path(before);
  EXPECT_FALSE(found);
  EXPECT_FALSE(written);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(written.error().find("secret-value"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(working));
}

}  // namespace
