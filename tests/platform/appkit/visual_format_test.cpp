// The visual format parser: constraints, their order and their items, and the formats it refuses.

#include "platform/appkit/visual_format.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/appkit/view.h"

namespace {

using ui::View;

// Feeds layout strings to the visual format parser and checks the constraints or the error that
// comes back. The fixture holds three sibling views in one container, plus a view without a
// superview, and maps names to views for the parser. Most checks compare a text form of the whole
// result, which covers order, items, constants and priorities at once. Others look at the
// constraint objects directly or search the error message for a telling fragment.
class VisualFormat : public ::testing::Test {
 protected:
  VisualFormat() {
    // The container gets a name for the descriptions but no entry in the map, so a format can
    // reach it only through "|".
    container->setIdentifier("super");
    for (const char* name : {"a", "b", "c"}) {
      auto view = View::make();
      view->setIdentifier(name);
      container->addSubview(view);
      views[name] = view;
    }
    orphan->setIdentifier("orphan");
    views["orphan"] = orphan;
  }

  // Joins the descriptions with "; " in the order the parser returns them. A failure becomes text
  // as well, so an unexpected error shows up in the comparison.
  std::string parse(const char* format, const ui::LayoutMetrics& metrics = {}) {
    auto constraints = ui::constraintsWithVisualFormat(format, metrics, views);
    if (!constraints) return "error: " + constraints.error();
    std::string text;
    for (const auto& constraint : *constraints)
      text += (text.empty() ? "" : "; ") + constraint->description();
    return text;
  }

  std::shared_ptr<View> container = View::make();
  std::shared_ptr<View> orphan = View::make();
  ui::LayoutViews views;
};

TEST_F(VisualFormat, ConstraintsInReadingOrder) {
  struct Case {
    const char* format;
    ui::LayoutMetrics metrics;
    const char* expected;
  };
  // A bare "-" stands for 8 between siblings and 20 at the superview's edge. Without a relation or
  // priority, equality at 1000 applies. At the trailing edge the superview comes first, so a gap
  // of 20 reads super.trailing == b.trailing + 20, and the metric -20 prints as "- 20".
  const Case cases[] = {
      {"H:|-0-[a]-0-|",
       {},
       "a.leading == super.leading + 0 @1000; super.trailing == a.trailing + 0 @1000"},
      {"V:|[a(==20)]-(8)-[b]|",
       {},
       "a.top == super.top + 0 @1000; a.height == 20 @1000; b.top == a.bottom + 8 @1000; "
       "super.bottom == b.bottom + 0 @1000"},
      {"[a][b]", {}, "b.leading == a.trailing + 0 @1000"},
      {"H:|-[a]-[b]-|",
       {},
       "a.leading == super.leading + 20 @1000; b.leading == a.trailing + 8 @1000; "
       "super.trailing == b.trailing + 20 @1000"},
      {"H:|-(0)-[a]-(0)-[b(side)]-(0)-|",
       {{"side", 300}},
       "a.leading == super.leading + 0 @1000; b.leading == a.trailing + 0 @1000; "
       "b.width == 300 @1000; super.trailing == b.trailing + 0 @1000"},
      {"V:|-(top)-[a]", {{"top", 22}}, "a.top == super.top + 22 @1000"},
      {"H:[c(w)]-(loc)-|",
       {{"w", 40}, {"loc", -20}},
       "c.width == 40 @1000; super.trailing == c.trailing - 20 @1000"},
      {"H:[a(>=50,<=100@750)]-(>=8@low)-[b(==a)]",
       {{"low", 250}},
       "a.width >= 50 @1000; a.width <= 100 @750; b.leading >= a.trailing + 8 @250; "
       "b.width == a.width + 0 @1000"},
      {"H:[a]-12-[b]-(<=4)-[c]",
       {},
       "b.leading == a.trailing + 12 @1000; c.leading <= b.trailing + 4 @1000"},
      {" H: | - 5 - [ a ] ", {}, "a.leading == super.leading + 5 @1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(parse(c.format, c.metrics), c.expected);
  }
}

TEST_F(VisualFormat, ItemsAreTheViewsThemselves) {
  auto constraints = ui::constraintsWithVisualFormat("H:[a]-(0)-|", {}, views);
  ASSERT_TRUE(constraints.ok());
  ASSERT_EQ(constraints->size(), 1u);
  const auto& trailing = constraints->front();
  // The parser finds the container as a's superview, since the map does not list it.
  EXPECT_EQ(trailing->firstItem(), container);
  EXPECT_EQ(trailing->secondItem(), views["a"]);
  EXPECT_EQ(trailing->firstAttribute(), ui::LayoutAttribute::trailing);
  EXPECT_EQ(trailing->secondAttribute(), ui::LayoutAttribute::trailing);
  // Through the selector the attribute arrives as its plain number, so the enum's values matter to
  // callers and must not be reordered.
  EXPECT_EQ(objc::send<long>(trailing, "firstAttribute"), 6);
  EXPECT_EQ(objc::send<double>(trailing, "multiplier"), 1.0);
}

TEST_F(VisualFormat, BadFormatsGiveAnError) {
  struct Case {
    const char* format;
    const char* mentions;
  };
  // Priorities 0 and 1001 lie just outside the accepted range. A size may name a view or a metric,
  // but a gap takes a metric alone, so "(b)" fails although b is a known view. The orphan fails
  // because "|" needs a superview to refer to.
  const Case cases[] = {
      {"", "expected '['"},
      {"H:[a", "expected ']'"},
      {"H:[zz]", "unknown view \"zz\""},
      {"H:|-(gap)-[a]", "unknown metric \"gap\""},
      {"H:[a(==zz)]", "unknown view or metric \"zz\""},
      {"H:[a]-(b)-[c]", "unknown metric \"b\""},
      {"X:[a]", "orientation"},
      {"H:[a(==20@1001)]", "priority"},
      {"H:[a(==20@0)]", "priority"},
      {"H:[a]-(8-[b]", "expected ')'"},
      {"H:[a]-8[b]", "expected '-'"},
      {"H:[a]|[b]", "nothing may follow"},
      {"H:[a]x", "expected '[' or '|'"},
      {"H:|-[orphan]", "no superview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto constraints = ui::constraintsWithVisualFormat(c.format, {}, views);
    // Stops the test here if parsing succeeds, since the next line reads the error.
    ASSERT_FALSE(constraints.ok());
    EXPECT_NE(constraints.error().find(c.mentions), std::string::npos) << constraints.error();
  }
}

}  // namespace
