/*
 * Registers the text view class and carries out simulated typing for text views and text fields.
 * Both typeText overloads check that the view accepts edits, replace its text, then post the
 * change notice, in that order, so that observers read the new text. The setters they use can also
 * be called directly, which skips both the check and the notice.
 */
#include "platform/appkit/text_view.h"

#include "platform/appkit/combo_box.h"
#include "platform/foundation/notification_center.h"

namespace ui {
namespace {

using objc::SEL;

void addTextViewMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("string", objc::imp([](TextView& self, SEL) { return self.string(); }));
  add("setString:",
      objc::imp([](TextView& self, SEL, std::string text) { self.setString(std::move(text)); }));
  add("isEditable", objc::imp([](TextView& self, SEL) { return self.isEditable(); }));
  add("setEditable:",
      objc::imp([](TextView& self, SEL, bool editable) { self.setEditable(editable); }));
  // Follows the editable flag, so a read-only text view declines the keyboard focus.
  add("acceptsFirstResponder", objc::imp([](TextView& self, SEL) { return self.isEditable(); }));
}

const objc::ClassRegistrar kTextViewRegistrar{{.name = kTextViewClass,
                                               .superclass = kViewClass,
                                               .factory = objc::instanceFactory<TextView>(),
                                               .setup = &addTextViewMethods}};

}  // namespace

std::shared_ptr<TextView> TextView::make(Rect frame) {
  return makeView<TextView>(kTextViewClass, frame);
}

std::string TextView::outlineDetail() const {
  return "\"" + string_ + "\"";
}

bool typeText(TextView& view, std::string text) {
  if (!view.isEditable()) return false;
  view.setString(std::move(text));
  ns::NotificationCenter::defaultCenter().post(kTextDidChangeNotification, view.self());
  return true;
}

// A text field has to be enabled as well as editable, a condition the text view overload does not
// have.
bool typeText(TextField& field, std::string text) {
  if (!field.isEditable() || !field.isEnabled()) return false;
  // A combo box arrives here as a plain TextField, so its real type is tested at run time to send
  // the text through its own typing path.
  if (auto* box = dynamic_cast<ComboBox*>(&field)) {
    box->typed(std::move(text));
  } else {
    field.setStringValue(std::move(text));
  }
  ns::NotificationCenter::defaultCenter().post(kControlTextDidChangeNotification, field.self());
  return true;
}

}  // namespace ui
