/*
 * Shows one collection of the customer's records in a table, through a runtime class whose methods
 * forward to ListController and an interface built in code. Rows are not stored: when the table
 * asks for one, items() reads the collection named by itemsKey_ from the customer afresh and
 * listRow turns the record into a dictionary. viewWillShow starts the two observers that reload
 * the table, and viewWillHide ends them. The customer, the key and the add selector should be set
 * before viewWillShow, which reads them.
 */
#include "plugin/sidebar/list_controller.h"

#include <string>

#include "platform/appkit/interface.h"
#include "platform/foundation/collections.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/person_text.h"
#include "plugin/sidebar/section_table.h"
#include "plugin/sidebar/view_accepts_responder.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using List = ListController;

constexpr double kWidth = 272;
constexpr double kHeight = 536;

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

void addListMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // Super calls start from this fixed class. Taking the superclass of the receiver's own class
  // would, for an instance of a subclass, lead back to the same method without end.
  objc::Class* const base = cls.superclass();
  add("initWithNibName:bundle:",
      objc::imp([base](List& self, SEL cmd, std::string nib, Id bundle) -> Id {
        const Id me = objc::sendSuper<Id>(&self, base, cmd, nib, bundle);
        self.setRowHeight(kListDefaultRowHeight);
        return me;
      }));
  add("dealloc", objc::imp([base](List& self, SEL cmd) {
        // Runs while the object is still whole; the superclass's dealloc must come last.
        self.tearDown();
        objc::sendSuper<void>(&self, base, cmd);
      }));
  add("awakeFromNib", objc::imp([](List& self, SEL) { self.awakeFromNib(); }));
  add("viewWillShow", objc::imp([](List& self, SEL) { self.viewWillShow(); }));
  add("viewWillHide", objc::imp([](List& self, SEL) { self.viewWillHide(); }));
  // The argument is ignored, which lets the load observer send null.
  add("updateList:", objc::imp([](List& self, SEL, Id) { self.updateList(); }));
  add("listTableView", objc::imp([](List& self, SEL) -> Id { return self.listTableView(); }));
  add("setListTableView:",
      objc::imp([](List& self, SEL, Id table) { self.setListTableView(table); }));
  add("addButton", objc::imp([](List& self, SEL) -> Id { return self.addButton(); }));
  add("setAddButton:", objc::imp([](List& self, SEL, Id button) { self.setAddButton(button); }));
  add("tableTitle", objc::imp([](List& self, SEL) { return self.tableTitle(); }));
  add("setTableTitle:",
      objc::imp([](List& self, SEL, std::string title) { self.setTableTitle(std::move(title)); }));
  add("customer", objc::imp([](List& self, SEL) { return self.customer(); }));
  add("setCustomer:", objc::imp([](List& self, SEL, Id customer) { self.setCustomer(customer); }));
  add("itemsKey", objc::imp([](List& self, SEL) { return self.itemsKey(); }));
  add("setItemsKey:",
      objc::imp([](List& self, SEL, std::string key) { self.setItemsKey(std::move(key)); }));
  add("items",
      objc::imp([](List& self, SEL) -> Id { return ns::ArrayObject::make(self.items()); }));
  add("rowHeight", objc::imp([](List& self, SEL) { return self.rowHeight(); }));
  add("setRowHeight:",
      objc::imp([](List& self, SEL, double height) { self.setRowHeight(height); }));
  add("addSelector", objc::imp([](List& self, SEL) { return self.addSelector(); }));
  add("setAddSelector:",
      objc::imp([](List& self, SEL, SEL selector) { self.setAddSelector(selector); }));
  add("numberOfRowsInTableView:",
      objc::imp([](List& self, SEL, Id) { return self.numberOfRows(); }));
  add("tableView:objectValueForTableColumn:row:",
      objc::imp([](List& self, SEL, Id, Id, long row) -> Id {
        return ns::ValueObject::make(self.objectValue(row));
      }));
  add("tableView:heightOfRow:",
      objc::imp([](List& self, SEL, Id, long) { return self.rowHeight(); }));
}

void buildList(ui::InterfaceBuilder& builder) {
  const Id owner = builder.owner();
  const auto root = ui::makeView<ui::View>(kViewAcceptsResponderClass, {0, 0, kWidth, kHeight});
  root->setIdentifier("ListPane");
  // The table leaves a strip of 44 points for the buttons, 8 + 28 + 8; across, they fill 8 + 124 +
  // 8 + 124 + 8 = 272.
  auto table = ui::TableView::make({0, 44, kWidth, kHeight - 44}, kInheritableTableViewClass);
  table->setIdentifier("listTableView");
  auto column = ui::TableColumn::make("list", "");
  column->setDataCell(ui::Cell::textCell("", kImageTextCellClass));
  table->addTableColumn(column);
  objc::send<Id>(Id(table), "initWithCoder:", Id());  // as loading it from an interface does
  table->setDataSource(owner);
  table->setDelegate(owner);
  // With a null target, AppKit sends the action along the responder chain, so goBack: needs no
  // method on this class.
  const auto back = ui::Button::make("Back", objc::sel("goBack:"), nullptr, {8, 8, 124, 28});
  back->setIdentifier("backButton");
  // Made without an action; viewWillShow gives it addSelector_ and sets whether it is enabled.
  const auto addButton = ui::Button::make("Add", {}, nullptr, {140, 8, 124, 28});
  addButton->setIdentifier("addButton");
  root->addSubview(table);
  root->addSubview(back);
  root->addSubview(addButton);
  builder.setTopLevel(root);
  builder.connect("view", root);
  builder.connect("listTableView", table);
  builder.connect("addButton", addButton);
}

const objc::ClassRegistrar kListRegistrar{{.name = kListControllerClass,
                                           .superclass = ui::kViewControllerClass,
                                           .factory = objc::instanceFactory<List>(),
                                           .setup = &addListMethods}};
const ui::InterfaceRegistrar kListInterfaceRegistrar{kListInterface, &buildList};

bool answers(const Id& record, const char* selector) {
  return ui::respondsTo(record, objc::sel(selector));
}

}  // namespace

// Chooses by what the record answers, not by its class, and the order decides: a record with both
// name and label is taken by its name. One with a label, an appointment value of false and a
// duePhrase gives its title, the type "task" and a desc; without appointment its type would be
// "note".
ns::Dictionary listRow(const Id& record) {
  ns::Dictionary row;
  std::string title;
  std::string type;
  std::string desc;
  if (record && answers(record, "name")) {
    title = recordText(record, "name");
    type = answers(record, "steps") ? "sequence" : "tag";
  } else if (record && answers(record, "label")) {
    title = recordText(record, "label");
    if (answers(record, "appointment")) {
      type = objc::send<bool>(record, "appointment") ? "appt" : "task";
    } else {
      type = "note";
    }
    if (answers(record, "duePhrase")) desc = objc::send<std::string>(record, "duePhrase");
  } else if (record && answers(record, "fileName")) {
    title = recordText(record, "fileName");
    type = "file";
  } else {
    type = "note";
  }
  // A row needs a title: a null, unknown or untitled record gives an empty dictionary, without
  // type or desc.
  if (title.empty()) return row;
  row["title"] = ns::Value(std::move(title));
  row["type"] = ns::Value(std::move(type));
  if (!desc.empty()) row["desc"] = ns::Value(std::move(desc));
  return row;
}

std::vector<Id> ListController::items() const {
  if (!customer_ || itemsKey_.empty()) return {};
  // The key doubles as the getter's selector. Asking respondsTo first keeps a key that this
  // customer lacks from being sent as an unknown message; the list is then empty, as it is without
  // a customer or a key.
  const SEL getter = objc::sel(itemsKey_);
  if (!ui::respondsTo(customer_, getter)) return {};
  return ns::objectsOf(objc::send<Id>(customer_, getter));
}

ns::Value ListController::objectValue(long row) const {
  const auto records = items();
  // The records are read again for this call, so a row can lie past the end if the collection has
  // shrunk since the table counted it; it gets an empty string.
  if (row < 0 || row >= static_cast<long>(records.size())) return ns::Value(std::string());
  return ns::Value(listRow(records[static_cast<std::size_t>(row)]));
}

void ListController::awakeFromNib() {
  if (const auto table = listTableView()) {
    table->setDoubleAction(objc::sel("showItem:"));
    table->setTarget(nullptr);
  }
}

void ListController::refreshHeader() {
  const auto table = listTableView();
  if (!table || table->tableColumns().empty() || !table->tableColumns().front()->headerCell()) {
    return;
  }
  const long count = numberOfRows();
  // With this format, 3 records under the title "Tags" give "Tags (3)", and an empty list gives
  // "Tags" without a count.
  std::string text = localized(count > 0 ? "%@ (%d)" : "%@");
  if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, title_);
  if (const auto at = text.find("%d"); at != std::string::npos) {
    text.replace(at, 2, std::to_string(count));
  }
  table->tableColumns().front()->headerCell()->setStringValue(text);
}

void ListController::viewWillShow() {
  updateList();
  // Both callbacks hold the controller weakly because it owns their registrations; a strong
  // capture would make a cycle that keeps it alive.
  const std::weak_ptr<List> weakSelf = std::static_pointer_cast<List>(self());
  loadObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kMRPLoadSucceededNotification), nullptr,
      [weakSelf](const ns::Notification&) {
        // Sent as a message, not called directly, so that a runtime subclass's own updateList: is
        // the one that runs.
        if (const auto me = weakSelf.lock()) objc::send<void(Id)>(me, "updateList:", Id());
      });
  // Dropped even when no new one follows, so that a list shown again without a customer does not
  // go on watching the old one.
  itemsObservation_.reset();
  if (customer_ && !itemsKey_.empty()) {
    itemsObservation_ =
        objc::observeValueForKey(*customer_, itemsKey_, [weakSelf](const objc::ChangeNotice& n) {
          // Before the change the getter would still give the old records, so just the second
          // notice reloads. The header follows because its count may have changed.
          if (n.phase != objc::ChangePhase::didChange) return;
          if (const auto me = weakSelf.lock()) {
            me->updateList();
            me->refreshHeader();
          }
        });
  }
  refreshHeader();
  if (const auto button = addButton()) {
    button->setAction(addSelector_);
    button->setTarget(nullptr);
    // Without an add selector the button stays visible but cannot be pressed.
    button->setEnabled(static_cast<bool>(addSelector_));
  }
}

void ListController::viewWillHide() {
  // Either may already be empty, as when tearDown comes after a hide; letting go again does no
  // harm.
  loadObserver_ = {};
  itemsObservation_.reset();
}

void ListController::updateList() {
  if (const auto table = listTableView()) table->reloadData();
}

void ListController::tearDown() {
  // Goes first, so that the key observation ends before the customer it watches is released.
  viewWillHide();
  title_.clear();
  customer_ = nullptr;
  itemsKey_.clear();
  table_.reset();
  add_.reset();
}

}  // namespace qv::sidebar
