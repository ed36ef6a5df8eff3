// The controls the sidebar's editors are made of: a popup's items as the platform keeps them, the
// text-change notices typing posts, and keyed animations that tell their delegate how they ended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/basic_animation.h"
#include "platform/appkit/popup_button.h"
#include "platform/appkit/text_view.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "tests/platform/foundation/main_thread_fixture.h"

namespace {

// The titles in menu order, so a test can compare the whole list at once.
std::vector<std::string> titles(const ui::PopUpButton& popup) {
  std::vector<std::string> all;
  for (const auto& item : popup.items())
    all.push_back(item->title());
  return all;
}

TEST(PopUpButton, ARepeatedTitleReplacesItsItemAndItsTag) {
  const auto popup = ui::PopUpButton::make();
  popup->addItemWithTitle("Sam")->setTag(8);
  popup->addItemWithTitle("Ada")->setTag(7);
  // Adding a title that is already there removes the old item and appends a new one, so "Sam"
  // moves behind "Ada" and tag 8 goes with the item that carried it.
  popup->addItemWithTitle("Sam")->setTag(9);
  EXPECT_EQ(titles(*popup), (std::vector<std::string>{"Ada", "Sam"}));
  EXPECT_EQ(popup->indexOfItemWithTag(8), -1);
  EXPECT_EQ(popup->indexOfItemWithTag(9), 1);
  // Inserting follows the same rule: the item with tag 9 is dropped, and the new "Sam" at the
  // front has to be given a tag of its own.
  popup->insertItemWithTitle("Sam", 0);
  EXPECT_EQ(titles(*popup), (std::vector<std::string>{"Sam", "Ada"}));
  EXPECT_EQ(popup->indexOfItemWithTag(9), -1);
}

TEST(PopUpButton, SelectionFollowsRemovalAndUnknownTitlesSelectNothing) {
  const auto popup = ui::PopUpButton::make();
  // An empty popup has no selection, which the tag reports as -1.
  EXPECT_EQ(popup->selectedTag(), -1);
  popup->addItemWithTitle("One")->setTag(1);
  popup->addItemWithTitle("Two")->setTag(2);
  EXPECT_EQ(popup->titleOfSelectedItem(), "One");  // the first item added is selected
  ASSERT_TRUE(popup->selectItemWithTag(2));
  // Removes the selected item itself, and the selection falls back to the one that is left.
  popup->removeItemAtIndex(1);
  EXPECT_EQ(popup->titleOfSelectedItem(), "One");
  // A title that isn't there clears the selection instead of keeping the old one, so a caller must
  // look at the result before it relies on the selected item.
  EXPECT_FALSE(popup->selectItemWithTitle("Three"));
  EXPECT_EQ(popup->indexOfSelectedItem(), -1);
  popup->removeAllItems();
  EXPECT_EQ(popup->numberOfItems(), 0);
  EXPECT_EQ(popup->titleOfSelectedItem(), "");
}

// A target that refuses items tagged -1 and counts the actions it gets.
int actionsSent = 0;
void defineTarget() {
  // The class lives in the runtime for the whole process, so a second call must not define it
  // again.
  if (objc::getClass("PopupTestTarget") != nullptr) return;
  objc::defineClass({.name = "PopupTestTarget", .setup = [](objc::Class& cls) {
                       objc::addMethod(
                           &cls, objc::sel("picked:"),
                           objc::imp([](objc::Object&, objc::SEL, objc::Id) { ++actionsSent; }));
                       // The popup asks its target through this method before it accepts a choice;
                       // here the answer depends on the tag alone.
                       objc::addMethod(&cls, objc::sel("validateMenuItem:"),
                                       objc::imp([](objc::Object&, objc::SEL, objc::Id item) {
                                         return ui::as<ui::MenuItem>(item)->tag() != -1;
                                       }));
                     }});
}

TEST(PopUpButton, AChoiceTheTargetRefusesOrAMissingItemChangesNothing) {
  defineTarget();
  // The counter is shared by the whole process, so it is reset to keep an earlier run from adding
  // to it.
  actionsSent = 0;
  const objc::Id target = objc::make(objc::getClass("PopupTestTarget"));
  const auto popup = ui::PopUpButton::make({}, objc::sel("picked:"), target);
  popup->addItemWithTitle("Placeholder")->setTag(-1);
  popup->addItemWithTitle("Call")->setTag(3);
  // The target refuses tag -1, and the next title has no item. In both cases nothing is sent.
  EXPECT_FALSE(popup->choose("Placeholder"));
  EXPECT_FALSE(popup->choose("Visit"));
  EXPECT_EQ(actionsSent, 0);
  EXPECT_TRUE(popup->choose("Call"));
  EXPECT_EQ(popup->selectedTag(), 3);
  EXPECT_EQ(actionsSent, 1);
  // With autoenabling off, the items' own flags count and the target is not asked.
  popup->setAutoenablesItems(false);
  // The placeholder still has tag -1, which the target would refuse. It is accepted now because
  // the item's own flag is still on.
  EXPECT_TRUE(popup->choose("Placeholder"));
  // Index 1 is "Call", which could be chosen a moment ago; switching off its own flag is enough to
  // refuse it.
  popup->itemAtIndex(1)->setEnabled(false);
  EXPECT_FALSE(popup->choose("Call"));
}

TEST(Typing, PostsTheTextChangeNoticeCodeDoesNot) {
  std::vector<std::string> seen;
  const auto field = ui::TextField::make();
  const auto view = ui::TextView::make();
  auto& center = ns::NotificationCenter::defaultCenter();
  // Each observer is tied to one sender, so a notice from the other control would not be counted
  // under its name.
  auto fieldToken = center.addObserver(ui::kControlTextDidChangeNotification, field,
                                       [&](const ns::Notification&) { seen.push_back("field"); });
  auto viewToken = center.addObserver(ui::kTextDidChangeNotification, view,
                                      [&](const ns::Notification&) { seen.push_back("view"); });
  // Text set by code posts nothing, so the list below holds only the two entries that typing made.
  field->setStringValue("set");
  view->setString("set");
  EXPECT_TRUE(ui::typeText(*field, "typed"));
  EXPECT_TRUE(ui::typeText(*view, "typed too"));
  EXPECT_EQ(seen, (std::vector<std::string>{"field", "view"}));
  EXPECT_EQ(view->string(), "typed too");
  // Typing into a field that can't be edited reports failure and leaves the text as it was.
  field->setEditable(false);
  EXPECT_FALSE(ui::typeText(*field, "refused"));
  EXPECT_EQ(field->stringValue(), "typed");
}

class KeyedAnimation : public qvtest::MainThreadTest {};

// Kept outside the fixture because the delegate's method belongs to a runtime class and has no
// test object to write to.
std::vector<std::string> stops;
void defineDelegate() {
  if (objc::getClass("AnimationTestDelegate") != nullptr) return;
  objc::defineClass(
      {.name = "AnimationTestDelegate", .setup = [](objc::Class& cls) {
         objc::addMethod(&cls, objc::sel("animationDidStop:finished:"),
                         objc::imp([](objc::Object&, objc::SEL, objc::Id animation, bool finished) {
                           // The name was stored on the animation under the key "name", so one
                           // delegate can serve several animations and still tell which one ended.
                           const auto fade = ui::as<ui::BasicAnimation>(animation);
                           stops.push_back(ns::valueOf(fade->valueForKey("name")).description() +
                                           (finished ? " finished" : " stopped"));
                         }));
       }});
}

TEST_F(KeyedAnimation, EndsOnTheClockAndAReplacedOneHearsItStopped) {
  defineDelegate();
  stops.clear();
  const objc::Id delegate = objc::make(objc::getClass("AnimationTestDelegate"));
  const auto view = ui::View::make({0, 0, 10, 10});
  // Makes an animation of 0.2 seconds on alphaValue. Both named ones use that key, so starting the
  // second replaces the first.
  const auto named = [&](const char* name) {
    auto animation = ui::BasicAnimation::make("alphaValue", 0.2);
    animation->setDelegate(delegate);
    animation->setValue(ns::ValueObject::make(ns::Value(std::string(name))), "name");
    return animation;
  };
  const auto first = named("first");
  ui::runAnimation(*view, first, [&] { view->setAlphaValue(0); });
  EXPECT_DOUBLE_EQ(view->alphaValue(), 0);  // the model value at once
  EXPECT_EQ(ui::runningAnimation(*view, "alphaValue"), first);
  loop.runFor(0.1);
  EXPECT_TRUE(stops.empty());
  // The second starts at 0.1 and so ends at 0.3, while the first would have ended at 0.2.
  const auto second = named("second");
  ui::runAnimation(*view, second, [&] { view->setAlphaValue(1); });
  // Another key on the same view runs beside it.
  const auto moving = ui::BasicAnimation::make("frameOrigin", 0.05);
  // This one has no delegate, so its end at 0.15 adds nothing to the list.
  ui::runAnimation(*view, moving, {});
  // The replaced animation is told at once, from inside the call that starts the new one, before
  // the loop turns again.
  EXPECT_EQ(stops, std::vector<std::string>{"first stopped"});
  loop.runFor(0.15);  // past the first one's own end: it says nothing more
  EXPECT_EQ(stops, std::vector<std::string>{"first stopped"});
  EXPECT_EQ(ui::runningAnimation(*view, "frameOrigin"), nullptr);
  // Brings the time to 0.35, past the second one's end at 0.3. Its key is then free, and the
  // delegate hears that it finished.
  loop.runFor(0.1);
  EXPECT_EQ(stops, (std::vector<std::string>{"first stopped", "second finished"}));
  EXPECT_EQ(ui::runningAnimation(*view, "alphaValue"), nullptr);
}

}  // namespace
