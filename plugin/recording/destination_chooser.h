#pragma once

// The recipient chooser: a sheet on a Mail window asking which To recipient of a message the user
// sent to one of their own addresses gets it in the CRM. A pop-up lists the message's To
// recipients as full addresses, in order; the confirming button (tag 1) hands the chosen title, the
// message and the parent window to the completion; any other button ends with nothing.
//
// Runtime class "MRPDestinationChooserController" (a window controller):
//   showChooserForMessage:inParentWindow:withCompletion: (message, window, block of
//     (message, chosen full address, window))
//   closeDestinationChooserSheet: (sender answering tag), cleanUpChooser, emailList → MCStringList,
//   selectEmailAtIndex: (unsigned long) → bool (the pop-up's selection), isShowing → bool
//
// One chooser is reused for every message. A request that comes while the sheet is open waits
// and is shown once the open one has closed. Confirming an empty list (a message without To
// recipient) is refused: it chooses nobody and the sheet stays open.
// Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "platform/objc/runtime.h"

namespace qv::recording {

inline constexpr const char* kChooserClassName = "MRPDestinationChooserController";
inline constexpr long kChooserConfirmTag = 1;

class DestinationChooser final : public ui::WindowController {
 public:
  using Completion = std::function<void(const objc::Id& message, const std::string& chosen,
                                        const std::shared_ptr<ui::Window>& parent)>;

  explicit DestinationChooser(objc::Class* cls) noexcept : WindowController(cls) {}
  static std::shared_ptr<DestinationChooser> make();

  // False when the parent is null; a request during an open sheet is queued (true).
  // `cancelled` runs when the sheet closes without a choice.
  bool show(const objc::Id& message, const std::shared_ptr<ui::Window>& parent,
            Completion completion, std::function<void()> cancelled = {});
  // The button's action: confirms for kChooserConfirmTag, cancels for any other tag.
  void close(long tag);
  void cleanUp();

  bool isShowing() const { return showing_; }
  const std::vector<std::string>& emailList() const { return emailList_; }
  std::size_t selectedIndex() const { return selected_; }
  // Selects the pop-up's item; false past the end.
  bool select(std::size_t index);
  const objc::Id& message() const { return message_; }
  std::size_t waiting() const { return queued_.size(); }

 private:
  struct Request {
    objc::Id message;
    std::shared_ptr<ui::Window> parent;
    Completion completion;
    std::function<void()> cancelled;
  };
  void begin(Request request);
  void sheetDidEnd();

  objc::Id message_;
  std::shared_ptr<ui::Window> parent_;
  std::vector<std::string> emailList_;
  std::size_t selected_ = 0;
  Completion completion_;
  std::function<void()> cancelled_;
  bool accepted_ = false;
  bool showing_ = false;
  std::deque<Request> queued_;
};

}  // namespace qv::recording
