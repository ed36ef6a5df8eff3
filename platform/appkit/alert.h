#pragma once

// Alerts with scripted answers. An alert has a message, an informative text, an icon (the path of
// the file it shows the icon of), buttons in order, and optionally a suppression checkbox
// ("Do not show this message again"). run() shows it; it stays among the shown alerts until it is
// answered, by a person (mailsim's answer) or a test, with the title of one of its buttons. The
// completion then gets the button's response code (kAlertFirstButtonReturn, + 1 for the second
// button, ...). An answer scripted beforehand with scriptAlertAnswer answers the next alert run at
// once (when it has that button; otherwise that alert waits as usual and the answer is dropped).
//
// Runtime class "NSAlert": messageText, setMessageText:, informativeText, setInformativeText:,
// addButtonWithTitle:, showsSuppressionButton, setShowsSuppressionButton:, suppressionButton.
// An alert shown as a sheet (beginSheetModalForWindow) is shown as run() shows it and names the
// window it is attached to. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kAlertClass = "NSAlert";
inline constexpr long kAlertFirstButtonReturn = 1000;
inline constexpr const char* kSuppressionButtonTitle = "Do not show this message again";

class Window;

class Alert final : public objc::Object {
 public:
  using Completion = std::function<void(long response)>;

  explicit Alert(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<Alert> make();

  const std::string& messageText() const { return messageText_; }
  void setMessageText(std::string text) { messageText_ = std::move(text); }
  const std::string& informativeText() const { return informativeText_; }
  void setInformativeText(std::string text) { informativeText_ = std::move(text); }
  const std::string& iconPath() const { return iconPath_; }
  void setIconPath(std::string path) { iconPath_ = std::move(path); }
  const std::vector<std::string>& buttons() const { return buttons_; }
  void addButton(std::string title) { buttons_.push_back(std::move(title)); }
  bool showsSuppressionButton() const { return showsSuppression_; }
  void setShowsSuppressionButton(bool shows) { showsSuppression_ = shows; }
  // The checkbox; made with the alert, shown only when showsSuppressionButton is set.
  const std::shared_ptr<Button>& suppressionButton();

  // Shows the alert until it is answered (see above).
  void run(Completion completion);
  // run(), attached to the window as its sheet.
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window, Completion completion);
  // The window the alert is shown on as a sheet; null for an alert run on its own.
  std::shared_ptr<Window> sheetWindow() const { return sheetWindow_.lock(); }
  // Answers a shown alert; false when it is not shown or has no button of that title.
  bool answer(const std::string& buttonTitle);

  // The alert as text: message, informative text, buttons and the checkbox.
  std::string text() const;

 private:
  std::string messageText_;
  std::string informativeText_;
  std::string iconPath_;
  std::vector<std::string> buttons_;
  bool showsSuppression_ = false;
  std::shared_ptr<Button> suppression_;
  Completion completion_;
  std::weak_ptr<Window> sheetWindow_;
};

// The alerts shown and not yet answered, oldest first.
std::vector<std::shared_ptr<Alert>> shownAlerts();
// Answers the next alert run (see above); `tickSuppression` ticks its checkbox first.
void scriptAlertAnswer(std::string buttonTitle, bool tickSuppression = false);
// Forgets the shown alerts (without answering) and the scripted answers.
void resetAlerts();

}  // namespace ui
