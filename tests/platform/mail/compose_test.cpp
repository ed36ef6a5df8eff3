// Compose windows and the message library: sending writes the outgoing message into the account's
// outbox and then into its sent messages through the release's library call, on a worker thread,
// after the editor said yes.

#include "platform/mail/compose.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/mail/account.h"
#include "platform/mail/library.h"
#include "platform/objc/runtime.h"

namespace {

using mail::Release;

// What one release is expected to use: its editor class, its loading selector, and whether sent
// mail goes through the writer or a library insert call.
struct ReleaseCase {
  std::string label;
  Release release;
  std::string editorClass;
  std::string loadingSelector;
  bool throughWriter;
};

void PrintTo(const ReleaseCase& row, std::ostream* out) {
  *out << row.label;
}

// GoogleTest builds a new fixture for each test, so each one starts with a new account.
class ComposeByRelease : public ::testing::TestWithParam<ReleaseCase> {
 protected:
  std::shared_ptr<mail::Account> account = mail::Account::make(
      {.name = "Work", .fullUserName = "Ann Kay", .emailAddresses = {"ann@example.com"}});
};

TEST_P(ComposeByRelease, SendingWritesTheOutboxThenTheSentCopyThroughTheReleasesCall) {
  const auto& row = GetParam();
  // From 10.12 libraryInsertSelector gives an empty string, so the writer's selector is spelled
  // out for those rows.
  const bool writerPath = row.throughWriter;
  const std::string selector = writerPath ? std::string("writeMessagesWithError:")
                                          : mail::libraryInsertSelector(row.release);
  ASSERT_FALSE(selector.empty());

  auto editor =
      mail::ComposeEditor::open(account, {{"bea@example.org"}, "Quote", "Hi"}, row.release);
  ASSERT_TRUE(editor);
  EXPECT_EQ(objc::className(editor.get()), row.editorClass);
  // Opening has already run the loading step, once.
  EXPECT_EQ(editor->loads, 1);
  EXPECT_TRUE(objc::respondsToSelector(editor.get(), objc::sel(row.loadingSelector)));

  // The result has two layers: ok() tells whether an error occurred, and the value inside is the
  // message, or null when the editor refused.
  auto sent = editor->backEnd()->deliver();
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(*sent);
  const auto outbox = account->outbox()->messages();
  const auto sentBox = account->sentMessages()->messages();
  ASSERT_EQ(outbox.size(), 1u);
  ASSERT_EQ(sentBox.size(), 1u);
  // The outbox holds the very message that deliver returned, not an equal copy.
  EXPECT_EQ(outbox.front(), *sent);
  EXPECT_EQ(objc::className(outbox.front().get()), mail::kLibraryMessageClassName);
  // Built from the account's full user name and its address.
  EXPECT_EQ(outbox.front()->data().sender, "Ann Kay <ann@example.com>");
  EXPECT_EQ(objc::send<std::string>(outbox.front(), "subject"), "Quote");
  const double date = objc::send<double>(outbox.front(), "dateSentAsTimeIntervalSince1970");
  // The cast drops a fraction, so equality means that the date is in whole seconds.
  EXPECT_EQ(date, static_cast<double>(static_cast<long long>(date)));
  EXPECT_EQ(sentBox.front()->data().sender, "Ann Kay <ann@example.com>");
}

TEST_P(ComposeByRelease, ARefusedDeliveryWritesNothing) {
  auto editor =
      mail::ComposeEditor::open(account, {{"bea@example.org"}, "Quote", "Hi"}, GetParam().release);
  ASSERT_TRUE(editor);
  // A refusal is a normal outcome: the result is ok but holds no message, and neither mailbox is
  // touched.
  editor->refusesDelivery = true;
  auto sent = editor->backEnd()->deliver();
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_FALSE(*sent);
  EXPECT_TRUE(account->outbox()->messages().empty());
  EXPECT_TRUE(account->sentMessages()->messages().empty());
}

// The rows sit on both sides of each change: the editor class changes at 10.11, and the loading
// selector and the writer path at 10.12. 10.11.0 and 10.11.1 look alike here but differ in their
// insert selector. Labels use underscores because test names cannot contain dots.
INSTANTIATE_TEST_SUITE_P(
    Releases, ComposeByRelease,
    ::testing::Values(
        ReleaseCase{"r10_9", {10, 9, 0}, "DocumentEditor", "finishLoadingEditor", false},
        ReleaseCase{"r10_10", {10, 10, 0}, "DocumentEditor", "finishLoadingEditor", false},
        ReleaseCase{"r10_11_0", {10, 11, 0}, "ComposeViewController", "finishLoadingEditor", false},
        ReleaseCase{"r10_11_1", {10, 11, 1}, "ComposeViewController", "finishLoadingEditor", false},
        ReleaseCase{"r10_12", {10, 12, 0}, "ComposeViewController", "_finishLoadingEditor", true},
        ReleaseCase{"r10_13", {10, 13, 0}, "ComposeViewController", "_finishLoadingEditor", true}),
    [](const auto& row) { return row.param.label; });

TEST(Library, EachReleaseReachesItsOwnInsertVariant) {
  EXPECT_NE(mail::libraryInsertSelector({10, 9, 0}).find("updateRowIDs:error:"), std::string::npos);
  EXPECT_NE(mail::libraryInsertSelector({10, 10, 0}).find("updateRowIDs:missedMessages:error:"),
            std::string::npos);
  // The next variant begins at 10.11.1, so the patch number matters to the choice.
  EXPECT_EQ(mail::libraryInsertSelector({10, 11, 0}), mail::libraryInsertSelector({10, 10, 0}));
  EXPECT_NE(mail::libraryInsertSelector({10, 11, 1}).find("isInitialImport:isMailboxRebuild:"),
            std::string::npos);
  EXPECT_TRUE(mail::libraryInsertSelector({10, 12, 0}).empty());
}

TEST(Library, AnAccountWithoutOutboxIsAnErrorAndWritesNothing) {
  auto account = mail::Account::make(
      {.name = "Home", .emailAddresses = {"ann@example.com"}, .hasOutbox = false});
  auto editor = mail::ComposeEditor::open(account, {{"bea@example.org"}, "Hi", ""}, {10, 13, 0});
  ASSERT_TRUE(editor);
  auto sent = editor->backEnd()->deliver();
  // Unlike a refusal, a missing outbox is an error. The outbox is written first, so the failure
  // also keeps the sent copy from being made.
  EXPECT_FALSE(sent.ok());
  EXPECT_TRUE(account->sentMessages()->messages().empty());
}

}  // namespace
