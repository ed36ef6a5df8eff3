/*
 * Reads and changes elements of a web page on behalf of the page's own scripts and of native
 * callers. callFromScript maps a script name to a method; the element methods build a small script
 * function around getElementById, run it in the main frame through evaluate, and turn the result
 * into text or a flag. attach has to supply the web view first: until then reads give nothing or
 * false and writes have no effect. The names in kNames and those compared in callFromScript have
 * to be kept in step.
 */
#include "plugin/core/webscript/web_script_page_controller.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/log.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/webscript/web_script_window_controller.h"

namespace qv::core {
namespace {

using webkit::ScriptValue;

// The text as a script string literal: the page's ids never become script of their own.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<') {
      // Raw control characters such as a line break would end the literal early, and escaping "<"
      // keeps a text like "</script>" from appearing in the source. The buffer holds the six
      // characters of the escape and the terminating zero.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Needed because property names are spliced into the source after "e.", where a quoted literal
// would not fit. "tabIndex" passes; "data-x", "2nd" and the empty name do not.
bool isIdentifier(std::string_view name) {
  return !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front())) &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
         });
}

std::optional<std::string> textOf(const std::optional<ScriptValue>& value) {
  // A script null, a number or a failed evaluation gives nothing, which keeps an absent element
  // distinct from one whose text is empty.
  if (!value || !value->isString()) return std::nullopt;
  return value->text();
}

const std::string& arg(const std::vector<ScriptValue>& args, std::size_t index) {
  // Static so that the returned reference outlives the call; a missing argument thus reads as
  // empty text.
  static const std::string kEmpty;
  return index < args.size() ? args[index].text() : kEmpty;
}

// Lets the page tell "no such element" (null) from an empty string.
ScriptValue optionalText(const std::optional<std::string>& text) {
  return text ? ScriptValue::fromString(*text) : ScriptValue::null();
}

// The script-side spellings returned by scriptNames. A name added here also needs a branch in
// callFromScript, or calling it just returns undefined.
const std::vector<std::string> kNames = {
    "initPage",
    "window",
    "windowController",
    "contentOfElementId",
    "setContentOfElementIdtoString",
    "htmlOfElementId",
    "setHtmlOfElementIdtoString",
    "setHtmlOfElementIdtoNode",
    "replaceElementIdwithHTML",
    "imagePathOnElementId",
    "setImagePathonElementId",
    "setAttributeValueforNameonElementId",
    "attributeValueForNameonElementId",
    "setDisabledonElementId",
    "disabledOnElementId",
    "setHiddenonElementId",
    "hiddenOnElementId",
    "localizeElementIDwithStringfromTable",
    "localizeElementIDusingStringsTable",
    "localizePrefixedElementsWithStringsFromTable",
};

// Registers the class during static initialisation, with a factory that creates its instances.
const objc::ClassRegistrar kRegistrar{
    {.name = kWebScriptPageControllerClass,
     .factory = objc::instanceFactory<WebScriptPageController>()}};

}  // namespace

void WebScriptPageController::attach(
    std::shared_ptr<webkit::WebView> view,
    const std::shared_ptr<WebScriptWindowController>& windowController) {
  webView_ = std::move(view);
  windowController_ = windowController;
}

std::string WebScriptPageController::scriptString(std::string_view text) {
  return literal(text);
}

std::string WebScriptPageController::element(const std::string& id) {
  // Yields script source, not an element. The expression is null in the page when the id is
  // unknown, which is why the functions built around it test e before using it.
  return "document.getElementById(" + literal(id) + ")";
}

std::optional<ScriptValue> WebScriptPageController::evaluate(const std::string& source) {
  if (!webView_) return std::nullopt;
  return webView_->mainFrame().evaluateScript(source);
}

// Form fields keep their text in value, so that is tried first; elements without such a property
// fall back to innerText.
std::optional<std::string> WebScriptPageController::contentOfElementId(const std::string& id) {
  return textOf(
      evaluate("(function (e) { if (!e) return null; if (e.value !== undefined) "
               "return e.value; return e.innerText; })(" +
               element(id) + ")"));
}

// Assigning innerText makes the page show markup in the text as plain characters;
// setHtmlOfElementId is the variant that has it parsed.
void WebScriptPageController::setContentOfElementId(const std::string& id,
                                                    const std::string& text) {
  evaluate("(function (e, t) { if (e) e.innerText = t; })(" + element(id) + ", " + literal(text) +
           ")");
}

std::optional<std::string> WebScriptPageController::htmlOfElementId(const std::string& id) {
  return textOf(evaluate("(function (e) { return e ? e.innerHTML : null; })(" + element(id) + ")"));
}

void WebScriptPageController::setHtmlOfElementId(const std::string& id, const std::string& html) {
  evaluate("(function (e, t) { if (e) e.innerHTML = t; })(" + element(id) + ", " + literal(html) +
           ")");
}

// Replaces the element itself, not just its contents, so later calls with this id find something
// only if the new HTML carries the id again.
void WebScriptPageController::replaceElementId(const std::string& id, const std::string& html) {
  evaluate("(function (e, t) { if (e) e.outerHTML = t; })(" + element(id) + ", " + literal(html) +
           ")");
}

// For an image, src reads back as the resolved absolute URL, so the result can differ from the
// relative path given to setImagePath.
std::optional<std::string> WebScriptPageController::imagePathOnElementId(const std::string& id) {
  return textOf(evaluate("(function (e) { return e && e.src !== undefined ? e.src : null; })(" +
                         element(id) + ")"));
}

void WebScriptPageController::setImagePath(const std::string& path, const std::string& id) {
  evaluate("(function (e, t) { if (e && e.src !== undefined) e.src = t; })(" + element(id) + ", " +
           literal(path) + ")");
}

// Sets a property of the element object, not a markup attribute, so the name is the script one:
// "className", not "class". The value "true" with the name "disabled" runs e.disabled = (true).
void WebScriptPageController::setAttributeValue(const std::string& value, const std::string& name,
                                                const std::string& id) {
  // The value is a script expression of the page's own ("true", "'text'"); the name must be one.
  if (!isIdentifier(name)) {
    ns::log("Refused attribute name %@", name);
    return;
  }
  evaluate("(function (e) { if (e) e." + name + " = (" + value + "); })(" + element(id) + ")");
}

bool WebScriptPageController::attributeValueForName(const std::string& name,
                                                    const std::string& id) {
  if (!isIdentifier(name)) return false;
  const auto value =
      evaluate("(function (e) { return e ? e." + name + " : null; })(" + element(id) + ")");
  // Reports truthiness, not the value: a property holding the text "false" counts as true, while a
  // missing element, a missing property or an empty string counts as false.
  return value && value->truthy();
}

void WebScriptPageController::localizeElementID(const std::string& id, const std::string& key,
                                                const std::string& table) {
  const auto bundle = pluginBundle();
  // Without a bundle the key itself is shown, so the element still gets some text.
  const std::string text = bundle ? bundle->localizedString(key, {}, table) : key;
  setContentOfElementId(id, text);
}

void WebScriptPageController::localizePrefixedElementsWithStringsFromTable(
    const std::string& table) {
  if (!webView_ || !webView_->mainFrame().document()) return;
  auto ids = webView_->mainFrame().document()->elementIds();
  // An element with the id "@Title" gets the string for the key "Title"; a lone "@" has no key and
  // is skipped. Setting innerText drops an element's children, so an id collected above may be
  // gone by its turn, in which case the call does nothing.
  for (auto id = ids.rbegin(); id != ids.rend(); ++id)
    if (id->size() > 1 && id->front() == '@') localizeElementID(*id, id->substr(1), table);
}

std::vector<std::string> WebScriptPageController::scriptNames() const {
  return kNames;
}

ScriptValue WebScriptPageController::callFromScript(std::string_view name,
                                                    const std::vector<ScriptValue>& args) {
  // The arguments keep the order of the words in the script name, so the element id is not always
  // first: it is a for the readers that take an id alone, b for setDisabledonElementId and c for
  // setAttributeValueforNameonElementId.
  const std::string& a = arg(args, 0);
  const std::string& b = arg(args, 1);
  const std::string& c = arg(args, 2);
  const bool flag = !args.empty() && args[0].truthy();
  if (name == "initPage") {
    initPage();
  } else if (name == "window" || name == "windowController") {
    // Both names give the same object, the window controller's script object, or null when there
    // is no controller.
    const auto controller = windowController();
    return controller ? ScriptValue::fromObject(controller->scriptObject()) : ScriptValue::null();
  } else if (name == "contentOfElementId") {
    return optionalText(contentOfElementId(a));
  } else if (name == "setContentOfElementIdtoString") {
    setContentOfElementId(a, b);
  } else if (name == "htmlOfElementId") {
    return optionalText(htmlOfElementId(a));
  } else if (name == "setHtmlOfElementIdtoString" || name == "setHtmlOfElementIdtoNode") {
    // A node reaches native code as its outer HTML.
    setHtmlOfElementId(a, b);
  } else if (name == "replaceElementIdwithHTML") {
    replaceElementId(a, b);
  } else if (name == "imagePathOnElementId") {
    return optionalText(imagePathOnElementId(a));
  } else if (name == "setImagePathonElementId") {
    setImagePath(a, b);
  } else if (name == "setAttributeValueforNameonElementId") {
    setAttributeValue(a, b, c);
  } else if (name == "attributeValueForNameonElementId") {
    return ScriptValue::fromBool(attributeValueForName(a, b));
  } else if (name == "setDisabledonElementId" || name == "setHiddenonElementId") {
    // The flag becomes script source because setAttributeValue takes an expression; the argument's
    // truthiness decides, so 1 and true act alike.
    setAttributeValue(flag ? "true" : "false",
                      name == "setDisabledonElementId" ? "disabled" : "hidden", b);
  } else if (name == "disabledOnElementId" || name == "hiddenOnElementId") {
    return ScriptValue::fromBool(
        attributeValueForName(name == "disabledOnElementId" ? "disabled" : "hidden", a));
  } else if (name == "localizeElementIDwithStringfromTable") {
    localizeElementID(a, b, c);
  } else if (name == "localizeElementIDusingStringsTable") {
    // The id serves as its own key here, so the table moves up to the second argument.
    localizeElementID(a, a, b);
  } else if (name == "localizePrefixedElementsWithStringsFromTable") {
    localizePrefixedElementsWithStringsFromTable(a);
  }
  // Reached by the calls that return no value and by names matching none of the branches.
  return ScriptValue::undefined();
}

}  // namespace qv::core
