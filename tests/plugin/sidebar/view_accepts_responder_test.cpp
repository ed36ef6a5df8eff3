// The panes' view class puts its controller into the responder chain on 10.9 and earlier only.

#include "plugin/sidebar/view_accepts_responder.h"

#include <gtest/gtest.h>

#include "platform/appkit/view_controller.h"

namespace {

using objc::Id;

// The controllers are bare responder objects, which is enough because only the links between
// responders are examined. Nothing is linked until a test does it.
struct Chain {
  std::shared_ptr<qv::sidebar::ViewAcceptsResponder> view =
      ui::makeView<qv::sidebar::ViewAcceptsResponder>(qv::sidebar::kViewAcceptsResponderClass);
  std::shared_ptr<ui::View> superview = ui::View::make();
  Id controller = objc::make(objc::getClass(ui::kResponderClass));
  Id other = objc::make(objc::getClass(ui::kResponderClass));
};

TEST(ViewAcceptsResponder, AcceptsFirstResponder) {
  Chain chain;
  EXPECT_TRUE(objc::send<bool>(chain.view, "acceptsFirstResponder"));
}

TEST(ViewAcceptsResponder, On109TheControllerFollowsTheViewWhereverTheViewIsLinked) {
  Chain c;
  ui::setNextResponder(c.view, c.superview);
  // The 9 stands for 10.9 and is passed in, so the result does not depend on the system the test
  // runs on.
  c.view->setViewController(c.controller, 9);
  EXPECT_EQ(c.view->viewController(), c.controller);
  EXPECT_EQ(ui::nextResponder(c.view), c.controller);
  EXPECT_EQ(ui::nextResponder(c.controller), Id(c.superview));

  // With a controller in place, a new next responder goes to the controller instead, giving the
  // chain view, controller, other.
  ui::setNextResponder(c.view, c.other);
  EXPECT_EQ(ui::nextResponder(c.view), c.controller) << "the view keeps its controller next";
  EXPECT_EQ(ui::nextResponder(c.controller), c.other);

  // The view takes over the controller's next responder, and the controller's own link is cleared
  // so that it no longer points into the chain.
  c.view->setViewController(nullptr, 9);
  EXPECT_EQ(ui::nextResponder(c.view), c.other) << "taking the controller out restores the link";
  EXPECT_EQ(ui::nextResponder(c.controller), nullptr);
}

TEST(ViewAcceptsResponder, From1010OnNothingIsStoredAndTheSetterIsTheOrdinaryOne) {
  Chain c;
  c.view->setViewController(c.controller, 10);
  EXPECT_EQ(c.view->viewController(), nullptr);
  ui::setNextResponder(c.view, c.superview);
  EXPECT_EQ(ui::nextResponder(c.view), Id(c.superview));
  EXPECT_EQ(ui::nextResponder(c.controller), nullptr);
}

}  // namespace
