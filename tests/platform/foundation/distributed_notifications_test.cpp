// Distributed notifications between processes of one user: delivery by name and object, posts
// from another process, the kernel-credential check, the size cap, messages that are not
// notifications, removal from inside an observer and a folder open to others.

#include "platform/foundation/distributed_notifications.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Each test has its own temporary home, and the socket folder lies inside it, so the sockets of
// one test are not found by another.
class DistributedTest : public ::testing::Test {
 protected:
  // Shared between the observer's block, which appends, and the test, which polls size(); the lock
  // covers both. It is held by shared pointer so that a block still running when the test ends has
  // something to write to.
  struct Seen {
    std::mutex lock;
    std::vector<ns::DistributedNotification> got;
    std::size_t size() {
      const std::lock_guard guard(lock);
      return got.size();
    }
  };

  // An absent object matches notifications from any object. When adding fails, the failure is
  // recorded and an empty observer returned, so the test continues and then fails at its wait.
  ns::DistributedObserver observe(std::string name, std::optional<std::string> object,
                                  std::shared_ptr<Seen> seen) {
    auto added = ns::DistributedNotificationCenter::defaultCenter().addObserver(
        std::move(name), std::move(object), ns::Queue::serial("test.observer"),
        [seen](const ns::DistributedNotification& notification) {
          const std::lock_guard guard(seen->lock);
          seen->got.push_back(notification);
        });
    EXPECT_TRUE(added.ok()) << added.error();
    return added.ok() ? std::move(*added) : ns::DistributedObserver();
  }

  // Waits (real time) until `seen` holds `count` notifications; false when they did not come.
  static bool waitFor(Seen& seen, std::size_t count, double seconds = 10) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Counted once more after the loop, so an arrival during the last sleep still counts. More
    // than `count` is also true; tests that need an exact number compare size() afterwards.
    return seen.size() >= count;
  }

  // Posts from a separate process. The script is given this test's home so that it looks for
  // sockets in the same folder, and it has ended by the time the result is returned.
  qvtest::ProgramRun postFromPython(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{std::string(QV_STANDINS_DIR) + "/distnote.py", "--home",
                                 home.path().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return qvtest::runProgram("/usr/bin/python3", all, "", scratch.path());
  }

  qvtest::TempHome home;
  qvtest::TempDir scratch;
};

TEST_F(DistributedTest, DeliversByNameAndObjectWithinTheProcess) {
  auto any = std::make_shared<Seen>();
  auto mine = std::make_shared<Seen>();
  auto other = std::make_shared<Seen>();
  // The braces make an initializer list whose array lives as long as the variable, so the three
  // observers stay in place until the test ends.
  auto observers = {observe("answer", std::nullopt, any), observe("answer", "com.me", mine),
                    observe("another name", std::nullopt, other)};
  auto& center = ns::DistributedNotificationCenter::defaultCenter();
  ASSERT_TRUE(center.post({"answer", "com.someone", {{"k", 1}}}).ok());
  ASSERT_TRUE(center.post({"answer", "com.me", {{"Machine", "stand-in"}}}).ok());
  ASSERT_TRUE(waitFor(*any, 2));
  ASSERT_TRUE(waitFor(*mine, 1));
  // An unwanted delivery cannot be waited for, so the pause gives one time to show up before the
  // exact counts are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(mine->size(), 1u);
  EXPECT_EQ(*mine->got[0].object, "com.me");
  EXPECT_EQ(mine->got[0].userInfo, (ns::Dictionary{{"Machine", "stand-in"}}));
  EXPECT_EQ(other->size(), 0u);
  const fs::path folder = ns::DistributedNotificationCenter::socketFolder();
  EXPECT_EQ(folder, home.path() / "Library/Caches/distnote");
  // Exactly 0700: the mask leaves out the special bits, and any right for group or others fails
  // the comparison.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(DistributedTest, ArrivesFromAnotherProcessOfTheSameUser) {
  auto seen = std::make_shared<Seen>();
  auto observer = observe("com.corvanesoftware.TSKSystemInfoDistNotification", std::nullopt, seen);
  const auto run = postFromPython({"--name", "com.corvanesoftware.TSKSystemInfoDistNotification",
                                   "--object", "com.corvanesoftware.Quorvella", "--user-info",
                                   R"({"Mail Version": "12.4", "Plug-ins": ["Quorvella"]})"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The JSON details must come back as typed values: a string stays a string and the list becomes
  // an ns::Array.
  ASSERT_TRUE(waitFor(*seen, 1));
  EXPECT_EQ(seen->got[0].object, "com.corvanesoftware.Quorvella");
  EXPECT_EQ(seen->got[0].userInfo,
            (ns::Dictionary{{"Mail Version", "12.4"}, {"Plug-ins", ns::Array{"Quorvella"}}}));
}

// A peer of another user id that reaches the socket is refused by its kernel credentials, even
// though the folder was opened to it.
TEST_F(DistributedTest, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto seen = std::make_shared<Seen>();
  auto observer = observe("answer", std::nullopt, seen);
  const fs::path folder = ns::DistributedNotificationCenter::socketFolder();
  std::string socketPath;
  // The observer had to be added first, since that is what puts a socket in the folder listed
  // here.
  for (const auto& entry : fs::directory_iterator(folder))
    socketPath = entry.path().string();
  ASSERT_FALSE(socketPath.empty());
  // Open the way for the other user (home, folders and socket), as a misconfigured system might.
  for (fs::path step = folder; step != home.path().parent_path(); step = step.parent_path())
    ::chmod(step.c_str(), 0755);
  ::chmod(socketPath.c_str(), 0777);
  // The other user's process connects and writes a notification (no fork of this threaded
  // process: the program is started with its user and group changed).
  const std::string poster =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
      "s.connect(sys.argv[1])\n"
      "try:\n"
      "  s.sendall(b'{\"name\":\"answer\",\"object\":null,\"userInfo\":{\"from\":\"nobody\"}}')\n"
      "except (BrokenPipeError, ConnectionResetError):\n"
      "  pass\n"  // refused as soon as its credentials were read
      "s.close()\n";
  // Clearing the groups matters because the program would otherwise keep the supplementary groups
  // of root.
  const auto run = qvtest::runProgram("/usr/bin/setpriv",
                                      {"--reuid=65534", "--regid=65534", "--clear-groups",
                                       "/usr/bin/python3", "-c", poster, socketPath},
                                      "", scratch.path());
  ::chmod(folder.c_str(), 0700);
  // The script connects outside its try block, so a blocked path would end it with an error.
  // Status 0 therefore shows that the socket was reached and that the refusal came from the
  // credential check, not from file permissions.
  ASSERT_EQ(run.exitStatus, 0) << "the other user could not reach the socket: " << run.err;
  // Something of this user still arrives afterwards, and only that.
  ASSERT_TRUE(ns::DistributedNotificationCenter::defaultCenter()
                  .post({"answer", std::nullopt, {{"from", "me"}}})
                  .ok());
  // This post could succeed only because the folder was closed to others again just before it.
  ASSERT_TRUE(waitFor(*seen, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(seen->size(), 1u);
  // The foreign message was sent first, so had it been accepted it would show up here or in the
  // count.
  EXPECT_EQ(seen->got[0].userInfo, (ns::Dictionary{{"from", "me"}}));
}

struct BadMessage {
  const char* label;
  std::vector<std::string> arguments;
};
void PrintTo(const BadMessage& row, std::ostream* out) {
  *out << row.label;
}

// Keeps the home and helpers of the fixture and adds one bad message as the parameter.
class DroppedMessageTest : public DistributedTest,
                           public ::testing::WithParamInterface<BadMessage> {};

TEST_P(DroppedMessageTest, IsDroppedAndTheNextArrives) {
  auto seen = std::make_shared<Seen>();
  // An empty name takes every name, so a bad message that slipped through would be counted
  // whatever it is called.
  auto observer = observe("", std::nullopt, seen);
  // The sender has to finish normally, or a message that never left would pass for one that was
  // dropped.
  ASSERT_EQ(postFromPython(GetParam().arguments).exitStatus, 0);
  // The good message shows that the receiver goes on working after the bad one.
  ASSERT_EQ(postFromPython({"--name", "after"}).exitStatus, 0);
  ASSERT_TRUE(waitFor(*seen, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->got[0].name, "after");
}

// The padding asked for is already as long as the cap, so the name and the rest of the message
// push it over.
INSTANTIATE_TEST_SUITE_P(
    Messages, DroppedMessageTest,
    ::testing::Values(BadMessage{"over the cap",
                                 {"--name", "big", "--pad",
                                  std::to_string(ns::kMaxDistributedNotificationBytes)}},
                      BadMessage{"not JSON", {"--raw-bytes", "40"}},
                      BadMessage{"details not an object",
                                 {"--name", "list", "--user-info", "[1, 2]"}}),
    [](const auto& row) {
      // Test names allow only letters, digits and underscores, so "over the cap" becomes
      // "over_the_cap". The cast is needed because isalnum is undefined for negative char values.
      std::string name = row.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(DistributedTest, AnObserverRemovedInItsBlockGetsNoMore) {
  auto seen = std::make_shared<Seen>();
  // The block needs the observer that addObserver returns only after taking the block. Both share
  // this holder, which is filled before the first post.
  auto holder = std::make_shared<ns::DistributedObserver>();
  auto added = ns::DistributedNotificationCenter::defaultCenter().addObserver(
      "once", std::nullopt, ns::Queue::serial("test.once"),
      [seen, holder](const ns::DistributedNotification& notification) {
        // Removal comes before recording, so once the test sees the notification the observer is
        // already gone and the second post cannot race with it. It must not wait for the running
        // block to finish, as that block is the caller.
        holder->remove();
        const std::lock_guard guard(seen->lock);
        seen->got.push_back(notification);
      });
  ASSERT_TRUE(added.ok());
  *holder = std::move(*added);
  auto& center = ns::DistributedNotificationCenter::defaultCenter();
  ASSERT_TRUE(center.post({"once", std::nullopt, {}}).ok());
  ASSERT_TRUE(waitFor(*seen, 1));
  // Posting succeeds even though nobody observes the name any longer.
  ASSERT_TRUE(center.post({"once", std::nullopt, {}}).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(seen->size(), 1u);
}

TEST_F(DistributedTest, RefusesAFolderOpenToOthers) {
  const fs::path folder = ns::DistributedNotificationCenter::socketFolder();
  // The folder is made beforehand so that it is found with the wrong mode. The mode is set by a
  // separate call because the umask would trim one given at creation.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  auto& center = ns::DistributedNotificationCenter::defaultCenter();
  EXPECT_FALSE(center.post({"x", std::nullopt, {}}).ok());
  // Both directions check the folder: observing is refused as well as posting.
  auto added =
      center.addObserver("x", std::nullopt, ns::Queue::serial("test.refused"), [](const auto&) {});
  EXPECT_FALSE(added.ok());
}

}  // namespace
