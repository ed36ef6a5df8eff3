/*
 * Defines the runtime classes for the message action buttons and builds the views: a container
 * with chained buttons, or the tags and widths of a segmented control. The registrars describe the
 * button and member classes directly, whereas the container class waits for a load method that
 * looks at the release. Each make method finds its class by name, has the runtime create the
 * instance and casts it to the C++ type, so the class must be defined before make is called.
 * RolloverContainerView::make returns null when its class is not defined.
 */
#include "platform/mail/action_buttons.h"

#include <array>

#include "platform/appkit/layout_constraint.h"
#include "platform/mail/release.h"

namespace mail {
namespace {

using objc::Id;
using objc::SEL;

// The action buttons all start from this same frame at the origin; it is the constraint chain in
// RolloverContainerView::make that orders them from left to right.
constexpr ui::Rect kButtonFrame{0, 0, 30, 21};

void addButtonMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("image", objc::imp([](RolloverButton& self, SEL) { return self.image(); }));
  add("setImage:", objc::imp([](RolloverButton& self, SEL, Id image) { self.setImage(image); }));
  add("isBordered", objc::imp([](RolloverButton& self, SEL) { return self.isBordered(); }));
  add("setBordered:",
      objc::imp([](RolloverButton& self, SEL, bool bordered) { self.setBordered(bordered); }));
  add("bezelStyle", objc::imp([](RolloverButton& self, SEL) { return self.bezelStyle(); }));
  add("setBezelStyle:",
      objc::imp([](RolloverButton& self, SEL, long style) { self.setBezelStyle(style); }));
}

// Title and enabled state come from the button superclass, so only the image, border and bezel
// methods are added here.
const objc::ClassRegistrar kButtonRegistrar{{.name = kRolloverButtonClassName,
                                             .superclass = ui::kButtonClass,
                                             .factory = objc::instanceFactory<RolloverButton>(),
                                             .setup = &addButtonMethods}};

void addContainerMethods(objc::Class& cls) {
  objc::addMethod(
      &cls, objc::sel("attachmentsDivider"),
      objc::imp([](RolloverContainerView& self, SEL) -> Id { return self.attachmentsDivider(); }));
}

// The container class exists from 10.10 on: it is defined by a class-load step, which runs once the
// release is known.
const objc::ClassRegistrar kReleaseClassesRegistrar{
    {.name = "MailActionButtonClasses", .setup = [](objc::Class& cls) {
       objc::addMethod(
           cls.metaclass(), objc::sel("load"), objc::imp([](objc::Class&, SEL) {
             // Version 10.9 has major 10 and minor 9 and returns; 10.10 and 11.0 go on to define
             // the class, the latter because its major is not 10. An unknown release defines it as
             // well.
             const auto release = currentRelease();
             if (release && release->major == 10 && release->minor <= 9) return;
             objc::defineClass({.name = kRolloverContainerViewClassName,
                                .superclass = ui::kViewClass,
                                .factory = objc::instanceFactory<RolloverContainerView>(),
                                .setup = &addContainerMethods});
           }));
     }}};

const objc::ClassRegistrar kMemberRegistrar{
    {.name = kConversationMemberClassName,
     .factory = objc::instanceFactory<ConversationMember>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls, objc::sel("originalMessage"),
           objc::imp([](ConversationMember& self, SEL) { return self.originalMessage(); }));
     }}};

// Ties the leading edge of `after` to the trailing edge of `before` with no gap: if `before` ends
// at x = 30, `after` begins at 30.
std::shared_ptr<ui::LayoutConstraint> link(const std::shared_ptr<ui::View>& before,
                                           const std::shared_ptr<ui::View>& after, float priority) {
  return ui::LayoutConstraint::make({.firstItem = after,
                                     .firstAttribute = ui::LayoutAttribute::leading,
                                     .secondItem = before,
                                     .secondAttribute = ui::LayoutAttribute::trailing,
                                     .multiplier = 1,
                                     .constant = 0,
                                     .priority = priority,
                                     .identifier = {}});
}

}  // namespace

std::shared_ptr<RolloverButton> RolloverButton::make(std::string title, ui::Rect frame) {
  auto button = std::dynamic_pointer_cast<RolloverButton>(
      objc::make(objc::getClass(kRolloverButtonClassName)));
  if (!button) return nullptr;
  button->initWithFrame(frame);
  button->setTitle(std::move(title));
  return button;
}

// An image takes the place of the title, and it must answer `name` with text. A disabled button
// titled Reply that has no image reads "[Reply] disabled".
std::string RolloverButton::outlineDetail() const {
  std::string text = "[" + (image_ ? objc::send<std::string>(image_, "name") : title()) + "]";
  return isEnabled() ? text : text + " disabled";
}

std::shared_ptr<RolloverContainerView> RolloverContainerView::make() {
  objc::Class* cls = objc::getClass(kRolloverContainerViewClassName);
  if (cls == nullptr) return nullptr;
  auto container = std::dynamic_pointer_cast<RolloverContainerView>(objc::make(cls));
  if (!container) return nullptr;
  container->initWithFrame({0, 0, 200, 23});
  container->setIdentifier("actionButtons");
  const std::array<std::shared_ptr<ui::View>, 3> buttons{
      RolloverButton::make("Reply", kButtonFrame), RolloverButton::make("Reply All", kButtonFrame),
      RolloverButton::make("Forward", kButtonFrame)};
  container->divider_ = ui::View::make({0, 0, 1, 21});
  container->divider_->setIdentifier("attachmentsDivider");
  const auto attachments = RolloverButton::make("Attachments", kButtonFrame);
  // Subviews are added before the constraints so that both ends of each link already lie in the
  // container.
  for (const auto& button : buttons)
    container->addSubview(button);
  container->addSubview(container->divider_);
  container->addSubview(attachments);
  container->addConstraint(link(buttons[0], buttons[1], ui::priority::kRequired));
  // The two links at 999 are just below required, so a required constraint added later can win
  // over them without a conflict; the first and last links cannot give way like that.
  container->addConstraint(link(buttons[1], buttons[2], 999));
  container->addConstraint(link(buttons[2], container->divider_, 999));
  container->addConstraint(link(container->divider_, attachments, ui::priority::kRequired));
  return container;
}

std::shared_ptr<ConversationMember> ConversationMember::make(Id message) {
  auto member = std::dynamic_pointer_cast<ConversationMember>(
      objc::make(objc::getClass(kConversationMemberClassName)));
  if (member) member->message_ = std::move(message);
  return member;
}

void setMailSegments(ui::SegmentedControl& control) {
  constexpr std::array kTags{kReplySegmentTag, kReplyAllSegmentTag, kForwardSegmentTag,
                             kFlagSegmentTag};
  // Dropping to zero first discards the existing segments, so that their settings do not carry
  // over to the four made next.
  control.setSegmentCount(0);
  control.setSegmentCount(static_cast<long>(kTags.size()));
  for (long i = 0; i < static_cast<long>(kTags.size()); ++i) {
    // The tag comes first and the segment index second: the last pass gives segment 3 the tag 666.
    control.setTag(kTags[static_cast<std::size_t>(i)], i);
    control.setWidth(kSegmentWidth, i);
  }
  control.setSelectedSegment(-1);
}

}  // namespace mail
