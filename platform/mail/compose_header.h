#pragma once

// The compose header of 10.9: a header view of optional rows that the user can show or hide while
// customising it.
//
// Runtime class "OptionalView" (a view): one header row. optionSwitch / setOptionSwitch: and
// primaryView / setPrimaryView: name the row's switch and its main control.
//
// Runtime class "ComposeHeaderView" (a view), instance methods:
//   accountOptionalView, subjectOptionalView, securityOptionalView (also with "_" in front)
//     → OptionalView; _messageContentView, _disclosureButton, accountPopUp, priorityPopUp,
//     disclosureButton → views; _animation → NSViewAnimation while one runs, else nil
//   isCustomizing → bool; showsAccountRow, showsPriorityRow, showsSecurityRow, showsSignatureRow
//     → bool: the rows the client shows when not customising
//   _positionView:yOffset: (view, double) → double: puts the view's top at the offset, keeping
//     its x, width and height; answers the height it takes (its height and 6 points)
//   _customizeHeaders:duration: (bool, double): runs the header's animation (view_animation.h)
//     with the header as its delegate: entries for the header view, the message content view, the
//     disclosure button and the account row, in animationOrder, each with an end frame
//   _finishCustomizingSavingChanges: (bool): ends customising and runs the animation again
//   _fixupTabRing: the client's key order: the subject row's primary view, the account pop-up,
//     the priority pop-up, the disclosure button, the security row's primary view, the message
//     content
// What the user does: beginCustomizing() starts customising (isCustomizing, then
// _customizeHeaders:duration: with YES); finishCustomizing(saving) sends
// _finishCustomizingSavingChanges:. Main thread only.

#include <array>
#include <memory>
#include <string>

#include "platform/appkit/view.h"
#include "platform/appkit/view_animation.h"
#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kOptionalViewClassName = "OptionalView";
inline constexpr const char* kComposeHeaderViewClassName = "ComposeHeaderView";
inline constexpr double kHeaderRowSpacing = 6;

class OptionalView final : public ui::View {
 public:
  explicit OptionalView(objc::Class* cls) noexcept : View(cls) {}
  objc::Id optionSwitch;
  objc::Id primaryView;
};

class ComposeHeaderView final : public ui::View {
 public:
  explicit ComposeHeaderView(objc::Class* cls) noexcept : View(cls) {}

  // The header with its rows; null before the optional-row class exists.
  static std::shared_ptr<ComposeHeaderView> make();

  enum class Part { header, messageContent, disclosureButton, accountRow };

  std::shared_ptr<OptionalView> accountRow, subjectRow, securityRow;
  std::shared_ptr<ui::View> accountPopUp, priorityPopUp, disclosureButton, messageContent;
  bool showsAccountRow = true;
  bool showsPriorityRow = false;
  bool showsSecurityRow = false;
  bool showsSignatureRow = false;
  // The order of the entries of the header's animation.
  std::array<Part, 4> animationOrder{Part::header, Part::messageContent, Part::disclosureButton,
                                     Part::accountRow};

  bool isCustomizing() const noexcept { return customizing_; }
  const std::shared_ptr<ui::ViewAnimation>& animation() const noexcept { return animation_; }
  // The duration the last animation ran with, as its delegate left it; 0 before any.
  double lastAnimationDuration() const noexcept { return lastAnimationDuration_; }

  void beginCustomizing();
  void finishCustomizing(bool saving);

  // What the client's methods do.
  double positionView(const std::shared_ptr<ui::View>& view, double yOffset);
  void customizeHeaders(bool flag, double duration);
  void finishCustomizingSavingChanges(bool saving);
  void fixupTabRing();

 private:
  std::shared_ptr<ui::View> partView(Part part);

  bool customizing_ = false;
  std::shared_ptr<ui::ViewAnimation> animation_;
  double lastAnimationDuration_ = 0;
};

}  // namespace mail
