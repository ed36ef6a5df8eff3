// The message library hooks on the release the program is built for: which copies reach recording,
// and which source keeps its sent copy.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/mail/account.h"
#include "platform/mail/library.h"
#include "platform/mail/lists.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/hooks/sent_copy_mark.h"
#include "plugin/core/os_version.h"
#include "plugin/recording/delivery_controller.h"
#include "tests/plugin/core/hooks/hooks_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// The patch number counts here too, since the insert variant called below depends on it.
const mail::Release kRelease{10, QV_TEST_RELEASE_MINOR, QV_TEST_RELEASE_PATCH};

class ReleaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Binds the main run loop to the test's thread first, so that work queued for the main thread
    // runs there when a test lets the loop run.
    ns::RunLoop::bindMainToCurrentThread();
    const auto file = folder_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), kRelease));
    ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    ASSERT_EQ(qv::core::MRPOSVersion(), kRelease.minor);
    objc::runPendingLoadSteps();
  }

 private:
  qvtest::TempDir folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReleaseEnvironment);

// ownOutbox is the account's own mailbox object. otherOutbox has the same name and account but is
// a separate object, and noAccount has just the name, so a check by name alone would let both
// through.
enum class Into { ownOutbox, sent, inbox, otherOutbox, noAccount };
// no stores a false flag for the message, while none leaves the controller without an entry for
// it.
enum class Flag { yes, no, none };

struct FilingCase {
  std::string label;
  Into into;
  Flag flag;
  bool posted;
};

void PrintTo(const FilingCase& row, std::ostream* out) {
  *out << row.label;
}

class Filing : public ::testing::TestWithParam<FilingCase> {
 protected:
  // Collects the message of each notification. It is registered before any write, because a
  // notification posted earlier would be missed.
  void SetUp() override {
    token = ns::NotificationCenter::defaultCenter().addObserver(
        qv::recording::kShouldSendMessageNotification, nullptr, [this](const ns::Notification& n) {
          EXPECT_EQ(std::this_thread::get_id(), mainThread) << "observers run on the main thread";
          posted.push_back(objc::send<objc::Id(std::string)>(n.object, "objectForKey:", "message"));
        });
  }

  std::shared_ptr<mail::Mailbox> mailboxFor(Into into) {
    switch (into) {
      case Into::ownOutbox:
        return account->outbox();
      case Into::sent:
        return account->sentMessages();
      case Into::inbox:
        return account->inbox();
      case Into::otherOutbox:
        return mail::Mailbox::make(mail::kOutboxName, account);
      case Into::noAccount:
        return mail::Mailbox::make(mail::kOutboxName);
    }
    // Every enumerator returns above, so this is reached just for a value outside the enumeration.
    return nullptr;
  }

  // Writes on a worker thread, as the client does, then lets the main queue run.
  std::vector<std::shared_ptr<mail::Message>> write(const std::shared_ptr<mail::Message>& source,
                                                    const std::shared_ptr<mail::Mailbox>& box) {
    // The worker fills the vector by reference and is joined before it is read, so no lock is
    // needed.
    std::vector<std::shared_ptr<mail::Message>> copies;
    std::thread writer([&] { copies = mail::writeCopies({source}, box, kRelease); });
    writer.join();
    // Gives the notification time to arrive on this thread. Without it posted would still be
    // empty, and the cases that expect nothing would pass without proving anything.
    ns::RunLoop::main().runFor(0.05);
    return copies;
  }

  // Taken when the fixture is constructed, on the thread that runs the test and not on the writer.
  std::thread::id mainThread = std::this_thread::get_id();
  ns::ObserverToken token;
  std::vector<objc::Id> posted;
  std::shared_ptr<mail::Account> account =
      mail::Account::make({.name = "Work", .emailAddresses = {"ann@example.com"}});
};

// Sets the flag for a source message, writes it into the row's mailbox and looks at what reached
// the observer.
TEST_P(Filing, OnlyAFlaggedCopyIntoItsAccountsOutboxReachesRecording) {
  const auto& row = GetParam();
  auto source =
      qvtest::messageFromSender("Ann <ann@example.com>", "Mon, 2 Mar 2026 10:00:00 +0000");
  ASSERT_TRUE(source);
  const std::string identifier = objc::send<std::string>(source, "uniqueQuorvellaID");
  auto controller = qv::recording::DeliveryController::sharedController();
  // Every case builds the same message, so the shared controller may still hold a flag from an
  // earlier case under the same identifier. outbox_no_flag would then not be testing a missing
  // flag.
  controller->removeMessageInfo(identifier);
  if (row.flag != Flag::none) controller->setShouldSend(row.flag == Flag::yes, identifier);

  const auto copies = write(source, mailboxFor(row.into));
  ASSERT_EQ(copies.size(), 1u);
  if (row.posted) {
    ASSERT_EQ(posted.size(), 1u);
    // Recording must be given the copy that was written, not the source it came from.
    EXPECT_EQ(posted.front(), copies.front());
  } else {
    EXPECT_TRUE(posted.empty());
  }
}

// The first row is the one that posts. Each of the others changes either the flag or the mailbox,
// so a failure points at the condition that was dropped.
INSTANTIATE_TEST_SUITE_P(
    Boxes, Filing,
    ::testing::Values(FilingCase{"outbox_flag_yes", Into::ownOutbox, Flag::yes, true},
                      FilingCase{"outbox_flag_no", Into::ownOutbox, Flag::no, false},
                      FilingCase{"outbox_no_flag", Into::ownOutbox, Flag::none, false},
                      FilingCase{"sent_flag_yes", Into::sent, Flag::yes, false},
                      FilingCase{"inbox_flag_yes", Into::inbox, Flag::yes, false},
                      FilingCase{"other_outbox_flag_yes", Into::otherOutbox, Flag::yes, false},
                      FilingCase{"no_account_flag_yes", Into::noAccount, Flag::yes, false}),
    [](const auto& row) { return row.param.label; });

// The client's insert variant of the release called with no mapping, as some of its callers do.
objc::Id insertWithoutMapping(const std::shared_ptr<mail::Message>& source, const objc::Id& box,
                              std::string* error) {
  // Empty on releases where the writer makes the mapping itself. The fixture skips those, so the
  // selector is usable here.
  const std::string selector = mail::libraryInsertSelector(kRelease);
  objc::Class* library = objc::getClass(mail::kLibraryClassName);
  const objc::Id list = mail::ObjectList::make({source});
  const objc::Id none;
  // The argument types of the send must match the release's selector exactly. This is the shortest
  // variant, with three objects between the two flags and the two numbers and two objects before
  // the error pointer.
  if (kRelease.minor <= 9) {
    return objc::send<objc::Id(objc::Id, objc::Id, bool, bool, objc::Id, objc::Id, objc::Id,
                               long long, long long, objc::Id, bool, objc::Id, objc::Id,
                               std::string*)>(library, selector, list, box, false, false, none,
                                              none, none, 0LL, 0LL, none, true, none, none, error);
  }
  // One more object before the error pointer. 10.10 with any patch comes here, and so does
  // 10.11.0, while 10.11.1 goes on to the last variant.
  if (kRelease.minor == 10 || kRelease.patch == 0) {
    return objc::send<objc::Id(objc::Id, objc::Id, bool, bool, objc::Id, objc::Id, objc::Id,
                               long long, long long, objc::Id, bool, objc::Id, objc::Id, objc::Id,
                               std::string*)>(library, selector, list, box, false, false, none,
                                              none, none, 0LL, 0LL, none, true, none, none, none,
                                              error);
  }
  // Has a third flag after the mailbox, on top of the extra object of the variant before.
  return objc::send<objc::Id(objc::Id, objc::Id, bool, bool, bool, objc::Id, objc::Id, objc::Id,
                             long long, long long, objc::Id, bool, objc::Id, objc::Id, objc::Id,
                             std::string*)>(library, selector, list, box, false, false, false, none,
                                            none, none, 0LL, 0LL, none, true, none, none, none,
                                            error);
}

// Besides the number of copies, a row gives the error text the client is expected to report, which
// is empty when the write succeeds.
struct NoMappingCase {
  std::string label;
  bool toOutbox;  // else no mailbox at all
  std::size_t copies;
  std::string error;
  bool posted;
};

void PrintTo(const NoMappingCase& row, std::ostream* out) {
  *out << row.label;
}

class NoMapping : public ::testing::TestWithParam<NoMappingCase> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, and it leaves SetUp at once, so no
    // observer is registered either.
    if (mail::libraryInsertSelector(kRelease).empty()) {
      GTEST_SKIP() << "from 10.12 the writer makes the mapping itself";
    }
    token = ns::NotificationCenter::defaultCenter().addObserver(
        qv::recording::kShouldSendMessageNotification, nullptr, [this](const ns::Notification& n) {
          posted.push_back(objc::send<objc::Id(std::string)>(n.object, "objectForKey:", "message"));
        });
  }

  ns::ObserverToken token;
  std::vector<objc::Id> posted;
  std::shared_ptr<mail::Account> account =
      mail::Account::make({.name = "Work", .emailAddresses = {"ann@example.com"}});
};

// The flag is set to true in both cases, so whether there is a mailbox is all that decides if a
// copy is made and posted.
TEST_P(NoMapping, OneIsMadeAndProcessedAndTheClientsAnswerStays) {
  const auto& row = GetParam();
  auto source =
      qvtest::messageFromSender("Ann <ann@example.com>", "Tue, 3 Mar 2026 09:00:00 +0000");
  ASSERT_TRUE(source);
  const std::string identifier = objc::send<std::string>(source, "uniqueQuorvellaID");
  qv::recording::DeliveryController::sharedController()->setShouldSend(true, identifier);
  std::string error;
  // This write happens on the test's own thread, unlike those of Filing. The loop still has to run
  // afterwards before posted can be judged.
  const objc::Id written =
      insertWithoutMapping(source, row.toOutbox ? objc::Id(account->outbox()) : objc::Id(), &error);
  ns::RunLoop::main().runFor(0.05);
  // With no mailbox the result is null and the list of copies must come out empty.
  const auto copies = mail::objectsOf(written);
  EXPECT_EQ(copies.size(), row.copies);
  EXPECT_EQ(written != nullptr, row.copies > 0) << "the client's result is answered";
  EXPECT_EQ(error, row.error) << "the client's error is passed back";
  if (row.posted) {
    // No mapping was passed in, so a post shows that one was made for the call and then used to
    // pair the source with its copy.
    ASSERT_EQ(posted.size(), 1u) << "the mapping made in its place was processed";
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(posted.front(), copies.front());
  } else {
    EXPECT_TRUE(posted.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, NoMapping,
                         ::testing::Values(NoMappingCase{"into_its_outbox", true, 1, "", true},
                                           NoMappingCase{"into_no_mailbox", false, 0,
                                                         "no mailbox to write into", false}),
                         [](const auto& row) { return row.param.label; });

// The address of the selector serves as the key, so a test reaches an association of the hooks by
// spelling the same name.
objc::AssociationKey key(const char* name) {
  return objc::sel(name).address();
}

TEST(SentCopy, AMarkedSourceKeepsItsNextCopyOnlyAndLosesTheMark) {
  auto account = mail::Account::make({.name = "Work", .emailAddresses = {"ann@example.com"}});
  auto source =
      qvtest::messageFromSender("Ann <ann@example.com>", "Mon, 2 Mar 2026 11:00:00 +0000");
  ASSERT_TRUE(source);
  // Marks the source by hand, so the test needs no compose window or delivery to get one that
  // wants its sent copy tracked.
  objc::setAssociatedObject(*source, key("qvlMessageNeedsToTrackSentMessage"),
                            qv::core::BoxedValue::number(true), {objc::Retention::strong, true});
  const auto first = mail::writeCopies({source}, account->sentMessages(), kRelease);
  ASSERT_EQ(first.size(), 1u);
  // The first write must do two things to the source: keep the copy and drop the mark.
  EXPECT_EQ(objc::associatedObject(*source, key("qvlSentMessage")), first.front());
  EXPECT_FALSE(objc::associatedObject(*source, key("qvlMessageNeedsToTrackSentMessage")));
  const auto second = mail::writeCopies({source}, account->inbox(), kRelease);
  ASSERT_EQ(second.size(), 1u);
  // The source no longer carries the mark, so the copy in the inbox must not replace the one kept
  // from the sent mailbox.
  EXPECT_EQ(objc::associatedObject(*source, key("qvlSentMessage")), first.front());
}

// Either thread may win, so the test accepts either copy but insists that one was kept and that
// the mark is gone. A fresh source in each of the 200 rounds gives the race a new chance.
TEST(SentCopy, TwoThreadsCopyingOneMarkedSourceKeepOneCopyOnce) {
  auto account = mail::Account::make({.name = "Work", .emailAddresses = {"ann@example.com"}});
  for (int round = 0; round < 200; ++round) {
    auto source =
        qvtest::messageFromSender("Ann <ann@example.com>", "Mon, 2 Mar 2026 12:00:00 +0000");
    ASSERT_TRUE(source);
    objc::setAssociatedObject(*source, key("qvlMessageNeedsToTrackSentMessage"),
                              qv::core::BoxedValue::number(true), {objc::Retention::strong, true});
    // Each thread writes to a vector of its own, and both are read after the joins, so the source
    // is what they contend for.
    std::vector<std::shared_ptr<mail::Message>> a, b;
    std::thread one([&] { a = mail::writeCopies({source}, account->sentMessages(), kRelease); });
    std::thread two([&] { b = mail::writeCopies({source}, account->inbox(), kRelease); });
    one.join();
    two.join();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const objc::Id kept = objc::associatedObject(*source, key("qvlSentMessage"));
    ASSERT_TRUE(kept == a.front() || kept == b.front());
    EXPECT_FALSE(objc::associatedObject(*source, key("qvlMessageNeedsToTrackSentMessage")));
  }
}

// Tests the taking of the mark by itself, without the writing of copies around it.
TEST(SentCopy, OfManyThreadsTakingOneMarkExactlyOneGetsIt) {
  for (int round = 0; round < 300; ++round) {
    auto source = qvtest::messageFromSender("Ann <ann@example.com>", "");
    ASSERT_TRUE(source);
    objc::setAssociatedObject(*source, key("qvlMessageNeedsToTrackSentMessage"),
                              qv::core::BoxedValue::number(true), {objc::Retention::strong, true});
    std::atomic<int> taken{0};
    // Holds the threads back until all six are started. Otherwise the first could take the mark
    // before the last one exists, and there would be no contest.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&] {
        while (!go.load())
          std::this_thread::yield();
        if (qv::core::takeSentCopyMark(*source)) ++taken;
      });
    }
    go = true;
    for (auto& thread : threads)
      thread.join();
    // Two takers would mean that testing and clearing the mark are separate steps, and none would
    // mean that the mark was lost. The round number is printed because a race may fail in just a
    // few of the 300.
    ASSERT_EQ(taken.load(), 1) << "round " << round;
  }
}

}  // namespace
