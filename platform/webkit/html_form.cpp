/*
 * Fills in a form's controls and builds the request that pressing a submit button sends. Lookups
 * by name take the first match in the stored order. submission() first settles which button is
 * pressed, then encodes the controls that count and puts the result in the body or the query,
 * depending on the method; it leaves the form unchanged.
 */
#include "platform/webkit/html_form.h"

#include "platform/foundation/url.h"

namespace webkit {
namespace {

// Types are excluded by name, so hidden, an empty type and types not listed, such as email, all
// count as text.
bool takesText(const FormControl& control) {
  if (control.tag == "textarea") return true;
  if (control.tag != "input") return false;
  return control.type != "checkbox" && control.type != "radio" && control.type != "submit" &&
         control.type != "button" && control.type != "reset" && control.type != "image" &&
         control.type != "file";
}

}  // namespace

bool FormControl::isSubmitButton() const {
  return (tag == "button" && (type.empty() || type == "submit")) ||
         (tag == "input" && (type == "submit" || type == "image"));
}

bool HTMLForm::setValue(std::string_view name, std::string value) {
  for (auto& control : controls_) {
    // A checkbox of the same name is passed over in favour of a later text field, whereas value()
    // answers for the first control of any kind.
    if (control.name == name && takesText(control)) {
      control.value = std::move(value);
      return true;
    }
  }
  return false;
}

std::optional<std::string> HTMLForm::value(std::string_view name) const {
  for (const auto& control : controls_) {
    if (control.name == name) return control.value;
  }
  return std::nullopt;
}

std::optional<ns::URLRequest> HTMLForm::submission(std::string_view buttonValue) const {
  const FormControl* pressed = nullptr;
  for (const auto& control : controls_) {
    if (control.isSubmitButton() && !control.disabled &&
        (buttonValue.empty() || control.value == buttonValue)) {
      pressed = &control;
      break;
    }
  }
  if (pressed == nullptr) return std::nullopt;

  std::string encoded;
  for (const auto& control : controls_) {
    if (control.name.empty() || control.disabled) continue;
    // Compared by address, so of two buttons with equal names and values only the pressed one is
    // sent.
    if (control.isSubmitButton() && &control != pressed) continue;
    if (control.tag == "button" && !control.isSubmitButton()) continue;
    if (control.tag == "input" && (control.type == "button" || control.type == "reset")) continue;
    if ((control.type == "checkbox" || control.type == "radio") && !control.checked) continue;
    if (!encoded.empty()) encoded += '&';
    // A field a=1, an unticked box b and the pressed button go=Send give "a=1&go=Send".
    encoded += ns::formEncode(control.name) + '=' + ns::formEncode(control.value);
  }

  ns::URLRequest request;
  request.method = method_;
  if (method_ == "POST") {
    request.url = action_;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = std::move(encoded);
  } else {
    // The action's own query and fragment are dropped: "/find?x=1#top" with q=cat becomes
    // "/find?q=cat".
    request.url = action_.substr(0, action_.find_first_of("?#")) + '?' + encoded;
  }
  return request;
}

}  // namespace webkit
