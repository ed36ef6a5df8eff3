/*
 * Keeps a process-wide list of alerts waiting for an answer and a queue of answers prepared in
 * advance. Running an alert stores its completion and lists it, then uses up one prepared answer
 * if there is any. Prepared and later answers both end in answer(), which takes the alert off the
 * list before calling the completion. The same alert class is registered with the runtime, its
 * selectors forwarding to the C++ methods.
 */
#include "platform/appkit/alert.h"

#include <algorithm>
#include <deque>

#include "platform/appkit/object_factory.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

struct Scripted {
  std::string button;
  bool tick = false;
};

struct AlertState {
  std::vector<std::shared_ptr<Alert>> shown;
  std::deque<Scripted> scripted;
};

AlertState& state() {
  static AlertState alerts;
  return alerts;
}

void addAlertMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("messageText", objc::imp([](Alert& self, SEL) { return self.messageText(); }));
  add("setMessageText:",
      objc::imp([](Alert& self, SEL, std::string t) { self.setMessageText(std::move(t)); }));
  add("informativeText", objc::imp([](Alert& self, SEL) { return self.informativeText(); }));
  add("setInformativeText:",
      objc::imp([](Alert& self, SEL, std::string t) { self.setInformativeText(std::move(t)); }));
  add("addButtonWithTitle:",
      objc::imp([](Alert& self, SEL, std::string t) { self.addButton(std::move(t)); }));
  add("showsSuppressionButton",
      objc::imp([](Alert& self, SEL) { return self.showsSuppressionButton(); }));
  add("setShowsSuppressionButton:",
      objc::imp([](Alert& self, SEL, bool shows) { self.setShowsSuppressionButton(shows); }));
  add("suppressionButton",
      objc::imp([](Alert& self, SEL) -> Id { return self.suppressionButton(); }));
}

const objc::ClassRegistrar kAlertRegistrar{
    {.name = kAlertClass, .factory = objc::instanceFactory<Alert>(), .setup = &addAlertMethods}};

}  // namespace

std::shared_ptr<Alert> Alert::make() {
  return makeObject<Alert>(kAlertClass);
}

// The checkbox is made on the first call and kept, so a tick set on it is still there when a
// completion reads it.
const std::shared_ptr<Button>& Alert::suppressionButton() {
  if (!suppression_) suppression_ = Button::checkbox(kSuppressionButtonTitle);
  return suppression_;
}

void Alert::run(Completion completion) {
  completion_ = std::move(completion);
  auto& alerts = state();
  // The alert must be listed and its completion stored before a scripted answer is tried, because
  // answer() looks for both.
  alerts.shown.push_back(std::static_pointer_cast<Alert>(self()));
  if (alerts.scripted.empty()) return;
  const Scripted next = alerts.scripted.front();
  // The entry is removed before its title is checked, so one that does not fit cannot linger and
  // answer a later alert.
  alerts.scripted.pop_front();
  if (std::find(buttons_.begin(), buttons_.end(), next.button) == buttons_.end()) return;
  // The tick comes before the answer so that the completion already sees the checkbox state.
  if (next.tick && showsSuppression_) suppressionButton()->setState(1);
  answer(next.button);
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& window, Completion completion) {
  // Set before run(), since a scripted answer can call the completion inside it, and that
  // completion may ask for sheetWindow().
  sheetWindow_ = window;
  run(std::move(completion));
}

bool Alert::answer(const std::string& buttonTitle) {
  auto& shown = state().shown;
  const auto me = std::find_if(shown.begin(), shown.end(),
                               [this](const std::shared_ptr<Alert>& a) { return a.get() == this; });
  // With two buttons of the same title the first one is found, so its response code is reported.
  const auto button = std::find(buttons_.begin(), buttons_.end(), buttonTitle);
  if (me == shown.end() || button == buttons_.end()) return false;
  const auto keep = *me;  // the alert lives until its completion has run
  // Erasing first means the completion no longer finds this alert among the shown ones. It may
  // also run other alerts, which changes the vector and would invalidate the iterator.
  shown.erase(me);
  // The code follows the button's position: the third button has index 2 and gives 1000 + 2 =
  // 1002.
  const long response = kAlertFirstButtonReturn + (button - buttons_.begin());
  // The completion is moved to a local so that it can run this alert again, which assigns
  // completion_, without destroying the function being executed.
  if (auto completion = std::move(completion_)) completion(response);
  return true;
}

std::string Alert::text() const {
  std::string out = "NSAlert \"" + messageText_ + "\"\n";
  if (!informativeText_.empty()) out += "  " + informativeText_ + "\n";
  if (showsSuppression_) {
    // Reads the member directly, so printing an alert does not create its checkbox; one not made
    // yet prints as unticked.
    const bool ticked = suppression_ && suppression_->state() != 0;
    out += std::string("  [") + (ticked ? "x " : "  ") + kSuppressionButtonTitle + "]\n";
  }
  out += " ";
  for (const auto& title : buttons_)
    out += " [" + title + "]";
  return out + "\n";
}

std::vector<std::shared_ptr<Alert>> shownAlerts() {
  // Returns a copy, so a caller can answer alerts while looping over the result.
  return state().shown;
}

void scriptAlertAnswer(std::string buttonTitle, bool tickSuppression) {
  state().scripted.push_back({std::move(buttonTitle), tickSuppression});
}

void resetAlerts() {
  state().shown.clear();
  state().scripted.clear();
}

}  // namespace ui
