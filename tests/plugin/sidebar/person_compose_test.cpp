// The message the person search opens for a found contact: the compose selector of the running
// release, with the contact's address in To. The program runs on one release (set at build).

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/mail/mail_app.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "plugin/core/os_version.h"
#include "tests/plugin/sidebar/person_window_fixture.h"
#include "tests/support/temp_dir.h"

namespace qvtest {
namespace {

// The minor number comes from the build, so each build of the program covers one release and the
// expectations below branch on it.
const mail::Release kRelease{10, QV_TEST_RELEASE_MINOR, 0};

// Prepares the whole program before its first test: it writes a version file for kRelease and
// points the environment variable at it.
class ReleaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto file = folder_.path() / "SystemVersion.plist";
    ASSERT_TRUE(mail::writeSystemVersionFile(file.string(), kRelease));
    ::setenv(mail::kSystemVersionFileVariable, file.c_str(), 1);
    // Confirms that the plugin reads the same minor version that was written, since a mismatch
    // would make the selector checks meaningless.
    ASSERT_EQ(qv::core::MRPOSVersion(), kRelease.minor);
  }

 private:
  // Held as a member so that the folder outlives SetUp and the file stays readable while the tests
  // run.
  TempDir folder_;
};

// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ReleaseEnvironment);

class PersonCompose : public PersonWindowTest {};

TEST_F(PersonCompose, SendOpensTheReleasesComposeWindowAddressedToTheContact) {
  sidebar->showSearchPerson(nullptr, nullptr);
  const auto search = std::dynamic_pointer_cast<qv::sidebar::SearchPersonController>(
      sidebar->searchPersonController());
  ASSERT_TRUE(search);
  // The outlet is a weak reference and has to be locked before the click.
  search->outlets().addButton.lock()->performClick();
  answerSearch("S1", {contactRow(10, "Jo", "jo@example.com")});
  const auto alerts = ui::shownAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_TRUE(alerts.front()->answer(T("SEND")));
  // The compose window is looked for only after the loop has had time to handle the SEND answer.
  loop.runFor(0.1);

  const auto opened = mail::composeWindows();
  ASSERT_EQ(opened.size(), 1u);
  // The boundary is minor version 13: 13 and above expect the message body selector, 12 and below
  // the parsed message one.
  EXPECT_EQ(opened.front()->openedBy,
            kRelease.minor >= 13 ? "openMessageEditorWithMessageBody:headers:activatingApp:"
                                 : "openMessageEditorWithParsedMessage:headers:activatingApp:");
  EXPECT_EQ(opened.front()->headers->toField->addresses,
            std::vector<std::string>{"jo@example.com"});
  EXPECT_TRUE(opened.front()->window->isKeyWindow());
}

TEST_F(PersonCompose, TheOtherReleasesSelectorOpensNothing) {
  // The same condition with its branches swapped, giving the selector that the running release
  // should not answer.
  const char* other = kRelease.minor >= 13
                          ? "openMessageEditorWithParsedMessage:headers:activatingApp:"
                          : "openMessageEditorWithMessageBody:headers:activatingApp:";
  // The send has to come back with a null object and leave no compose window behind.
  EXPECT_FALSE(objc::send<objc::Id(objc::Id, objc::Id, bool)>(mail::sharedApplication(), other,
                                                              nullptr, nullptr, true));
  EXPECT_TRUE(mail::composeWindows().empty());
}

}  // namespace
}  // namespace qvtest
