/*
 * Builds the pane that stands in when there is no contact to show, and keeps its texts in step
 * with the person and the error it is handed. Two registrars at the end of the anonymous namespace
 * make the class and its interface known to the runtime. Setting the person rewrites the person
 * line directly, while setting the displayed error only sends change notices, and an observation
 * started in awakeFromNib turns those into new texts and a fade. The connection and message errors
 * are just held and announced. The text fields and the information area are held weakly, so code
 * that uses one locks it first and does nothing when it is gone.
 */
#include "plugin/sidebar/not_found_controller.h"

#include <string>

#include "platform/appkit/animation.h"
#include "platform/appkit/interface.h"
#include "platform/foundation/error_value.h"
#include "plugin/sidebar/person_text.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "plugin/sidebar/view_accepts_responder.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Pane = NotFoundController;

// The frames in buildPane are worked out from this size. The picture, for example, starts at 536 -
// 72 = 464 and is 64 high, so it ends at 528, 8 short of the pane's height.
constexpr double kWidth = 272;
constexpr double kHeight = 536;

// Nil and objects that are not error objects both give nullopt, so callers need no separate type
// check.
std::optional<ns::ErrorValue> errorOf(const Id& object) {
  const auto error = std::dynamic_pointer_cast<ns::ErrorObject>(object);
  if (!error) return std::nullopt;
  return error->error();
}

// The assignment has to sit between the two notices: an observer that reads the property on the
// second one then finds the new value. The key must be the property's registered name, since
// observers subscribe by that string. Equal values are not filtered out, so setting the same
// object again still sends both notices.
template <class V>
void change(objc::Object& self, std::string_view key, Id& member, V&& value) {
  objc::willChangeValueForKey(self, key);
  member = std::forward<V>(value);
  objc::didChangeValueForKey(self, key);
}

void addPaneMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  objc::Class* const base = cls.superclass();
  add("awakeFromNib", objc::imp([](Pane& self, SEL) { self.awakeFromNib(); }));
  // The pane drops its observation and references before the superclass tears down the rest. The
  // call starts at the superclass captured during setup, not at the object's own class, so it
  // cannot land on this method again.
  add("dealloc", objc::imp([base](Pane& self, SEL cmd) {
        self.tearDown();
        objc::sendSuper<void>(&self, base, cmd);
      }));
  using Getter = Id (Pane::*)() const;
  using Setter = void (Pane::*)(const Id&);
  // Registers getter, setter and property record together. For customer the attribute string reads
  // T@"MRPCustomer",&,N,V_customer, which in the runtime's notation means an object of that class,
  // retained, nonatomic, stored in _customer. The member pointers are captured by value because
  // the method bodies outlive this call.
  const auto property = [&](const char* name, const char* setter, const char* type, Getter get,
                            Setter set) {
    add(name, objc::imp([get](Pane& self, SEL) { return (self.*get)(); }));
    add(setter, objc::imp([set](Pane& self, SEL, Id value) { (self.*set)(value); }));
    objc::addProperty(&cls, name, std::string("T@\"") + type + "\",&,N,V_" + name);
  };
  property("customer", "setCustomer:", "MRPCustomer", &Pane::customer, &Pane::setCustomer);
  property("connectionError", "setConnectionError:", "NSError", &Pane::connectionError,
           &Pane::setConnectionError);
  property("messageError", "setMessageError:", "NSError", &Pane::messageError,
           &Pane::setMessageError);
  property("displayError", "setDisplayError:", "NSError", &Pane::displayError,
           &Pane::setDisplayError);
  add("infoView", objc::imp([](Pane& self, SEL) -> Id { return self.infoView(); }));
  add("setInfoView:",
      objc::imp([](Pane& self, SEL, Id view) { self.setInfoView(ui::as<ui::View>(view)); }));
  add("setPersonField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setPersonField(ui::as<ui::TextField>(field));
      }));
  add("setErrorTitleField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setErrorTitleField(ui::as<ui::TextField>(field));
      }));
  add("setErrorTextField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setErrorTextField(ui::as<ui::TextField>(field));
      }));
  // The picture button of the interface; no behaviour of the pane uses it.
  add("setUserImageButton:", objc::imp([](Pane&, SEL, Id) {}));
}

// The pane's view: the person looked up, the information area with the error's title and text,
// and the buttons whose actions travel up the responder chain to the sidebar.
void buildPane(ui::InterfaceBuilder& builder) {
  const auto root = ui::makeView<ui::View>(kViewAcceptsResponderClass, {0, 0, kWidth, kHeight});
  root->setIdentifier("NotFoundPane");
  const auto picture = ui::Button::make("", {}, nullptr, {8, kHeight - 72, 64, 64});
  picture->setIdentifier("userImageButton");
  const auto person = ui::TextField::label("", {80, kHeight - 48, kWidth - 88, 20});
  person->setIdentifier("notFoundPerson");
  const auto notice =
      ui::TextField::label("Not in Infusionsoft", {80, kHeight - 72, kWidth - 88, 20});
  notice->setIdentifier("notFoundNotice");
  const auto add = ui::Button::make("Add to Infusionsoft", objc::sel("showAddPersonWindow:"),
                                    nullptr, {8, kHeight - 112, kWidth - 16, 28});
  add->setIdentifier("addPersonButton");
  const auto find = ui::Button::make("Find Person", objc::sel("showSearchPersonWindow:"), nullptr,
                                     {8, kHeight - 144, kWidth - 16, 28});
  find->setIdentifier("findPersonButton");

  // The children below are placed in this area's own coordinates. It is 272 - 16 = 256 wide and
  // they are 272 - 32 = 240, which leaves a margin of 8 on both sides.
  const auto info = ui::View::make({8, 8, kWidth - 16, 160});
  info->setIdentifier("infoView");
  const auto title = ui::TextField::label("", {8, 128, kWidth - 32, 20});
  title->setIdentifier("errorTitle");
  const auto text = ui::TextField::label("", {8, 40, kWidth - 32, 80});
  text->setIdentifier("errorText");
  const auto prefs = ui::Button::make("Preferences", objc::sel("showPrefsPanel:"), nullptr,
                                      {8, 8, kWidth - 32, 24});
  prefs->setIdentifier("preferencesButton");
  // The casts give the braced list a single element type, without which the loop would not
  // compile.
  for (const auto& view :
       {std::static_pointer_cast<ui::View>(title), std::static_pointer_cast<ui::View>(text),
        std::static_pointer_cast<ui::View>(prefs)}) {
    info->addSubview(view);
  }
  for (const auto& view :
       {std::static_pointer_cast<ui::View>(picture), std::static_pointer_cast<ui::View>(person),
        std::static_pointer_cast<ui::View>(notice), std::static_pointer_cast<ui::View>(add),
        std::static_pointer_cast<ui::View>(find), info}) {
    root->addSubview(view);
  }
  builder.setTopLevel(root);
  // Apart from view, which belongs to the base view controller, each outlet name pairs with a
  // setter registered in addPaneMethods, so renaming one means renaming the other.
  builder.connect("view", root);
  builder.connect("infoView", info);
  builder.connect("userImageButton", picture);
  builder.connect("personField", person);
  builder.connect("errorTitleField", title);
  builder.connect("errorTextField", text);
}

const objc::ClassRegistrar kNotFoundRegistrar{{.name = kNotFoundControllerClass,
                                               .superclass = ui::kViewControllerClass,
                                               .factory = objc::instanceFactory<Pane>(),
                                               .setup = &addPaneMethods}};
const ui::InterfaceRegistrar kNotFoundInterfaceRegistrar{kNotFoundInterface, &buildPane};

}  // namespace

void NotFoundController::awakeFromNib() {
  // The pane owns the observation and the observation owns this callback, so a strong pointer here
  // would form a cycle and the pane would never be freed.
  const std::weak_ptr<NotFoundController> weakSelf =
      std::static_pointer_cast<NotFoundController>(self());
  displayObservation_ =
      objc::observeValueForKey(*this, "displayError", [weakSelf](const objc::ChangeNotice&) {
        if (const auto me = weakSelf.lock()) me->displayErrorChanged();
      });
  // The starting state is set without a fade: 1.0 when an error is already held, otherwise 0.0.
  if (const auto info = infoView()) info->setAlphaValue(displayError_ ? 1.0 : 0.0);
  // A person set before the field was connected has not been written yet, because showPerson
  // returns early without a field.
  showPerson();
}

// Runs after each announced change of displayError. The title comes from the error's user info and
// is blank when the entry is missing or not a string; the text is the localized description. Both
// are replaced at once, before the fade begins, so clearing the error blanks them first.
void NotFoundController::displayErrorChanged() {
  const auto error = errorOf(displayError_);
  if (const auto title = titleField_.lock()) {
    const ns::Value* text = error ? ns::find(error->userInfo, "MRPErrorTitle") : nullptr;
    title->setStringValue(text && text->as<std::string>() ? *text->as<std::string>() : "");
  }
  if (const auto text = textField_.lock()) {
    text->setStringValue(error ? error->localizedDescription() : std::string());
  }
  const auto info = infoView();
  if (!info) return;
  const double alpha = displayError_ ? 1.0 : 0.0;
  ui::AnimationContext::runAnimationGroup(kErrorFadeDuration,
                                          [&] { info->animator().setAlphaValue(alpha); });
}

// Without a person the line says that no message is selected. With a name N and an address E it
// reads "N <E>", and without a name it is E alone.
void NotFoundController::showPerson() {
  const auto field = personField_.lock();
  if (!field) return;
  if (!customer_) {
    field->setStringValue("No message selected");
    return;
  }
  const auto name = recordText(customer_, "emailComment");
  const auto email = recordText(customer_, "email");
  field->setStringValue(name.empty() ? email : name + " <" + email + ">");
}

void NotFoundController::setCustomer(const Id& customer) {
  // The member must change first, since showPerson reads it and not the argument.
  change(*this, "customer", customer_, customer);
  showPerson();
}

void NotFoundController::setConnectionError(const Id& error) {
  change(*this, "connectionError", connectionError_, error);
}

void NotFoundController::setMessageError(const Id& error) {
  change(*this, "messageError", messageError_, error);
}

void NotFoundController::setDisplayError(const Id& error) {
  change(*this, "displayError", displayError_, error);
}

void NotFoundController::tearDown() {
  // Ending the observation first keeps the releases below from reaching displayErrorChanged. The
  // members are cleared directly, without change notices.
  displayObservation_.reset();
  customer_ = nullptr;
  connectionError_ = nullptr;
  messageError_ = nullptr;
  displayError_ = nullptr;
}

}  // namespace qv::sidebar
