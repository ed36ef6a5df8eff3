#pragma once

// "QVLPrefsViewController": from 10.13 the controller of the plug-in's tab in the client's
// preferences window. It takes the shared instance of the module class the principal class names,
// loads the module's view, tells the module it was installed, and uses the module's view as its
// own. Appearing it pins the view into its container (the container's earlier constraints are
// removed) and titles the window with the plug-in's name; disappearing it has the module save.
//
// Runtime methods: init, representedObject, preferredContentWidth, preferredContentHeight,
// viewWillAppear, viewDidAppear, viewWillDisappear, tabBarLabel, tabBarImage. Main thread only.

#include <string>

#include "platform/appkit/view_controller.h"

namespace qv::core {

class PrefsViewController final : public ui::ViewController {
 public:
  explicit PrefsViewController(objc::Class* cls) : ViewController(cls) {}

  void initialize();
  void viewWillAppear();
  void viewDidAppear();
  void viewWillDisappear();
  std::string tabBarLabel() const;
  objc::Id tabBarImage() const;

  const objc::Id& module() const { return module_; }
  ui::Size preferredContentSize() const { return preferred_; }

 private:
  objc::Id module_;
  ui::Size preferred_;
};

}  // namespace qv::core
