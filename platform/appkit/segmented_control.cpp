/*
 * Keeps a row of segments in a vector and offers it both to C++ callers and to messages sent by
 * selector, which small lambdas forward to the same methods. Reads and writes of one segment go
 * through at(), whose null result for a bad index becomes a default value or no change. The
 * selection is an index that is either -1 or within the current count, and each method that
 * changes the count or the selection keeps it so.
 */
#include "platform/appkit/segmented_control.h"

#include <algorithm>

namespace ui {
namespace {

using objc::Id;
using objc::SEL;
using Self = SegmentedControl;

void addSegmentedControlMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("segmentCount", objc::imp([](Self& self, SEL) { return self.segmentCount(); }));
  add("setSegmentCount:",
      objc::imp([](Self& self, SEL, long count) { self.setSegmentCount(count); }));
  add("selectedSegment", objc::imp([](Self& self, SEL) { return self.selectedSegment(); }));
  add("setSelectedSegment:",
      objc::imp([](Self& self, SEL, long index) { self.setSelectedSegment(index); }));
  add("tagForSegment:", objc::imp([](Self& self, SEL, long i) { return self.tagForSegment(i); }));
  // The arguments follow the parts of the selector, value first and segment index second. Both are
  // long here, so swapping them would still compile.
  add("setTag:forSegment:",
      objc::imp([](Self& self, SEL, long tag, long i) { self.setTag(tag, i); }));
  add("widthForSegment:",
      objc::imp([](Self& self, SEL, long i) { return self.widthForSegment(i); }));
  add("setWidth:forSegment:",
      objc::imp([](Self& self, SEL, double width, long i) { self.setWidth(width, i); }));
  add("imageForSegment:",
      objc::imp([](Self& self, SEL, long i) { return self.imageForSegment(i); }));
  add("setImage:forSegment:",
      objc::imp([](Self& self, SEL, Id image, long i) { self.setImage(image, i); }));
  add("isEnabledForSegment:",
      objc::imp([](Self& self, SEL, long i) { return self.isEnabledForSegment(i); }));
  add("setEnabled:forSegment:",
      objc::imp([](Self& self, SEL, bool enabled, long i) { self.setEnabled(enabled, i); }));
}

const objc::ClassRegistrar kSegmentedControlRegistrar{
    {.name = kSegmentedControlClass,
     .superclass = kControlClass,
     .factory = objc::instanceFactory<SegmentedControl>(),
     .setup = &addSegmentedControlMethods}};

}  // namespace

std::shared_ptr<SegmentedControl> SegmentedControl::make(Rect frame) {
  auto control = std::dynamic_pointer_cast<SegmentedControl>(
      objc::make(objc::getClass(kSegmentedControlClass)));
  // The runtime's factory builds the object from its class alone, so the frame has to be given
  // afterwards.
  if (control) control->initWithFrame(frame);
  return control;
}

void SegmentedControl::setSegmentCount(long count) {
  // A negative count is treated as 0. Segments below the new count keep their values.
  segments_.resize(static_cast<std::size_t>(std::max(count, 0L)));
  // With segment 4 of 5 selected, shrinking to 3 clears the selection, while a selected segment 2
  // stays selected.
  if (selected_ >= segmentCount()) selected_ = -1;
}

void SegmentedControl::setSelectedSegment(long index) {
  // An index out of range clears the selection rather than leaving the old one. The enabled state
  // is not checked, so code can select a segment that a click could not.
  selected_ = at(index) != nullptr ? index : -1;
}

// The pointer leads into segments_, so it must not be kept across setSegmentCount, which may move
// or drop the elements.
const SegmentedControl::Segment* SegmentedControl::at(long index) const {
  return index >= 0 && index < segmentCount() ? &segments_[static_cast<std::size_t>(index)]
                                              : nullptr;
}

SegmentedControl::Segment* SegmentedControl::at(long index) {
  return index >= 0 && index < segmentCount() ? &segments_[static_cast<std::size_t>(index)]
                                              : nullptr;
}

long SegmentedControl::tagForSegment(long index) const {
  const auto* segment = at(index);
  return segment != nullptr ? segment->tag : 0;
}

void SegmentedControl::setTag(long tag, long index) {
  if (auto* segment = at(index)) segment->tag = tag;
}

double SegmentedControl::widthForSegment(long index) const {
  const auto* segment = at(index);
  return segment != nullptr ? segment->width : 0;
}

void SegmentedControl::setWidth(double width, long index) {
  if (auto* segment = at(index)) segment->width = width;
}

Id SegmentedControl::imageForSegment(long index) const {
  const auto* segment = at(index);
  return segment != nullptr ? segment->image : Id();
}

void SegmentedControl::setImage(const Id& image, long index) {
  if (auto* segment = at(index)) segment->image = image;
}

bool SegmentedControl::isEnabledForSegment(long index) const {
  const auto* segment = at(index);
  return segment != nullptr && segment->enabled;
}

void SegmentedControl::setEnabled(bool enabled, long index) {
  if (auto* segment = at(index)) segment->enabled = enabled;
}

bool SegmentedControl::clickSegment(long index) {
  // isEnabledForSegment is false for an index out of range, so this test also guards the
  // assignment below.
  if (!isEnabled() || !isEnabledForSegment(index)) return false;
  // The selection is set before the action goes out, so that its receiver can read the new
  // segment. It stays set even when sendAction returns false.
  selected_ = index;
  return sendAction();
}

std::string SegmentedControl::outlineDetail() const {
  // Tags 1, 2 and 3 with the second segment disabled give "[1 (2) 3]"; no segments give "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (i != 0) text += ' ';
    const auto tag = std::to_string(segments_[i].tag);
    text += segments_[i].enabled ? tag : "(" + tag + ")";
  }
  return text + "]";
}

}  // namespace ui
