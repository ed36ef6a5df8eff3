#pragma once

// The controllers of the 10.9 compose header's optional CRM row.
//
// "MRPOptionalViewController": one optional header row per compose editor, loaded from the
// interface named by the class's optionalViewNibName, and class-level registries, shared by the
// class and its subclasses, that find the controller from the editor, its header view or its back
// end. Instance properties: optionalView, visibleCheckbox, switchView (outlets), visible,
// doingHeaderCustomization, savedIsVisible (bool), savedPosition (long long). Class methods:
// optionalViewNibName, optionalViewNib, controllerWithID:, controllerWithHeaderView:,
// controllerWithBackEnd:, editorWithHeaderView:, editorWithBackEnd:,
// editorFromKeyType:withObject: (text, object), addKeySetForEditor:, removeKeySetForEditor:,
// updateControllerWithEditor:, removeControllerWithEditor:. The registries hold their entries
// until removeControllerWithEditor:, which the compose hooks send when the editor's window closes.
//
// "MRPAddOutgoingMessageOVController", its subclass: the row with the send-to-CRM switch
// (interface "MRPAddOutgoingMessageView"), sendMessage / setSendMessage: tied to the switch's
// state both ways; awakeFromNib takes visible and sendMessage from the settings.
// Main thread only.

#include <cstdint>

#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr const char* kOptionalViewControllerClassName = "MRPOptionalViewController";
inline constexpr const char* kAddOutgoingControllerClassName = "MRPAddOutgoingMessageOVController";
inline constexpr const char* kAddOutgoingNibName = "MRPAddOutgoingMessageView";

class OptionalViewController : public objc::Object {
 public:
  explicit OptionalViewController(objc::Class* cls) noexcept : Object(cls) {}

  objc::Id optionalView;
  objc::Id visibleCheckbox;
  objc::Id switchView;
  bool visible = true;
  bool doingHeaderCustomization = false;
  bool savedIsVisible = true;
  std::int64_t savedPosition = 0;
  bool sendMessage = false;  // the subclass's
};

}  // namespace qv::core
