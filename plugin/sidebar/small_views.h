#pragma once

// Two small classes of the sidebar's interfaces. "MRPAdjustingContainerView" (a view) keeps its
// subviews' height proportions while it is resized: the proportions are taken once, from the
// size before the first resize; the subviews are stacked from the bottom, each overlapping the one
// below it by 1 point, and the first takes what remains, ending 3 points below the top.
// "QVLSeparatorMenu" (a menu) reads the title "-" as a separator in
// addItemWithTitle:action:keyEquivalent: and insertItemWithTitle:action:keyEquivalent:atIndex:.
// Main thread only.

#include <optional>
#include <vector>

#include "platform/appkit/view.h"

namespace qv::sidebar {

inline constexpr const char* kAdjustingContainerViewClass = "MRPAdjustingContainerView";
inline constexpr const char* kSeparatorMenuClass = "QVLSeparatorMenu";

class AdjustingContainerView final : public ui::View {
 public:
  explicit AdjustingContainerView(objc::Class* cls) noexcept : View(cls) {}

  const std::optional<std::vector<float>>& proportions() const { return proportions_; }
  void resizeSubviewsWithOldSize(ui::Size oldSize) override;

 private:
  std::optional<std::vector<float>> proportions_;
};

}  // namespace qv::sidebar
