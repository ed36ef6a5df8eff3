// The window interface "MRPEditPersonWindow": the "Add New Customer" form (names, e-mail, phones
// and fax, nickname, job title, company, website, address, and the person-type, lead-source and
// country combo boxes tagged 1, 2 and 3), the opt-in box, the Tags button (showTagsController:),
// the busy view, and Cancel (tag 0) and Add (tag 1), both sending doneWithWindow:. Controls
// target the owner.

#include "platform/appkit/combo_box.h"
#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/appkit/window.h"
#include "plugin/sidebar/editors/busy_view.h"
#include "plugin/sidebar/windows/edit_person_controller.h"
#include "plugin/sidebar/windows/window_text.h"

namespace qv::sidebar {
namespace {

void buildEditPersonWindow(ui::InterfaceBuilder& b) {
  auto window = ui::Window::make({{0, 0}, {520, 560}});
  window->setTitle(windowText("Add New Customer"));
  const auto content = window->contentView();
  double y = 500;
  const auto row = [&](const char* outlet, std::shared_ptr<ui::TextField> field) {
    field->setFrame({{150, y}, {340, 22}});
    content->addSubview(ui::TextField::label(outlet, {{20, y}, {120, 22}}));
    content->addSubview(field);
    b.connect(outlet, field);
    y -= 26;
  };
  for (const char* outlet :
       {"firstNameField", "lastNameField", "emailField", "workPhoneField", "mobilePhoneField",
        "faxField", "nicknameField", "jobTitleField", "companyField", "websiteField",
        "address1Field", "address2Field", "cityField", "stateField", "postalCodeField"})
    row(outlet, ui::TextField::make());
  const auto combo = [&](const char* outlet, long tag) {
    auto box = ui::ComboBox::make();
    box->setTag(tag);
    box->setDataSource(b.owner());
    row(outlet, box);
  };
  combo("countryField", kCountryComboTag);
  combo("personTypeField", kPersonTypeComboTag);
  combo("leadSourceField", kLeadSourceComboTag);
  auto optIn = ui::Button::checkbox(windowText("Opt in the e-mail address"), {}, nullptr,
                                    {{150, 60}, {340, 20}});
  optIn->setState(1);
  auto tags = ui::Button::make(windowText("Tags\u2026"), objc::sel("showTagsController:"),
                               b.owner(), {{20, 15}, {90, 30}});
  auto cancel = ui::Button::make(windowText("Cancel"), objc::sel("doneWithWindow:"), b.owner(),
                                 {{300, 15}, {90, 30}});
  cancel->setTag(0);
  auto add = ui::Button::make(windowText("Add"), objc::sel("doneWithWindow:"), b.owner(),
                              {{400, 15}, {90, 30}});
  add->setTag(1);
  auto busy = BusyView::make({{0, 0}, {520, 538}});
  busy->setHidden(true);
  for (const auto& view :
       std::initializer_list<std::shared_ptr<ui::View>>{optIn, tags, cancel, add, busy})
    content->addSubview(view);
  b.setTopLevel(window);
  b.connect("window", window);
  b.connect("optInCheckbox", optIn);
  b.connect("cancelButton", cancel);
  b.connect("addButton", add);
  b.connect("busyView", busy);
}

const ui::InterfaceRegistrar kEditPersonWindow{kEditPersonWindowInterface, &buildEditPersonWindow};

}  // namespace
}  // namespace qv::sidebar
