#pragma once

// The view class of the panes, runtime class "MRPViewAcceptsResponder" (a view): it can become
// first responder, and on 10.9 and earlier, where the platform leaves view controllers out of the
// responder chain, it puts its view controller in the chain after itself
// (view → controller → what follows the view).
//
// Runtime interface: acceptsFirstResponder (YES), viewController, setViewController:,
// setNextResponder:, drawRect:. Main thread only.

#include <memory>

#include "platform/appkit/view.h"

namespace qv::sidebar {

inline constexpr const char* kViewAcceptsResponderClass = "MRPViewAcceptsResponder";

class ViewAcceptsResponder final : public ui::View {
 public:
  explicit ViewAcceptsResponder(objc::Class* cls) noexcept : View(cls) {}

  objc::Id viewController() const { return controller_.lock(); }
  // Stores the controller and splices it in after the view, on `release` 9 and earlier only;
  // on later releases nothing changes.
  void setViewController(const objc::Id& controller, long release);
  // With a stored controller, links the controller to `next` instead of the view.
  void setNextResponder(const objc::Id& next);

 private:
  objc::WeakId controller_;
};

}  // namespace qv::sidebar
