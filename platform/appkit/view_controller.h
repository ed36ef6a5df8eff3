#pragma once

// View controllers. A controller's view is built, the first time it is asked for, by loadView:
// the interface registered under the controller's nib name (interface.h) is loaded with the
// controller as owner, its outlets are connected, and its top-level view becomes the controller's
// view unless the outlet "view" named another.
//
// A controller takes its place in the responder chain between its view and the view's superview
// (view → controller → superview), as the platform does from 10.10 on; on older releases it stays
// out of the chain (setViewControllersJoinResponderChain(false)).
//
// Runtime class "NSViewController" (a responder) adds: initWithNibName:bundle: (the bundle is not
// used: interfaces are found by name), nibName, view, setView:, loadView, isViewLoaded.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/appkit/responder.h"
#include "platform/appkit/view.h"
#include "platform/foundation/result.h"

namespace ui {

inline constexpr const char* kViewControllerClass = "NSViewController";

// Whether controllers given a view put themselves into the responder chain. On by default.
void setViewControllersJoinResponderChain(bool join);
bool viewControllersJoinResponderChain();

class ViewController : public Responder {
 public:
  explicit ViewController(objc::Class* cls) noexcept : Responder(cls) {}

  // A new controller of the class (sends initWithNibName:bundle:).
  static std::shared_ptr<ViewController> make(std::string nibName,
                                              const char* className = kViewControllerClass);

  const std::string& nibName() const { return nibName_; }
  void setNibName(std::string name) { nibName_ = std::move(name); }

  // The view, loaded first (by sending loadView) when it is not loaded yet.
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(const std::shared_ptr<View>& view);

  // What loadView does (see above). An error, with the view left unset, when the interface is
  // missing or its top level is not a view.
  ns::Status loadViewFromInterface();

  // The outlets of the last loaded interface, by name.
  objc::Id outlet(std::string_view name) const;

 private:
  std::string nibName_;
  std::shared_ptr<View> view_;
  std::vector<std::pair<std::string, objc::Id>> outlets_;
  bool loading_ = false;
};

}  // namespace ui
