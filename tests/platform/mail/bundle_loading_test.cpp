// The mail client's plug-in loading: discovery in ~/Library/Mail/Bundles behind EnableBundles,
// class-load steps, and how the principal class is found on each release. Every test runs in its
// own process (a bundle can be loaded once per process), with its own HOME.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/user_defaults.h"
#include "platform/mail/bundle_loader.h"
#include "platform/mail/mail_bundle.h"
#include "platform/mail/release.h"
#include "platform/mail/system_version.h"
#include "platform/objc/runtime.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

class BundleLoading : public ::testing::Test {
 protected:
  // Prepares what loadUserBundles reads, so it must run first in each test. The release text is
  // used without a check and has to be one that parseRelease accepts. ASSERT macros return from
  // the function they stand in, which is why this one is void.
  void install(bool enableBundles, const std::string& release) {
    parsed_ = *mail::parseRelease(release);
    ASSERT_TRUE(mail::writeSystemVersionFile(home_.path() / "SystemVersion.plist", parsed_));
    // Points the version lookup at the file just written, so the release does not depend on the
    // machine.
    setenv(mail::kSystemVersionFileVariable, (home_.path() / "SystemVersion.plist").c_str(), 1);
    ns::Dictionary mailDefaults;
    mailDefaults[mail::kEnableBundlesKey] = enableBundles;
    ASSERT_TRUE(
        ns::UserDefaults::standard().setPersistentDomain(mailDefaults, mail::kMailDefaultsDomain));
    const fs::path bundles = mail::userBundlesFolder();
    fs::create_directories(bundles);
    fs::copy(QV_SAMPLE_BUNDLE, bundles / "Sample.mailbundle", fs::copy_options::recursive);
  }

  // The counters live in the sample bundle's own class, so this is for use after the bundle has
  // loaded.
  static int classCount(const char* selector) {
    return objc::send<int>(objc::getClass("SamplePrincipal"), selector);
  }

  qvtest::TempHome home_;
  mail::Release parsed_;
};

TEST_F(BundleLoading, PrincipalClassNamedByTheInformationListFrom1013) {
  install(true, "10.13");
  const auto loaded = mail::loadUserBundles(parsed_);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].error, "");
  EXPECT_EQ(loaded[0].identifier, "com.quorvella.tests.sample");
  EXPECT_EQ(loaded[0].version, "1.2");
  EXPECT_EQ(loaded[0].principalClass, "SamplePrincipal");
  // One load step although a subclass inherits it, and one instance.
  EXPECT_EQ(classCount("loadSteps"), 1);
  EXPECT_EQ(classCount("initialisations"), 1);
  // From 10.13 the class comes from the information list, so nothing is registered.
  EXPECT_TRUE(mail::registeredBundleClasses().empty());
}

TEST_F(BundleLoading, PrincipalClassRegisteredByItsLoadStepBefore1013) {
  install(true, "10.12.6");
  const auto loaded = mail::loadUserBundles(parsed_);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].principalClass, "SamplePrincipal");
  // Before 10.13 the bundle's load step registers the class, and that registration leads the
  // loader to it.
  ASSERT_EQ(mail::registeredBundleClasses().size(), 1u);
  EXPECT_EQ(mail::registeredBundleClasses()[0]->name(), "SamplePrincipal");
  // Already 1 before the test asks for the shared instance: loading made it.
  EXPECT_EQ(classCount("initialisations"), 1);
  // The shared instance is made once, however often it is asked for.
  const auto first = objc::send<objc::Id>(objc::getClass("SamplePrincipal"), "sharedInstance");
  EXPECT_EQ(objc::send<objc::Id>(objc::getClass("SamplePrincipal"), "sharedInstance"), first);
  EXPECT_EQ(classCount("initialisations"), 1);
}

TEST_F(BundleLoading, NothingLoadsWhileBundlesAreOff) {
  install(false, "10.13");
  EXPECT_TRUE(mail::loadUserBundles(parsed_).empty());
  // The class is unknown to the runtime, so the bundle's code was not loaded, rather than loaded
  // and left out of the list.
  EXPECT_EQ(objc::getClass("SamplePrincipal"), nullptr);
}

TEST_F(BundleLoading, ABrokenBundleIsReportedAndTheOthersStillLoad) {
  install(true, "10.13");
  const fs::path broken = fs::path(mail::userBundlesFolder()) / "Broken.mailbundle";
  // An empty Contents folder has no information list and no code, so this bundle cannot load.
  fs::create_directories(broken / "Contents");
  const auto loaded = mail::loadUserBundles(parsed_);
  // A bundle that fails keeps its entry, with error filled in.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_NE(loaded[0].error, "");  // Broken sorts first
  EXPECT_EQ(loaded[1].principalClass, "SamplePrincipal");
}

TEST(Release, ParsesTheFormsTheClientAccepts) {
  struct Case {
    const char* text;
    bool ok;
    int minor;
    int patch;
  };
  // Two or three numeric parts are accepted, the first being 10: "10.12.6" gives minor 12 and
  // patch 6, and "10.13" gets patch 0. A lone "10", a trailing dot or another major number is
  // refused.
  const Case cases[] = {
      {"10.13", true, 13, 0},  {"10.12.6", true, 12, 6}, {"10.9.5", true, 9, 5},
      {"10", false, 0, 0},     {"11.1", false, 0, 0},    {"10.x", false, 0, 0},
      {"10.12.", false, 0, 0}, {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto release = mail::parseRelease(c.text);
    ASSERT_EQ(release.ok(), c.ok) << c.text;
    // A refused text leaves no release to look into.
    if (!c.ok) continue;
    EXPECT_EQ(release->minor, c.minor) << c.text;
    EXPECT_EQ(release->patch, c.patch) << c.text;
  }
}

}  // namespace
