/*
 * Runs a window whose page, a bundle file, drives native code through its own script. A page name
 * from native code or the script ends in loadFile, which finds the file, sizes the window and
 * queues the load. The frame-load callbacks then publish the script globals, copy the title and
 * bring up the window. The page may next name a page controller class, which is created, attached,
 * published and initialised in that order. Window and web view are fetched anew at each use, and a
 * step that needs an absent one is skipped.
 */
#include "plugin/core/webscript/web_script_window_controller.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/appkit/application.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/log.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/url.h"
#include "platform/webkit/web_frame_view.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/webscript/web_page_files.h"
#include "plugin/core/webscript/web_script_page_controller.h"

namespace qv::core {
namespace {

using objc::Id;
using objc::SEL;
using webkit::ScriptValue;
using Controller = WebScriptWindowController;

// Only these are opened in the browser.
bool isOpenableScheme(std::string_view scheme) {
  // The comparison is exact and case-sensitive. openURL asks this only about addresses that have a
  // host; mailto: text has been handed over before that point.
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// The file: address of a path; every byte but the unreserved ones and "/" is escaped.
std::string fileURL(const std::filesystem::path& path) {
  std::string url = "file://";
  for (const char c : path.string()) {
    // The cast matters for bytes above 127: a negative char is not a valid argument to isalnum and
    // would print as more than two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      url += escape;
    }
  }
  return url;
}

void addControllerMethods(objc::Class& cls) {
  // Captured at registration instead of being taken from the object's own class. For an instance
  // of a subclass, the object's superclass would be this class again, and init would call itself
  // without end.
  objc::Class* const base = cls.superclass();
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("init", objc::imp([base](Controller& self, SEL) -> Id {
        objc::sendSuper<Id>(&self, base, "init");
        self.initialize();
        return self.self();
      }));
  add("awakeFromNib", objc::imp([](Controller& self, SEL) { self.awakeFromNib(); }));
  // An object that is not a web view casts to null, which clears the stored reference just as
  // passing nil does.
  add("setWebView:", objc::imp([](Controller& self, SEL, Id view) {
        self.setWebView(std::dynamic_pointer_cast<webkit::WebView>(view));
      }));
  add("webView", objc::imp([](Controller& self, SEL) -> Id { return self.webView(); }));
  add("pageController",
      objc::imp([](Controller& self, SEL) -> Id { return self.pageController(); }));
  add("loadFile:ofType:", objc::imp([](Controller& self, SEL, std::string name, std::string type) {
        self.loadFile(name, type);
      }));
  add("showWindowAndLoadURL:",
      objc::imp([](Controller& self, SEL, std::string url) { self.showWindowAndLoadURL(url); }));
  add("showEmbeddedPage:",
      objc::imp([](Controller& self, SEL, std::string name) { self.showEmbeddedPage(name); }));
  add("closeWindow", objc::imp([](Controller& self, SEL) { self.closeWindow(); }));
  // Added to the metaclass, which makes it a class method. The receiver is the class that was
  // messaged, so a subclass asking for sharedInstance gets an instance of its own.
  objc::addMethod(cls.metaclass(), objc::sel("sharedInstance"),
                  objc::imp([](objc::Class& self, SEL) -> Id {
                    return sharedWebScriptWindowController(&self);
                  }));
}

const objc::ClassRegistrar kRegistrar{{.name = kWebScriptWindowControllerClass,
                                       .superclass = ui::kWindowControllerClass,
                                       .factory = objc::instanceFactory<Controller>(),
                                       .setup = &addControllerMethods}};

}  // namespace

// The static map holds a strong reference, so an instance lives until the process ends. A failed
// creation leaves a null entry, and the next request tries again. Map references stay valid if
// making one instance adds an entry for another class.
Id sharedWebScriptWindowController(objc::Class* cls) {
  static std::map<objc::Class*, Id> instances;
  auto& instance = instances[cls];
  if (!instance) instance = objc::make(cls);
  return instance;
}

// Runs from the runtime init after the parent's init. nibName is virtual, so a subclass supplies
// its own interface; without one the controller still exists but gets no window or view from here.
void Controller::initialize() {
  const std::string name = nibName();
  if (name.empty()) {
    ns::log("Warning: Failed to load nib");
    return;
  }
  const auto loaded = ui::loadInterface(name, self());
  if (!loaded) {
    ns::log("Warning: Failed to load nib");
    return;
  }
  // The controller must own the view itself, because webView_ does not keep it alive after the
  // loaded interface's outlet list goes out of scope.
  for (const auto& [outlet, object] : loaded->outlets)
    if (outlet == "webView") ownedWebView_ = std::dynamic_pointer_cast<webkit::WebView>(object);
}

// The result shares ownership with the controller while pointing at its script base. The null
// check comes first because an aliasing pointer built on an empty owner would be non-null yet own
// nothing.
std::shared_ptr<webkit::WebScriptObject> Controller::scriptObject() {
  const auto me = self();
  if (!me) return nullptr;
  return std::shared_ptr<webkit::WebScriptObject>(me, static_cast<webkit::WebScriptObject*>(this));
}

void Controller::awakeFromNib() {
  if (const auto shown = window()) ui::centerWindow(*shown);
  const auto view = webView();
  if (!view) return;
  const auto me = self();
  // Without this delegate the callbacks at the end of the class do not arrive: no script globals,
  // no title, and no showing of the window after a load.
  view->setFrameLoadDelegate(std::shared_ptr<webkit::WebFrameLoadDelegate>(
      me, static_cast<webkit::WebFrameLoadDelegate*>(this)));
  if (const auto frameView = view->mainFrame().frameView()) frameView->setAllowsScrolling(false);
}

std::filesystem::path Controller::resourceFolder() const {
  const auto bundle = pluginBundle();
  return bundle ? bundle->resourcePath() : std::filesystem::path();
}

// Sizes the window now but loads the page later, from the main queue. A file that cannot be read
// counts as an empty page when the configured size is looked for.
void Controller::loadFile(std::string_view name, std::string_view type) {
  filePath_.clear();
  filePath_ = findPageFile(resourceFolder(), preferredLocalizations(), name, type);
  std::ifstream in(filePath_, std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  const auto shown = window();
  if (const auto size = configuredPageSize(page); size && shown) {
    // The height taken by the title bar: a frame 522 high with a content area of 500 gives 22.
    const double titleHeight = shown->frame().size.height - shown->contentLayoutRect().size.height;
    const ui::Rect frame = frameForPageSize(shown->frame(), titleHeight, *size,
                                            ui::mainScreenFrame().size.height, ui::menuBarHeight());
    ui::setWindowFrame(*shown, frame, shown->isVisible());
  }
  // The queued block holds no strong reference, so a pending load does not keep a discarded
  // controller alive; it simply does nothing.
  const std::weak_ptr<Controller> weakSelf = std::static_pointer_cast<Controller>(self());
  // When the page's own script asked for the new page, that call returns before the load starts.
  // The path is read when the block runs, so of two calls made in quick succession both blocks
  // load the later file.
  ns::Queue::main().async([weakSelf] {
    const auto me = weakSelf.lock();
    if (!me) return;
    if (const auto view = me->webView())
      view->mainFrame().loadRequest({.url = fileURL(me->filePath_)});
    // The old page's controller must not stay reachable from the new page, which chooses its own.
    me->setPageController(nullptr);
  });
}

// A visible window is not moved. A hidden one stays hidden here and is shown by didFinishLoad.
void Controller::showWindowAndLoadURL(const std::string& url) {
  if (const auto shown = window(); shown && !shown->isVisible()) ui::centerWindow(*shown);
  if (const auto view = webView()) view->mainFrame().loadRequest({.url = url});
}

void Controller::showEmbeddedPage(std::string_view name) {
  const auto [page, type] = splitPageName(name, "html");
  loadFile(page, type);
}

// Null drops the current page controller and removes its script global. Without a web view only
// the member changes.
void Controller::setPageController(std::shared_ptr<WebScriptPageController> page) {
  page_ = std::move(page);
  const auto view = webView();
  if (!view) return;
  if (page_)
    view->mainFrame().setWindowValue(
        "pageController", ScriptValue::fromObject(std::shared_ptr<webkit::WebScriptObject>(
                              page_, static_cast<webkit::WebScriptObject*>(page_.get()))));
  else
    view->mainFrame().removeWindowValue("pageController");
}

// Each failed check returns before setPageController, so the previous page controller stays in
// place.
void Controller::setPageControllerClassName(const std::string& name) {
  objc::Class* cls = objc::getClass(name);
  if (cls == nullptr) {
    ns::log("ERROR cannot find Class %@!", name);
    return;
  }
  // The name comes from the page's script, so the ancestry is checked before anything is
  // instantiated.
  objc::Class* base = objc::getClass(kWebScriptPageControllerClass);
  if (base == nullptr || !cls->isSubclassOf(base)) {
    ns::log("ERROR Class %@ does not inherit from %@!", name,
            std::string(kWebScriptPageControllerClass));
    return;
  }
  auto page = std::dynamic_pointer_cast<WebScriptPageController>(objc::make(cls));
  if (!page) return;
  // attach comes first so that the controller has its view and window before script can reach it;
  // initPage comes last so that it can use both the view and the published global.
  page->attach(webView(), std::static_pointer_cast<Controller>(self()));
  setPageController(page);
  page->initPage();
}

void Controller::log(const ScriptValue& value) {
  ns::log("Javascript Log: %@", value.description());
}

// The order of the tests decides the meaning: mailto: text goes to the workspace, an address with
// a host needs an openable scheme, one without a host is refused, and only text that does not
// parse as an address is a page name.
void Controller::openURL(const std::string& text) {
  if (ns::isMailtoURL(text)) {
    ui::Workspace::shared().openURL(text);
    return;
  }
  const auto url = ns::URL::parse(text);
  if (url && !url->host.empty()) {
    if (isOpenableScheme(url->scheme))
      ui::Workspace::shared().openURL(url->absolute);
    else
      ns::log("Refused to open %@", text);
    return;
  }
  if (url) {
    ns::log("Refused to open %@", text);
    return;
  }
  const auto [page, type] = splitPageName(text, "");
  loadFile(page, type);
}

void Controller::closeWindow() {
  if (const auto shown = window()) ui::closeWindow(*shown);
}

std::vector<std::string> Controller::scriptNames() const {
  return {"setPageControllerClassName", "log", "openURL", "closeWindow", "showEmbeddedPage"};
}

// A missing argument becomes empty text and surplus ones are ignored. log receives the original
// value instead of its text, so that its description is what gets written.
ScriptValue Controller::callFromScript(std::string_view name,
                                       const std::vector<ScriptValue>& args) {
  const std::string first = args.empty() ? std::string() : args[0].text();
  if (name == "setPageControllerClassName") {
    setPageControllerClassName(first);
  } else if (name == "log") {
    log(args.empty() ? ScriptValue::undefined() : args[0]);
  } else if (name == "openURL") {
    openURL(first);
  } else if (name == "closeWindow") {
    closeWindow();
  } else if (name == "showEmbeddedPage") {
    showEmbeddedPage(first);
  }
  return ScriptValue::undefined();
}

// Both names carry the same object, so console.log in a page arrives in log(). The pageController
// global is not set here; it appears once the page has chosen a class.
void Controller::didClearWindowObject(webkit::WebView&, webkit::WebFrame& frame) {
  const auto object = ScriptValue::fromObject(scriptObject());
  frame.setWindowValue("windowController", object);
  frame.setWindowValue("console", object);
}

void Controller::didReceiveTitle(webkit::WebView& view, const std::string& title,
                                 webkit::WebFrame& frame) {
  // A subframe's title must not rename the window.
  if (&frame != &view.mainFrame()) return;
  if (const auto shown = window()) shown->setTitle(title);
}

void Controller::didFinishLoad(webkit::WebView&, webkit::WebFrame&) {
  const auto shown = window();
  if (!shown) return;
  // Centring only while hidden keeps a window the user has moved in place on later loads.
  if (!shown->isVisible()) ui::centerWindow(*shown);
  shown->makeKeyAndOrderFront();
}

}  // namespace qv::core
