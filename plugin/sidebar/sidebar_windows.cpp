// The windows that belong to a viewer window: the add-person window, the person search sheet and
// the plug-in's preferences page.

#include "plugin/core/class_resolution.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/sidebar/sidebar_controller.h"
#include "plugin/sidebar/sidebar_seams.h"

namespace qv::sidebar {
namespace {

using objc::Id;

constexpr const char* kEditPersonClass = "MRPEditPersonController";
constexpr const char* kEditPersonInterface = "MRPEditPersonWindow";
constexpr const char* kSearchPersonClass = "MRPSearchPersonController";
constexpr const char* kSearchPersonInterface = "MRPSearchPersonWindow";

// A window controller of the named class for this sidebar, or nil while the class is missing.
Id makeWindowController(const char* className, const char* interface, const Id& sidebar) {
  objc::Class* cls = core::MRPClassFromString(className);
  if (cls == nullptr) {
    // Reached on each attempt while the class is missing, but logged only for the first one of
    // each class.
    windowNotBuilt(className);
    return nullptr;
  }
  const Id controller =
      objc::send<Id>(objc::createInstance(cls), "initWithWindowNibName:", std::string(interface));
  objc::send<void(Id)>(controller, "setSidebarController:", sidebar);
  return controller;
}

}  // namespace

// The controller is made on first use and kept for later calls. If its class is missing,
// editPerson_ stays nil: this call ends without running the block, and the next one tries again.
void SidebarController::showAddPersonWindowWithCustomer(const Id& customer, const Id& block) {
  if (!editPerson_)
    setEditPersonController(makeWindowController(kEditPersonClass, kEditPersonInterface, self()));
  if (!editPerson_) return;
  objc::send<void(Id)>(editPerson_, "setCustomer:", customer);
  objc::send<void(Id, Id)>(editPerson_, "showWindow:completionBlock:", Id(), block);
}

void SidebarController::showAddPersonWindowForMessage(const Id& message, const Id& block) {
  const Id customer = objc::send<Id>(message, "quorvellaCustomer");
  objc::send<void>(message, "parseOtherInfoForQuorvellaCustomer");
  showAddPersonWindowWithCustomer(customer, block);
}

// The current message takes precedence over the person, because that route also has the message
// parse its other info. With neither set, no window opens and the block is not run.
void SidebarController::showAddPersonWindow(const Id& block) {
  if (currentMessage_) {
    showAddPersonWindowForMessage(currentMessage_, block);
  } else if (customer_) {
    showAddPersonWindowWithCustomer(customer_, block);
  }
}

// The search controller is reused between calls, so person, parent window and completion block are
// set anew each time, or the sheet would keep those of the previous call.
void SidebarController::showSearchPerson(const Id& customer, const Id& block) {
  if (!searchPerson_) {
    searchPerson_ = makeWindowController(kSearchPersonClass, kSearchPersonInterface, self());
  }
  if (!searchPerson_) return;
  objc::send<void(Id)>(searchPerson_, "setCustomer:", customer);
  // The parent is asked of the viewer at each showing and must be in place before showAsSheet:,
  // which is therefore sent last.
  objc::send<void(Id)>(searchPerson_,
                       "setParentWindow:", objc::send<Id>(messageViewer(), "window"));
  objc::send<void(Id)>(searchPerson_, "setCompletionBlock:", block);
  objc::send<void(Id)>(searchPerson_, "showAsSheet:", Id());
}

}  // namespace qv::sidebar
