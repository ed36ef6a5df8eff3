#pragma once

// The script engine of one page (Duktape), made fresh for each page a frame commits from a
// file: address and dropped with the page. It holds the page's globals, a small DOM over the
// frame's document (document.getElementById, getElementsByTagName, title; an element's id,
// tagName, value, innerText/textContent, innerHTML, outerHTML, src, disabled, hidden, checked,
// onclick, getAttribute/setAttribute/removeAttribute/hasAttribute and click()), and the native
// objects given to it as globals (script_value.h). Script errors are written to the runtime's
// log as "Script error: ..." and stop only the script that raised them. Internal to
// platform/webkit: the frame is the interface (web_frame.h). Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webkit/script_value.h"

struct _xmlNode;

namespace webkit {

class HTMLDocument;

class ScriptContext {
 public:
  // A context on `document` (which must outlive it); `titleChanged` hears document.title set.
  static std::unique_ptr<ScriptContext> make(HTMLDocument& document,
                                             std::function<void(const std::string&)> titleChanged);
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  void setGlobal(std::string_view name, const ScriptValue& value);
  void removeGlobal(std::string_view name);
  // The global's value; nothing when the page has no such global.
  std::optional<ScriptValue> global(std::string_view name);
  // Runs `source` as the page's script; nothing when it raised an error (logged).
  std::optional<ScriptValue> evaluate(std::string_view source);
  // Runs the page's <script> elements in document order: inline ones, and those whose src is a
  // file: address beside or below the page (others are not loaded).
  void runPageScripts(const std::string& pageURL);
  // Runs the element's click handler, as a person's click would; false when the handler
  // answered false (the click's default action is not taken).
  bool click(_xmlNode* element);

  struct Engine;

 private:
  explicit ScriptContext(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace webkit
