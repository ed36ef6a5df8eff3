/*
 * Runs a page's scripts in a Duktape heap against its libxml2 tree. The Engine owns the heap and
 * is stored as the heap's user data, which is how the static callbacks find it again. Elements
 * appear in script as cached wrappers around node pointers, and native objects as frozen objects
 * whose functions carry a slot number. push() and toValue() carry values across the border. Errors
 * in evaluated code and click handlers are logged, and the caller goes on. The document is held by
 * plain pointer and must outlive the context.
 */
#include "platform/webkit/script_context.h"

#include <duktape.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/foundation/url.h"
#include "platform/objc/log.h"
#include "platform/webkit/dom_tree.h"
#include "platform/webkit/html_document.h"

namespace webkit {
namespace {

// Duktape keeps hidden symbols out of reach of ordinary script strings, so page code does not meet
// these properties on a wrapper or collide with them.
constexpr const char* kNodeKey = DUK_HIDDEN_SYMBOL("node");
constexpr const char* kNativeKey = DUK_HIDDEN_SYMBOL("native");
constexpr const char* kNameKey = DUK_HIDDEN_SYMBOL("name");
constexpr const char* kHandlerKey = DUK_HIDDEN_SYMBOL("onclick");
// These two can be plain names because they live in the global stash, which only C code reaches.
constexpr const char* kNodesKey = "nodes";
constexpr const char* kElementKey = "element";
// Bounds the recursion for arrays within arrays, which would not end for an array that contains
// itself.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxScriptBytes = 1u << 20;

// Each value is attached to a Duktape function as its magic number, so one C getter and one C
// setter serve all the properties.
enum Prop : duk_int_t {
  kId,
  kTagName,
  kValue,
  kInnerText,
  kInnerHTML,
  kOuterHTML,
  kSrc,
  kDisabled,
  kHidden,
  kChecked,
  kOnClick,
};

struct Accessor {
  const char* name;
  Prop prop;
  bool writable;
};

// Each row becomes an accessor on the prototype that the element wrappers share. innerText and
// textContent have the same Prop and so behave alike. A row that is not writable gets no setter.
constexpr Accessor kAccessors[] = {
    {"id", kId, false},
    {"tagName", kTagName, false},
    {"value", kValue, true},
    {"innerText", kInnerText, true},
    {"textContent", kInnerText, true},
    {"innerHTML", kInnerHTML, true},
    {"outerHTML", kOuterHTML, true},
    {"src", kSrc, true},
    {"disabled", kDisabled, true},
    {"hidden", kHidden, true},
    {"checked", kChecked, true},
    {"onclick", kOnClick, true},
};

// For other tags script reads src as undefined, and setting it does nothing.
bool hasSrc(const std::string& tag) {
  return tag == "img" || tag == "script" || tag == "iframe" || tag == "input" || tag == "audio" ||
         tag == "video" || tag == "source" || tag == "embed";
}

// Converts the stack value in place and returns a view into the engine's own memory, so the text
// must be used or copied before the value is popped. The safe form turns a failing conversion into
// an error text where the plain one would throw.
std::string_view stringAt(duk_context* ctx, duk_idx_t index) {
  duk_size_t size = 0;
  const char* text = duk_safe_to_lstring(ctx, index, &size);
  return {text, size};
}

// Duktape does not allow a fatal error handler to return, hence the abort.
void fatal(void*, const char* message) {
  std::fprintf(stderr, "Script engine failure: %s\n", message ? message : "");
  std::abort();
}

}  // namespace

struct ScriptContext::Engine {
  HTMLDocument* document = nullptr;
  std::function<void(const std::string&)> titleChanged;
  // Weak, so script does not keep a native object alive. Entries are only appended, which keeps
  // the slot numbers stored in wrappers valid.
  std::vector<std::weak_ptr<WebScriptObject>> natives;
  duk_context* ctx = nullptr;

  // Runs before the members are destroyed. `ctx` is null when the heap could not be made.
  ~Engine() {
    if (ctx) duk_destroy_heap(ctx);
  }

  // make() passes the Engine as the heap's user data, and Duktape hands it back among the memory
  // functions.
  static Engine& of(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return *static_cast<Engine*>(functions.udata);
  }

  void logError(std::string_view what) { objc::log("Script error: " + std::string(what)); }

  // --- values ------------------------------------------------------------------------------

  ScriptValue toValue(duk_idx_t index, int depth = 0) {
    // Made absolute because the calls below push values: an index of -1 would then mean the pushed
    // property and not the value being converted.
    index = duk_normalize_index(ctx, index);
    switch (duk_get_type(ctx, index)) {
      case DUK_TYPE_NULL:
        return ScriptValue::null();
      case DUK_TYPE_BOOLEAN:
        return ScriptValue::fromBool(duk_get_boolean(ctx, index) != 0);
      case DUK_TYPE_NUMBER:
        return ScriptValue::fromNumber(duk_get_number(ctx, index));
      case DUK_TYPE_STRING:
        return ScriptValue::fromString(std::string(stringAt(ctx, index)));
      case DUK_TYPE_OBJECT:
        break;
      default:
        return ScriptValue::undefined();
    }
    if (duk_get_prop_string(ctx, index, kNativeKey)) {
      const auto slot = static_cast<std::size_t>(duk_get_uint(ctx, -1));
      duk_pop(ctx);
      // The native object may have gone while script kept its wrapper; the result is then null.
      if (slot < natives.size())
        if (auto object = natives[slot].lock()) return ScriptValue::fromObject(std::move(object));
      return ScriptValue::null();
    }
    duk_pop(ctx);
    if (auto* node = nodeOf(index)) return ScriptValue::fromString(dom::outerHTML(node));
    // The outermost array has depth 0, so 16 nested levels are converted and an array at the next
    // level becomes a string.
    if (duk_is_array(ctx, index) && depth < kMaxDepth) {
      auto array = ScriptValue::of(ScriptValue::Kind::Array);
      const auto length = duk_get_length(ctx, index);
      // Items after the first 10000 are left out.
      for (duk_size_t i = 0; i < length && i < 10000; ++i) {
        duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
        array.items.push_back(toValue(-1, depth + 1));
        duk_pop(ctx);
      }
      return array;
    }
    return ScriptValue::fromString(std::string(stringAt(ctx, index)));
  }

  // Leaves exactly one value on the stack for each kind, as its callers rely on. An array nested
  // too deeply arrives empty.
  void push(const ScriptValue& value, int depth = 0) {
    switch (value.kind) {
      case ScriptValue::Kind::Undefined:
        duk_push_undefined(ctx);
        return;
      case ScriptValue::Kind::Null:
        duk_push_null(ctx);
        return;
      case ScriptValue::Kind::Boolean:
        duk_push_boolean(ctx, value.boolean);
        return;
      case ScriptValue::Kind::Number:
        duk_push_number(ctx, value.number);
        return;
      case ScriptValue::Kind::String:
        duk_push_lstring(ctx, value.string.data(), value.string.size());
        return;
      case ScriptValue::Kind::Array: {
        const auto array = duk_push_array(ctx);
        if (depth >= kMaxDepth) return;
        duk_uarridx_t i = 0;
        for (const auto& item : value.items) {
          push(item, depth + 1);
          duk_put_prop_index(ctx, array, i++);
        }
        return;
      }
      case ScriptValue::Kind::Object:
        pushNative(value.object);
        return;
    }
  }

  // An object with one function per script name of the native object, and nothing else.
  void pushNative(const std::shared_ptr<WebScriptObject>& object) {
    // The next free index: with three objects registered the new one gets slot 3. Pushing the same
    // object again makes another slot and another wrapper.
    const auto slot = static_cast<duk_uint_t>(natives.size());
    natives.push_back(object);
    // A bare object has no prototype, so names such as toString do not appear on it unless the
    // native object lists them.
    const auto wrapper = duk_push_bare_object(ctx);
    duk_push_uint(ctx, slot);
    duk_put_prop_string(ctx, wrapper, kNativeKey);
    for (const auto& name : object->scriptNames()) {
      // Each function carries the slot and its own script name, which is all callNative needs to
      // find its target.
      const auto function = duk_push_c_function(ctx, &Engine::callNative, DUK_VARARGS);
      duk_push_uint(ctx, slot);
      duk_put_prop_string(ctx, function, kNativeKey);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_put_prop_string(ctx, function, kNameKey);
      duk_put_prop_lstring(ctx, wrapper, name.data(), name.size());
    }
    // Comes after the last property is set, since a frozen object takes no more. Script cannot add
    // or replace functions on it.
    duk_freeze(ctx, wrapper);
  }

  static duk_ret_t callNative(duk_context* ctx) {
    Engine& engine = of(ctx);
    // The function takes any number of arguments, so the stack height on entry is their count. It
    // must be read before anything is pushed.
    const duk_idx_t count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kNativeKey);
    const auto slot = static_cast<std::size_t>(duk_get_uint(ctx, -1));
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, kNameKey);
    const std::string name(stringAt(ctx, -1));
    duk_pop_2(ctx);
    // The strong pointer keeps the native object alive for the whole call, even if its other
    // owners let go of it meanwhile.
    auto object = slot < engine.natives.size() ? engine.natives[slot].lock() : nullptr;
    bool listed = false;
    if (object)
      for (const auto& known : object->scriptNames())
        listed = listed || known == name;
    // The names are asked for again at call time, so an object that has gone or no longer lists
    // the name is refused. Duktape raises the TypeError after this function has returned, which
    // lets the local strings and pointers be released first.
    if (!listed) return DUK_RET_TYPE_ERROR;
    std::vector<ScriptValue> args;
    for (duk_idx_t i = 0; i < count; ++i)
      args.push_back(engine.toValue(i));
    const ScriptValue result = object->callFromScript(name, args);
    engine.push(result);
    return 1;
  }

  // --- the DOM -----------------------------------------------------------------------------

  xmlNode* nodeOf(duk_idx_t index) {
    if (!duk_is_object(ctx, index)) return nullptr;
    duk_get_prop_string(ctx, index, kNodeKey);
    auto* node = static_cast<xmlNode*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return node;
  }

  // Null when script calls a method with some other `this`, for example after storing the function
  // in a variable. The callbacks answer that with a TypeError.
  xmlNode* thisNode() {
    duk_push_this(ctx);
    xmlNode* node = nodeOf(-1);
    duk_pop(ctx);
    return node;
  }

  // The one wrapper of the element (the same object each time script reaches it).
  void pushElement(xmlNode* node) {
    if (node == nullptr) {
      duk_push_null(ctx);
      return;
    }
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kNodesKey);
    char key[32];
    // The node's address serves as the cache key. Removed elements are retired and keep their
    // memory until the document goes, so an address does not pass to another element while its
    // wrapper is cached.
    const int keySize = std::snprintf(key, sizeof key, "%p", static_cast<const void*>(node));
    if (duk_get_prop_lstring(ctx, -1, key, static_cast<duk_size_t>(keySize))) {
      // The stack holds stash, nodes, wrapper. Swapping the first and last and popping two leaves
      // just the wrapper.
      duk_swap_top(ctx, -3);
      duk_pop_2(ctx);
      return;
    }
    // Drops the undefined value that the failed lookup pushed.
    duk_pop(ctx);
    const auto wrapper = duk_push_object(ctx);
    duk_push_pointer(ctx, node);
    duk_put_prop_string(ctx, wrapper, kNodeKey);
    // Index -3 is the stash, which holds the shared prototype.
    duk_get_prop_string(ctx, -3, kElementKey);
    duk_set_prototype(ctx, wrapper);
    duk_dup(ctx, wrapper);
    // With the duplicate on top, -3 is now the nodes table. This reference keeps the wrapper, and
    // a handler stored on it, from being collected when script drops the element.
    duk_put_prop_lstring(ctx, -3, key, static_cast<duk_size_t>(keySize));
    duk_swap_top(ctx, -3);
    duk_pop_2(ctx);
  }

  static duk_ret_t getProp(duk_context* ctx) {
    Engine& engine = of(ctx);
    xmlNode* node = engine.thisNode();
    if (node == nullptr) return DUK_RET_TYPE_ERROR;
    const std::string tag = dom::tagName(node);
    // The magic number set in defineDOM tells which property is read. Returning 0 gives script
    // undefined, returning 1 the value on top.
    switch (static_cast<Prop>(duk_get_current_magic(ctx))) {
      case kId:
        engine.pushText(dom::attribute(node, "id"));
        return 1;
      case kTagName: {
        // Script sees tag names in upper case, so "div" reads as "DIV".
        std::string upper = tag;
        for (char& c : upper)
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        engine.pushText(upper);
        return 1;
      }
      case kValue:
        if (const auto value = dom::value(node)) {
          engine.pushText(*value);
          return 1;
        }
        return 0;
      case kInnerText:
        engine.pushText(dom::text(node));
        return 1;
      case kInnerHTML:
        engine.pushText(dom::innerHTML(node));
        return 1;
      case kOuterHTML:
        engine.pushText(dom::outerHTML(node));
        return 1;
      case kSrc:
        if (!hasSrc(tag)) return 0;
        engine.pushText(dom::attribute(node, "src"));
        return 1;
      case kDisabled:
        duk_push_boolean(ctx, dom::hasAttribute(node, "disabled"));
        return 1;
      case kHidden:
        duk_push_boolean(ctx, dom::hasAttribute(node, "hidden"));
        return 1;
      case kChecked:
        duk_push_boolean(ctx, dom::hasAttribute(node, "checked"));
        return 1;
      case kOnClick:
        duk_push_this(ctx);
        // A failed lookup pushes undefined; it is replaced by null, the value of an unset handler.
        if (!duk_get_prop_string(ctx, -1, kHandlerKey)) {
          duk_pop(ctx);
          duk_push_null(ctx);
        }
        return 1;
    }
    return 0;
  }

  static duk_ret_t setProp(duk_context* ctx) {
    Engine& engine = of(ctx);
    xmlNode* node = engine.thisNode();
    if (node == nullptr) return DUK_RET_TYPE_ERROR;
    const auto prop = static_cast<Prop>(duk_get_current_magic(ctx));
    // Handled before the text conversion below, which would turn the function into its source
    // text. A value that is not a function removes the handler, and a click then falls back to the
    // onclick attribute.
    if (prop == kOnClick) {
      duk_push_this(ctx);
      if (duk_is_function(ctx, 0)) {
        duk_dup(ctx, 0);
        duk_put_prop_string(ctx, -2, kHandlerKey);
      } else {
        duk_del_prop_string(ctx, -1, kHandlerKey);
      }
      return 0;
    }
    if (prop == kDisabled || prop == kHidden || prop == kChecked) {
      const char* name = prop == kDisabled ? "disabled" : prop == kHidden ? "hidden" : "checked";
      // What counts is that the attribute is present, not its text. Script truth applies, so
      // assigning the string "false" switches the property on: it is not empty.
      if (duk_to_boolean(ctx, 0) != 0)
        dom::setAttribute(node, name, name);
      else
        dom::removeAttribute(node, name);
      return 0;
    }
    const std::string text(stringAt(ctx, 0));
    // The answers of the dom functions are not passed on, so a refused change raises no script
    // error.
    switch (prop) {
      case kValue:
        dom::setValue(*engine.document, node, text);
        break;
      case kInnerText:
        dom::setText(*engine.document, node, text);
        break;
      case kInnerHTML:
        dom::setInnerHTML(*engine.document, node, text);
        break;
      case kOuterHTML:
        dom::setOuterHTML(*engine.document, node, text);
        break;
      case kSrc:
        if (hasSrc(dom::tagName(node))) dom::setAttribute(node, "src", text);
        break;
      default:
        break;
    }
    return 0;
  }

  static duk_ret_t getAttribute(duk_context* ctx) {
    Engine& engine = of(ctx);
    xmlNode* node = engine.thisNode();
    if (node == nullptr) return DUK_RET_TYPE_ERROR;
    const std::string name(stringAt(ctx, 0));
    // Script gets null for a missing attribute and an empty string for an empty one.
    if (!dom::hasAttribute(node, name)) {
      duk_push_null(ctx);
      return 1;
    }
    engine.pushText(dom::attribute(node, name));
    return 1;
  }

  static duk_ret_t changeAttribute(duk_context* ctx) {
    Engine& engine = of(ctx);
    xmlNode* node = engine.thisNode();
    if (node == nullptr) return DUK_RET_TYPE_ERROR;
    const std::string name(stringAt(ctx, 0));
    // The magic number from defineDOM selects the operation: 0 sets, 1 removes and 2 asks whether
    // the attribute exists.
    switch (duk_get_current_magic(ctx)) {
      case 0:
        // The function is declared with two arguments, so a missing second one arrives as
        // undefined and is stored as the text "undefined".
        dom::setAttribute(node, name, stringAt(ctx, 1));
        return 0;
      case 1:
        dom::removeAttribute(node, name);
        return 0;
      default:
        duk_push_boolean(ctx, dom::hasAttribute(node, name));
        return 1;
    }
  }

  static duk_ret_t clickElement(duk_context* ctx) {
    Engine& engine = of(ctx);
    xmlNode* node = engine.thisNode();
    if (node == nullptr) return DUK_RET_TYPE_ERROR;
    // The handler's answer is dropped here, while ScriptContext::click returns it to its caller.
    engine.runHandler(node);
    return 0;
  }

  static duk_ret_t getElementById(duk_context* ctx) {
    Engine& engine = of(ctx);
    engine.pushElement(dom::elementById(engine.document->tree(), stringAt(ctx, 0)));
    return 1;
  }

  static duk_ret_t getElementsByTagName(duk_context* ctx) {
    Engine& engine = of(ctx);
    std::string name(stringAt(ctx, 0));
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matches are gathered before wrappers are made. Script gets an ordinary array, a snapshot
    // that later changes to the tree do not alter.
    std::vector<xmlNode*> found;
    engine.collect(xmlDocGetRootElement(engine.document->tree()), [&](xmlNode* node) {
      if (name == "*" || dom::tagName(node) == name) found.push_back(node);
    });
    const auto array = duk_push_array(ctx);
    duk_uarridx_t i = 0;
    for (xmlNode* node : found) {
      engine.pushElement(node);
      duk_put_prop_index(ctx, array, i++);
    }
    return 1;
  }

  static duk_ret_t getTitle(duk_context* ctx) {
    Engine& engine = of(ctx);
    engine.pushText(engine.document->title());
    return 1;
  }

  static duk_ret_t setTitle(duk_context* ctx) {
    Engine& engine = of(ctx);
    const std::string title(stringAt(ctx, 0));
    engine.writeTitle(title);
    return 0;
  }

  // One walk finds the first title and the first head. Without a root element nothing happens, and
  // titleChanged is not called.
  void writeTitle(const std::string& title) {
    xmlNode* root = xmlDocGetRootElement(document->tree());
    if (root == nullptr) return;
    xmlNode* element = nullptr;
    xmlNode* head = nullptr;
    collect(root, [&](xmlNode* node) {
      if (!element && dom::tagName(node) == "title") element = node;
      if (!head && dom::tagName(node) == "head") head = node;
    });
    // A page without a title gets one in its head or, failing that, directly under the root.
    if (element == nullptr)
      element = xmlNewChild(head ? head : root, nullptr, reinterpret_cast<const xmlChar*>("title"),
                            nullptr);
    if (element == nullptr) return;
    dom::setText(*document, element, title);
    // Called after the tree holds the new text, so a callback that reads the document's title sees
    // the change.
    if (titleChanged) titleChanged(title);
  }

  void pushText(const std::string& text) { duk_push_lstring(ctx, text.data(), text.size()); }

  // Visits elements in document order, starting with `node` and its siblings. The next link is
  // read after the visit, so a visitor must not unlink nodes; callers here gather them first.
  template <class Visit>
  void collect(xmlNode* node, const Visit& visit) {
    for (xmlNode* child = node; child != nullptr; child = child->next) {
      if (dom::isElement(child)) visit(child);
      collect(child->children, visit);
    }
  }

  // Runs the element's handler: the function set on onclick, else its onclick attribute's code.
  // The answer is false only when the handler answered false.
  bool runHandler(xmlNode* node) {
    pushElement(node);
    bool proceed = true;
    // The lookup pushes one value whether or not it finds a handler, so the pop in the other
    // branch keeps the stack level.
    if (duk_get_prop_string(ctx, -1, kHandlerKey) && duk_is_function(ctx, -1)) {
      proceed = callHandler();
    } else {
      duk_pop(ctx);
      const std::string code = dom::attribute(node, "onclick");
      if (!code.empty()) {
        // Wrapped as a function so that the attribute's code may use return and has the element as
        // `this`. The line break before the closing brace keeps a trailing line comment in the
        // code from swallowing it.
        const std::string source = "(function (event) {\n" + code + "\n})";
        // Leaves one value, the function or the error: callHandler pops the first, and the error
        // branch pops the second.
        if (duk_peval_lstring(ctx, source.data(), source.size()) != 0) {
          logError(stringAt(ctx, -1));
          duk_pop(ctx);
        } else {
          proceed = callHandler();
        }
      }
    }
    duk_pop(ctx);  // the element
    return proceed;
  }

  // Calls the function on top with the element below it as `this`; pops the function.
  bool callHandler() {
    // The call needs function, `this` and arguments in that order, so the element is copied above
    // the function. The one argument, the event, is undefined.
    duk_dup(ctx, -2);
    duk_push_undefined(ctx);
    bool proceed = true;
    if (duk_pcall_method(ctx, 1) != 0) {
      logError(stringAt(ctx, -1));
    } else {
      // Only a real boolean false counts. A handler that returns nothing, returns 0 or throws lets
      // the click proceed.
      proceed = !(duk_is_boolean(ctx, -1) && !duk_get_boolean(ctx, -1));
    }
    duk_pop(ctx);
    return proceed;
  }

  void defineDOM() {
    duk_push_global_stash(ctx);
    // A bare object, so that a lookup by address cannot find an inherited property.
    duk_push_bare_object(ctx);
    duk_put_prop_string(ctx, -2, kNodesKey);
    const auto proto = duk_push_object(ctx);
    for (const auto& accessor : kAccessors) {
      // duk_def_prop expects the key, then the getter, then the setter on the stack, and the flags
      // must say which of them are there.
      duk_push_string(ctx, accessor.name);
      duk_push_c_function(ctx, &Engine::getProp, 0);
      duk_set_magic(ctx, -1, accessor.prop);
      duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE;
      if (accessor.writable) {
        duk_push_c_function(ctx, &Engine::setProp, 1);
        duk_set_magic(ctx, -1, accessor.prop);
        flags |= DUK_DEFPROP_HAVE_SETTER;
      }
      duk_def_prop(ctx, proto, flags);
    }
    // The last two numbers are the argument count and the magic number that changeAttribute
    // switches on.
    addMethod(proto, "getAttribute", &Engine::getAttribute, 1, 0);
    addMethod(proto, "setAttribute", &Engine::changeAttribute, 2, 0);
    addMethod(proto, "removeAttribute", &Engine::changeAttribute, 1, 1);
    addMethod(proto, "hasAttribute", &Engine::changeAttribute, 1, 2);
    addMethod(proto, "click", &Engine::clickElement, 0, 0);
    duk_put_prop_string(ctx, -2, kElementKey);
    duk_pop(ctx);  // the stash

    duk_push_global_object(ctx);
    const auto documentObject = duk_push_object(ctx);
    addMethod(documentObject, "getElementById", &Engine::getElementById, 1, 0);
    addMethod(documentObject, "getElementsByTagName", &Engine::getElementsByTagName, 1, 0);
    duk_push_string(ctx, "title");
    duk_push_c_function(ctx, &Engine::getTitle, 0);
    duk_push_c_function(ctx, &Engine::setTitle, 1);
    duk_def_prop(ctx, documentObject, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER);
    duk_put_prop_string(ctx, -2, "document");
    // window is the global object itself, so a property set on window is also a global variable.
    duk_push_global_object(ctx);
    duk_put_prop_string(ctx, -2, "window");
    duk_pop(ctx);
  }

  // `object` must be an index counted from the bottom of the stack, as duk_push_object returns it,
  // because the function is pushed before the property is set.
  void addMethod(duk_idx_t object, const char* name, duk_c_function function, duk_idx_t args,
                 duk_int_t magic) {
    duk_push_c_function(ctx, function, args);
    duk_set_magic(ctx, -1, magic);
    duk_put_prop_string(ctx, object, name);
  }
};

ScriptContext::ScriptContext(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

// Defined where Engine is complete, as its unique_ptr requires.
ScriptContext::~ScriptContext() = default;

std::unique_ptr<ScriptContext> ScriptContext::make(
    HTMLDocument& document, std::function<void(const std::string&)> titleChanged) {
  if (document.tree() == nullptr) return nullptr;
  auto engine = std::make_unique<Engine>();
  engine->document = &document;
  engine->titleChanged = std::move(titleChanged);
  // The heap keeps the Engine's address. Moving the unique_ptr afterwards does not move the
  // Engine, so the address stays right. defineDOM needs `ctx` and so runs after this.
  engine->ctx = duk_create_heap(nullptr, nullptr, nullptr, engine.get(), &fatal);
  if (engine->ctx == nullptr) return nullptr;
  engine->defineDOM();
  return std::unique_ptr<ScriptContext>(new ScriptContext(std::move(engine)));
}

// A native object given here is held weakly, so the caller must keep it alive for as long as
// script should be able to call it.
void ScriptContext::setGlobal(std::string_view name, const ScriptValue& value) {
  duk_context* ctx = engine_->ctx;
  duk_push_global_object(ctx);
  engine_->push(value);
  duk_put_prop_lstring(ctx, -2, name.data(), name.size());
  duk_pop(ctx);
}

// Removes just the name. A reference that script saved elsewhere goes on working while the native
// object lives.
void ScriptContext::removeGlobal(std::string_view name) {
  duk_context* ctx = engine_->ctx;
  duk_push_global_object(ctx);
  duk_del_prop_lstring(ctx, -1, name.data(), name.size());
  duk_pop(ctx);
}

std::optional<ScriptValue> ScriptContext::global(std::string_view name) {
  duk_context* ctx = engine_->ctx;
  duk_push_global_object(ctx);
  std::optional<ScriptValue> value;
  // The test separates a missing name, which gives nullopt, from a variable that exists and holds
  // undefined.
  if (duk_has_prop_lstring(ctx, -1, name.data(), name.size())) {
    duk_get_prop_lstring(ctx, -1, name.data(), name.size());
    value = engine_->toValue(-1);
    duk_pop(ctx);
  }
  duk_pop(ctx);
  return value;
}

// The protected evaluation leaves one value in either case, the result or the error, so a single
// pop serves both. Nullopt means that the source failed to compile or threw.
std::optional<ScriptValue> ScriptContext::evaluate(std::string_view source) {
  duk_context* ctx = engine_->ctx;
  std::optional<ScriptValue> result;
  if (duk_peval_lstring(ctx, source.data(), source.size()) != 0)
    engine_->logError(stringAt(ctx, -1));
  else
    result = engine_->toValue(-1);
  duk_pop(ctx);
  return result;
}

void ScriptContext::runPageScripts(const std::string& pageURL) {
  // Gathered before any script runs, since scripts may change the tree. A script element removed
  // by an earlier one is still readable because it is retired, and one added meanwhile is not run.
  std::vector<xmlNode*> scripts;
  engine_->collect(xmlDocGetRootElement(engine_->document->tree()), [&](xmlNode* node) {
    if (dom::tagName(node) == "script") scripts.push_back(node);
  });
  const auto page = ns::URL::parse(pageURL);
  // For the path "/a/b/page.html" the last slash is at 4, so the folder is "/a/b/". A path without
  // a slash gives an empty folder, and then no script file is loaded.
  const std::string folder = page ? page->path.substr(0, page->path.rfind('/') + 1) : std::string();
  for (xmlNode* script : scripts) {
    std::string source;
    if (dom::hasAttribute(script, "src")) {
      const auto address = ns::resolveURL(pageURL, dom::attribute(script, "src"));
      const auto url = address ? ns::URL::parse(*address) : std::nullopt;
      const std::string path = url ? ns::percentDecode(url->path) : std::string();
      // The path is decoded before these tests, so encoded dots and slashes are seen as such. With
      // the folder "/a/b/", "/a/b/x.js" passes, "/a/bc/x.js" fails at the closing slash, and
      // "/a/b/../c.js" fails the second test.
      if (!url || url->scheme != "file" || folder.empty() || !path.starts_with(folder) ||
          path.find("/../") != std::string::npos) {
        engine_->logError("a script that is not beside the page is not loaded");
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      source.assign(std::istreambuf_iterator<char>(in), {});
      // A file that cannot be opened is skipped, and the scripts after it still run.
      if (!in.good() && !in.eof()) continue;
      if (source.size() > kMaxScriptBytes) {
        engine_->logError("a script file is too large");
        continue;
      }
    } else {
      source = dom::text(script);
    }
    // The scripts share one heap, so each sees the globals of those before it. A failing one is
    // logged by evaluate and does not stop the rest.
    evaluate(source);
  }
}

// True means that the click may go on to its default action. A null element has no handler to
// object, so it gives true as well.
bool ScriptContext::click(xmlNode* element) {
  return element == nullptr || engine_->runHandler(element);
}

}  // namespace webkit
