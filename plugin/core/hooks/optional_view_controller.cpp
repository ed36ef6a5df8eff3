/*
 * Gives each compose editor one controller with its own header row and finds it again later.
 * controllerWithID: returns the stored controller or loads the interface and stores a new one; for
 * a document editor it also records a key set, through which a header view or back end leads to
 * the editor and from there to the controller. removeControllerWithEditor: drops both records. The
 * class methods reach one another by message sends, so a subclass that overrides
 * optionalViewNibName changes which interface is loaded.
 */
#include "plugin/core/hooks/optional_view_controller.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/interface.h"
#include "platform/foundation/log.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"

namespace qv::core {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;
using Controller = OptionalViewController;

constexpr const char* kEditorKey = "ODRControllerEditorKey";
constexpr const char* kBackEndKey = "ODRControllerBackEndKey";
constexpr const char* kHeaderViewKey = "ODRControllerHeaderViewKey";

// Ties an editor to the two objects it can be looked up by, as they were when the set was added.
// The set shares ownership of all three until it is removed.
struct KeySet {
  Id editor;
  Id backEnd;
  Id headerView;
  const Id& valueFor(const std::string& key) const {
    if (key == kBackEndKey) return backEnd;
    if (key == kHeaderViewKey) return headerView;
    // Any key other than the two above, kEditorKey included, selects the editor itself.
    return editor;
  }
};

// What is stored per editor; it keeps the controller alive between calls. headerView and backEnd
// stay nil unless the editor is a DocumentEditor.
struct Entry {
  Id controller;
  Id headerView;
  Id backEnd;
};

// A loaded interface definition, kept by name.
class Nib final : public objc::Object {
 public:
  explicit Nib(Class* cls) noexcept : Object(cls) {}
  std::string name;
};

const objc::ClassRegistrar kNibClass{{.name = "MRPNib", .factory = objc::instanceFactory<Nib>()}};

struct Registries {
  std::vector<KeySet> keySets;
  // The raw pointer does not keep the editor alive, so an entry has to be removed before its
  // editor goes away; a new object at the same address would otherwise get the old controller.
  std::map<const objc::Object*, Entry> controllers;  // keyed by the editor's identity (its hash)
  std::map<std::string, Id> nibs;
};

// Built on the first call, so it is ready whatever the order in which static objects are
// initialised.
Registries& registries() {
  static Registries shared;
  return shared;
}

// Asks the receiving class for the name, then caches the definition under it, so classes with the
// same name share one. A failure is not cached: the next call tries again and logs again.
Id optionalViewNib(Class& cls, SEL) {
  const std::string name = objc::send<std::string>(&cls, "optionalViewNibName");
  auto& nibs = registries().nibs;
  if (const auto found = nibs.find(name); found != nibs.end()) return found->second;
  if (name.empty() || !ui::hasInterface(name)) {
    ns::log("Could not init the NSNib in %@ for nib %@", cls.name(), name);
    return nullptr;
  }
  auto nib = std::dynamic_pointer_cast<Nib>(objc::make(objc::getClass("MRPNib")));
  if (!nib) return nullptr;
  nib->name = name;
  nibs.emplace(name, nib);
  return nib;
}

// Appends without looking for an earlier set of the same editor. Lookups take the first match, so
// a set with outdated objects must be removed before a fresh one is added, as
// updateControllerWithEditor: does.
void addKeySet(Class&, SEL, Id editor) {
  if (!editor) return;
  registries().keySets.push_back(
      {editor, objc::send<Id>(editor, "backEnd"), objc::send<Id>(editor, "composeHeaderView")});
}

// Erases at most one set, the oldest for this editor; an unknown or nil editor changes nothing.
void removeKeySet(Class&, SEL, Id editor) {
  auto& sets = registries().keySets;
  const auto found = std::find_if(sets.begin(), sets.end(),
                                  [&](const KeySet& set) { return set.editor == editor; });
  if (found != sets.end()) sets.erase(found);
}

Id editorFrom(Class&, SEL, std::string key, Id object) {
  for (const auto& set : registries().keySets) {
    // The test for nil matters because an editor without a header view or back end has nil in its
    // set, and a nil object would match it.
    if (object && set.valueFor(key) == object) return set.editor;
  }
  return nullptr;
}

// The registry is shared, so a known editor gets its stored controller whichever class is asked.
// Each failure returns nil before anything is stored, which lets a later call start afresh.
Id controllerWithID(Class& cls, SEL, Id editor) {
  if (!editor) return nullptr;
  auto& controllers = registries().controllers;
  if (const auto found = controllers.find(editor.get()); found != controllers.end()) {
    return found->second.controller;
  }
  const auto controller = std::dynamic_pointer_cast<Controller>(objc::make(&cls));
  if (!controller) return nullptr;
  // Set before the interface loads, so that a value given during loading is not overwritten.
  controller->visible = true;
  const auto nib = std::dynamic_pointer_cast<Nib>(objc::send<Id>(&cls, "optionalViewNib"));
  if (!nib) return nullptr;
  auto loaded = ui::loadInterface(nib->name, controller);
  if (!loaded) {
    ns::log("Could not init the NSNib in %@ for nib %@", cls.name(), nib->name);
    return nullptr;
  }
  Entry entry{controller, nullptr, nullptr};
  const Class* documentEditor = MRPClassFromString("DocumentEditor");
  // Only a DocumentEditor is asked for its header view and back end. Another object still gets a
  // controller, but no key set, so here it can be found again only by its own identity.
  if (documentEditor != nullptr && objc::isKindOfClass(editor.get(), documentEditor)) {
    objc::send<void(Id)>(&cls, "addKeySetForEditor:", editor);
    entry.headerView = objc::send<Id>(editor, "composeHeaderView");
    entry.backEnd = objc::send<Id>(editor, "backEnd");
  }
  controllers.emplace(editor.get(), std::move(entry));
  return controller;
}

void removeController(Class& cls, SEL, Id editor) {
  if (!editor) return;
  auto& controllers = registries().controllers;
  if (const auto found = controllers.find(editor.get()); found != controllers.end()) {
    controllers.erase(found);
  } else if (const Id header = objc::send<Id>(editor, "composeHeaderView")) {
    // controllerWithID: stores an entry under whatever object it was given, so one made for the
    // header view itself is found by this second try.
    controllers.erase(header.get());
  }
  // Sent even when no controller was found, since a key set can be added without one.
  objc::send<void(Id)>(&cls, "removeKeySetForEditor:", editor);
}

// Instance methods go on the class and class methods on its metaclass; a method put on the wrong
// one would not answer the sends made here.
void addBaseMethods(Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  const auto addClass = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(cls.metaclass(), objc::sel(name), imp);
  };
  add("optionalView", objc::imp([](Controller& self, SEL) { return self.optionalView; }));
  add("setOptionalView:", objc::imp([](Controller& self, SEL, Id v) { self.optionalView = v; }));
  add("visibleCheckbox", objc::imp([](Controller& self, SEL) { return self.visibleCheckbox; }));
  add("setVisibleCheckbox:",
      objc::imp([](Controller& self, SEL, Id v) { self.visibleCheckbox = v; }));
  add("switchView", objc::imp([](Controller& self, SEL) { return self.switchView; }));
  add("setSwitchView:", objc::imp([](Controller& self, SEL, Id v) { self.switchView = v; }));
  add("visible", objc::imp([](Controller& self, SEL) { return self.visible; }));
  add("setVisible:", objc::imp([](Controller& self, SEL, bool value) {
        self.visible = value;
        // Keeps the checkbox in step with the flag. When the outlet is nil or not a button, only
        // the flag changes.
        if (auto box = std::dynamic_pointer_cast<ui::Button>(self.visibleCheckbox)) {
          box->setState(value ? 1 : 0);
        }
      }));
  add("doingHeaderCustomization",
      objc::imp([](Controller& self, SEL) { return self.doingHeaderCustomization; }));
  add("setDoingHeaderCustomization:",
      objc::imp([](Controller& self, SEL, bool value) { self.doingHeaderCustomization = value; }));
  add("savedIsVisible", objc::imp([](Controller& self, SEL) { return self.savedIsVisible; }));
  add("setSavedIsVisible:",
      objc::imp([](Controller& self, SEL, bool value) { self.savedIsVisible = value; }));
  add("savedPosition",
      objc::imp([](Controller& self, SEL) { return static_cast<long long>(self.savedPosition); }));
  add("setSavedPosition:",
      objc::imp([](Controller& self, SEL, long long value) { self.savedPosition = value; }));
  // The visibility checkbox shown while customising.
  add("visibleCheckboxChanged:", objc::imp([](Controller& self, SEL, Id sender) {
        const auto box = std::dynamic_pointer_cast<ui::Button>(sender);
        // Goes through setVisible: so that an override sees the change too; any state other than 1
        // counts as not visible.
        if (box) objc::send<void(bool)>(self.self(), "setVisible:", box->state() == 1);
      }));

  addClass("optionalViewNibName", objc::imp([](Class& self, SEL) {
             ns::log(
                 "+optionalViewNibName should be overridden by subclasses and/or %@ should be "
                 "subclassed.",
                 self.name());
             // The empty name makes optionalViewNib return nil, so the base class itself creates
             // no controller for a new editor.
             return std::string();
           }));
  addClass("optionalViewNib", objc::imp(&optionalViewNib));
  addClass("controllerWithID:", objc::imp(&controllerWithID));
  // Two lookups in a row: header view to editor, editor to controller. An unknown header view
  // gives a nil editor, for which controllerWithID: returns nil and creates nothing.
  addClass("controllerWithHeaderView:", objc::imp([](Class& self, SEL, Id header) {
             return objc::send<Id(Id)>(&self, "controllerWithID:",
                                       objc::send<Id(Id)>(&self, "editorWithHeaderView:", header));
           }));
  addClass("controllerWithBackEnd:", objc::imp([](Class& self, SEL, Id backEnd) {
             return objc::send<Id(Id)>(&self, "controllerWithID:",
                                       objc::send<Id(Id)>(&self, "editorWithBackEnd:", backEnd));
           }));
  addClass("editorWithHeaderView:", objc::imp([](Class& self, SEL, Id header) {
             return objc::send<Id(std::string, Id)>(
                 &self, "editorFromKeyType:withObject:", std::string(kHeaderViewKey), header);
           }));
  addClass("editorWithBackEnd:", objc::imp([](Class& self, SEL, Id backEnd) {
             return objc::send<Id(std::string, Id)>(
                 &self, "editorFromKeyType:withObject:", std::string(kBackEndKey), backEnd);
           }));
  addClass("editorFromKeyType:withObject:", objc::imp(&editorFrom));
  addClass("addKeySetForEditor:", objc::imp(&addKeySet));
  addClass("removeKeySetForEditor:", objc::imp(&removeKeySet));
  // Reads the editor's back end and header view again by replacing its key set. The controller's
  // entry is left alone, so the row keeps its state.
  addClass("updateControllerWithEditor:", objc::imp([](Class& self, SEL, Id editor) {
             objc::send<void(Id)>(&self, "removeKeySetForEditor:", editor);
             objc::send<void(Id)>(&self, "addKeySetForEditor:", editor);
           }));
  addClass("removeControllerWithEditor:", objc::imp(&removeController));
}

// Pushes sendMessage to the switch; without a connected switch it does nothing.
void setSwitchState(Controller& self) {
  if (auto box = std::dynamic_pointer_cast<ui::Button>(self.switchView)) {
    box->setState(self.sendMessage ? 1 : 0);
  }
}

void addOutgoingMethods(Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  objc::addMethod(cls.metaclass(), objc::sel("optionalViewNibName"),
                  objc::imp([](Class&, SEL) { return std::string(kAddOutgoingNibName); }));
  add("sendMessage", objc::imp([](Controller& self, SEL) { return self.sendMessage; }));
  add("setSendMessage:", objc::imp([](Controller& self, SEL, bool value) {
        self.sendMessage = value;
        setSwitchState(self);
      }));
  add("switchChanged:", objc::imp([](Controller& self, SEL, Id sender) {
        const auto box = std::dynamic_pointer_cast<ui::Button>(sender);
        // Writes the field directly, as the switch already shows the new state; setSendMessage:
        // would only set it again.
        if (box) self.sendMessage = box->state() == 1;
      }));
  add("awakeFromNib", objc::imp([](Controller& self, SEL) {
        const SettingsDomain settings;
        // A setting that was never stored counts as on; only a stored false turns it off. The same
        // holds for the default below.
        objc::send<void(bool)>(self.self(), "setVisible:",
                               !settings.objectForKey(keys::kSendToInfusionsoftCheckboxVisible) ||
                                   settings.boolForKey(keys::kSendToInfusionsoftCheckboxVisible));
        const bool byDefault = !settings.objectForKey(keys::kSendEmailsToInfusionsoftByDefault) ||
                               settings.boolForKey(keys::kSendEmailsToInfusionsoftByDefault);
        // Must follow setVisible:, because it reads the flag set there. With visibility stored as
        // false and no stored default, byDefault is true, but false && true gives false, so a
        // hidden row starts with sending off.
        objc::send<void(bool)>(self.self(), "setSendMessage:", self.visible && byDefault);
        objc::send<void(Id)>(self.optionalView, "setOptionSwitch:", self.switchView);
        objc::send<void(Id)>(self.optionalView, "setPrimaryView:", self.visibleCheckbox);
      }));
}

const objc::ClassRegistrar kBaseClass{{.name = kOptionalViewControllerClassName,
                                       .factory = objc::instanceFactory<Controller>(),
                                       .setup = &addBaseMethods}};
// Names no factory of its own; its one additional field, sendMessage, already sits in
// OptionalViewController.
const objc::ClassRegistrar kOutgoingClass{{.name = kAddOutgoingControllerClassName,
                                           .superclass = kOptionalViewControllerClassName,
                                           .setup = &addOutgoingMethods}};

// The row: the optional header row with the send switch and, for customising, the checkbox that
// shows or hides the row.
const ui::InterfaceRegistrar kOutgoingRow{
    kAddOutgoingNibName, [](ui::InterfaceBuilder& b) {
      const auto row =
          std::dynamic_pointer_cast<ui::View>(objc::make(MRPClassFromString("OptionalView")));
      // When the class cannot be resolved or is not a view, the builder leaves without a top-level
      // view or any outlet.
      if (!row) return;
      row->initWithFrame({{0, 0}, {600, 23}});
      row->setIdentifier("quorvellaOptionalView");
      const auto send = ui::Button::checkbox(
          MRPUtilities::sharedInstance().localizedString("Add to Infusionsoft"),
          objc::sel("switchChanged:"), b.owner(), {{80, 0}, {200, 22}});
      const auto shown = ui::Button::checkbox({}, objc::sel("visibleCheckboxChanged:"), b.owner(),
                                              {{4, 3}, {16, 16}});
      // Hidden and disabled from the start, so the row shows just the send switch until
      // customising. The box spans x 4 to 20, clear of the switch that begins at 80.
      shown->setHidden(true);
      shown->setEnabled(false);
      row->addSubview(shown);
      row->addSubview(send);
      b.setTopLevel(row);
      // These names match the properties registered in addBaseMethods; awakeFromNib passes the
      // switch and the checkbox on to the row.
      b.connect("optionalView", row);
      b.connect("visibleCheckbox", shown);
      b.connect("switchView", send);
    }};

}  // namespace

}  // namespace qv::core
