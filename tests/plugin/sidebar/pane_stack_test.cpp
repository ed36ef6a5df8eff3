// The pane stack: pushes, pops, resets and cross-fades, written as steps on three panes.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin/sidebar/sidebar_fixture.h"

namespace {

using objc::Id;

// One scenario: Steps runs the row's steps on the fixture's sidebar, lets the fades end and
// compares every outcome as text. Lists are flattened with join, so an empty list and an empty
// string in the row match.
struct StackCase {
  const char* name;
  // Steps, separated by "; ": "push P", "pop", "reset P", "show P" (a transition without
  // animation), "wait S" (seconds of the clock). P is nf, person or editor.
  const char* steps;
  // The stack and the current pane are checked separately because they can differ: after "show nf"
  // the stack is still "nf person" while nf is current.
  const char* stack;    // after all steps, bottom first
  const char* current;  // the current pane
  const char* shown;    // the panes' views left in the content area once every fade has ended
  // A pop of an empty stack still adds an entry, so "pop; pop" from wake-up gives "nf nil": the
  // first takes the only pane, the second finds nothing.
  const char* popped;   // what the pops returned, in order ("nil" for none)
  const char* calls;    // what the editor was told
};

const StackCase kCases[] = {
    {"after wake-up the not-found pane is alone on the stack", "", "nf", "nf", "nf", "", ""},
    {"push", "push person", "nf person", "person", "person", "", ""},
    {"pushing a pane already on the stack does not add it twice",
     "push person; wait 1; push nf; wait 1; push person", "nf person", "person", "person", "", ""},
    {"pushing the pane on display changes nothing", "push nf", "nf", "nf", "nf", "", ""},
    {"pop goes back", "push person; wait 1; pop", "nf", "nf", "nf", "person", ""},
    {"popping the only pane leaves it on display", "pop", "", "nf", "nf", "nf", ""},
    {"popping an empty stack gives nil", "pop; pop", "", "nf", "nf", "nf nil", ""},
    {"reset leaves exactly that pane", "push person; wait 1; push editor; wait 1; reset person",
     "person", "person", "person", "",
     "SidebarTestEditor viewWillShow; SidebarTestEditor viewWillHide"},
    {"an editor hears that it shows and hides", "push editor; wait 1; pop", "nf", "nf", "nf",
     "editor", "SidebarTestEditor viewWillShow; SidebarTestEditor viewWillHide"},
    {"two transitions within one fade leave the later pane", "push person; wait 0.05; reset nf",
     "nf", "nf", "nf", "", ""},
    {"three transitions within one fade", "push person; wait 0.02; push editor; wait 0.02; pop",
     "nf person", "person", "person", "editor",
     "SidebarTestEditor viewWillShow; SidebarTestEditor viewWillHide"},
    {"a transition without animation during a fade", "push person; wait 0.05; show nf", "nf person",
     "nf", "nf", "", ""},
};

// The row's name as a test name: its words run together, each capitalised.
std::string labelOf(const StackCase& row) {
  std::string label;
  bool startWord = true;
  // GoogleTest accepts only letters, digits and underscores in parameterised test names, so other
  // characters are dropped and merely mark a word start: "after wake-up" becomes "AfterWakeUp".
  // Two rows whose names differ only in spacing or punctuation could therefore collide, and names
  // must be unique.
  for (const char* c = row.name; *c != '\0'; ++c) {
    // The cast matters because the character functions are undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
      startWord = true;
      continue;
    }
    label += startWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    startWord = false;
  }
  return label;
}

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it the row would be printed as raw bytes.
void PrintTo(const StackCase& row, std::ostream* out) {
  *out << row.name;
}

using Panes = qvtest::SidebarTest;

class PaneStack : public qvtest::SidebarTest, public ::testing::WithParamInterface<StackCase> {};

// The separator goes in only once the text has content, so {"nf", "person"} gives "nf person" and
// an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const char* separator = " ") {
  std::string text;
  for (const auto& part : parts)
    text += (text.empty() ? "" : separator) + part;
  return text;
}

TEST_P(PaneStack, Steps) {
  const StackCase& c = GetParam();
  // Both lambdas below read this table, one from name to pane and the other from pane to name, so
  // a pane used in the rows must be entered here.
  named = {{"nf", sidebar->notFoundController()},
           {"person", sidebar->customerController()},
           {"editor", pane("SidebarTestEditor")}};
  const auto byName = [&](const std::string& name) {
    for (const auto& [candidate, object] : named) {
      if (candidate == name) return object;
    }
    // An unknown name yields a null object, so a misspelt pane in a row reaches the sidebar as
    // null instead of stopping the test here.
    return Id();
  };
  const auto nameOf = [&](const Id& object) {
    for (const auto& [candidate, found] : named) {
      if (found == object) return candidate;
    }
    // An object outside the table becomes "?", which no row expects, so a stray pane shows up as a
    // mismatch and is not confused with "nil".
    return std::string(object ? "?" : "nil");
  };

  std::vector<std::string> popped;
  std::istringstream steps(c.steps);
  // Splitting at ';' leaves a leading blank on later steps, which the word extraction skips. An
  // empty step list ends the loop at once, leaving the state after wake-up. A verb that matches
  // none of the branches is passed over silently.
  for (std::string step; std::getline(steps, step, ';');) {
    std::istringstream words(step);
    std::string verb, argument;
    words >> verb >> argument;
    if (verb == "push") sidebar->pushController(byName(argument));
    // The returned pane is named at once, so the order of the entries is the order of the pops.
    if (verb == "pop") popped.push_back(nameOf(sidebar->popController()));
    if (verb == "reset") sidebar->resetWithController(byName(argument));
    if (verb == "show") sidebar->transitionToViewController(byName(argument), 2, false);
    if (verb == "wait") loop.runFor(std::stod(argument));
  }
  // Must come before the checks: during a fade the outgoing view is still in the content area and
  // would be counted among the shown panes.
  finishAnimations();

  std::vector<std::string> stack;
  for (const Id& entry : sidebar->controllerStack())
    stack.push_back(nameOf(entry));
  EXPECT_EQ(join(stack), c.stack);
  EXPECT_EQ(nameOf(sidebar->currentController()), c.current);
  EXPECT_EQ(join(shownPanes()), c.shown);
  EXPECT_EQ(join(popped), c.popped);
  EXPECT_EQ(join(qvtest::paneCalls(), "; "), c.calls);

  // Whatever happened, the pane on display is fully shown and is the one the proxy answers for.
  const auto current = ui::as<ui::ViewController>(sidebar->currentController())->viewIfLoaded();
  EXPECT_EQ(current->alphaValue(), 1.0);
  const auto& proxied = sidebar->responderProxy()->proxyResponders();
  // A fatal check, because the two entries are indexed next: the sidebar itself comes first, then
  // the current pane. It also holds for the rows that empty the stack, where nf stays current.
  ASSERT_EQ(proxied.size(), 2u);
  EXPECT_EQ(proxied[0], objc::Id(sidebar));
  EXPECT_EQ(proxied[1], sidebar->currentController());
}

// The generator turns each row's name into the test's suffix, so a single scenario can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Sidebar, PaneStack, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return labelOf(param.param); });

// The sidebar fixture lets the loop run after wake-up; this one looks the moment it wakes.
class PanesAtWakeUp : public qvtest::MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    qvtest::defineSidebarTestClasses();
  }
  void TearDown() override {
    // Gives work still waiting on the loop half a second to run while the temporary home and the
    // base fixture are still in place.
    loop.runFor(0.5);
    MainThreadTest::TearDown();
  }
  qvtest::TempHome home;
};

// The loop is never run in the body, so a pane brought in by a fade would still be transparent at
// the last check.
TEST_F(PanesAtWakeUp, TheNotFoundPaneShowsAtOnceWithoutAFade) {
  const auto sidebar = qv::sidebar::SidebarController::make();
  ASSERT_TRUE(sidebar);
  ASSERT_TRUE(sidebar->view());  // loads the interface and wakes the sidebar, nothing more
  const auto area = sidebar->mainContentView();
  ASSERT_TRUE(area);
  const auto notFound = ui::as<ui::ViewController>(sidebar->notFoundController())->viewIfLoaded();
  ASSERT_TRUE(notFound);
  EXPECT_EQ(sidebar->currentController(), sidebar->notFoundController());
  EXPECT_EQ(notFound->superview(), area);
  const auto person = ui::as<ui::ViewController>(sidebar->customerController())->viewIfLoaded();
  ASSERT_TRUE(person);
  // The person pane's view is already loaded but belongs to no superview, so loading a pane does
  // not by itself display it.
  EXPECT_EQ(person->superview(), nullptr);
  EXPECT_EQ(notFound->alphaValue(), 1.0) << "fully shown before any animation has run";
}

// The order is part of the check: person first, not-found second. The not-found view must have
// taken over the placeholder's frame.
TEST_F(Panes, PaneViewsAreKeptAndLaidWhereThePlaceholderIs) {
  const auto views = sidebar->allControllerViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0], ui::as<ui::ViewController>(sidebar->customerController())->viewIfLoaded());
  EXPECT_EQ(views[1], ui::as<ui::ViewController>(sidebar->notFoundController())->viewIfLoaded());
  EXPECT_EQ(views[1]->frame(), sidebar->placeholderView()->frame());
}

// Before the loop runs, the old view is still in place and the new one fully transparent, which is
// the starting state of the cross-fade.
TEST_F(Panes, AFadeShowsBothViewsUntilItEnds) {
  sidebar->pushController(sidebar->customerController());
  const auto nf = ui::as<ui::ViewController>(sidebar->notFoundController())->viewIfLoaded();
  const auto person = ui::as<ui::ViewController>(sidebar->customerController())->viewIfLoaded();
  EXPECT_EQ(nf->superview(), sidebar->mainContentView());
  EXPECT_EQ(person->alphaValue(), 0.0);
  // Just long enough for the fade to end; only then is the old view taken out and the new one
  // opaque.
  loop.runFor(0.11);
  EXPECT_EQ(nf->superview(), nullptr);
  EXPECT_EQ(person->alphaValue(), 1.0);
}

}  // namespace
