#pragma once

// The action buttons the viewing pane shows above a message.
//
// From 10.10 they live in a "RolloverContainerView" (a view; the class is defined by the class-load
// steps that follow the release's choice, and only from 10.10 on) holding, in subview order, Mail's
// reply, reply-all and forward buttons, a thin divider and the attachments button; the container
// answers `attachmentsDivider`. Its constraints chain the buttons left to right; the forward
// button keeps to the divider at priority 999, the link a button placed after it replaces.
//
// Runtime class "_RolloverButton" (a button) adds: image, setImage:, isBordered, setBordered:,
// bezelStyle, setBezelStyle: (long).
//
// On 10.9 the action buttons are a segmented control (segmented_control.h) with the tags
// kReplySegmentTag, kReplyAllSegmentTag, kForwardSegmentTag and, last, kFlagSegmentTag.
//
// Runtime class "ConversationMember": the object the viewing pane represents while it shows one
// message; `originalMessage` → the message. Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/segmented_control.h"
#include "platform/appkit/view.h"

namespace mail {

inline constexpr const char* kRolloverContainerViewClassName = "RolloverContainerView";
inline constexpr const char* kRolloverButtonClassName = "_RolloverButton";
inline constexpr const char* kConversationMemberClassName = "ConversationMember";

inline constexpr long kReplySegmentTag = 1;
inline constexpr long kReplyAllSegmentTag = 2;
inline constexpr long kForwardSegmentTag = 3;
inline constexpr long kFlagSegmentTag = 666;
inline constexpr double kSegmentWidth = 32;

class RolloverButton final : public ui::Button {
 public:
  explicit RolloverButton(objc::Class* cls) noexcept : Button(cls) {}

  static std::shared_ptr<RolloverButton> make(std::string title, ui::Rect frame = {});

  const objc::Id& image() const noexcept { return image_; }
  void setImage(objc::Id image) { image_ = std::move(image); }
  bool isBordered() const noexcept { return bordered_; }
  void setBordered(bool bordered) noexcept { bordered_ = bordered; }
  long bezelStyle() const noexcept { return bezelStyle_; }
  void setBezelStyle(long style) noexcept { bezelStyle_ = style; }

  // The title or the image's name, and "disabled" when it is.
  std::string outlineDetail() const override;

 private:
  objc::Id image_;
  bool bordered_ = true;
  long bezelStyle_ = 1;
};

class RolloverContainerView final : public ui::View {
 public:
  explicit RolloverContainerView(objc::Class* cls) noexcept : View(cls) {}

  // The container with Mail's buttons, divider and constraints; null before 10.10.
  static std::shared_ptr<RolloverContainerView> make();

  const std::shared_ptr<ui::View>& attachmentsDivider() const noexcept { return divider_; }
  // What the client does when a layout takes its divider away.
  void forgetAttachmentsDivider() noexcept { divider_ = nullptr; }

 private:
  std::shared_ptr<ui::View> divider_;
};

class ConversationMember final : public objc::Object {
 public:
  explicit ConversationMember(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<ConversationMember> make(objc::Id message);

  const objc::Id& originalMessage() const noexcept { return message_; }

 private:
  objc::Id message_;
};

// Gives `control` Mail's own segments, all enabled, none selected.
void setMailSegments(ui::SegmentedControl& control);

}  // namespace mail
