#pragma once

// The tag picker of the add-person window's sheet, runtime class "QVLEmbeddedTagsController" (an
// MRPTagsController on the same interface "MRPTagsView"). Its object is the person about to be
// added: the ticks are only noted on that person's tag list, nothing is sent to the CRM. Add
// (addAndWaitforUpdate:) makes the person's tags its tags plus the ticked ones less the unticked
// ones (by identifier) and reports YES; Cancel (goBack:) leaves them and reports NO. Both post
// QVLEmbeddedTagsControllerClosedNotification on the default centre, object the picker, user info
// {"result": the result as a BOOL number}. Its two buttons act on the picker itself, never on
// whatever window holds the sheet. The picker lives as long as its window and keeps the person's
// noted tags between openings of the sheet.
//
// Runtime interface: the tag editor's, and viewDidLoad (sent once the interface is loaded: the
// title, then the categories asked for), viewWillAppear (an empty tag list for a person without
// one, then viewWillShow), viewWillDisappear (viewWillHide), validateAddButton, goBack:,
// addAndWaitforUpdate:, controllerFinishedWithResult: (BOOL). Main thread only.

#include "plugin/sidebar/editors/tags_controller.h"

namespace qv::sidebar {

inline constexpr const char* kEmbeddedTagsControllerClass = "QVLEmbeddedTagsController";
inline constexpr const char* kEmbeddedTagsControllerClosedNotification =
    "QVLEmbeddedTagsControllerClosedNotification";

class EmbeddedTagsController final : public TagsController {
 public:
  explicit EmbeddedTagsController(objc::Class* cls) noexcept : TagsController(cls) {}

  void awakeFromNib() override;
  void viewDidLoad();
  void viewWillAppear();
  void viewWillDisappear();
  // After the editor's validation: the picker's own Add title.
  void titleAddButton();
  void goBack();
  void addAndWaitforUpdate();
  void controllerFinishedWithResult(bool result);
};

}  // namespace qv::sidebar
