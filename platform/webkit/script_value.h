#pragma once

// What passes between a page's script and native code: plain values, arrays, and native objects
// that script may call by the names they list and by nothing else.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace webkit {

class WebScriptObject;

struct ScriptValue {
  enum class Kind { Undefined, Null, Boolean, Number, String, Array, Object };

  Kind kind = Kind::Undefined;
  bool boolean = false;
  double number = 0;
  std::string string;                       // a String's text
  std::vector<ScriptValue> items;           // an Array's items
  std::shared_ptr<WebScriptObject> object;  // an Object's native object

  static ScriptValue undefined() { return {}; }
  static ScriptValue null() { return of(Kind::Null); }
  static ScriptValue fromBool(bool value) {
    auto out = of(Kind::Boolean);
    out.boolean = value;
    return out;
  }
  static ScriptValue fromNumber(double value) {
    auto out = of(Kind::Number);
    out.number = value;
    return out;
  }
  static ScriptValue fromString(std::string value) {
    auto out = of(Kind::String);
    out.string = std::move(value);
    return out;
  }
  static ScriptValue of(Kind kind) {
    ScriptValue out;
    out.kind = kind;
    return out;
  }
  static ScriptValue fromObject(std::shared_ptr<WebScriptObject> value);

  bool isString() const { return kind == Kind::String; }
  // The value as script's Boolean() would read it.
  bool truthy() const;
  // The text of a String, empty for every other kind.
  const std::string& text() const;
  // A text for log lines: strings as they are, arrays as "(a, b)", native objects by class.
  std::string description() const;
};

// A native object made visible to a page's script. Script sees a property for each of
// scriptNames() and nothing else: no other method, selector or property is reachable, and
// calling a name the object no longer lists is refused with a TypeError.
class WebScriptObject {
 public:
  virtual ~WebScriptObject() = default;
  virtual std::vector<std::string> scriptNames() const = 0;
  virtual ScriptValue callFromScript(std::string_view name,
                                     const std::vector<ScriptValue>& args) = 0;
  // How log lines name the object.
  virtual std::string scriptDescription() const { return "native object"; }
};

}  // namespace webkit
