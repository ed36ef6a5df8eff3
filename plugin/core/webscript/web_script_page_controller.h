#pragma once

// "MRPWebScriptPageController": the native side a web-script page chooses by class name. It reads
// and changes elements of its page by id, through the page's own script. Script calls each
// operation by its selector without the colons (setContentOfElementIdtoString); nothing else of
// the object is visible. An id that finds nothing makes a getter answer nil (NO) and a setter do
// nothing. Subclasses add their operations by extending scriptNames and callFromScript. Main
// thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/runtime.h"
#include "platform/webkit/script_value.h"
#include "platform/webkit/web_view.h"

namespace qv::core {

inline constexpr const char* kWebScriptPageControllerClass = "MRPWebScriptPageController";

class WebScriptWindowController;

class WebScriptPageController : public objc::Object, public webkit::WebScriptObject {
 public:
  explicit WebScriptPageController(objc::Class* cls) : Object(cls) {}

  void attach(std::shared_ptr<webkit::WebView> view,
              const std::shared_ptr<WebScriptWindowController>& windowController);
  std::shared_ptr<webkit::WebView> webView() const { return webView_; }
  std::shared_ptr<WebScriptWindowController> windowController() const {
    return windowController_.lock();
  }
  // Called once after the controller is attached; subclasses prepare their page here.
  virtual void initPage() {}

  std::optional<std::string> contentOfElementId(const std::string& id);
  void setContentOfElementId(const std::string& id, const std::string& text);
  std::optional<std::string> htmlOfElementId(const std::string& id);
  void setHtmlOfElementId(const std::string& id, const std::string& html);
  void replaceElementId(const std::string& id, const std::string& html);
  std::optional<std::string> imagePathOnElementId(const std::string& id);
  void setImagePath(const std::string& path, const std::string& id);
  void setAttributeValue(const std::string& value, const std::string& name, const std::string& id);
  bool attributeValueForName(const std::string& name, const std::string& id);
  void localizeElementID(const std::string& id, const std::string& key, const std::string& table);
  void localizePrefixedElementsWithStringsFromTable(const std::string& table);

  std::vector<std::string> scriptNames() const override;
  webkit::ScriptValue callFromScript(std::string_view name,
                                     const std::vector<webkit::ScriptValue>& args) override;
  std::string scriptDescription() const override { return className(this); }

 protected:
  // The page's script, or nothing when the page runs none.
  std::optional<webkit::ScriptValue> evaluate(const std::string& source);
  // The script text that finds the element: document.getElementById("<id>").
  static std::string element(const std::string& id);
  // The text as a script string literal.
  static std::string scriptString(std::string_view text);

 private:
  std::shared_ptr<webkit::WebView> webView_;
  std::weak_ptr<WebScriptWindowController> windowController_;
};

}  // namespace qv::core
