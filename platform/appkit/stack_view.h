#pragma once

// A stack view: rows added in a gravity (top, centre, bottom) and kept in the order they were
// added. It places nothing; the rows are its subviews.
//
// Runtime class "NSStackView" (a view) adds: addView:inGravity: (view, long), views → the rows.
// Main thread only.

#include <memory>
#include <vector>

#include "platform/appkit/view.h"

namespace ui {

inline constexpr const char* kStackViewClass = "NSStackView";

enum class StackGravity : long { top = 1, centre = 2, bottom = 3 };

class StackView final : public View {
 public:
  explicit StackView(objc::Class* cls) noexcept : View(cls) {}

  static std::shared_ptr<StackView> make(Rect frame = {});

  void addView(const std::shared_ptr<View>& view, StackGravity gravity);

  struct Row {
    std::shared_ptr<View> view;
    StackGravity gravity;
  };
  const std::vector<Row>& rows() const noexcept { return rows_; }

 private:
  std::vector<Row> rows_;
};

}  // namespace ui
