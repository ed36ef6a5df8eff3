// Pages read from file: addresses run their own scripts in a fresh engine, reach native objects
// only by the names those list, and change the page through the DOM; every other page runs none.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/objc/log.h"
#include "platform/webkit/script_value.h"
#include "platform/webkit/web_view.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

using webkit::ScriptValue;

// A native object that records what script called.
class Native final : public webkit::WebScriptObject {
 public:
  // Script sees one key for each name here; the property row below counts 3 of them.
  std::vector<std::string> scriptNames() const override { return {"record", "twice", "self"}; }
  // Notes the name before acting on it, so a test can check everything script managed to call. A
  // name other than "record" or "twice" ends at the last line and answers with the object itself.
  ScriptValue callFromScript(std::string_view name, const std::vector<ScriptValue>& args) override {
    calls.push_back(std::string(name));
    if (name == "record") {
      std::string line;
      // Arguments are joined with "|", so record("head", "object") is kept as "head|object". The
      // separator goes in only once the line has text.
      for (const auto& arg : args)
        line += (line.empty() ? "" : "|") + arg.description();
      recorded.push_back(line);
      return ScriptValue::undefined();
    }
    // A call without arguments answers 0 instead of reading past the end of the list.
    if (name == "twice") return ScriptValue::fromNumber(args.empty() ? 0 : args[0].number * 2);
    return ScriptValue::fromObject(self.lock());
  }
  std::vector<std::string> calls;
  std::vector<std::string> recorded;
  // Weak, because a shared pointer to itself would keep the object alive for ever. The fixture
  // fills it after make_shared; until then "self" has nothing to hand back.
  std::weak_ptr<Native> self;
};

class Watcher final : public webkit::WebFrameLoadDelegate {
 public:
  // Puts the native object into the window on each clear, so every fresh engine has it before the
  // page's first script runs. That is why a script in the head can already call it.
  void didClearWindowObject(webkit::WebView&, webkit::WebFrame& frame) override {
    events.push_back("clear");
    frame.setWindowValue("native", ScriptValue::fromObject(native));
  }
  void didReceiveTitle(webkit::WebView&, const std::string& title, webkit::WebFrame&) override {
    events.push_back("title " + title);
  }
  void didFinishLoad(webkit::WebView&, webkit::WebFrame&) override {
    events.push_back("finish");
    // Set by a finished load and by a failed one, so a waiting loop ends either way and the test
    // reads the last event to tell which it was.
    done = true;
  }
  void didFailProvisionalLoad(webkit::WebView&, const webkit::WebLoadError& error,
                              webkit::WebFrame&) override {
    events.push_back("fail " + std::to_string(error.code));
    done = true;
  }
  std::shared_ptr<Native> native;
  std::vector<std::string> events;
  bool done = false;
};

class ScriptTest : public qvtest::MainThreadTest {
 protected:
  // The folder carries the process id, so test processes running side by side do not share files.
  // The delegate and its native object are complete before any load, since the first clear already
  // hands the object to script.
  void SetUp() override {
    MainThreadTest::SetUp();
    folder =
        std::filesystem::temp_directory_path() / ("qv_script_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    view = webkit::WebView::make();
    ASSERT_TRUE(view);
    watcher = std::make_shared<Watcher>();
    watcher->native = std::make_shared<Native>();
    watcher->native->self = watcher->native;
    view->setFrameLoadDelegate(watcher);
    // The sink captures this fixture, so the former sink is kept and put back in TearDown, before
    // the fixture is destroyed.
    previousSink = objc::setLogSink([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    objc::setLogSink(previousSink);
    std::filesystem::remove_all(folder);
    MainThreadTest::TearDown();
  }

  // Writes the page and returns its file: address. The stream is a temporary, closed at the end of
  // its statement, so the file is complete before the address is handed out. Writing the same name
  // again replaces the content.
  std::string page(const std::string& name, const std::string& html) {
    std::ofstream(folder / name) << html;
    return "file://" + (folder / name).string();
  }
  // Starts a load and turns the loop until the watcher reports an end, for at most 100 turns. A
  // failed assertion here leaves only this helper; the calling test carries on.
  void load(const std::string& url) {
    // Cleared before the load starts, because the flag still holds true from an earlier load and
    // the loop below would not turn at all.
    watcher->done = false;
    view->mainFrame().loadRequest({.url = url});
    for (int i = 0; i < 100 && !watcher->done; ++i)
      loop.runOnce();
    ASSERT_TRUE(watcher->done);
  }
  // Like load(), but the page comes from a string, with an address that merely serves as its base.
  void loadString(const std::string& html, const std::string& base) {
    watcher->done = false;
    view->mainFrame().loadHTMLString(html, base);
    for (int i = 0; i < 100 && !watcher->done; ++i)
      loop.runOnce();
    ASSERT_TRUE(watcher->done);
  }
  std::string eval(const std::string& source) {
    const auto value = view->mainFrame().evaluateScript(source);
    return value ? value->description() : "<none>";
  }

  std::filesystem::path folder;
  std::shared_ptr<webkit::WebView> view;
  std::shared_ptr<Watcher> watcher;
  std::vector<std::string> log;
  objc::LogSink previousSink;
};

// The head script runs before the body is parsed. Since typeof null is also "object", its record
// shows that the script reached the native object, not that the input was found.
constexpr const char* kPage = R"(<html><head><title>First</title>
<script>native.record("head", typeof document.getElementById("name"));</script></head>
<body><input id="name" value="Ada"><p id="out">old</p>
<button id="go" onclick="native.record('clicked', document.getElementById('name').value); return false;">Go</button>
<a id="away" href="Other.html">other</a>
<script>
document.getElementById("out").innerText = "from script " + native.twice(21);
document.title = "Second";
</script></body></html>)";

TEST_F(ScriptTest, AFilePageRunsItsScriptsWithItsGlobalsAndClicksRunHandlers) {
  load(page("Page.html", kPage));
  ASSERT_TRUE(view->mainFrame().runsScript());
  // Both title reports carry the title set by the body script; "First" from the markup is not
  // reported.
  const std::vector<std::string> expected{"clear", "title Second", "title Second", "finish"};
  EXPECT_EQ(watcher->events, expected);
  EXPECT_EQ(watcher->native->recorded, std::vector<std::string>{"head|object"});
  EXPECT_EQ(eval("document.getElementById('out').innerText"), "from script 42");

  // The handler reads the input's value through the DOM, so this checks that typed text, including
  // a letter outside ASCII, gets into the page and back out to native code.
  ASSERT_TRUE(view->mainFrame().typeIntoElement("name", "Zoë"));
  ASSERT_TRUE(view->mainFrame().clickElement("go"));
  EXPECT_EQ(watcher->native->recorded.back(), "clicked|Zoë");
  EXPECT_FALSE(view->mainFrame().clickElement("nothing"));
  EXPECT_FALSE(view->mainFrame().isLoading()) << "the handler answered false: nothing follows";

  // A handler set by script replaces the attribute's; a link of a file page opens its sibling.
  page("Other.html", "<html><head><title>Other</title></head><body>o</body></html>");
  // This handler returns nothing, unlike the button's, which returns false, so the click goes on
  // to follow the link.
  eval("document.getElementById('away').onclick = function () { native.record('link'); }");
  ASSERT_TRUE(view->mainFrame().clickElement("away"));
  EXPECT_EQ(watcher->native->recorded.back(), "link");
  // Still true from the first load. Resetting it after the click relies on the new load ending on
  // a later turn of the loop, not inside the click.
  watcher->done = false;
  for (int i = 0; i < 100 && !watcher->done; ++i)
    loop.runOnce();
  EXPECT_EQ(view->mainFrame().document()->title(), "Other");
  // A fresh engine for the new page: the old page's values are gone.
  EXPECT_EQ(eval("typeof away"), "undefined");
  // The object is back because the watcher set it again when the new page's window was cleared.
  EXPECT_EQ(eval("typeof native"), "object");
}

TEST_F(ScriptTest, NativeObjectsAnswerOnlyTheirScriptNames) {
  load(page("Page.html", "<html><body><p id=x>x</p></body></html>"));
  struct Row {
    const char* label;
    const char* source;
    const char* answer;
  };
  // Each source is one script whose last expression is the answer. "init" and "dealloc" are not
  // listed names, so they read as undefined, and calling one throws a TypeError.
  const Row rows[] = {
      {"a listed name", "native.twice(4)", "8"},
      {"a native object handed back", "native.self() !== null && typeof native.self().twice",
       "function"},
      {"init", "typeof native.init", "undefined"},
      {"dealloc", "try { native.dealloc(); 'called' } catch (e) { e.name }", "TypeError"},
      {"a property", "native.calls === undefined && Object.keys(native).length", "3"},
      {"no new members", "native.extra = 1; typeof native.extra", "undefined"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(eval(row.source), row.answer) << row.label;
  // Checks from the native side that no unlisted name got through. "record" is listed but no row
  // calls it, so only the other two may appear.
  for (const auto& call : watcher->native->calls)
    EXPECT_TRUE(call == "twice" || call == "self") << call;
}

TEST_F(ScriptTest, TheDOMReadsAndChangesThePage) {
  load(page("Dom.html", R"(<html><body><div id="box"><b>bold</b></div>
<select id="pick"><option value="a">A</option><option value="b" selected>B</option></select>
<img id="pic" src="one.png"><p id="plain">p</p><button id="b" disabled>b</button>
</body></html>)"));
  struct Row {
    const char* label;
    const char* source;
    const char* answer;
  };
  // The rows share one page and one engine, and their order matters: b, q and k are variables used
  // again after the row or statement that sets them, and "plain2" exists only from the row that
  // replaces "plain" until the last row removes it. The count of 4 options is the select's two
  // plus the two just put into the box. A bare true is described as "1", but joined to a string it
  // reads "true".
  const Row rows[] = {
      {"inner HTML", "document.getElementById('box').innerHTML", "<b>bold</b>"},
      {"text is not markup",
       "var b = document.getElementById('box'); b.innerText = 'a<b'; b.innerHTML", "a&lt;b"},
      {"markup becomes elements",
       "b.innerHTML = '<option value=\"x\">x</option><option value=\"y\">y</option>';"
       " b.getElementsByTagName ? 0 : document.getElementsByTagName('option').length",
       "4"},
      {"outer HTML replaces the element",
       "document.getElementById('plain').outerHTML = '<span id=\"plain2\">s</span>';"
       " (document.getElementById('plain') === null) + ' ' +"
       " document.getElementById('plain2').innerText",
       "true s"},
      {"a select's value", "document.getElementById('pick').value", "b"},
      {"setting a select's value",
       "var p = document.getElementById('pick'); p.value = 'a'; p.value", "a"},
      {"src of an image", "document.getElementById('pic').src", "one.png"},
      {"no src on a paragraph",
       "var q = document.getElementById('plain2'); q.src = 'x'; typeof q.src + "
       "q.hasAttribute('src')",
       "undefinedfalse"},
      {"disabled",
       "var k = document.getElementById('b'); var was = k.disabled; k.disabled = false;"
       " was + ' ' + k.disabled + ' ' + k.hasAttribute('disabled')",
       "true false false"},
      {"attributes",
       "k.setAttribute('data-x', '1'); k.getAttribute('data-x') + k.getAttribute('no')", "1null"},
      {"the same element each time",
       "document.getElementById('box') === document.getElementById('box')", "1"},
      {"a missing element", "document.getElementById('none')", "(null)"},
      {"a held element outlives its removal",
       "var old = document.getElementById('plain2'); old.outerHTML = '<i>i</i>'; old.innerText",
       "s"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(eval(row.source), row.answer) << row.label;
  EXPECT_EQ(eval("syntax error here"), "<none>");
  // Stops the test here if nothing was logged, since back() on an empty list is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("Script error: ")) << log.back();
}

TEST_F(ScriptTest, PagesNotReadFromAFileRunNoScriptAndSeeNoGlobals) {
  const std::string html =
      "<html><head><title>Remote</title><script>native.record('ran')</script></head>"
      "<body><button id=b onclick=\"native.record('clicked')\">b</button>"
      "<a id=l href=\"" +
      page("Local.html", "<html><body>local</body></html>") + "\">l</a></body></html>";
  // The second base is a file: address, yet the page still came from a string. Scripts depend on
  // the page being read from a file, not on what its base looks like.
  for (const char* base : {"https://h.test/x", "file:///tmp/Page.html"}) {
    SCOPED_TRACE(base);
    watcher->events.clear();
    loadString(html, base);
    EXPECT_FALSE(view->mainFrame().runsScript());
    // Without an engine there is no window to clear, so the delegate is not called to add globals.
    EXPECT_EQ(std::count(watcher->events.begin(), watcher->events.end(), "clear"), 0);
    EXPECT_FALSE(view->mainFrame().evaluateScript("1 + 1"));
    EXPECT_FALSE(view->mainFrame().windowValue("native"));
    // Setting a global on such a page has no effect, as the next line reads back nothing.
    view->mainFrame().setWindowValue("native", ScriptValue::fromObject(watcher->native));
    EXPECT_FALSE(view->mainFrame().windowValue("native"));
    // The click succeeds because the element exists; only its handler is not run. A missing id
    // would answer false.
    EXPECT_TRUE(view->mainFrame().clickElement("b"));
    EXPECT_TRUE(watcher->native->recorded.empty());
  }
  // A remote page's link cannot read a file.
  loadString(html, "https://h.test/x");
  // The string load left the flag set, so it is cleared before the click starts another load.
  watcher->done = false;
  ASSERT_TRUE(view->mainFrame().clickElement("l"));
  for (int i = 0; i < 100 && !watcher->done; ++i)
    loop.runOnce();
  EXPECT_EQ(watcher->events.back(), "fail " + std::to_string(ns::kURLErrorUnsupportedURL));
  // The refused load commits nothing, so the page that held the link stays in place.
  EXPECT_EQ(view->mainFrame().document()->title(), "Remote");
}

TEST_F(ScriptTest, AMissingFileFailsTheLoad) {
  // The file is never written. load() still returns normally, because a failed load sets the flag
  // too.
  load("file://" + (folder / "None.html").string());
  EXPECT_EQ(watcher->events.back(), "fail " + std::to_string(ns::kURLErrorFileDoesNotExist));
  EXPECT_FALSE(view->mainFrame().runsScript());
}

}  // namespace
