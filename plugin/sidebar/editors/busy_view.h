#pragma once

// The busy overlay, runtime class "MRPBusyView": a dark, translucent rounded panel over an editor
// while its request to the CRM runs, with a spinner and one centred line saying what is being
// done. Its owners only set the text and hide or show it; the spinner turns only while the view is
// shown.
//
// Layout for the view's bounds B (origin at the bottom left), floors taken in single precision:
//   spinner (B.width/2 - 16, y, 32, 32), y = floor(B.height/3 - 16) with a text, else
//   B.height/2 - 16 (centred);
//   label (5, floor(2*B.height/3 - labelHeight/2), frame width - 10, labelHeight).
//
// Runtime interface: initWithFrame: (then the set-up), descriptionString, setDescriptionString:
// (text or nil), setHidden:, setTextColor: (NSColor), progressIndicator, labelField, drawRect:.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/control.h"
#include "platform/appkit/progress_indicator.h"
#include "platform/appkit/view.h"

namespace qv::sidebar {

inline constexpr const char* kBusyViewClass = "MRPBusyView";

class BusyView final : public ui::View {
 public:
  explicit BusyView(objc::Class* cls) noexcept : View(cls) {}

  // A busy view with the frame, set up.
  static std::shared_ptr<BusyView> make(ui::Rect frame);
  // Makes the spinner and the label and lays them out (once).
  void setUp();

  const std::optional<std::string>& descriptionString() const { return description_; }
  // A text equal to the current one changes nothing, not even the layout.
  void setDescriptionString(std::optional<std::string> text);
  void setHidden(bool hidden) override;
  void setTextColor(ui::Color color);

  const std::shared_ptr<ui::ProgressIndicator>& progressIndicator() const { return spinner_; }
  const std::shared_ptr<ui::TextField>& labelField() const { return label_; }

  void layOut();
  void resizeSubviewsWithOldSize(ui::Size oldSize) override;
  // The panel: the bounds inset by 3, corner radii 6, white 0.2 at alpha 0.7.
  void drawRect();

  // The text in quotes.
  std::string outlineDetail() const override;

 private:
  std::shared_ptr<ui::ProgressIndicator> spinner_;
  std::shared_ptr<ui::TextField> label_;
  std::optional<std::string> description_;
};

}  // namespace qv::sidebar
