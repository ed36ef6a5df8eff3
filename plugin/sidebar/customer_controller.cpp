#include "plugin/sidebar/customer_controller.h"

#include <string>

#include "platform/appkit/interface.h"
#include "platform/objc/observing.h"
#include "plugin/sidebar/person_text.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "plugin/sidebar/view_accepts_responder.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Pane = CustomerController;

constexpr double kWidth = 272;
constexpr double kHeight = 536;

void addPaneMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("customer", objc::imp([](Pane& self, SEL) { return self.customer(); }));
  add("setCustomer:", objc::imp([](Pane& self, SEL, Id customer) { self.setCustomer(customer); }));
  objc::addProperty(&cls, "customer", "T@\"MRPCustomer\",&,N,V_customer");
  add("findPersonButton", objc::imp([](Pane& self, SEL) -> Id { return self.findPersonButton(); }));
  add("setFindPersonButton:", objc::imp([](Pane& self, SEL, Id button) {
        self.setFindPersonButton(ui::as<ui::Button>(button));
      }));
  add("setNameField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setNameField(ui::as<ui::TextField>(field));
      }));
  add("setAddressField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setAddressField(ui::as<ui::TextField>(field));
      }));
  add("awakeFromNib", objc::imp([](Pane& self, SEL) { self.showPerson(); }));
}

void buildPane(ui::InterfaceBuilder& builder) {
  const auto root = ui::makeView<ui::View>(kViewAcceptsResponderClass, {0, 0, kWidth, kHeight});
  root->setIdentifier("PersonPane");
  const auto name = ui::TextField::label("", {8, kHeight - 32, kWidth - 16, 22});
  name->setIdentifier("personName");
  const auto address = ui::TextField::label("", {8, kHeight - 54, kWidth - 16, 18});
  address->setIdentifier("personAddress");
  const auto find = ui::Button::make("Find Person", {}, nullptr, {8, 8, kWidth - 16, 24});
  find->setIdentifier("findPersonButton");
  for (const auto& view :
       {std::static_pointer_cast<ui::View>(name), std::static_pointer_cast<ui::View>(address),
        std::static_pointer_cast<ui::View>(find)}) {
    root->addSubview(view);
  }
  builder.setTopLevel(root);
  builder.connect("view", root);
  builder.connect("nameField", name);
  builder.connect("addressField", address);
  builder.connect("findPersonButton", find);
}

const objc::ClassRegistrar kCustomerRegistrar{{.name = kCustomerControllerClass,
                                               .superclass = ui::kViewControllerClass,
                                               .factory = objc::instanceFactory<Pane>(),
                                               .setup = &addPaneMethods}};
const ui::InterfaceRegistrar kCustomerInterfaceRegistrar{kCustomerInterface, &buildPane};

}  // namespace

void CustomerController::setCustomer(const Id& customer) {
  objc::willChangeValueForKey(*this, "customer");
  customer_ = customer;
  objc::didChangeValueForKey(*this, "customer");
  showPerson();
}

void CustomerController::showPerson() {
  const auto name = name_.lock();
  const auto address = address_.lock();
  if (name) name->setStringValue(customer_ ? objc::send<std::string>(customer_, "fullName") : "");
  if (address) address->setStringValue(recordText(customer_, "email"));
}

}  // namespace qv::sidebar
