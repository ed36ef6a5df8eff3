#pragma once

// The debug-information road: a sheet ("MRPDebugReasonSheet", interface "ODRDebugReasonSheet")
// asks the user what went wrong; sent (return code 0) it posts MRPDebugReasonGivenNotification
// with itself, and the road runs the helper script as a task of its own with "-debug", the title
// "Debug information for <CFBundleName>" and the user's text (one argument, whatever it holds). A
// failing script is shown as an alert on the view's window, on the main queue, and logged.
// Cancelling ends the road; nothing runs.
//
// Runtime class "MRPDebugReasonSheet": problemText, setProblemText:, sheet, setSheet:,
// parentWindow, showSheetInWindow:, closeSheet: (the sender's tag is the return code).
// Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace qv::core {

inline constexpr const char* kDebugReasonSheetClassName = "MRPDebugReasonSheet";
inline constexpr const char* kDebugReasonGivenNotification = "MRPDebugReasonGivenNotification";

class DebugReasonSheet final : public objc::Object {
 public:
  explicit DebugReasonSheet(objc::Class* cls) : Object(cls) {}

  static std::shared_ptr<DebugReasonSheet> make();

  const std::string& problemText() const { return problemText_; }
  void setProblemText(std::string text) { problemText_ = std::move(text); }
  const std::shared_ptr<ui::Window>& sheet() const { return sheet_; }
  void setSheet(std::shared_ptr<ui::Window> sheet) { sheet_ = std::move(sheet); }
  std::shared_ptr<ui::Window> parentWindow() const { return parent_.lock(); }
  void bindText(const std::shared_ptr<ui::TextField>& field) { textField_ = field; }

  void showSheetInWindow(const std::shared_ptr<ui::Window>& window);
  void closeSheet(const objc::Id& sender);

 private:
  std::string problemText_;
  std::shared_ptr<ui::Window> sheet_;
  std::weak_ptr<ui::Window> parent_;
  std::weak_ptr<ui::TextField> textField_;
};

// The road (see above). A missing view is a programming error: logged, nothing else.
void runDebugInfoScriptUsingView(const std::shared_ptr<ui::View>& view);

}  // namespace qv::core
