#pragma once

// "MRPWebScriptWindowController": a window whose page, a file of the plug-in's bundle, runs its
// own script. The page finds itself by localisation folder, sizes the window from a configuration
// comment in its head, and reaches native code through two globals, "windowController" and
// "console" (this controller: setPageControllerClassName, log, openURL, closeWindow,
// showEmbeddedPage, nothing else), and "pageController", the page controller it chose by class
// name (web_script_page_controller.h). Remote pages shown in the window run no script.
//
// Runtime methods: init (loads the interface named by nibName with the controller as owner),
// +sharedInstance (one per class), awakeFromNib, setWebView:, webView, pageController,
// loadFile:ofType:, showWindowAndLoadURL:, showEmbeddedPage:, closeWindow. Main thread only.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/window_controller.h"
#include "platform/webkit/delegates.h"
#include "platform/webkit/script_value.h"
#include "platform/webkit/web_view.h"

namespace qv::core {

inline constexpr const char* kWebScriptWindowControllerClass = "MRPWebScriptWindowController";

class WebScriptPageController;

class WebScriptWindowController : public ui::WindowController,
                                  public webkit::WebScriptObject,
                                  public webkit::WebFrameLoadDelegate {
 public:
  explicit WebScriptWindowController(objc::Class* cls) : WindowController(cls) {}

  // The interface file; the base class has none.
  virtual std::string nibName() const { return {}; }

  void initialize();
  void awakeFromNib();
  void setWebView(std::shared_ptr<webkit::WebView> view) { webView_ = view; }
  std::shared_ptr<webkit::WebView> webView() const { return webView_.lock(); }
  const std::shared_ptr<WebScriptPageController>& pageController() const { return page_; }
  void setPageController(std::shared_ptr<WebScriptPageController> page);
  const std::filesystem::path& filePath() const { return filePath_; }

  void loadFile(std::string_view name, std::string_view type);
  void showWindowAndLoadURL(const std::string& url);
  void showEmbeddedPage(std::string_view name);
  void setPageControllerClassName(const std::string& name);
  void log(const webkit::ScriptValue& value);
  void openURL(const std::string& text);
  void closeWindow();

  // As the page's script sees the controller.
  std::vector<std::string> scriptNames() const override;
  webkit::ScriptValue callFromScript(std::string_view name,
                                     const std::vector<webkit::ScriptValue>& args) override;
  std::string scriptDescription() const override { return className(this); }
  std::shared_ptr<webkit::WebScriptObject> scriptObject();

  void didClearWindowObject(webkit::WebView& view, webkit::WebFrame& frame) override;
  void didReceiveTitle(webkit::WebView& view, const std::string& title,
                       webkit::WebFrame& frame) override;
  void didFinishLoad(webkit::WebView& view, webkit::WebFrame& frame) override;

 protected:
  // The folder the pages are looked up in: the plug-in bundle's resources.
  virtual std::filesystem::path resourceFolder() const;

 private:
  std::weak_ptr<webkit::WebView> webView_;
  std::shared_ptr<webkit::WebView> ownedWebView_;  // the interface's; the outlet is weak
  std::shared_ptr<WebScriptPageController> page_;
  std::filesystem::path filePath_;
};

// The class's one instance, made on the first request.
objc::Id sharedWebScriptWindowController(objc::Class* cls);

}  // namespace qv::core
