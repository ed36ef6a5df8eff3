// The runtime class "MRPSidebarController": its methods, each handing over to the C++ controller.

#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_object.h"
#include "platform/mail/lists.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/sidebar/editors/note_controller.h"
#include "plugin/sidebar/editors/sequence_controller.h"
#include "plugin/sidebar/editors/sidebar_editors.h"
#include "plugin/sidebar/editors/tags_controller.h"
#include "plugin/sidebar/editors/task_controller.h"
#include "plugin/sidebar/file_box.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "plugin/sidebar/sidebar_open.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;
using Sidebar = SidebarController;

// Lets the setters accept plain objects. The list setter skips a null result, while the single
// links store it.
std::shared_ptr<ui::LayoutConstraint> constraintOf(const Id& object) {
  return ui::as<ui::LayoutConstraint>(object);
}

// Registers creation, teardown and the objects the sidebar works with. Most entries forward
// straight to the controller; the construction ones also call the superclass.
void addConstructionMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // The superclass's implementations are reached from this class's superclass, not the
  // receiver's: a subclass instance would otherwise run these again.
  objc::Class* const base = cls.superclass();
  // The superclass initialises first, and its result is what the caller gets back. The selector is
  // passed on so that the same method runs one level up.
  add("initWithNibName:bundle:",
      objc::imp([base](Sidebar& self, SEL cmd, std::string nib, Id bundle) -> Id {
        const Id me = objc::sendSuper<Id>(&self, base, cmd, nib, bundle);
        self.initialize();
        return me;
      }));
  add("awakeFromNib", objc::imp([](Sidebar& self, SEL) { self.awakeFromNib(); }));
  // The reverse order of construction: tearDown runs while the object is still whole, and the
  // superclass's dealloc comes last.
  add("dealloc", objc::imp([base](Sidebar& self, SEL cmd) {
        self.tearDown();
        objc::sendSuper<void>(&self, base, cmd);
      }));
  add("conversationTableView",
      objc::imp([](Sidebar& self, SEL) -> Id { return self.conversationTableView(); }));
  // The runtime hands over a plain object, which is narrowed to a table view before it reaches the
  // controller.
  add("setConversationTableView:", objc::imp([](Sidebar& self, SEL, Id table) {
        self.setConversationTableView(ui::as<ui::TableView>(table));
      }));
  add("messageViewer", objc::imp([](Sidebar& self, SEL) { return self.messageViewer(); }));
  add("setMessageViewer:",
      objc::imp([](Sidebar& self, SEL, Id viewer) { self.setMessageViewer(viewer); }));
  add("messagePaneController",
      objc::imp([](Sidebar& self, SEL) { return self.messagePaneController(); }));
  add("setMessagePaneController:",
      objc::imp([](Sidebar& self, SEL, Id pane) { self.setMessagePaneController(pane); }));
  add("remoteController", objc::imp([](Sidebar& self, SEL) { return self.remoteController(); }));
  add("moc", objc::imp([](Sidebar& self, SEL) { return self.moc(); }));
  add("responderProxy", objc::imp([](Sidebar& self, SEL) -> Id { return self.responderProxy(); }));
  add("notFoundController",
      objc::imp([](Sidebar& self, SEL) { return self.notFoundController(); }));
  add("customerController",
      objc::imp([](Sidebar& self, SEL) { return self.customerController(); }));
  add("customer", objc::imp([](Sidebar& self, SEL) { return self.customer(); }));
  add("setCustomer:",
      objc::imp([](Sidebar& self, SEL, Id customer) { self.setCustomer(customer); }));
  add("currentMessage", objc::imp([](Sidebar& self, SEL) { return self.currentMessage(); }));
  add("setCurrentMessage:",
      objc::imp([](Sidebar& self, SEL, Id message) { self.setCurrentMessage(message); }));
  add("currentMessageResponder",
      objc::imp([](Sidebar& self, SEL) { return self.currentMessageResponder(); }));
  add("setCurrentMessageResponder:", objc::imp([](Sidebar& self, SEL, Id responder) {
        self.setCurrentMessageResponder(responder);
      }));
}

// Outlets are connected by setter name, so the names here must match those in the interface. Each
// stored outlet is narrowed to the view class that the controller expects.
void addOutletMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("sidebarTabView", objc::imp([](Sidebar& self, SEL) -> Id { return self.sidebarTabView(); }));
  add("setSidebarTabView:", objc::imp([](Sidebar& self, SEL, Id view) {
        self.setSidebarTabView(ui::as<ui::View>(view));
      }));
  add("placeholderView",
      objc::imp([](Sidebar& self, SEL) -> Id { return self.placeholderView(); }));
  add("setPlaceholderView:", objc::imp([](Sidebar& self, SEL, Id view) {
        self.setPlaceholderView(ui::as<ui::View>(view));
      }));
  // Registers a setter without a getter, unlike the view outlets around it.
  add("setSidebarTabButton:", objc::imp([](Sidebar& self, SEL, Id button) {
        self.setSidebarTabButton(ui::as<ui::Control>(button));
      }));
  // The explicit result type turns the typed view pointer into the plain object that callers
  // through the runtime expect.
  add("mainContentView",
      objc::imp([](Sidebar& self, SEL) -> Id { return self.mainContentView(); }));
  add("setMainContentView:", objc::imp([](Sidebar& self, SEL, Id view) {
        self.setMainContentView(ui::as<ui::View>(view));
      }));
  // Outlets the interface connects that no behaviour of the controller uses.
  for (const char* setter : {"setNameField:", "setCloserButton:", "setSenderLabel:"}) {
    // The empty method gives the interface a setter to call; the object it passes is ignored.
    add(setter, objc::imp([](Sidebar&, SEL, Id) {}));
  }
}

// Makes the pane stack reachable by message. These entries add no rules of their own, so those of
// pushController and transitionToViewController hold for callers through the runtime too.
void addStackMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // Leaves the direction to the default of the C++ method, whereas the longer form below passes
  // the caller's value on.
  add("pushController:", objc::imp([](Sidebar& self, SEL, Id pane) { self.pushController(pane); }));
  add("pushController:slideDirection:", objc::imp([](Sidebar& self, SEL, Id pane, long direction) {
        self.pushController(pane, direction);
      }));
  add("resetWithController:",
      objc::imp([](Sidebar& self, SEL, Id pane) { self.resetWithController(pane); }));
  // The popped pane is returned to the caller, or null if the stack was empty.
  add("popController", objc::imp([](Sidebar& self, SEL) { return self.popController(); }));
  add("transitionToViewController:slideDirection:animate:",
      objc::imp([](Sidebar& self, SEL, Id pane, long direction, bool animate) {
        self.transitionToViewController(pane, direction, animate);
      }));
  add("currentController", objc::imp([](Sidebar& self, SEL) { return self.currentController(); }));
  // Callers through the runtime take an object, so the stack is wrapped in a list object.
  add("controllerStack", objc::imp([](Sidebar& self, SEL) -> Id {
        return mail::ObjectList::make(self.controllerStack());
      }));
}

// Covers hiding, the toggle state and the constraints. The constraint setters write straight into
// the controller's layout, which layOutFrames reads.
void addVisibilityMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // The notification is dropped, as the controller's method takes no argument.
  add("viewFrameDidChange:", objc::imp([](Sidebar& self, SEL, Id) { self.viewFrameDidChange(); }));
  add("toggleHiddenBecauseNoSelectionWithHidden:", objc::imp([](Sidebar& self, SEL, bool hidden) {
        self.toggleHiddenBecauseNoSelectionWithHidden(hidden);
      }));
  add("setHidden:", objc::imp([](Sidebar& self, SEL, bool hidden) { self.setHidden(hidden); }));
  add("hidden", objc::imp([](Sidebar& self, SEL) { return self.hidden(); }));
  add("hiddenViaNoSelection",
      objc::imp([](Sidebar& self, SEL) { return self.hiddenViaNoSelection(); }));
  add("minimumSidebarHeight",
      objc::imp([](Sidebar& self, SEL) { return self.minimumSidebarHeight(); }));
  add("toggleState", objc::imp([](Sidebar& self, SEL) { return self.toggleState(); }));
  add("setToggleState:",
      objc::imp([](Sidebar& self, SEL, long state) { self.setToggleState(state); }));
  add("updateSidebarWithToggleState:animate:",
      objc::imp([](Sidebar& self, SEL, long state, bool animate) {
        self.updateSidebarWithToggleState(state, animate);
      }));
  // Hiding is toggle state 0 and showing is state 1, both animated. The sender plays no part.
  add("hideSidebar:",
      objc::imp([](Sidebar& self, SEL, Id) { self.updateSidebarWithToggleState(0, true); }));
  add("showSidebar:",
      objc::imp([](Sidebar& self, SEL, Id) { self.updateSidebarWithToggleState(1, true); }));

  // The iterator pair builds a list of plain objects from the typed constraints, in their stored
  // order.
  add("constraintsWhenVisible", objc::imp([](Sidebar& self, SEL) -> Id {
        const auto& constraints = self.layout().constraintsWhenVisible;
        return mail::ObjectList::make({constraints.begin(), constraints.end()});
      }));
  // Order matters to the caller: layOutFrames takes the first stored constraint as the one that
  // ties the sidebar to the view beside it. Setting the list does not lay out the frames.
  add("setConstraintsWhenVisible:", objc::imp([](Sidebar& self, SEL, Id list) {
        auto& constraints = self.layout().constraintsWhenVisible;
        constraints.clear();
        // Objects that are not constraints are left out, so a constraint, a view and another
        // constraint are stored as two entries in that order.
        for (const Id& item : mail::objectsOf(list)) {
          if (auto constraint = constraintOf(item)) constraints.push_back(std::move(constraint));
        }
      }));
  using Link = std::shared_ptr<ui::LayoutConstraint> Sidebar::Layout::*;
  // Makes a getter and a setter for one field of the layout. The member pointer is captured by
  // value, because the registered methods outlive this function.
  const auto link = [&add](const char* getter, const char* setter, Link member) {
    add(getter, objc::imp([member](Sidebar& self, SEL) -> Id { return self.layout().*member; }));
    // Stores the constraint and nothing more. An object of another kind clears the field, and the
    // frames stay as they are until the next layout.
    add(setter, objc::imp([member](Sidebar& self, SEL, Id constraint) {
          self.layout().*member = constraintOf(constraint);
        }));
  };
  link("siblingContainerLinkConstraint",
       "setSiblingContainerLinkConstraint:", &Sidebar::Layout::siblingContainerLink);
  // layOutFrames returns early without this one, so until it is set neither the sidebar, its tab
  // nor the view beside it is placed.
  link("sidebarContainerRightLinkConstraint",
       "setSidebarContainerRightLinkConstraint:", &Sidebar::Layout::sidebarContainerRightLink);
  // Without this link the tab keeps its frame, while the rest of the layout still runs.
  link("sidebarTabContainerRightLinkConstraint", "setSidebarTabContainerRightLinkConstraint:",
       &Sidebar::Layout::sidebarTabContainerRightLink);
}

// Offers the add and search windows in several forms. They differ in where the person comes from,
// the argument or the sidebar, and in whether a completion block is passed on.
void addWindowMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("showAddPersonWindowWithCustomer:completionBlock:",
      objc::imp([](Sidebar& self, SEL, Id customer, Id block) {
        self.showAddPersonWindowWithCustomer(customer, block);
      }));
  add("showAddPersonWindowForMessage:completionBlock:",
      objc::imp([](Sidebar& self, SEL, Id message, Id block) {
        self.showAddPersonWindowForMessage(message, block);
      }));
  // An action form: the sender is ignored and a null object is handed on in its place.
  add("showAddPersonWindow:",
      objc::imp([](Sidebar& self, SEL, Id) { self.showAddPersonWindow(Id()); }));
  // The first argument is ignored; the window gets the sidebar's current person together with the
  // caller's block.
  add("showAddPersonWindow:completionBlock:", objc::imp([](Sidebar& self, SEL, Id, Id block) {
        self.showAddPersonWindowWithCustomer(self.customer(), block);
      }));
  // Searches with the person given by the caller, unlike the two forms below, which use the
  // sidebar's current one.
  add("showSearchPerson:completionBlock:", objc::imp([](Sidebar& self, SEL, Id customer, Id block) {
        self.showSearchPerson(customer, block);
      }));
  add("showSearchPersonWindow:completionBlock:", objc::imp([](Sidebar& self, SEL, Id, Id block) {
        self.showSearchPerson(self.customer(), block);
      }));
  // As an action it has no completion block to offer, so a null one is passed.
  add("showSearchPersonWindow:",
      objc::imp([](Sidebar& self, SEL, Id) { self.showSearchPerson(self.customer(), Id()); }));
  add("searchPersonController",
      objc::imp([](Sidebar& self, SEL) { return self.searchPersonController(); }));
  add("setSearchPersonController:", objc::imp([](Sidebar& self, SEL, Id controller) {
        self.setSearchPersonController(controller);
      }));
  // Sent to the module's class, not to an instance. The two numbers fill the tab and delay
  // arguments.
  add("showPrefsPanel:", objc::imp([](Sidebar&, SEL, Id) {
        objc::send<void(long, double)>(core::sidebarModuleClass(),
                                       "showPrefsPanelForTab:afterDelay:", 0L, 0.1);
      }));
}

// An object that is not a notification gives an empty one, so the handlers can read name, object
// and user info without a null check.
ns::Notification notificationOf(const Id& object) {
  const auto notification = std::dynamic_pointer_cast<ns::NotificationObject>(object);
  return notification ? notification->notification() : ns::Notification{};
}

// The selection road and the notices, each handed the notification it was sent with.
void addRoadMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using Handler = void (Sidebar::*)(const ns::Notification&);
  // Registers a method that unwraps the notification and calls the given member function. The
  // unwrapped value lives until that call returns, so a handler must not keep a reference to it.
  const auto handler = [&add](const char* name, Handler handle) {
    add(name, objc::imp([handle](Sidebar& self, SEL, Id notification) {
          (self.*handle)(notificationOf(notification));
        }));
  };
  // Takes no notification, unlike the entries below; connectionCompleted calls the same C++ method
  // directly.
  add("loadCustomer", objc::imp([](Sidebar& self, SEL) { self.loadCustomer(); }));
  handler("messageSelectionChanged:", &Sidebar::messageSelectionChanged);
  handler("conversationSelectionChanged:", &Sidebar::conversationSelectionChanged);
  handler("customerLoadingFinished:", &Sidebar::customerLoadingFinished);
  handler("connectionCompleted:", &Sidebar::connectionCompleted);
  handler("displayListLoaded:", &Sidebar::displayListLoaded);
  handler("sequenceChanged:", &Sidebar::sequenceChanged);
  // Registered by hand because the controller's method takes the name alone, not the whole
  // notification.
  add("networkStatusChanged:", objc::imp([](Sidebar& self, SEL, Id notification) {
        self.networkStatusChanged(notificationOf(notification).name);
      }));
  add("authorizationRemoved:",
      objc::imp([](Sidebar& self, SEL, Id) { self.authorizationRemoved(); }));
  // The argument is the clicked table itself. Both clicks go to the free functions of
  // sidebar_open, which get the sidebar passed in.
  add("showList:", objc::imp([](Sidebar& self, SEL, Id table) { showList(self, table); }));
  add("showItem:", objc::imp([](Sidebar& self, SEL, Id table) { showItem(self, table); }));
  // Expects a user object, not a notification.
  add("insertAsDefaultUser:",
      objc::imp([](Sidebar& self, SEL, Id user) { self.insertAsDefaultUser(user); }));

  // The note and task editors and the editors' Add, Back and Home (editors/sidebar_editors.cpp).
  add("editNote:", objc::imp([](Sidebar& self, SEL, Id note) { editNote(self, note); }));
  add("addNewNote:", objc::imp([](Sidebar& self, SEL, Id) { addNewNote(self); }));
  // showItem sends this name for rows of type "task" and "appt". If it were renamed here, showItem
  // would report it through actionNotBuilt instead of opening the editor.
  add("editTask:", objc::imp([](Sidebar& self, SEL, Id task) { editTask(self, task); }));
  // This entry and the next differ in the flag: false adds a task, true an appointment.
  add("addNewTask:", objc::imp([](Sidebar& self, SEL, Id) { addNewTask(self, false); }));
  add("addNewAppointment:", objc::imp([](Sidebar& self, SEL, Id) { addNewTask(self, true); }));
  add("addAndWaitforUpdate:", objc::imp([](Sidebar& self, SEL, Id) { addAndWaitforUpdate(self); }));
  // Back is a pop of the pane stack; the popped pane is dropped. On the last pane the view
  // therefore stays.
  add("goBack:", objc::imp([](Sidebar& self, SEL, Id) { self.popController(); }));
  add("goHome:", objc::imp([](Sidebar& self, SEL, Id) { goHome(self); }));
  // The editor getters answer the pane kept under the class name. Asking does not make one, so the
  // result can be null.
  add("noteController",
      objc::imp([](Sidebar& self, SEL) { return self.editorController(kNoteControllerClass); }));
  add("taskApptController",
      objc::imp([](Sidebar& self, SEL) { return self.editorController(kTaskControllerClass); }));
  add("addNewTag:", objc::imp([](Sidebar& self, SEL, Id) { addNewTag(self); }));
  add("tagController",
      objc::imp([](Sidebar& self, SEL) { return self.editorController(kTagsControllerClass); }));
  // The file box (file_box.cpp).
  add("downloadAndOpenFile:",
      objc::imp([](Sidebar& self, SEL, Id file) { downloadAndOpenFile(self, file); }));
  add("addNewFile:", objc::imp([](Sidebar& self, SEL, Id) { addNewFile(self); }));
  // An argument that is not an error object is ignored without a message.
  add("showFileBoxError:", objc::imp([](Sidebar& self, SEL, Id error) {
        const auto object = std::dynamic_pointer_cast<ns::ErrorObject>(error);
        if (object) showFileBoxError(self, object->error());
      }));
  // Also sent by name from showItem, for rows of type "sequence", so the spelling has to agree
  // with the string there.
  add("editSequence:",
      objc::imp([](Sidebar& self, SEL, Id sequence) { editSequence(self, sequence); }));
  add("addNewSequence:", objc::imp([](Sidebar& self, SEL, Id) { addNewSequence(self); }));
  add("sequenceController", objc::imp([](Sidebar& self, SEL) {
        return self.editorController(kSequenceControllerClass);
      }));
}

// The values the interface and the rest of the sidebar bind: accessors under the property's name,
// the setters sending key-value change notices, and the property declared with its type.
void addBoundProperties(objc::Class& cls) {
  // The lambdas below add the accessors through this one and then declare the property, so name,
  // setter and declaration stay together in one call.
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  using Getter = Id (Sidebar::*)() const;
  using Setter = void (Sidebar::*)(const Id&);
  // The getter and setter are captured by value as member pointers, since the methods live on
  // after this function has returned.
  const auto object = [&](const char* name, const char* setter, const char* type, Getter get,
                          Setter set) {
    add(name, objc::imp([get](Sidebar& self, SEL) { return (self.*get)(); }));
    // Goes through the controller's setter, so a change made by a binding sends the same notices
    // as one made from C++.
    add(setter, objc::imp([set](Sidebar& self, SEL, Id value) { (self.*set)(value); }));
    // Follows the runtime's property attribute format: T is the type, & a retained value, N
    // nonatomic and V the variable's name. For authenticatedUser it gives
    // T@"MRPUser",&,N,V_authenticatedUser.
    objc::addProperty(&cls, name, std::string("T@\"") + type + "\",&,N,V_" + name);
  };
  object("editPersonController", "setEditPersonController:", "MRPEditPersonController",
         &Sidebar::editPersonController, &Sidebar::setEditPersonController);
  object("authenticatedUser", "setAuthenticatedUser:", "MRPUser", &Sidebar::authenticatedUser,
         &Sidebar::setAuthenticatedUser);
  // The users, tag categories and sequences are declared as arrays, matching the array objects
  // that displayListLoaded sets.
  object("applicationUsers", "setApplicationUsers:", "NSArray", &Sidebar::applicationUsers,
         &Sidebar::setApplicationUsers);
  object("tagCategories", "setTagCategories:", "NSArray", &Sidebar::tagCategories,
         &Sidebar::setTagCategories);
  object("applicationSequences", "setApplicationSequences:", "NSArray",
         &Sidebar::applicationSequences, &Sidebar::setApplicationSequences);
  object("currentlyLoadingCustomer", "setCurrentlyLoadingCustomer:", "NSDictionary",
         &Sidebar::currentlyLoadingCustomer, &Sidebar::setCurrentlyLoadingCustomer);

  using Text = const std::string& (Sidebar::*)() const;
  using SetText = void (Sidebar::*)(std::string);
  // The same for strings: the value arrives as its own copy and is moved through the setter into
  // the field.
  const auto text = [&](const char* name, const char* setter, Text get, SetText set) {
    add(name, objc::imp([get](Sidebar& self, SEL) { return (self.*get)(); }));
    add(setter,
        objc::imp([set](Sidebar& self, SEL, std::string value) { (self.*set)(std::move(value)); }));
    // The type is fixed, so the tooltip is declared as
    // T@"NSString",&,N,V_infusionsoftConnectionTooltip.
    objc::addProperty(&cls, name, std::string("T@\"NSString\",&,N,V_") + name);
  };
  // showConnectionState sets this path and the tooltip below one after the other, so an observer
  // of the first can still read the old tooltip.
  text("infusionsoftConnectionImagePath",
       "setInfusionsoftConnectionImagePath:", &Sidebar::infusionsoftConnectionImagePath,
       &Sidebar::setInfusionsoftConnectionImagePath);
  text("infusionsoftConnectionTooltip",
       "setInfusionsoftConnectionTooltip:", &Sidebar::infusionsoftConnectionTooltip,
       &Sidebar::setInfusionsoftConnectionTooltip);

  // Builds a list of plain objects from the typed view pointers, in their stored order.
  add("allControllerViews", objc::imp([](Sidebar& self, SEL) -> Id {
        const auto& views = self.allControllerViews();
        return mail::ObjectList::make({views.begin(), views.end()});
      }));
  // Replaces the whole list. Objects that are not views are left out, so the stored list can be
  // shorter than the one passed.
  add("setAllControllerViews:", objc::imp([](Sidebar& self, SEL, Id list) {
        std::vector<std::shared_ptr<ui::View>> views;
        for (const Id& item : mail::objectsOf(list)) {
          if (auto view = ui::as<ui::View>(item)) views.push_back(std::move(view));
        }
        // Set in one go, so observers get one pair of notices and not one for each view.
        self.setAllControllerViews(std::move(views));
      }));
  objc::addProperty(&cls, "allControllerViews", "T@\"NSArray\",&,N,V_allControllerViews");
  add("previousMRPHeight", objc::imp([](Sidebar& self, SEL) { return self.previousMRPHeight(); }));
  add("setPreviousMRPHeight:",
      objc::imp([](Sidebar& self, SEL, double height) { self.setPreviousMRPHeight(height); }));
  // Here d stands for a double. The & of the other properties is absent because a plain number is
  // not retained.
  objc::addProperty(&cls, "previousMRPHeight", "Td,N,V_previousMRPHeight");
}

// The setup function of the class. No selector is registered twice across the groups, so none
// replaces another's method; a new entry should keep to that.
void addSidebarMethods(objc::Class& cls) {
  addConstructionMethods(cls);
  addOutletMethods(cls);
  addStackMethods(cls);
  addVisibilityMethods(cls);
  addWindowMethods(cls);
  addRoadMethods(cls);
  addBoundProperties(cls);
}

// Built during static initialisation, so the description must not depend on statics of other
// source files being ready. The factory makes SidebarController instances, which is what lets the
// methods take their receiver as Sidebar&. The designated fields have to stay in the order of
// their declaration.
const objc::ClassRegistrar kSidebarRegistrar{{.name = kSidebarControllerClass,
                                              .superclass = ui::kViewControllerClass,
                                              .factory = objc::instanceFactory<SidebarController>(),
                                              .setup = &addSidebarMethods}};

}  // namespace
}  // namespace qv::sidebar
