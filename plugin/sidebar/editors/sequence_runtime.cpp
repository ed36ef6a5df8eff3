// The sequence editor's runtime interface: its outlets, actions, notification handlers and table
// data source, each calling the C++ member of the same name.

#include "platform/foundation/notification_object.h"
#include "platform/objc/observing.h"
#include "plugin/sidebar/editors/sequence_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Editor = SequenceController;

// The runtime hands handlers a plain object. One that is no NotificationObject becomes an empty
// notification, so the handler still runs but finds no name, sender or user info in it.
ns::Notification notificationOf(const Id& object) {
  const auto notification = std::dynamic_pointer_cast<ns::NotificationObject>(object);
  return notification ? notification->notification() : ns::Notification{};
}

// Registers a getter and setter pair for one outlet, with the pointer to member captured so that a
// single template serves each kind of view. The outlets are weak: the view tree owns the views,
// and the getter answers nil once a view is gone. Setting an object that is not a T empties the
// outlet.
template <class T>
void outlet(objc::Class& cls, const char* getter, const char* setter,
            std::weak_ptr<T> Editor::Outlets::*member) {
  objc::addMethod(&cls, objc::sel(getter), objc::imp([member](Editor& self, SEL) -> Id {
    return (self.outlets().*member).lock();
  }));
  objc::addMethod(&cls, objc::sel(setter), objc::imp([member](Editor& self, SEL, Id view) {
    self.outlets().*member = ui::as<T>(view);
  }));
}

// Runs as the class's setup step. The selector names here are the contract with buildSequenceView,
// which uses the same strings for its outlets and button actions, so a name has to change in both
// places.
void addSequenceMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using O = Editor::Outlets;
  outlet<ui::PopUpButton>(cls, "sequenceMenu", "setSequenceMenu:", &O::sequenceMenu);
  outlet<ui::Button>(cls, "detailsButton", "setDetailsButton:", &O::detailsButton);
  outlet<ui::View>(cls, "editingView", "setEditingView:", &O::editingView);
  outlet<ui::TextField>(cls, "sequenceNameField", "setSequenceNameField:", &O::sequenceNameField);
  outlet<ui::TextField>(cls, "sequenceStatusField",
                        "setSequenceStatusField:", &O::sequenceStatusField);
  outlet<ui::Button>(cls, "pauseRestartButton", "setPauseRestartButton:", &O::pauseRestartButton);
  outlet<ui::Button>(cls, "removeButton", "setRemoveButton:", &O::removeButton);
  outlet<ui::View>(cls, "stepsContainer", "setStepsContainer:", &O::stepsContainer);
  outlet<ui::TableView>(cls, "stepsTableView", "setStepsTableView:", &O::stepsTableView);
  add("awakeFromNib", objc::imp([](Editor& self, SEL) { self.awakeFromNib(); }));
  // The return type is spelled out because the member returns a shared_ptr to a TableColumn, while
  // the runtime method has to return an Id.
  add("stepTextColumn", objc::imp([](Editor& self, SEL) -> Id { return self.stepTextColumn(); }));
  add("stepActionColumn",
      objc::imp([](Editor& self, SEL) -> Id { return self.stepActionColumn(); }));
  add("stepActionImage", objc::imp([](Editor& self, SEL) { return self.stepActionImage(); }));
  add("action", objc::imp([](Editor& self, SEL) { return self.action(); }));
  add("setAction:", objc::imp([](Editor& self, SEL, int action) { self.setAction(action); }));
  add("sequence", objc::imp([](Editor& self, SEL) { return self.sequence(); }));
  // sequence is derived from the editor's record, so whoever observes "sequence" is also told when
  // "object" changes.
  objc::setKeysAffectingValueForKey(&cls, "sequence", {"object"});
  // Takes the place of the base's validateAddButton for this class, so code that sends the
  // selector gets the sequence title as well.
  add("validateAddButton", objc::imp([](Editor& self, SEL) { self.validateSequenceAddButton(); }));
  add("reloadSequenceMenu", objc::imp([](Editor& self, SEL) { self.reloadSequenceMenu(); }));
  add("insertNotSelectedItem", objc::imp([](Editor& self, SEL) { self.insertNotSelectedItem(); }));
  add("updatePauseRestartButton",
      objc::imp([](Editor& self, SEL) { self.updatePauseRestartButton(); }));
  add("updateDetailsLink", objc::imp([](Editor& self, SEL) { self.updateDetailsLink(); }));
  add("startStepsLoading", objc::imp([](Editor& self, SEL) { self.startStepsLoading(); }));
  // Wraps a member taking the sender. The member pointer is captured by value because the method
  // outlives this setup call.
  const auto action = [&add](const char* name, void (Editor::*member)(const Id&)) {
    add(name, objc::imp([member](Editor& self, SEL, Id sender) { (self.*member)(sender); }));
  };
  action("chooseSequence:", &Editor::chooseSequence);
  action("addSequence:", &Editor::addSequence);
  action("pauseRestartSequence:", &Editor::pauseRestartSequence);
  action("removeSequence:", &Editor::removeSequence);
  action("rescheduleSequenceStep:", &Editor::rescheduleSequenceStep);
  action("showSequenceDetails:", &Editor::showSequenceDetails);
  add("validateMenuItem:",
      objc::imp([](Editor& self, SEL, Id item) { return self.validateMenuItem(item); }));
  // Like action, but unwraps the argument first, so the members work with an ns::Notification and
  // never see the runtime object.
  const auto handler = [&add](const char* name, void (Editor::*member)(const ns::Notification&)) {
    add(name, objc::imp([member](Editor& self, SEL, Id notification) {
          (self.*member)(notificationOf(notification));
        }));
  };
  handler("stepsUpdated:", &Editor::stepsUpdated);
  handler("stepRescheduled:", &Editor::stepRescheduled);
  handler("nextStepLoaded:", &Editor::nextStepLoaded);
  handler("sequenceDataChanged:", &Editor::sequenceDataChanged);
  handler("sequenceUpdateFailed:", &Editor::sequenceUpdateFailed);
  // The two data source methods drop the table argument, as the editor has a single table; only
  // the column and row reach stepValue.
  add("numberOfRowsInTableView:",
      objc::imp([](Editor& self, SEL, Id) { return self.numberOfSteps(); }));
  add("tableView:objectValueForTableColumn:row:",
      objc::imp(
          [](Editor& self, SEL, Id, Id column, long row) { return self.stepValue(column, row); }));
}

// Registers the class while static objects are initialised, before any lookup by name at run time.
// Methods not added above come from the superclass named here.
const objc::ClassRegistrar kSequenceRegistrar{{.name = kSequenceControllerClass,
                                               .superclass = kEditingControllerClass,
                                               .factory = objc::instanceFactory<Editor>(),
                                               .setup = &addSequenceMethods}};

}  // namespace
}  // namespace qv::sidebar
