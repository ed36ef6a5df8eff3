// A web-script window with a fixture page of its own: every bridge call made from a click handler
// of the page, clicked as a person would.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/appkit/interface.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/webscript/web_script_page_controller.h"
#include "plugin/core/webscript/web_script_window_controller.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

namespace fs = std::filesystem;
using qv::core::WebScriptWindowController;

// Differs from its base only in the interface it names, which is the one registered below, so the
// window and web view are built by the test.
class TestWindowController final : public WebScriptWindowController {
 public:
  explicit TestWindowController(objc::Class* cls) : WebScriptWindowController(cls) {}
  std::string nibName() const override { return "QVTestScriptWindow"; }
};

// Registered during static initialisation, which lets SetUp find the class by its name.
const objc::ClassRegistrar kTestClass{{.name = "QVTestScriptWindowController",
                                       .superclass = qv::core::kWebScriptWindowControllerClass,
                                       .factory = objc::instanceFactory<TestWindowController>()}};

const ui::InterfaceRegistrar kTestInterface{"QVTestScriptWindow", [](ui::InterfaceBuilder& b) {
                                              // The frame differs from the 600 by 400 that the
                                              // page asks for, so the size check cannot pass on a
                                              // window that was never resized.
                                              auto window = ui::Window::make({100, 200, 400, 300});
                                              b.setTopLevel(window);
                                              b.connect("window", window);
                                              b.connect("webView", webkit::WebView::make());
                                            }};

// Each button makes its bridge calls in its click handler, and its id is what a test passes to
// click. Ids that start with '@' mark elements whose text is looked up in a strings table under
// the rest of the id.
constexpr const char* kPage = R"PAGE(<html><head><title>Fixture</title>
<!--config-- size:{600, 400} -->
</head><body>
<p id="x">x</p><p id="@HELLO">?</p><p id="@MISSING_KEY">?</p>
<button id="nosuch" onclick="windowController.setPageControllerClassName('NoSuch')">1</button>
<button id="plain" onclick="windowController.setPageControllerClassName('NSObject')">2</button>
<button id="page" onclick="windowController.setPageControllerClassName('MRPWebScriptPageController')">3</button>
<button id="web" onclick="windowController.openURL('https://h.test/x')">4</button>
<button id="file" onclick="windowController.openURL('file:///etc/passwd')">5</button>
<button id="ftp" onclick="windowController.openURL('ftp://h.test/x')">5b</button>
<button id="mail" onclick="windowController.openURL('mailto:help@h.test')">5c</button>
<button id="other" onclick="windowController.openURL('Other.html')">6</button>
<button id="embedded" onclick="windowController.showEmbeddedPage('Second')">7</button>
<button id="close" onclick="windowController.closeWindow()">8</button>
<button id="hidden" onclick="console.log([typeof windowController.init, typeof windowController.dealloc, typeof windowController.webView, typeof windowController.pageController].join(' '))">9</button>
<button id="text" onclick="pageController.setContentOfElementIdtoString('x', 'a<b')">10</button>
<button id="missing" onclick="console.log(pageController.contentOfElementId('none') === null); pageController.setContentOfElementIdtoString('none', 'z'); console.log(pageController.contentOfElementId('x'))">11</button>
<button id="localize" onclick="pageController.localizePrefixedElementsWithStringsFromTable('T')">12</button>
<button id="log" onclick="console.log(document.getElementsByTagName('p'))">13</button>
</body></html>)PAGE";

// Writes a small bundle to disk, makes it the plug-in's bundle and waits until its fixture page is
// shown, so each test starts on a loaded page. The bundle, the log sink and the list of opened
// addresses are shared beyond one test and are therefore set up or put back around each.
class WebScriptTest : public qvtest::MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    root = fs::temp_directory_path() / ("qv_webscript_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path resources = root / "Test.mailbundle/Contents/Resources";
    fs::create_directories(resources / "en.lproj");
    std::ofstream(root / "Test.mailbundle/Contents/Info.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>test.webscript</string></dict></plist>";
    // The table is a property list that maps keys to texts. HELLO is in it and MISSING_KEY is not,
    // so both outcomes of a lookup can be seen.
    std::ofstream(resources / "T.strings")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict>)"
        << "<key>HELLO</key><string>Hallo</string></dict></plist>";
    // This page lies in a localised folder and the other two at the top, so the tests load pages
    // from both places.
    std::ofstream(resources / "en.lproj/Fixture.html") << kPage;
    std::ofstream(resources / "Other.html") << "<html><head><title>Other</title></head></html>";
    std::ofstream(resources / "Second.html") << "<html><head><title>Second</title></head></html>";
    auto bundle = ns::Bundle::open(root / "Test.mailbundle");
    ASSERT_TRUE(bundle) << bundle.error();
    // Has to come before the page is loaded, because loadFile is given only a name and a type and
    // no folder.
    qv::core::setPluginBundle(*bundle);
    // The sink captures this, so it must be taken out again before the fixture is destroyed; the
    // one it replaces is kept for that.
    previous = ns::setLogSink([this](std::string_view line) { log.emplace_back(line); });
    ui::Workspace::shared().clearOpenedURLs();
    controller = std::dynamic_pointer_cast<WebScriptWindowController>(
        objc::make(objc::getClass("QVTestScriptWindowController")));
    ASSERT_TRUE(controller && controller->window() && controller->webView());
    controller->loadFile("Fixture", "html");
    waitForTitle("Fixture");
  }
  void TearDown() override {
    // Released first, while the bundle and the log sink are still in place for anything it does on
    // its way out.
    controller.reset();
    ns::setLogSink(previous);
    qv::core::setPluginBundle(nullptr);
    fs::remove_all(root);
    MainThreadTest::TearDown();
  }

  // Turns the loop until the title matches and the frame has stopped loading, at most 200 times,
  // so a page that never arrives fails instead of hanging. A failed ASSERT in a helper leaves only
  // the helper; the calling test goes on.
  void waitForTitle(const std::string& title) {
    for (int i = 0; i < 200 && (controller->window()->title() != title ||
                                controller->webView()->mainFrame().isLoading());
         ++i)
      loop.runOnce();
    ASSERT_EQ(controller->window()->title(), title);
  }
  void click(const char* id) { ASSERT_TRUE(controller->webView()->mainFrame().clickElement(id)); }
  std::string lastLog() const { return log.empty() ? "" : log.back(); }
  // The id is pasted into a script string in single quotes, so it must not contain one. The result
  // is used without a check, so the element has to exist.
  std::string text(const char* id) {
    return controller->webView()
        ->mainFrame()
        .evaluateScript(std::string("document.getElementById('") + id + "').innerText")
        ->description();
  }

  fs::path root;
  std::shared_ptr<WebScriptWindowController> controller;
  std::vector<std::string> log;
  ns::LogSink previous;
};

TEST_F(WebScriptTest, ThePageSizesAndTitlesTheWindowAndIsShown) {
  const auto window = controller->window();
  // The size comes from the config comment in the page's head and is that of the content, without
  // the title bar.
  EXPECT_EQ(window->contentLayoutRect().size, (ui::Size{600, 400}));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(controller->filePath().filename(), "Fixture.html");
  EXPECT_EQ(controller->filePath().parent_path().filename(), "en.lproj");
}

TEST_F(WebScriptTest, ChoosingAPageController) {
  click("nosuch");
  // The log is read straight after the click without turning the loop, so the handler and its
  // bridge call must have run inside it.
  EXPECT_EQ(lastLog(), "ERROR cannot find Class NoSuch!");
  click("plain");
  EXPECT_EQ(lastLog(), "ERROR Class NSObject does not inherit from MRPWebScriptPageController!");
  // A refused class leaves neither a controller nor a global in the page; both appear only after
  // the third choice.
  EXPECT_FALSE(controller->pageController());
  EXPECT_FALSE(controller->webView()->mainFrame().windowValue("pageController"));
  click("page");
  ASSERT_TRUE(controller->pageController());
  EXPECT_EQ(controller->pageController()->webView(), controller->webView());
  ASSERT_TRUE(controller->webView()->mainFrame().windowValue("pageController"));

  click("text");
  // The '<' comes back unchanged, so the content was set as text and not parsed as markup.
  EXPECT_EQ(text("x"), "a<b");
  click("missing");
  ASSERT_GE(log.size(), 2u);
  // One handler logs twice. The first line is the comparison with null, where true is logged as 1.
  // The second is the text of x, which shows that setting a missing element did not stop the
  // script, and which depends on the "text" click before.
  EXPECT_EQ(log[log.size() - 2], "Javascript Log: 1");
  EXPECT_EQ(lastLog(), "Javascript Log: a<b");
  click("localize");
  EXPECT_EQ(text("@HELLO"), "Hallo");
  // A key without an entry falls back to the key itself, without the '@' of the id.
  EXPECT_EQ(text("@MISSING_KEY"), "MISSING_KEY");

  // A new page drops the controller, and its global, on the next turn.
  click("embedded");
  waitForTitle("Second");
  EXPECT_FALSE(controller->pageController());
  EXPECT_FALSE(controller->webView()->mainFrame().windowValue("pageController"));
  // The window's own global is there again on the new page, unlike the page controller's.
  EXPECT_TRUE(controller->webView()->mainFrame().windowValue("windowController"));
}

TEST_F(WebScriptTest, OpeningAddressesAndPages) {
  click("web");
  EXPECT_EQ(ui::Workspace::shared().openedURLs(), std::vector<std::string>{"https://h.test/x"});
  // Neither address may reach the workspace, so the count stays at the one from the click before.
  click("file");
  click("ftp");
  EXPECT_EQ(ui::Workspace::shared().openedURLs().size(), 1u)
      << "only http, https and mailto addresses are opened";
  click("mail");
  EXPECT_EQ(ui::Workspace::shared().openedURLs(),
            (std::vector<std::string>{"https://h.test/x", "mailto:help@h.test"}));
  click("other");
  // A plain file name is loaded in this window and not handed to the workspace, so the title is
  // what shows its arrival.
  waitForTitle("Other");
  EXPECT_EQ(controller->filePath().filename(), "Other.html");
}

TEST_F(WebScriptTest, ClosingLoggingAndHiddenNames) {
  click("hidden");
  // The runtime methods init and dealloc and the two properties all read as undefined, so a page
  // cannot reach them through the bridge object.
  EXPECT_EQ(lastLog(), "Javascript Log: undefined undefined undefined undefined");
  click("log");
  // Searching backwards from position 0 tests for a prefix, so only the start of the logged
  // element list is compared.
  EXPECT_EQ(lastLog().rfind("Javascript Log: (<p id=\"x\">x</p>, ", 0), 0u) << lastLog();
  bool closed = false;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      ui::kWindowWillCloseNotification, controller->window(),
      [&](const ns::Notification&) { closed = true; });
  click("close");
  // Checked without turning the loop, so the notification has to be posted while the click is
  // handled.
  EXPECT_TRUE(closed);
  EXPECT_FALSE(controller->window()->isVisible());
}

}  // namespace
