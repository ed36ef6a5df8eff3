// The view tree, frame-change notices and the constraints views hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/notification_center.h"

namespace {

using ui::Rect;
using ui::View;

// Exercises the view tree, the notices sent when frames change, window geometry, and the
// constraints a view stores. The tree tests build small hierarchies of views named here, then
// check subview order, superviews and windows after each move. The frame tests collect notices
// through a shared fixture and compare them with the frames that result. Window and constraint
// tests go partly through selectors, so the dynamic entry points are checked along with the C++
// ones.
std::shared_ptr<View> named(const char* identifier, Rect frame = {}) {
  auto view = View::make(frame);
  view->setIdentifier(identifier);
  return view;
}

// Joins the identifiers from the back view to the front one, so a whole stacking order can be
// compared as one string.
std::string order(const View& parent) {
  std::string names;
  for (const auto& subview : parent.subviews())
    names += subview->identifier();
  return names;
}

TEST(ViewTree, InsertsBelowAndAboveAndMovesBetweenSuperviews) {
  auto root = named("root");
  auto a = named("a");
  auto b = named("b");
  auto c = named("c");
  root->addSubview(a);
  // From "a", putting b below a gives "ba", and putting c above b places it directly in front of
  // b: "bca".
  root->addSubview(b, ui::Ordering::below, a.get());
  root->addSubview(c, ui::Ordering::above, b.get());
  EXPECT_EQ(order(*root), "bca");

  // Positioned relative to nothing: behind all or in front of all.
  root->addSubview(a, ui::Ordering::below, nullptr);
  // Adding a view that is already a subview moves it: taking a out of "bca" leaves "bc", and
  // placing it behind all gives "abc".
  EXPECT_EQ(order(*root), "abc");

  auto other = named("other");
  // A view has one superview at a time, so adding b here also takes it out of root.
  other->addSubview(b);
  EXPECT_EQ(order(*root), "ac");
  EXPECT_EQ(b->superview(), other);
  EXPECT_EQ(ui::nextResponder(b), other) << "a view's next responder is its superview";

  c->removeFromSuperview();
  EXPECT_EQ(order(*root), "a");
  EXPECT_EQ(c->superview(), nullptr);
  // The responder link goes together with the superview; a detached view must not pass events to
  // its former parent.
  EXPECT_EQ(ui::nextResponder(c), nullptr);
}

TEST(ViewTree, RefusesToAddAViewToItsOwnDescendant) {
  auto root = named("root");
  auto child = named("child");
  auto grandchild = named("grandchild");
  root->addSubview(child);
  child->addSubview(grandchild);

  // Either call would close a loop in the tree, and a walk up the superviews would then never end.
  // Both are refused without an error, so the test looks at the unchanged tree.
  grandchild->addSubview(root);
  root->addSubview(root);
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(order(*root), "child");
  EXPECT_TRUE(grandchild->isDescendantOf(*root));
  EXPECT_FALSE(root->isDescendantOf(*grandchild));
}

TEST(ViewTree, KnowsItsWindowThroughTheContentView) {
  auto window = ui::Window::make({0, 0, 400, 300});
  auto child = named("child");
  auto grandchild = named("grandchild");
  child->addSubview(grandchild);
  EXPECT_EQ(grandchild->window(), nullptr);

  // Attaching the top of a ready-made subtree is enough: the grandchild finds the window through
  // its superviews, and loses it again when child is removed.
  window->contentView()->addSubview(child);
  EXPECT_EQ(grandchild->window(), window);
  // The search goes deeper than direct subviews, as grandchild is two levels below the content
  // view.
  EXPECT_EQ(window->contentView()->findView("grandchild"), grandchild);

  child->removeFromSuperview();
  EXPECT_EQ(grandchild->window(), nullptr);
  EXPECT_EQ(window->contentView()->findView("grandchild"), nullptr);
}

TEST(ViewTree, HiddenAncestorHidesDescendants) {
  auto root = named("root");
  auto child = named("child");
  root->addSubview(child);
  root->setHidden(true);
  // A view's own flag is not touched by its ancestors, so code that asks whether a view can be
  // seen needs the second query.
  EXPECT_FALSE(child->isHidden());
  EXPECT_TRUE(child->isHiddenOrHasHiddenAncestor());
}

// Collects the objects of frame notices in order of arrival. A test picks the views to watch, and
// views it does not pass in add nothing.
class FrameNotices : public ::testing::Test {
 protected:
  void watch(const std::shared_ptr<View>& view) {
    tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        ui::kViewFrameDidChangeNotification, view,
        [this](const ns::Notification& n) { seen.push_back(n.object); }));
  }
  std::vector<objc::Id> seen;

 private:
  // Declared after the list the callbacks write to, so the tokens are destroyed before it.
  std::vector<ns::ObserverToken> tokens_;
};

TEST_F(FrameNotices, PostedOnlyForRealChangesWhileEnabled) {
  auto view = View::make({0, 0, 100, 100});
  watch(view);

  view->setFrame({0, 0, 100, 100});
  EXPECT_TRUE(seen.empty()) << "the same frame is no change";

  view->setFrameOrigin({5, 5});
  view->setFrameSize({50, 60});
  // Origin and size were set by separate calls, and each posts its own notice. The size must be
  // asserted before the first entry is read.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], view);
  EXPECT_EQ(view->frame(), (Rect{5, 5, 50, 60}));
  // Bounds follow the size of the frame but keep their origin at zero when the frame moves.
  EXPECT_EQ(view->bounds(), (Rect{0, 0, 50, 60}));

  view->setPostsFrameChangedNotifications(false);
  view->setFrame({0, 0, 1, 1});
  // The frame still changes while posting is off; just the notice is left out.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(FrameNotices, WindowResizeMovesTheContentViewBelowTheTitleBar) {
  auto window = ui::Window::make({0, 0, 800, 600});
  // Watching starts after the window has been built, so the layout done on creation is not
  // counted.
  watch(window->contentView());
  EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 800, 600 - ui::kTitleBarHeight}));

  window->setFrame({0, 0, 800, 500});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 800, 500 - ui::kTitleBarHeight}));
  // The origin is at the bottom left, so the title bar begins where the content ends, at the
  // window height less its own.
  EXPECT_EQ(window->titlebarContainerView()->frame(),
            (Rect{0, 500 - ui::kTitleBarHeight, 800, ui::kTitleBarHeight}));
}

// What the title-area height of a window comes down to: window frame against content frame, or
// the title-bar container when the content covers the whole window.
TEST(WindowGeometry, ContentAndTitleBarPerStyle) {
  struct Case {
    const char* name;
    ui::WindowStyle style;
    double contentHeight;
    double titleBarContainerHeight;  // -1: none
  };
  // The title bar takes 22 of the 600 points from the content in the first case alone, leaving
  // 578. Full-size content keeps all 600 with the bar lying over it, and untitled windows have no
  // bar.
  const Case cases[] = {
      {"titled", {.titled = true, .fullSizeContentView = false}, 578, 22},
      {"full-size content", {.titled = true, .fullSizeContentView = true}, 600, 22},
      {"untitled full-size", {.titled = false, .fullSizeContentView = true}, 600, -1},
      {"untitled", {.titled = false, .fullSizeContentView = false}, 600, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = ui::Window::make({10, 10, 800, 600}, c.style);
    EXPECT_EQ(window->contentView()->frame().height(), c.contentHeight);
    // The layout rectangle leaves out the title bar even when the content view itself reaches
    // under it.
    EXPECT_EQ(window->contentLayoutRect().height(), 600 - window->titleBarHeight());
    auto bar = objc::send<objc::Id>(window, "titlebarContainerView");
    if (c.titleBarContainerHeight < 0) {
      EXPECT_EQ(bar, nullptr);
    } else {
      // Has to be an ASSERT, because the next line dereferences the view.
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(ui::as<View>(bar)->frame().height(), c.titleBarContainerHeight);
    }
  }
}

TEST(ViewConstraints, AddOnceRemoveAndFindByItemAndAttribute) {
  auto container = named("container");
  auto a = named("a");
  auto b = named("b");
  container->addSubview(a);
  container->addSubview(b);
  auto leading = ui::LayoutConstraint::make({.firstItem = b,
                                             .firstAttribute = ui::LayoutAttribute::leading,
                                             .relation = ui::LayoutRelation::equal,
                                             .secondItem = a,
                                             .secondAttribute = ui::LayoutAttribute::trailing,
                                             .multiplier = 1,
                                             .constant = 0,
                                             .priority = ui::priority::kRequired,
                                             .identifier = "link"});
  // A second attribute is given here on purpose although there is no second item; it must not
  // survive in the finished constraint.
  auto width = ui::LayoutConstraint::make({.firstItem = a,
                                           .firstAttribute = ui::LayoutAttribute::width,
                                           .relation = ui::LayoutRelation::equal,
                                           .secondItem = nullptr,
                                           .secondAttribute = ui::LayoutAttribute::width,
                                           .multiplier = 1,
                                           .constant = 40,
                                           .priority = ui::priority::kRequired,
                                           .identifier = ""});
  // The same constraint is passed twice and kept once, so three entries leave two.
  container->addConstraints({leading, width, leading});
  ASSERT_EQ(container->constraints().size(), 2u);
  EXPECT_EQ(width->secondAttribute(), ui::LayoutAttribute::notAnAttribute)
      << "a constraint without a second item has no second attribute";

  // A view matches on either side of a constraint: a is the second item of leading and the first
  // item of width.
  EXPECT_EQ(container->constraintsFor(*a), (std::vector{leading, width}));
  EXPECT_EQ(container->constraintsFor(*a, ui::LayoutAttribute::trailing), (std::vector{leading}));
  // The attribute has to belong to the view asked about. The link does use a leading edge, but
  // that edge is b's, so a has no match.
  EXPECT_EQ(container->constraintsFor(*a, ui::LayoutAttribute::leading).size(), 0u);
  EXPECT_EQ(container->constraintsFor(*b, ui::LayoutAttribute::leading), (std::vector{leading}));

  objc::send<void>(container, "removeConstraint:", objc::Id(leading));
  EXPECT_EQ(container->constraints(), (std::vector{width}));
  // The container's own list is handed back to it, and removal still has to reach the end of it.
  container->removeConstraints(container->constraints());
  EXPECT_TRUE(container->constraints().empty());
}

}  // namespace
