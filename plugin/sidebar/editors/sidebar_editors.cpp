/*
 * Opens the sidebar's editors and carries out their Add and Home actions. Each edit function first
 * asks the CRM client for the list its editor needs, then gets the editor from editorOf, fills in
 * the record, hands it over with setObject: and finally pushes the pane. The addNew functions
 * start from an empty record, or from the shown person for tags, and go the same way. Calls to
 * editors, records and the client go through runtime selectors, often after a respondsTo check, so
 * a missing class or method means that nothing opens or that the step is skipped.
 */
#include "plugin/sidebar/editors/sidebar_editors.h"

#include <string>

#include "platform/appkit/responder.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "plugin/core/class_resolution.h"
#include "plugin/sidebar/editors/busy_view.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/editors/record_values.h"
#include "plugin/sidebar/editors/sequence_controller.h"
#include "plugin/sidebar/editors/tags_controller.h"
#include "plugin/sidebar/editors/task_controller.h"
#include "plugin/sidebar/sidebar_controller.h"

namespace qv::sidebar {
namespace {

using objc::Id;

// The request's identifier is dropped: nobody here waits for the answer. A client that is absent
// or lacks the method is passed over silently, and the editor opens all the same.
void askClient(SidebarController& sidebar, const char* request) {
  const Id client = sidebar.remoteController();
  if (client && ui::respondsTo(client, objc::sel(request))) {
    objc::send<std::string>(client, request);
  }
}

// The pane is pushed before its window is looked up, because a view has a window only once it is
// in one. Without a window the first responder stays as it is.
void open(SidebarController& sidebar, const Id& editor) {
  sidebar.pushController(editor);
  const auto controller = ui::as<ui::ViewController>(editor);
  const auto view = controller ? controller->view() : nullptr;
  if (const auto window = view ? view->window() : nullptr) window->makeFirstResponder(view);
}

// The record wraps no managed object yet. When the class is missing the result is nil, and the
// edit functions then stop before touching the editor's record.
Id newRecord(const char* className) {
  objc::Class* cls = core::MRPClassFromString(className);
  if (cls == nullptr) {
    ns::logLine(std::string("Sidebar: no record class ") + className);
    return nullptr;
  }
  return objc::send<Id>(objc::createInstance(cls), "initWithManagedObject:", Id());
}

// Puts the record in the sidebar's cache context and ties it to the shown person. Callers do this
// before setObject:, so the editor never receives a record without its contact.
void prepare(SidebarController& sidebar, const Id& record) {
  if (record && ui::respondsTo(record, objc::sel("setMoc:"))) {
    objc::send<void(Id)>(record, "setMoc:", sidebar.moc());
  }
  setIntegerValue(record, "setContactID:", integerValue(sidebar.customer(), "identifier"));
}

}  // namespace

// The class name is the key: a second call returns the kept editor at once, still holding whatever
// state its last use left.
Id editorOf(SidebarController& sidebar, const char* className, const char* interface) {
  if (Id kept = sidebar.editorController(className)) return kept;
  objc::Class* cls = core::MRPClassFromString(className);
  if (cls == nullptr) {
    ns::logLine(std::string("Sidebar: no editor class ") + className);
    return nullptr;
  }
  const Id editor = objc::send<Id>(
      objc::createInstance(cls),
      "initWithNibName:bundle:sidebarController:", std::string(interface), Id(), sidebar.self());
  if (!editor) return nullptr;
  sidebar.keepEditorController(className, editor);
  // The list is copied, extended and set back as a whole; changing only the copy would not reach
  // the sidebar.
  auto views = sidebar.allControllerViews();
  if (const auto controller = ui::as<ui::ViewController>(editor)) {
    if (auto view = controller->view()) views.push_back(std::move(view));
  }
  sidebar.setAllControllerViews(std::move(views));
  return editor;
}

void editNote(SidebarController& sidebar, const Id& note) {
  askClient(sidebar, "loadApplicationUsers");
  const Id editor = editorOf(sidebar, kNoteControllerClass, kNoteInterface);
  if (!editor || !note) return;
  prepare(sidebar, note);
  objc::send<void(Id)>(editor, "setObject:", note);
  open(sidebar, editor);
}

void editTask(SidebarController& sidebar, const Id& task) {
  askClient(sidebar, "loadApplicationUsers");
  const Id editor = editorOf(sidebar, kTaskControllerClass, kTaskInterface);
  if (!editor || !task) return;
  prepare(sidebar, task);
  objc::send<void(Id)>(editor, "setObject:", task);
  // A task with identifier 0 is new and starts now. A saved task, say identifier 15, keeps its own
  // start date.
  if (integerValue(task, "identifier") == 0) setDateValue(task, "setStartDate:", now());
  open(sidebar, editor);
}

void addNewNote(SidebarController& sidebar) {
  editNote(sidebar, newRecord("MRPNote"));
}

void addNewTask(SidebarController& sidebar, bool appointment) {
  const Id task = newRecord("MRPTaskAppointment");
  // Set before editTask so the editor already sees the right kind when it receives the record.
  setBoolValue(task, "setAppointment:", appointment);
  editTask(sidebar, task);
}

void addNewTag(SidebarController& sidebar) {
  askClient(sidebar, "loadTagCategories");
  const Id editor = editorOf(sidebar, kTagsControllerClass, kTagsInterface);
  const Id person = sidebar.customer();
  // The person is the record here, so prepare is not called: there is no contact to set. Without a
  // person nothing opens.
  if (!editor || !person) return;
  objc::send<void(Id)>(editor, "setObject:", person);
  open(sidebar, editor);
}

void editSequence(SidebarController& sidebar, const Id& sequence) {
  askClient(sidebar, "loadApplicationSequences");
  const Id editor = editorOf(sidebar, kSequenceControllerClass, kSequenceInterface);
  if (!editor || !sequence) return;
  if (ui::respondsTo(sequence, objc::sel("setMoc:"))) {
    objc::send<void(Id)>(sequence, "setMoc:", sidebar.moc());
  }
  // Sequences take setContactId:, while prepare sends setContactID:. Selectors are case-sensitive,
  // so prepare cannot stand in for these lines.
  setIntegerValue(sequence, "setContactId:", integerValue(sidebar.customer(), "identifier"));
  objc::send<void(Id)>(editor, "setObject:", sequence);
  open(sidebar, editor);
}

void addNewSequence(SidebarController& sidebar) {
  editSequence(sidebar, newRecord("MRPSequence"));
}

void addAndWaitforUpdate(SidebarController& sidebar) {
  const Id pane = sidebar.currentController();
  if (!pane) return;
  // Checked before the busy view is touched, so a second click leaves the running save alone. The
  // pane may be one that is no editor, hence the respondsTo tests.
  if (ui::respondsTo(pane, objc::sel("isSaving")) && objc::send<bool>(pane, "isSaving")) {
    ns::logLine("Sidebar: a save is already in flight; Add does nothing");
    return;
  }
  if (ui::respondsTo(pane, objc::sel("busyView"))) {
    if (const auto busy = ui::as<ui::View>(objc::send<Id>(pane, "busyView")))
      busy->setHidden(false);
  }
  if (ui::respondsTo(pane, objc::sel("updateRemoteController:"))) {
    objc::send<std::string(Id)>(pane, "updateRemoteController:", sidebar.remoteController());
  }
}

// The front of the stack is its first pane; the person pane is used only when there is nothing to
// return to.
void goHome(SidebarController& sidebar) {
  const auto& stack = sidebar.controllerStack();
  sidebar.resetWithController(stack.empty() ? sidebar.customerController() : stack.front());
}

}  // namespace qv::sidebar
