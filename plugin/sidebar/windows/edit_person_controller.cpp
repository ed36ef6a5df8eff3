/*
 * Runs the window that adds a person to the CRM: it fills a form from the person object, writes
 * the edited text back into the same object, sends the add request and reports the outcome to a
 * completion block. showWindow loads the form and keeps the block, doneWithWindow starts the add
 * or cancels, and a success, a failure or a timeout ends in addCustomerDone. One add runs at a
 * time, and isAdding() guards the shared person, block, request identifier and timer while it
 * does. The combo boxes take their rows from this object, which reads them from a bundled list or
 * from the sidebar's cache. A sheet with a tag picker, made on first use, edits the person's tags.
 */
#include "plugin/sidebar/windows/edit_person_controller.h"

#include <algorithm>
#include <cctype>

#include "logging/log.h"
#include "platform/appkit/error_alert.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/sheet.h"
#include "platform/coredata/context.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_object.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/objc/block.h"
#include "platform/objc/observing.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/windows/window_text.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Edit = EditPersonController;

// Unwraps the runtime object into a plain notification. Null or an object of another kind gives an
// empty notification, so the handlers need no null check.
ns::Notification notificationOf(const Id& object) {
  const auto notification = std::dynamic_pointer_cast<ns::NotificationObject>(object);
  return notification ? notification->notification() : ns::Notification{};
}

// A missing or non-string identifier gives "". That cannot match a running add, because add()
// stores only non-empty identifiers.
std::string identifierOf(const ns::Notification& notification) {
  const ns::Value* value = ns::find(notification.userInfo, crm::kMRPRequestIdentifier);
  const auto* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : std::string();
}

// Works byte by byte, for comparing only. The unsigned char parameter matters: std::tolower is
// undefined for negative values, which plain char can hold for non-ASCII bytes.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A value that is not a string becomes "". personTypes() drops such rows, while leadSources()
// keeps them with an empty name.
std::string textOfValue(const ns::Value& value) {
  if (const auto* text = value.as<std::string>()) return *text;
  return {};
}

// Both local failures, no connection and timeout, share this domain and code, so only the text
// tells them apart. `reason` is a key for windowText; the advice to try again follows after a
// blank line.
ns::ErrorValue addError(std::string_view reason) {
  return {.domain = std::string(crm::kMRPErrorDomain),
          .code = 1005,
          .userInfo = {{std::string(ns::kLocalizedDescriptionKey),
                        windowText(reason) + "\n\n" + windowText("TRY_SUBMITTING_AGAIN")}}};
}

// A text field's text, or "" for a missing field.
std::string textIn(const std::weak_ptr<ui::TextField>& field) {
  const auto f = field.lock();
  return f ? f->stringValue() : std::string();
}
// The same for the other field types, here the combo boxes; for a plain text field the overload
// above is chosen, since a non-template wins an equal match.
template <class T>
std::string textIn(const std::weak_ptr<T>& field) {
  const auto f = field.lock();
  return f ? f->stringValue() : std::string();
}
// An absent text clears the field instead of leaving it alone, so nothing from the person shown
// before stays in the form.
template <class T>
void fill(const std::weak_ptr<T>& field, const std::optional<std::string>& text) {
  if (const auto f = field.lock()) f->setStringValue(text.value_or(""));
}

Id newRecord(const char* className) {
  return objc::make(objc::getClass(className));
}

// Builds both selectors from one name: "firstName" gives the getter firstNameField and the setter
// setFirstNameField:. The outlet is held weakly, so the view must be owned elsewhere, and a view
// of the wrong type stores an empty pointer, which the form code treats as a missing field.
template <class T>
void outlet(objc::Class& cls, const char* name, std::weak_ptr<T> Edit::Outlets::*member) {
  std::string setter =
      std::string("set") + static_cast<char>(std::toupper(name[0])) + (name + 1) + "Field:";
  std::string getter = std::string(name) + "Field";
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Edit& self, SEL) -> Id {
    return (self.outlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Edit& self, SEL, Id view) {
    self.outlets().*member = std::dynamic_pointer_cast<T>(view);
  }));
}
// Like outlet(), but with both selectors spelled out, for names that do not end in "Field".
template <class T>
void plainOutlet(objc::Class& cls, const char* getter, const char* setter,
                 std::weak_ptr<T> Edit::Outlets::*member) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Edit& self, SEL) -> Id {
    return (self.outlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Edit& self, SEL, Id view) {
    self.outlets().*member = std::dynamic_pointer_cast<T>(view);
  }));
}

Id textList(const std::vector<std::string>& texts) {
  ns::Array list;
  for (const auto& text : texts)
    list.emplace_back(text);
  return ns::ValueObject::make(std::move(list));
}

// Publishes the C++ methods under their runtime selectors. The notification handlers must stay
// registered here under exactly these names, because the observers in registerForLife() and add()
// reach them by selector and not by a direct call.
void addEditMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using O = Edit::Outlets;
  outlet<ui::TextField>(cls, "firstName", &O::firstName);
  outlet<ui::TextField>(cls, "lastName", &O::lastName);
  outlet<ui::TextField>(cls, "email", &O::email);
  outlet<ui::TextField>(cls, "workPhone", &O::workPhone);
  outlet<ui::TextField>(cls, "mobilePhone", &O::mobilePhone);
  outlet<ui::TextField>(cls, "fax", &O::fax);
  outlet<ui::TextField>(cls, "nickname", &O::nickname);
  outlet<ui::TextField>(cls, "jobTitle", &O::jobTitle);
  outlet<ui::TextField>(cls, "company", &O::company);
  outlet<ui::TextField>(cls, "website", &O::website);
  outlet<ui::TextField>(cls, "address1", &O::address1);
  outlet<ui::TextField>(cls, "address2", &O::address2);
  outlet<ui::TextField>(cls, "city", &O::city);
  outlet<ui::TextField>(cls, "state", &O::state);
  outlet<ui::TextField>(cls, "postalCode", &O::postalCode);
  outlet<ui::ComboBox>(cls, "leadSource", &O::leadSource);
  outlet<ui::ComboBox>(cls, "personType", &O::personType);
  outlet<ui::ComboBox>(cls, "country", &O::country);
  plainOutlet<BusyView>(cls, "busyView", "setBusyView:", &O::busyView);
  plainOutlet<ui::Button>(cls, "cancelButton", "setCancelButton:", &O::cancelButton);
  plainOutlet<ui::Button>(cls, "addButton", "setAddButton:", &O::addButton);
  plainOutlet<ui::Button>(cls, "optInCheckbox", "setOptInCheckbox:", &O::optInCheckbox);

  objc::Class* const superclass = cls.superclass();
  // The superclass initializer runs first and its result decides what is returned. Registration is
  // done on that returned object, and is skipped when it is null or of another class.
  add("initWithWindow:", objc::imp([superclass](Edit& self, SEL, Id window) -> Id {
        const Id me = objc::sendSuper<Id>(&self, superclass, "initWithWindow:", window);
        if (auto* edit = dynamic_cast<Edit*>(me.get())) edit->registerForLife();
        return me;
      }));
  add("sidebarController", objc::imp([](Edit& self, SEL) { return self.sidebarController(); }));
  add("setSidebarController:",
      objc::imp([](Edit& self, SEL, Id sidebar) { self.setSidebarController(sidebar); }));
  add("customer", objc::imp([](Edit& self, SEL) { return self.customer(); }));
  add("setCustomer:", objc::imp([](Edit& self, SEL, Id customer) { self.setCustomer(customer); }));
  // Null means that no tag text is set, which is kept apart from an empty string.
  add("tagNames", objc::imp([](Edit& self, SEL) -> Id {
        return self.tagNames() ? Id(ns::ValueObject::make(*self.tagNames())) : Id();
      }));
  add("editCompletionBlock", objc::imp([](Edit& self, SEL) { return self.editCompletionBlock(); }));
  add("addTagsController", objc::imp([](Edit& self, SEL) { return self.addTagsController(); }));
  add("setAddTagsController:",
      objc::imp([](Edit& self, SEL, Id picker) { self.setAddTagsController(picker); }));
  add("tagsDialog", objc::imp([](Edit& self, SEL) -> Id { return self.tagsDialog(); }));
  add("windowTitle", objc::imp([](Edit&, SEL) { return windowText("Add New Customer"); }));
  add("windowDescription", objc::imp([](Edit&, SEL) {
        return windowText(
            "Add a person to Infusionsoft so you can record emails and add follow-ups.");
      }));
  add("countryNames", objc::imp([](Edit&, SEL) { return textList(Edit::countryNames()); }));
  add("personTypes", objc::imp([](Edit& self, SEL) { return textList(self.personTypes()); }));
  // Gives the names in the order of leadSources(), so a row number here is also the position of
  // its identifier there.
  add("leadSources", objc::imp([](Edit& self, SEL) {
        std::vector<std::string> names;
        for (const auto& source : self.leadSources())
          names.push_back(source.name);
        return textList(names);
      }));
  add("isAdding", objc::imp([](Edit& self, SEL) { return self.isAdding(); }));
  add("windowDidLoad", objc::imp([](Edit& self, SEL) { self.windowDidLoad(); }));
  add("showWindow:completionBlock:",
      objc::imp([](Edit& self, SEL, Id, Id block) { self.showWindow(block); }));
  // The plain form has no block, so nobody is told how the window ended; callBlockLater ignores a
  // null block.
  add("showWindow:", objc::imp([](Edit& self, SEL, Id) { self.showWindow(nullptr); }));
  add("loadWindowContents", objc::imp([](Edit& self, SEL) { self.loadWindowContents(); }));
  add("fillObjectFromForm", objc::imp([](Edit& self, SEL) { self.fillObjectFromForm(); }));
  add("doneWithWindow:",
      objc::imp([](Edit& self, SEL, Id sender) { self.doneWithWindow(sender); }));
  add("showTagsController:", objc::imp([](Edit& self, SEL, Id) { self.showTagsController(); }));
  add("tagDialogFinished:", objc::imp([](Edit& self, SEL, Id notification) {
        self.tagDialogFinished(notificationOf(notification));
      }));
  add("addCustomerDone:", objc::imp([](Edit& self, SEL, Id notification) {
        self.addCustomerDone(notificationOf(notification));
      }));
  add("appSettingsChanged:", objc::imp([](Edit& self, SEL, Id notification) {
        self.appSettingsChanged(notificationOf(notification));
      }));
  add("numberOfItemsInComboBox:",
      objc::imp([](Edit& self, SEL, Id box) { return self.numberOfItems(box); }));
  add("comboBox:objectValueForItemAtIndex:", objc::imp([](Edit& self, SEL, Id box, long index) {
        const auto item = self.itemAt(box, index);
        return item ? Id(ns::ValueObject::make(*item)) : Id();
      }));
  add("comboBox:indexOfItemWithStringValue:",
      objc::imp(
          [](Edit& self, SEL, Id box, std::string text) { return self.indexOfItem(box, text); }));
  add("comboBox:completedString:", objc::imp([](Edit& self, SEL, Id box, std::string typed) {
        return self.completedString(box, typed);
      }));
}

const objc::ClassRegistrar kEditRegistrar{{.name = kEditPersonControllerClass,
                                           .superclass = ui::kWindowControllerClass,
                                           .factory = objc::instanceFactory<Edit>(),
                                           .setup = &addEditMethods}};

}  // namespace

// The main run loop was handed the timer as well, so it is invalidated here and not left to fire
// for a controller that is gone.
EditPersonController::~EditPersonController() {
  if (addTimer_) addTimer_->invalidate();
}

// Observers kept for the controller's whole life, unlike addObservers_, which last for one add.
// Clearing first means a second initialization does not deliver each notification twice. self()
// has to be available by now, so this is called after initialization and not from the constructor.
void EditPersonController::registerForLife() {
  lifeObservers_.clear();
  auto& center = ns::NotificationCenter::defaultCenter();
  const std::weak_ptr<Edit> weakSelf = std::static_pointer_cast<Edit>(self());
  // Captures a weak pointer, so the observers this object owns do not keep it alive in a cycle. A
  // notification that comes after its end is dropped by the failed lock.
  const auto forward = [weakSelf](const char* selector) {
    return [weakSelf, selector](const ns::Notification& notification) {
      if (const auto me = weakSelf.lock())
        objc::send<void(Id)>(me, selector, Id(ns::NotificationObject::make(notification)));
    };
  };
  lifeObservers_.push_back(
      center.addObserver(std::string(crm::kQVLISAppSettingsChangedNotification), nullptr,
                         forward("appSettingsChanged:")));
  lifeObservers_.push_back(center.addObserver(std::string(crm::kMRPLoadSucceededNotification),
                                              nullptr, forward("appSettingsChanged:")));
  lifeObservers_.push_back(
      center.addObserver(kEmbeddedTagsClosedNotification, nullptr, forward("tagDialogFinished:")));
}

// Asked from the sidebar on every use and not cached. It is null when there is no sidebar, so
// callers must check it.
Id EditPersonController::client() const {
  const auto sidebar = sidebarController();
  return sidebar ? objc::send<Id>(sidebar, "remoteController") : Id();
}

// While an add runs, customer_ must not change: addCustomerDone() still reads its email and tags
// and passes it to the block. The new person waits in waitingCustomer_ until the next showWindow()
// hands it back as not added.
void EditPersonController::setCustomer(const Id& customer) {
  if (isAdding()) {
    waitingCustomer_ = customer;
    return;
  }
  customer_ = customer;
}

// --- Lists

const std::vector<std::string>& EditPersonController::countryNames() {
  // Read once and kept for the life of the process. A failed read leaves the list empty, so the
  // next call tries again, and returning a reference is fine because the vector is static.
  static std::vector<std::string> names;
  if (!names.empty()) return names;
  const auto bundle = core::pluginBundle();
  const auto path = bundle ? bundle->pathForResource("countries", "plist") : std::nullopt;
  if (!path) {
    QVL_LOG_ERROR("The country list was not found in the plug-in bundle");
    return names;
  }
  const auto read = ns::readPlistFile(*path);
  if (!read) {
    QVL_LOG_ERROR("The country list could not be read: %@", read.error());
    return names;
  }
  // The expected shape is a dictionary whose "countries" entry is an array of dictionaries, each
  // with a "name" string. Entries of another shape are skipped one by one and do not spoil the
  // rest.
  const auto* top = read->as<ns::Dictionary>();
  const ns::Value* entries = top ? ns::find(*top, "countries") : nullptr;
  const auto* list = entries ? entries->as<ns::Array>() : nullptr;
  if (list == nullptr) return names;
  for (const auto& entry : *list) {
    const auto* fields = entry.as<ns::Dictionary>();
    const ns::Value* name = fields ? ns::find(*fields, "name") : nullptr;
    if (name && name->as<std::string>()) names.push_back(*name->as<std::string>());
  }
  // Compares bytes, not by language rules: in UTF-8, "Åland" comes after "Zimbabwe", because its
  // first byte is larger than that of "Z".
  std::sort(names.begin(), names.end());
  return names;
}

// Fetched from the sidebar's cache on every call, so it follows the cache without being told. No
// sidebar, a cache of another type or a failed fetch gives an empty list; rows without a text
// value are left out.
std::vector<std::string> EditPersonController::personTypes() const {
  std::vector<std::string> values;
  const auto sidebar = sidebarController();
  const auto cache =
      sidebar ? std::dynamic_pointer_cast<cd::Context>(objc::send<Id>(sidebar, "moc")) : nullptr;
  if (!cache) return values;
  if (const auto rows = cache->fetch("LoadPersonTypes", {})) {
    for (const auto& row : *rows) {
      std::string value = textOfValue(row->value("value"));
      if (!value.empty()) values.push_back(std::move(value));
    }
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Pairs each name with its identifier, because the form shows names while the person stores an
// identifier. Rows with an empty name stay in. Positions in this list are used as combo box rows
// for both showing and saving, so a change of order or filtering affects both.
std::vector<LeadSourceItem> EditPersonController::leadSources() const {
  std::vector<LeadSourceItem> sources;
  const auto sidebar = sidebarController();
  const auto cache =
      sidebar ? std::dynamic_pointer_cast<cd::Context>(objc::send<Id>(sidebar, "moc")) : nullptr;
  if (!cache) return sources;
  if (const auto rows = cache->fetch("LoadLeadSources", {})) {
    for (const auto& row : *rows)
      sources.push_back({row->value("id"), textOfValue(row->value("name"))});
  }
  // The stable sort keeps sources with equal names in fetched order, so for one and the same fetch
  // result their row numbers do not vary.
  std::stable_sort(sources.begin(), sources.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return sources;
}

// Chooses the list by the box's tag, so the tags in the window must match these constants. Null,
// or an object that is not a control, counts as tag 0. Person types and lead sources are fetched
// anew for each question a box asks.
std::vector<std::string> EditPersonController::listOf(const Id& comboBox) const {
  const auto box = std::dynamic_pointer_cast<ui::Control>(comboBox);
  switch (box ? box->tag() : 0) {
    case kPersonTypeComboTag:
      return personTypes();
    case kLeadSourceComboTag: {
      std::vector<std::string> names;
      for (const auto& source : leadSources())
        names.push_back(source.name);
      return names;
    }
    case kCountryComboTag:
      return countryNames();
    default:
      return {};
  }
}

long EditPersonController::numberOfItems(const Id& comboBox) const {
  return static_cast<long>(listOf(comboBox).size());
}

// An index outside 0 to size - 1 gives no value, which the runtime method turns into null. This
// covers a list that became shorter after the box asked for its length.
std::optional<std::string> EditPersonController::itemAt(const Id& comboBox, long index) const {
  const auto list = listOf(comboBox);
  if (index < 0 || index >= static_cast<long>(list.size())) return std::nullopt;
  return list[static_cast<std::size_t>(index)];
}

// Matches the whole text without regard to ASCII case: "web" finds "Web" but not "Website". With
// duplicates the first row wins, and -1 means no match. fillObjectFromForm() uses this to turn
// typed text into a lead source.
long EditPersonController::indexOfItem(const Id& comboBox, const std::string& text) const {
  const auto list = listOf(comboBox);
  const std::string wanted = lowered(text);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (lowered(list[i]) == wanted) return static_cast<long>(i);
  }
  return -1;
}

// Returns the first item in list order that starts with the typed text, in the list's own
// spelling: with "Canada" and "Chile", typing "ch" gives "Chile". Empty text is a prefix of
// everything and gives the first item; without a match the typed text comes back unchanged.
std::string EditPersonController::completedString(const Id& comboBox,
                                                  const std::string& typed) const {
  const std::string prefix = lowered(typed);
  for (const auto& item : listOf(comboBox)) {
    if (lowered(item).starts_with(prefix)) return item;
  }
  return typed;
}

// Turns a notification into a change of one observable list. Load notifications count only when
// their type is "LeadSource"; anything else leaves the key null and is ignored.
void EditPersonController::appSettingsChanged(const ns::Notification& notification) {
  const char* key = nullptr;
  if (notification.name == crm::kMRPLoadSucceededNotification) {
    const ns::Value* type = ns::find(notification.userInfo, crm::kMRPLoadNotificationType);
    if (type && type->as<std::string>() && *type->as<std::string>() == "LeadSource")
      key = "leadSources";
  } else if (notification.name == crm::kQVLISAppSettingsChangedNotification) {
    key = "personTypes";
  }
  if (key == nullptr) return;
  // Nothing is assigned between the two calls, because the lists are computed from the cache when
  // read. The pair only tells observers of the key to read it again.
  objc::willChangeValueForKey(*this, key);
  objc::didChangeValueForKey(*this, key);
}

// --- Showing and the form

void EditPersonController::windowDidLoad() {
  // A person set before the window loads takes precedence; the sidebar's current customer is only
  // the fallback.
  if (!customer_) {
    if (const auto sidebar = sidebarController()) customer_ = objc::send<Id>(sidebar, "customer");
  }
  if (const auto busy = outlets_.busyView.lock()) {
    busy->setDescriptionString(
        windowText("Sending customer data to Infusionsoft. Please wait\u2026"));
  }
  // These boxes get their rows by asking this object, which tells them apart by tag in listOf().
  for (const auto& box : {outlets_.leadSource, outlets_.personType, outlets_.country}) {
    if (const auto b = box.lock()) b->setDataSource(self());
  }
  if (const auto shown = window()) ui::centerWindow(*shown);
}

// Shows the window and starts a fresh form, unless an add is still running. The window is obtained
// first, since loading it is what gives the outlets their views.
void EditPersonController::showWindow(const Id& block) {
  const auto window = loadedWindow();
  if (isAdding()) {
    // The add in flight keeps its person, form and block; the new caller hears "not added".
    if (window) window->makeKeyAndOrderFront();
    // Null unless setCustomer() was called during the add. It is cleared so that a later caller
    // does not receive the same person again.
    const Id person = waitingCustomer_;
    waitingCustomer_ = nullptr;
    callBlockLater(block, person, true);
    return;
  }
  setBusy(false);
  if (!window) return;
  window->makeKeyAndOrderFront();
  loadWindowContents();
  window->makeFirstResponder(outlets_.firstName.lock());
  block_ = block;
}

// Writes each field even without a person or an address, in which case the form is emptied. Work
// and mobile numbers come from the person's first and second telephone, and the fax field from the
// first fax.
void EditPersonController::loadWindowContents() {
  const Id& person = customer_;
  const auto text = [&person](const char* getter) {
    return person ? textValue(person, getter) : std::nullopt;
  };
  const auto numberOf = [](const Id& telephone) {
    return telephone ? textValue(telephone, "number") : std::nullopt;
  };
  fill(outlets_.firstName, text("likelyFirstName"));
  fill(outlets_.lastName, text("likelyLastName"));
  fill(outlets_.nickname, text("nickname"));
  fill(outlets_.email, text("email"));
  fill(outlets_.workPhone, numberOf(person ? objc::send<Id>(person, "phone1") : Id()));
  fill(outlets_.mobilePhone, numberOf(person ? objc::send<Id>(person, "phone2") : Id()));
  const auto faxes = ns::objectsOf(person ? objc::send<Id>(person, "faxes") : Id());
  fill(outlets_.fax, faxes.empty() ? std::nullopt : numberOf(faxes.front()));
  fill(outlets_.jobTitle, text("jobTitle"));
  fill(outlets_.company, text("company"));
  fill(outlets_.website, text("website"));
  const Id address = person ? objc::send<Id>(person, "address1") : Id();
  const auto part = [&address](const char* getter) {
    return address ? textValue(address, getter) : std::nullopt;
  };
  fill(outlets_.address1, part("street1"));
  fill(outlets_.address2, part("street2"));
  fill(outlets_.city, part("city"));
  fill(outlets_.state, part("state"));
  fill(outlets_.postalCode, part("postalCode"));
  fill(outlets_.country, part("country"));
  fill(outlets_.personType, text("contactType"));
  fill(outlets_.leadSource, std::nullopt);
  // The person holds an identifier, so the row is found by position: with identifiers 4, 9, 2 in
  // list order and a stored 9, row 1 is selected. It starts from -1, no row, and stays there when
  // the identifier is null or not in the list.
  if (const auto box = outlets_.leadSource.lock()) {
    box->selectItemAtIndex(-1);
    const ns::Value id = person ? ns::valueOf(objc::send<Id>(person, "leadSourceId")) : ns::Value();
    const auto sources = leadSources();
    if (!sources.empty() && !id.isNull()) {
      for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].identifier.integerValue() == id.integerValue()) {
          box->selectItemAtIndex(static_cast<long>(i));
          break;
        }
      }
    }
  }
  setTagNames(text("tagSummary"));
}

// The assignment has to stand between the two calls, so that observers of "tagNames" see both the
// old and the new value.
void EditPersonController::setTagNames(std::optional<std::string> names) {
  objc::willChangeValueForKey(*this, "tagNames");
  tagNames_ = std::move(names);
  objc::didChangeValueForKey(*this, "tagNames");
}

// The reverse of loadWindowContents(). It writes into the person itself, before the request is
// sent, so the entered values stay in the object even if the add then fails or times out. Emptied
// fields are written as "".
void EditPersonController::fillObjectFromForm() {
  const Id& person = customer_;
  if (!person) return;
  const auto set = [&person](const char* setter, std::string text) {
    setTextValue(person, setter, std::move(text));
  };
  set("setFirstName:", textIn(outlets_.firstName));
  set("setLastName:", textIn(outlets_.lastName));
  set("setNickname:", textIn(outlets_.nickname));
  // Phones: the first two telephones, made when absent.
  const auto telephone = [](Id existing) {
    return existing ? existing : newRecord("MRPTelephone");
  };
  // Both telephones are fetched before setTelephones: replaces the list they come from. Existing
  // objects are reused and only their number changes.
  const Id phone1 = telephone(objc::send<Id>(person, "phone1"));
  const Id phone2 = telephone(objc::send<Id>(person, "phone2"));
  setTextValue(phone1, "setNumber:", textIn(outlets_.workPhone));
  setTextValue(phone2, "setNumber:", textIn(outlets_.mobilePhone));
  objc::send<void(Id)>(person, "setTelephones:", Id(ns::ArrayObject::make({phone1, phone2})));
  const auto faxes = ns::objectsOf(objc::send<Id>(person, "faxes"));
  const Id fax = telephone(faxes.empty() ? Id() : faxes.front());
  setTextValue(fax, "setNumber:", textIn(outlets_.fax));
  objc::send<void(Id)>(person, "setFaxes:", Id(ns::ArrayObject::make({fax})));
  set("setJobTitle:", textIn(outlets_.jobTitle));
  set("setCompany:", textIn(outlets_.company));
  set("setWebsite:", textIn(outlets_.website));
  // A person without an address gets a new, empty one first. The address is then read back from
  // the person, so the fields below are written to the object it really uses.
  if (!objc::send<Id>(person, "address1")) {
    objc::send<void(Id)>(person,
                         "setAddresses:", Id(ns::ArrayObject::make({newRecord("MRPAddress")})));
  }
  if (const Id address = objc::send<Id>(person, "address1")) {
    setTextValue(address, "setStreet1:", textIn(outlets_.address1));
    setTextValue(address, "setStreet2:", textIn(outlets_.address2));
    setTextValue(address, "setCity:", textIn(outlets_.city));
    setTextValue(address, "setState:", textIn(outlets_.state));
    setTextValue(address, "setPostalCode:", textIn(outlets_.postalCode));
    setTextValue(address, "setCountry:", textIn(outlets_.country));
  }
  set("setContactType:", textIn(outlets_.personType));
  const auto box = outlets_.leadSource.lock();
  // Turns the text in the box into an identifier: with "Ads" and "Referral", the text "referral"
  // gives index 1 and so the identifier of "Referral". The box must carry kLeadSourceComboTag,
  // because indexOfItem() searches the list chosen by tag while the index is applied to
  // leadSources(). Text that matches no source sets a null identifier.
  const long index = box ? indexOfItem(box, box->stringValue()) : -1;
  const auto sources = leadSources();
  const Id chosen =
      index >= 0 && index < static_cast<long>(sources.size())
          ? Id(ns::ValueObject::make(sources[static_cast<std::size_t>(index)].identifier))
          : Id();
  objc::send<void(Id)>(person, "setLeadSourceId:", chosen);
}

// --- Add and Cancel

void EditPersonController::setBusy(bool busy) {
  if (const auto view = outlets_.busyView.lock()) view->setHidden(!busy);
  if (const auto cancel = outlets_.cancelButton.lock()) cancel->setEnabled(!busy);
  if (const auto addButton = outlets_.addButton.lock()) addButton->setEnabled(!busy);
}

// Queued on the main queue, so the block runs after the current handler has returned and may
// itself show this window again. Block and person are captured by value, so later changes to
// block_ or customer_ do not affect the call. The flag is true when nothing was added.
void EditPersonController::callBlockLater(const Id& block, const Id& person, bool notAdded) {
  if (!block) return;
  ns::Queue::main().async(
      [block, person, notAdded] { objc::invokeBlock<void(Id, bool)>(block, person, notAdded); });
}

// Shows the error as a sheet on this window. An object that is not an error is ignored without any
// message.
void EditPersonController::presentError(const Id& error) {
  const auto object = std::dynamic_pointer_cast<ns::ErrorObject>(error);
  if (!object) return;
  ui::alertWithError(object->error())->beginSheetModalForWindow(window(), {});
}

// The sender's tag tells the buttons apart: nonzero is Add, while 0, or a sender that is no
// control, is Cancel. Cancel hides the window and reports the person as not added.
void EditPersonController::doneWithWindow(const Id& sender) {
  const auto control = std::dynamic_pointer_cast<ui::Control>(sender);
  if (control && control->tag() != 0) {
    add();
    return;
  }
  if (isAdding()) return;  // Cancel is off while an add runs
  if (const auto window = this->window()) window->orderOut();
  callBlockLater(block_, customer_, true);
}

// Starts the request and leaves the result to addCustomerDone(). The form is written back before
// managedObject is taken, because that object is what gets sent.
void EditPersonController::add() {
  if (isAdding()) return;
  setBusy(true);
  fillObjectFromForm();
  const std::weak_ptr<Edit> weakSelf = std::static_pointer_cast<Edit>(self());
  auto& center = ns::NotificationCenter::defaultCenter();
  addObservers_.clear();
  for (const auto name :
       {crm::kMRPAddSucceededCustomerNotification, crm::kMRPAddFailureCustomerNotification}) {
    // The observers name no sender, so they also hear the adds of other windows; addCustomerDone()
    // sorts those out by request identifier.
    addObservers_.push_back(center.addObserver(
        std::string(name), nullptr, [weakSelf](const ns::Notification& notification) {
          if (const auto me = weakSelf.lock())
            objc::send<void(Id)>(
                me, "addCustomerDone:", Id(ns::NotificationObject::make(notification)));
        }));
  }
  const Id crm = client();
  const Id contact = customer_ ? objc::send<Id>(customer_, "managedObject") : Id();
  const std::string request =
      crm ? objc::send<std::string(Id)>(crm, "addCustomer:", contact) : std::string();
  // An empty identifier means that no request was started, also when there is no client. No timer
  // exists yet, so removing the observers and unlocking the buttons undoes the start. The window
  // stays open with its text, and the block is not called, so the user can try again.
  if (request.empty()) {
    addObservers_.clear();
    setBusy(false);
    presentError(ns::ErrorObject::make(addError("CANNOT_ADD_PERSON_NOT_CONNECTION")));
    return;
  }
  addRequestId_ = request;
  // A one-shot timer bounds the wait for an answer. It holds a weak pointer, since this object
  // owns the timer and a strong one would keep both alive.
  addTimer_ = ns::Timer::make(kAddPersonTimeout, false, [weakSelf](ns::Timer& timer) {
    if (const auto me = weakSelf.lock()) me->addCustomerTimedOut(timer);
  });
  ns::RunLoop::main().addTimer(addTimer_, ns::kDefaultRunLoopMode);
}

// Only the timer of the current add counts, so one left from an earlier add does nothing. The
// request is cancelled first, then the timeout is passed on as a notification with an error
// object, so it takes the same path as a failure from the client.
void EditPersonController::addCustomerTimedOut(const ns::Timer& timer) {
  if (!addTimer_ || &timer != addTimer_.get()) return;
  if (const Id crm = client())
    objc::send<void(std::string)>(crm, "cancelLoadWithIdentifier:", addRequestId_);
  addCustomerDone({.name = kAddTimeoutCustomerNotification,
                   .object = ns::ErrorObject::make(addError("CANNOT_ADD_PERSON_TIMED_OUT")),
                   .userInfo = {{std::string(crm::kMRPRequestIdentifier), addRequestId_}}});
}

// Ends the waiting state for each outcome. The timer is invalidated before the pointer is dropped,
// because dropping it alone would not take it off the run loop.
void EditPersonController::endAdd() {
  if (addTimer_) addTimer_->invalidate();
  addTimer_.reset();
  addObservers_.clear();
  setBusy(false);
}

// The single end point for success, failure and timeout. A success closes the window, sends the
// opt-in choice and the tags, and reloads the customer; the other two show their error and leave
// the window open. In each case the block is told last.
void EditPersonController::addCustomerDone(const ns::Notification& notification) {
  if (!isAdding()) return;  // no add waits: a late answer
  const bool timedOut = notification.name == kAddTimeoutCustomerNotification;
  if (!timedOut && identifierOf(notification) != addRequestId_) return;  // another window's add
  // Done before the outcome is handled, so the buttons work again by the time an error sheet
  // appears.
  endAdd();
  const bool added = notification.name == crm::kMRPAddSucceededCustomerNotification;
  if (added) {
    if (const auto window = this->window()) window->orderOut();
    const Id crm = client();
    // The person already holds the form's text, written by add(), so this is the email as entered.
    // A missing checkbox counts as not opted in.
    const std::string address = textValue(customer_, "email").value_or("");
    const auto box = outlets_.optInCheckbox.lock();
    const bool optIn = box && box->state() != 0;
    if (crm) objc::send<std::string(bool, std::string)>(crm, "optIn:forEmail:", optIn, address);
    const auto tags = ns::objectsOf(objc::send<Id>(customer_, "tags"));
    // On success the notification's object carries the identifier of the new contact; on failure
    // the same field carries the error. The tags need it, because the contact had no identifier on
    // the server before the add.
    const long long contactId = ns::valueOf(notification.object).integerValue();
    if (!tags.empty() && crm) {
      std::vector<Id> assigned;
      objc::Class* const tagClass = objc::getClass("MRPTagAssigned");
      const Id moc = objc::send<Id>(customer_, "moc");
      // Makes a new assignment record for each tag, linking the tag's identifier to the new
      // contact. The managed object is asked for last, after both identifiers and the context are
      // set; records that give none are left out of the request.
      for (const auto& tag : tags) {
        const Id record =
            objc::send<Id(Id)>(objc::createInstance(tagClass), "initWithManagedObject:", Id());
        if (!record) continue;
        objc::send<void(long long)>(record,
                                    "setIdentifier:", objc::send<long long>(tag, "identifier"));
        objc::send<void(long long)>(record, "setContactId:", contactId);
        objc::send<void(Id)>(record, "setMoc:", moc);
        if (const Id object = objc::send<Id>(record, "managedObject")) assigned.push_back(object);
      }
      // The identifier of the tag request is not needed: the person is reloaded afterwards.
      objc::send<std::string(Id, Id)>(
          crm, "addNewTags:removeOldTags:", Id(ns::ArrayObject::make(std::move(assigned))),
          Id(ns::ArrayObject::make({})));
    }
    if (const auto sidebar = sidebarController()) objc::send<void>(sidebar, "loadCustomer");
  } else {
    presentError(notification.object);
  }
  // Runs for each outcome; the flag is inverted, so a successful add passes false.
  callBlockLater(block_, customer_, !added);
}

// --- The tag sheet

void EditPersonController::showTagsController() {
  // Opens the tag sheet on this window. The picker and its dialog are made on first use and kept,
  // so later openings skip both blocks; a step that fails leaves its member empty and is tried
  // again next time.
  const auto window = loadedWindow();
  if (!window) return;
  if (!tagsController_) {
    objc::Class* cls = core::MRPClassFromString(kEmbeddedTagsControllerClass);
    if (cls == nullptr) {
      ns::logLine(std::string("The tag picker ") + kEmbeddedTagsControllerClass +
                  " is not built yet; the tag sheet stays closed");
      return;
    }
    tagsController_ = objc::send<Id(std::string, Id, Id)>(
        objc::createInstance(cls),
        "initWithNibName:bundle:sidebarController:", std::string("MRPTagsView"), Id(),
        sidebarController());
    if (!tagsController_) return;
  }
  if (!tagsDialog_) {
    const auto view = std::dynamic_pointer_cast<ui::View>(objc::send<Id>(tagsController_, "view"));
    if (!view) return;
    tagsDialog_ = ui::Window::make(view->frame());
    tagsDialog_->setContentView(view);
    // The dialog was sized from the frame before this shift, so the view moves 20 points up inside
    // it while the dialog keeps its size.
    ui::Rect frame = view->frame();
    frame.origin.y += 20.0;
    view->setFrame(frame);
  }
  // Set on each opening, because the kept picker may still hold the person from the last time.
  objc::send<void(Id)>(tagsController_, "setObject:", customer_);
  const std::weak_ptr<Edit> weakSelf = std::static_pointer_cast<Edit>(self());
  const std::weak_ptr<ui::Window> weakDialog = tagsDialog_;
  // The code comes from tagDialogFinished(): 1 means accepted, and only then is the tag text read
  // again from the person. The pointers are weak because the sheet can outlast this controller.
  ui::beginSheet(tagsDialog_, window, [weakSelf, weakDialog](long code) {
    const auto me = weakSelf.lock();
    if (const auto dialog = weakDialog.lock()) dialog->orderOut();
    if (me && code == 1) me->setTagNames(textValue(me->customer_, "tagSummary"));
  });
}

// The observer hears each picker that closes, so only the one owned here is accepted. A missing
// "result" counts as cancelled. Ending the sheet with 1 or 0 is what runs the block given to
// beginSheet().
void EditPersonController::tagDialogFinished(const ns::Notification& notification) {
  if (!tagsController_ || notification.object != tagsController_ || !tagsDialog_) return;
  const ns::Value* result = ns::find(notification.userInfo, "result");
  const bool ok = result && result->boolValue();
  ui::endSheet(*tagsDialog_, ok ? 1 : 0);
}

}  // namespace qv::sidebar
