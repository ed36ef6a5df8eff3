/*
 * Builds the person pane in code, exposes it to the runtime and keeps it in step with the person
 * shown. Two registrars tie the class and its interface to their names; buildPane makes the views
 * and connects them to outlets, whose setters are added alongside the pane's other methods.
 * setCustomer starts the key path observations before it stores the first person, and from then on
 * change notices drive the card, the section headers and the derived addresses and tool tips.
 * Outlets other than the menu are weak, so updates skip views that are not there. awakeFromNib
 * needs the outlets connected, and fills the card from whatever person is already set.
 */
#include "plugin/sidebar/customer_controller.h"

#include <string>

#include "platform/appkit/box.h"
#include "platform/appkit/interface.h"
#include "platform/foundation/collections.h"
#include "plugin/sidebar/person_text.h"
#include "plugin/sidebar/section_table.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "plugin/sidebar/view_accepts_responder.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Pane = CustomerController;

// The card takes the top 132 of the 536 and the bottom 40 are left for the Find Person button,
// which ends at 32. The section box gets the remaining 364.
constexpr double kWidth = 272;
constexpr double kHeight = 536;
constexpr double kCardHeight = 132;

// Bridges an optional to the runtime: no value becomes nil, while an empty but present text still
// becomes a text object.
Id textOrNil(const std::optional<std::string>& text) {
  return text ? Id(ns::ValueObject::make(ns::Value(*text))) : Id();
}

// Adds the outlet accessors. The setter names follow the outlet names that buildPane connects, so
// renaming one means renaming the other.
void addOutletMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("findPersonButton", objc::imp([](Pane& self, SEL) -> Id { return self.findPersonButton(); }));
  add("setFindPersonButton:", objc::imp([](Pane& self, SEL, Id button) {
        self.setFindPersonButton(ui::as<ui::Button>(button));
      }));
  add("setNameField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setNameField(ui::as<ui::TextField>(field));
      }));
  add("setCompanyField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setCompanyField(ui::as<ui::TextField>(field));
      }));
  add("setAddressField:", objc::imp([](Pane& self, SEL, Id field) {
        self.setAddressField(ui::as<ui::TextField>(field));
      }));
  add("hideableSectionView",
      objc::imp([](Pane& self, SEL) -> Id { return self.hideableSectionView(); }));
  add("setHideableSectionView:",
      objc::imp([](Pane& self, SEL, Id view) { self.setHideableSectionView(view); }));
  add("scrollviewContainerBox",
      objc::imp([](Pane& self, SEL) -> Id { return self.scrollviewContainerBox(); }));
  add("setScrollviewContainerBox:",
      objc::imp([](Pane& self, SEL, Id box) { self.setScrollviewContainerBox(box); }));
  add("actionMenu", objc::imp([](Pane& self, SEL) -> Id { return self.actionMenu(); }));
  add("setActionMenu:", objc::imp([](Pane& self, SEL, Id menu) { self.setActionMenu(menu); }));
  for (const auto& section : kPersonSections) {
    const std::string outlet(section.outlet);
    std::string setter = "set" + outlet + ":";
    // Index 3 is the first letter after "set": "settaskTableView:" becomes "setTaskTableView:".
    // The cast is needed because toupper is undefined for negative char values.
    setter[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(setter[3])));
    // The section is captured by reference, not copied, because table() works out its index from
    // the element's address in kPersonSections.
    add(outlet.c_str(),
        objc::imp([&section](Pane& self, SEL) -> Id { return self.table(section); }));
    add(setter.c_str(), objc::imp([outlet = section.outlet](Pane& self, SEL, Id table) {
          self.setTable(outlet, table);
        }));
  }
}

// Maps runtime selectors to the C++ methods, turning optional texts into text or nil. Selectors
// and argument order must match what controls and tables send.
void addPaneMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("customer", objc::imp([](Pane& self, SEL) { return self.customer(); }));
  add("setCustomer:", objc::imp([](Pane& self, SEL, Id customer) { self.setCustomer(customer); }));
  // The attributes declare an MRPCustomer object that is retained (&), nonatomic (N) and backed by
  // _customer (V).
  objc::addProperty(&cls, "customer", "T@\"MRPCustomer\",&,N,V_customer");
  add("customerInfusionsoftURLString",
      objc::imp([](Pane& self, SEL) { return textOrNil(self.customerInfusionsoftURLString()); }));
  // Reads the stored text without computing it; it is as fresh as the last call of
  // customerInfusionsoftURLString.
  add("imageToolTip", objc::imp([](Pane& self, SEL) { return textOrNil(self.imageToolTip()); }));
  add("googleMapsToolTip",
      objc::imp([](Pane& self, SEL) { return textOrNil(self.googleMapsToolTip()); }));
  // The argument of this and the next two actions is ignored: they act on the pane's current
  // person, so the sender may be a button or a menu item.
  add("openInfusionsoftPageForCustomer:",
      objc::imp([](Pane& self, SEL, Id) { self.openInfusionsoftPage(); }));
  add("openGoogleMapsForCustomer:", objc::imp([](Pane& self, SEL, Id) { self.openGoogleMaps(); }));
  add("copyUserContents:", objc::imp([](Pane& self, SEL, Id) { self.copyUserContents(); }));
  add("actionButtonPressed:",
      objc::imp([](Pane& self, SEL, Id button) { self.actionButtonPressed(button); }));
  add("toggleAddressInfo:",
      objc::imp([](Pane& self, SEL, Id toggle) { self.toggleAddressInfo(toggle); }));
  add("keyDown:proxyResponder:",
      objc::imp([](Pane& self, SEL, Id event, Id proxy) { self.keyDown(event, proxy); }));
  add("numberOfRowsInTableView:",
      objc::imp([](Pane& self, SEL, Id table) { return self.numberOfRows(table); }));
  add("tableView:objectValueForTableColumn:row:",
      objc::imp(
          [](Pane& self, SEL, Id table, Id, long row) { return self.objectValue(table, row); }));
  // The row plays no part, as all rows of one table have the same height.
  add("tableView:heightOfRow:",
      objc::imp([](Pane&, SEL, Id table, long) { return Pane::heightOfRow(table); }));
  add("awakeFromNib", objc::imp([](Pane& self, SEL) { self.awakeFromNib(); }));
  addOutletMethods(cls);
}

// Makes a button that sends its action straight to the owner, unlike the menu items below, which
// are given no target.
std::shared_ptr<ui::Button> linkButton(const char* title, const char* action, const char* name,
                                       ui::Rect frame, const Id& owner) {
  auto button = ui::Button::make(title, objc::sel(action), owner, frame);
  button->setIdentifier(name);
  return button;
}

// The items name no target, and AppKit sends such actions along the responder chain. The five add
// commands use the same selectors as the keys in commandForKey, so the two lists need to agree.
std::shared_ptr<ui::Menu> makeActionMenu() {
  auto menu = ui::Menu::make("Actions");
  menu->addItem("Add Task", objc::sel("addNewTask:"), "");
  menu->addItem("Add Appointment", objc::sel("addNewAppointment:"), "");
  menu->addItem("Add Note", objc::sel("addNewNote:"), "");
  menu->addItem("Add Sequence", objc::sel("addNewSequence:"), "");
  menu->addItem("Add Tag", objc::sel("addNewTag:"), "");
  menu->addItem(ui::MenuItem::separator());
  menu->addItem("Copy Contact", objc::sel("copyUserContents:"), "");
  return menu;
}

// Lays the pane out from the bottom left corner, with y growing upwards, in fixed coordinates. The
// owner is the target of the card's controls and the data source and delegate of the tables.
void buildPane(ui::InterfaceBuilder& builder) {
  const Id owner = builder.owner();
  const auto root = ui::makeView<ui::View>(kViewAcceptsResponderClass, {0, 0, kWidth, kHeight});
  root->setIdentifier("PersonPane");
  const auto name = ui::TextField::label("", {8, kHeight - 32, kWidth - 16, 22});
  name->setIdentifier("personName");
  const auto company = ui::TextField::label("", {8, kHeight - 52, kWidth - 16, 18});
  company->setIdentifier("personCompany");
  const auto address = ui::TextField::label("", {8, kHeight - 72, kWidth - 16, 18});
  address->setIdentifier("personAddress");
  const double links = kHeight - 100;
  const auto page = linkButton("CRM Page", "openInfusionsoftPageForCustomer:", "crmPageButton",
                               {8, links, 80, 22}, owner);
  const auto map =
      linkButton("Map", "openGoogleMapsForCustomer:", "mapButton", {92, links, 50, 22}, owner);
  const auto copy =
      linkButton("Copy", "copyUserContents:", "copyButton", {146, links, 50, 22}, owner);
  const auto action =
      linkButton("Actions", "actionButtonPressed:", "actionButton", {200, links, 64, 22}, owner);
  const auto toggle = ui::Button::checkbox("Address", objc::sel("toggleAddressInfo:"), owner,
                                           {8, links - 26, 100, 22});
  toggle->setIdentifier("addressToggle");
  // Spans y 345 to 410 and so overlaps the top of the section box, which reaches 404. It starts
  // out clear, and toggleAddressInfo shrinks the box when it appears.
  const auto hideable =
      ui::View::make({8, links - 26 - kAddressSectionHeight, kWidth - 16, kAddressSectionHeight});
  hideable->setIdentifier("addressSection");
  const double boxHeight = kHeight - kCardHeight - 40;
  const auto box = ui::Box::make({0, 40, kWidth, boxHeight});
  box->setIdentifier("sectionBox");
  // The tables are stacked from the top of the box downwards in equal shares: 364 over five
  // sections is 72.8 each, so the first sits at y 291.2 and the last at 0.
  double y = boxHeight;
  for (const auto& section : kPersonSections) {
    const double height = boxHeight / kPersonSections.size();
    y -= height;
    auto table = ui::TableView::make({0, y, kWidth, height}, kInheritableTableViewClass);
    table->setIdentifier(std::string(section.outlet));
    // The tag leads from a table back to its section in the data source and delegate methods;
    // without it the table would show no rows.
    table->setTag(section.tag);
    auto column = ui::TableColumn::make("section", std::string(section.title));
    column->setDataCell(ui::Cell::textCell("", kImageTextCellClass));
    table->addTableColumn(column);
    objc::send<Id>(Id(table), "initWithCoder:", Id());  // as loading it from an interface does
    table->setDataSource(owner);
    table->setDelegate(owner);
    // The outlet name selects the slot in tables_, through the setters generated from the same
    // section list.
    builder.connect(std::string(section.outlet), table);
    box->contentView()->addSubview(table);
  }
  // Gets neither action nor target here; other code reaches the button through the
  // findPersonButton outlet.
  const auto find = ui::Button::make("Find Person", {}, nullptr, {8, 8, kWidth - 16, 24});
  find->setIdentifier("findPersonButton");
  // The list type is spelled out because the elements are pointers to different view classes.
  // Being in the view tree also keeps the views alive, since the pane holds them weakly.
  for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
           name, company, address, page, map, copy, action, toggle, hideable, box, find}) {
    root->addSubview(view);
  }
  builder.setTopLevel(root);
  builder.connect("view", root);
  builder.connect("nameField", name);
  builder.connect("companyField", company);
  builder.connect("addressField", address);
  builder.connect("hideableSectionView", hideable);
  builder.connect("scrollviewContainerBox", box);
  builder.connect("findPersonButton", find);
  builder.connect("actionMenu", makeActionMenu());
}

// These two objects are not referred to by name; they do their work when they are constructed. The
// factory makes each runtime instance a CustomerController, which lets the method lambdas take a
// Pane&.
const objc::ClassRegistrar kCustomerRegistrar{{.name = kCustomerControllerClass,
                                               .superclass = ui::kViewControllerClass,
                                               .factory = objc::instanceFactory<Pane>(),
                                               .setup = &addPaneMethods}};
const ui::InterfaceRegistrar kCustomerInterfaceRegistrar{kCustomerInterface, &buildPane};

}  // namespace

// Observation starts here and not in the constructor, where weak_from_this has nothing to give
// yet. It comes before the assignment so that the first person is noticed too. The assignment has
// to stay between the two notices, and setting the same person again still refreshes the pane.
void CustomerController::setCustomer(const Id& customer) {
  if (observations_.empty()) observeCustomer();
  objc::willChangeValueForKey(*this, "customer");
  customer_ = customer;
  objc::didChangeValueForKey(*this, "customer");
}

// For values that are computed and not stored: the pair of notices surrounds no assignment, it
// just tells observers of the key to read it again.
void CustomerController::announce(std::string_view key) {
  objc::willChangeValueForKey(*this, key);
  objc::didChangeValueForKey(*this, key);
}

// The pane watches its own key paths through the person, made once: a new person, or a change of
// one of the person's collections, refreshes its section; of the names and the address, the card
// and the values derived from them.
void CustomerController::observeCustomer() {
  // Held weakly because the pane owns the observations, and a strong pointer in them would keep
  // the pane alive for good.
  const std::weak_ptr<Object> weakSelf = weak_from_this();
  const auto onChange = [weakSelf](auto act) {
    return [weakSelf, act](const objc::ChangeNotice& notice) {
      // A change is reported before and after it happens; acting on the second report means the
      // new value is read, and read once.
      if (notice.phase != objc::ChangePhase::didChange) return;
      if (const auto self = std::static_pointer_cast<Pane>(weakSelf.lock())) act(*self);
    };
  };
  // Keeping the observation also marks the work as done, as setCustomer tests whether
  // observations_ is empty.
  const auto watch = [this](const std::string& key, objc::ChangeObserver observer) {
    observations_.push_back(
        objc::observeValueForKeyPath(*this, "customer." + key, std::move(observer)));
  };
  for (const auto& section : kPersonSections) {
    watch(std::string(section.key),
          onChange([&section](Pane& self) { self.refreshSection(section); }));
  }
  // The email is watched, not a postal address, because it is what showPerson puts in the address
  // field.
  for (const char* key : {"fullName", "company", "email"})
    watch(key, onChange([](Pane& self) { self.showPerson(); }));
  for (const char* key : {"identifier", "firstName"}) {
    // Observers that read the address again also cause imageToolTip to be rebuilt.
    watch(key, onChange([](Pane& self) { self.announce("customerInfusionsoftURLString"); }));
  }
  // The first name is watched here as well as above because both tool tips contain it.
  for (const char* key : {"googleMapsURLString", "firstName"})
    watch(key, onChange([](Pane& self) { self.announce("googleMapsToolTip"); }));
}

// Writes all three fields each time, so without a person they become empty and do not keep the
// previous one's details.
void CustomerController::showPerson() {
  const auto text = [this](const char* getter) -> std::string {
    static const SEL fullName = objc::sel("fullName");
    if (!customer_) return {};
    // The full name is asked of the record directly, after checking that it answers; the other
    // values go through recordText.
    if (std::string_view(getter) == "fullName") {
      return ui::respondsTo(customer_, fullName) ? objc::send<std::string>(customer_, fullName)
                                                 : std::string();
    }
    return recordText(customer_, getter);
  };
  if (const auto field = name_.lock()) field->setStringValue(text("fullName"));
  if (const auto field = company_.lock()) field->setStringValue(text("company"));
  if (const auto field = address_.lock()) field->setStringValue(text("email"));
}

void CustomerController::awakeFromNib() {
  // Matches a toggle that starts unchecked; toggleAddressInfo later fades the section in.
  if (const auto view = hideable_.lock()) view->setAlphaValue(0.0);
  for (const auto& section : kPersonSections) {
    const auto shown = table(section);
    if (!shown) continue;
    shown->setAction(objc::sel("showList:"));
    shown->setDoubleAction(objc::sel("showItem:"));
    // With no target, a click sends showList: or showItem: along the responder chain.
    shown->setTarget(nullptr);
    if (!shown->tableColumns().empty()) {
      objc::send<void>(Id(shown->tableColumns().front()->headerCell()),
                       "setShowNavigationArrow:", true);
    }
  }
  // The person may have been set before the fields were connected, when notices had nothing to
  // fill.
  showPerson();
}

// The index is the distance from the start of kPersonSections, so the third section gives
// tables_[2]. The argument must be an element of that array; a copy would give a meaningless
// index. The result is null when the table is not connected or is gone.
std::shared_ptr<ui::TableView> CustomerController::table(const PersonSection& section) const {
  return tables_[static_cast<std::size_t>(&section - kPersonSections.data())].lock();
}

// Finds the slot by outlet name; a name that belongs to no section changes nothing.
void CustomerController::setTable(std::string_view outlet, const Id& table) {
  for (std::size_t i = 0; i < kPersonSections.size(); ++i) {
    if (kPersonSections[i].outlet == outlet) tables_[i] = ui::as<ui::TableView>(table);
  }
}

}  // namespace qv::sidebar
