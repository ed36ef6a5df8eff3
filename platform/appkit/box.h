#pragma once

// A box: a view with a title that holds one content view, kept filling the box inside its
// margins as the box is resized (what is inside the content view keeps its own frames). It draws
// nothing here.
//
// Runtime class "NSBox" (a view) adds: title, setTitle:, contentView, setContentView: (the view
// given replaces the old one and is fitted inside the margins), contentViewMargins as the C++
// margins. Main thread only.

#include <memory>
#include <string>

#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kBoxClass = "NSBox";

class Box final : public View {
 public:
  explicit Box(objc::Class* cls) noexcept : View(cls) {}

  // A box with the frame, the margins and an empty content view.
  static std::shared_ptr<Box> make(Rect frame = {}, Size margins = {});

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // Made on first use when none was set.
  std::shared_ptr<View> contentView();
  void setContentView(const std::shared_ptr<View>& view);
  Size contentViewMargins() const { return margins_; }
  void setContentViewMargins(Size margins);

  void resizeSubviewsWithOldSize(Size oldSize) override;
  std::string outlineDetail() const override;

 private:
  void fitContent();

  std::string title_;
  Size margins_;
  std::shared_ptr<View> content_;
};

}  // namespace ui
