#pragma once

// A <form> of a loaded page as a value: where it goes, how, and its controls. A test fills it the
// way a person types into it and presses one of its submit buttons; the submission is the request
// a browser would send (form-encoded).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url_loading.h"

namespace webkit {

struct FormControl {
  std::string tag;   // "input", "button", "textarea" or "select"
  std::string type;  // the input's or button's type, lower case ("text", "hidden", "submit", ...)
  std::string name;
  std::string value;
  bool checked = false;  // checkboxes and radio buttons
  bool disabled = false;

  bool isSubmitButton() const;
};

class HTMLForm {
 public:
  HTMLForm(std::string action, std::string method, std::vector<FormControl> controls)
      : action_(std::move(action)), method_(std::move(method)), controls_(std::move(controls)) {}

  const std::string& action() const { return action_; }  // absolute
  const std::string& method() const { return method_; }  // "GET" or "POST"
  const std::vector<FormControl>& controls() const { return controls_; }

  // Types `value` into the first control of that name that takes text; false when there is none.
  bool setValue(std::string_view name, std::string value);
  // The current value of the first control of that name.
  std::optional<std::string> value(std::string_view name) const;

  // The request a press of the submit button with that value (or, for an empty text, of the first
  // submit button) sends. Nothing when the form has no such button.
  std::optional<ns::URLRequest> submission(std::string_view buttonValue = {}) const;

 private:
  std::string action_;
  std::string method_;
  std::vector<FormControl> controls_;
};

}  // namespace webkit
