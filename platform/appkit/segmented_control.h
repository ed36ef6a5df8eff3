#pragma once

// A segmented control: a row of segments, each with a tag, a width, an image and an enabled state.
// A click on a segment selects it and sends the control's action.
//
// Runtime class "NSSegmentedControl" (a control) adds: segmentCount, setSegmentCount:,
// selectedSegment, setSelectedSegment:, tagForSegment:, setTag:forSegment:, widthForSegment:,
// setWidth:forSegment:, imageForSegment:, setImage:forSegment:, isEnabledForSegment:,
// setEnabled:forSegment: (segments counted from 0; an index out of range reads as 0, nil or NO and
// changes nothing). Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/control.h"

namespace ui {

inline constexpr const char* kSegmentedControlClass = "NSSegmentedControl";

class SegmentedControl final : public Control {
 public:
  explicit SegmentedControl(objc::Class* cls) noexcept : Control(cls) {}

  static std::shared_ptr<SegmentedControl> make(Rect frame = {});

  long segmentCount() const noexcept { return static_cast<long>(segments_.size()); }
  // Segments past the new count are dropped; new ones are enabled, with tag 0 and no image.
  void setSegmentCount(long count);
  // -1 while none is selected.
  long selectedSegment() const noexcept { return selected_; }
  void setSelectedSegment(long index);

  long tagForSegment(long index) const;
  void setTag(long tag, long index);
  double widthForSegment(long index) const;
  void setWidth(double width, long index);
  objc::Id imageForSegment(long index) const;
  void setImage(const objc::Id& image, long index);
  bool isEnabledForSegment(long index) const;
  void setEnabled(bool enabled, long index);

  // The user's click: when the control and the segment are enabled, selects it and sends the
  // action. False when nothing was sent.
  bool clickSegment(long index);

  // The segments' tags, a disabled one in parentheses.
  std::string outlineDetail() const override;

 private:
  struct Segment {
    long tag = 0;
    double width = 0;
    objc::Id image;
    bool enabled = true;
  };
  const Segment* at(long index) const;
  Segment* at(long index);

  std::vector<Segment> segments_;
  long selected_ = -1;
};

}  // namespace ui
