// The welcome window: resizing about the centre, the mailing-list form filled from the user's
// accounts and card, the sign-up address, and the sign-up page shown without script.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/appkit/window.h"
#include "platform/foundation/bundle.h"
#include "platform/mail/account.h"
#include "platform/webkit/web_view.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/webscript/welcome_window.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

namespace fs = std::filesystem;
using qv::core::WelcomePageController;
using qv::core::WelcomeWindowController;

TEST(WelcomeSignup, TheAddressEscapesEachPartInOrder) {
  // The e-mail address is the second argument but the last part of the path. '+' and '@' become
  // %2B and %40, and ë becomes its two UTF-8 bytes, %C3%AB.
  EXPECT_EQ(qv::core::mailingListSignupURL("www.maker.test", "a+b@x.org", "Zoë", "van der Berg"),
            "https://www.maker.test/join-list/quorvella/Zo%C3%AB/van%20der%20Berg/a%2Bb%40x.org");
}

TEST(WelcomeSignup, AddressesBecomeEscapedOptionsInOrder) {
  // Each address is written twice, as the attribute's value and as the visible text, and is
  // escaped in both. Otherwise the quote in the third one would close the attribute and its tag
  // would become an element.
  EXPECT_EQ(qv::core::addressOptionsHTML({"a@x.org", "b@x.org", "\"><script>x</script>@x.org"}),
            "<option value=\"a@x.org\">a@x.org</option>"
            "<option value=\"b@x.org\">b@x.org</option>"
            "<option value=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;@x.org\">"
            "&quot;&gt;&lt;script&gt;x&lt;/script&gt;@x.org</option>");
  EXPECT_EQ(qv::core::addressOptionsHTML({}), "");
}

// Works on the one shared window controller, so the window's frame and page carry over from test
// to test, and a test that depends on them has to set them first.
class WelcomeTest : public qvtest::MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    controller = std::dynamic_pointer_cast<WelcomeWindowController>(objc::send<objc::Id>(
        objc::getClass(qv::core::kWelcomeWindowControllerClass), "sharedInstance"));
    ASSERT_TRUE(controller && controller->window() && controller->webView());
  }
  void TearDown() override {
    // The shared web view outlives the test, and the delegate used below ignores every navigation,
    // so leaving it set would keep later pages from loading.
    controller->webView()->setPolicyDelegate({});
    MainThreadTest::TearDown();
  }
  std::shared_ptr<WelcomeWindowController> controller;
};

TEST_F(WelcomeTest, CenterAndResizeKeepsTheCentre) {
  const auto window = controller->window();
  window->setFrame({100, 100, 400, 300});
  // Zero means that the dimension is kept, so this call changes nothing.
  controller->centerAndResize(0, 0);
  EXPECT_EQ(window->frame(), ui::Rect(100, 100, 400, 300));
  controller->centerAndResize(800, 600);
  // The centre is (100 + 400 / 2, 100 + 300 / 2) = (300, 250), so 800 by 600 starts at (300 - 400,
  // 250 - 300) = (-100, -50).
  EXPECT_EQ(window->frame(), ui::Rect(-100, -50, 800, 600));
  controller->centerAndResize(0, 400);
  // The width stays at 800, and the height of 400 about the same centre starts at 250 - 200 = 50.
  EXPECT_EQ(window->frame(), ui::Rect(-100, 50, 800, 400));
}

TEST_F(WelcomeTest, TheFormTakesTheAccountsAndTheCard) {
  const fs::path home = fs::temp_directory_path() / ("qv_welcome_" + std::to_string(::getpid()));
  fs::create_directories(home / "Library/Application Support/AddressBook");
  const char* oldHome = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  // One account has a single address and the other has two, so the options show the order of
  // accounts and of the addresses within one.
  mail::setMailAccounts(
      {mail::Account::make({.name = "Work", .emailAddresses = {"ada@work.test"}}),
       mail::Account::make({.name = "Home", .emailAddresses = {"ada@home.test", "a@x.test"}})});
  // The old option must be replaced by the account addresses, while the two preset names show
  // whether a missing card leaves the inputs alone.
  const std::string page =
      "<html><body><select id=mailing_list_email><option>old</option></select>"
      "<input id=mailing_list_first value=keep><input id=mailing_list_last value=keep2>"
      "</body></html>";
  std::ofstream(home / "Form.html") << page;
  controller->webView()->mainFrame().loadRequest(
      {.url = "file://" + (home / "Form.html").string()});
  // The page loads while the loop turns, and the form can be filled only once the frame runs
  // script. The limit turns a failed load into a failed check.
  for (int i = 0; i < 100 && !controller->webView()->mainFrame().runsScript(); ++i)
    loop.runOnce();
  ASSERT_TRUE(controller->webView()->mainFrame().runsScript());
  // Made and attached by hand, because this small page has no script that would choose a page
  // controller.
  auto page_controller = std::dynamic_pointer_cast<WelcomePageController>(
      objc::make(objc::getClass(qv::core::kWelcomePageControllerClass)));
  ASSERT_TRUE(page_controller);
  page_controller->attach(controller->webView(), controller);
  auto& frame = controller->webView()->mainFrame();
  const auto read = [&](const char* source) { return frame.evaluateScript(source)->description(); };

  // No card: the names stay.
  page_controller->setupMailingListForm();
  EXPECT_EQ(read("document.getElementById('mailing_list_email').innerHTML"),
            "<option value=\"ada@work.test\">ada@work.test</option>"
            "<option value=\"ada@home.test\">ada@home.test</option>"
            "<option value=\"a@x.test\">a@x.test</option>");
  EXPECT_EQ(read("document.getElementById('mailing_list_first').value"), "keep");

  // Written only after the first call, so the second one shows that the card is read again each
  // time and that the form can be set up more than once.
  std::ofstream(home / "Library/Application Support/AddressBook/Me.plist")
      << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>First</key><string>Zoë</string>)"
      << "<key>Last</key><string>van der Berg</string></dict></plist>";
  page_controller->setupMailingListForm();
  EXPECT_EQ(read("document.getElementById('mailing_list_first').value"), "Zoë");
  EXPECT_EQ(read("document.getElementById('mailing_list_last').value"), "van der Berg");

  // The accounts are shared by the process and would otherwise appear in a later test's form.
  mail::setMailAccounts({});
  ::setenv("HOME", savedHome.c_str(), 1);
  fs::remove_all(home);
}

// Records the navigations of the window and uses none.
class Navigations final : public webkit::WebPolicyDelegate {
 public:
  void decidePolicyForNavigation(webkit::WebView&, const ns::URLRequest& request, webkit::WebFrame&,
                                 webkit::PolicyDecisionListener listener) override {
    urls.push_back(request.url);
    // The load never starts, so the sign-up address is recorded without being fetched.
    listener.ignore();
  }
  std::vector<std::string> urls;
};

// The bundle's own welcome page, its script run by the engine and its button clicked.
TEST_F(WelcomeTest, TheBundlesPageChoosesItsControllerAndSendsTheForm) {
  auto bundle = ns::Bundle::open(QV_PLUGIN_BUNDLE);
  ASSERT_TRUE(bundle) << bundle.error();
  // Has to be set before the welcome screen is shown, since its page and its strings come from
  // this bundle.
  qv::core::setPluginBundle(*bundle);
  mail::setMailAccounts({mail::Account::make({.name = "Work", .emailAddresses = {"a+b@x.org"}})});
  controller->showWelcomeScreen();
  // The page's own script chooses the controller, so waiting for one to appear also waits for that
  // script to run.
  for (int i = 0; i < 200 && !controller->pageController(); ++i)
    loop.runOnce();
  ASSERT_TRUE(std::dynamic_pointer_cast<WelcomePageController>(controller->pageController()));
  EXPECT_EQ(controller->window()->title(), "Welcome to Quorvella");
  auto& frame = controller->webView()->mainFrame();
  // Nothing has been selected, so the value is that of the first option, the only account's
  // address.
  EXPECT_EQ(frame.evaluateScript("document.getElementById('mailing_list_email').value")->text(),
            "a+b@x.org");
  // The page's texts come from the bundle's strings table.
  EXPECT_EQ(frame.evaluateScript("document.getElementById('@WELCOME_TITLE').innerText")->text(),
            "Welcome to Quorvella");
  EXPECT_EQ(
      frame.evaluateScript("document.getElementById('@MAILING_LIST_TITLE').innerText")->text(),
      "Join the mailing list");
  ASSERT_TRUE(frame.typeIntoElement("mailing_list_first", "Zoë"));
  ASSERT_TRUE(frame.typeIntoElement("mailing_list_last", "van der Berg"));
  const auto navigations = std::make_shared<Navigations>();
  // Set only after the page has loaded, because this delegate would have ignored that navigation
  // too.
  controller->webView()->setPolicyDelegate(navigations);
  ASSERT_TRUE(frame.clickElement("mailing_list_signup"));
  for (int i = 0; i < 20 && navigations->urls.empty(); ++i)
    loop.runOnce();
  // Comparing the whole list also shows that one click causes exactly one navigation by the time
  // the wait ends.
  EXPECT_EQ(navigations->urls,
            std::vector<std::string>{"https://www.corvanesoftware.test/join-list/quorvella/"
                                     "Zo%C3%AB/van%20der%20Berg/a%2Bb%40x.org"});
  mail::setMailAccounts({});
  qv::core::setPluginBundle(nullptr);
}

}  // namespace
