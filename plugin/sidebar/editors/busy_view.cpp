/*
 * A busy indicator: a spinner with an optional line of text on a rounded, translucent panel.
 * Creation from code, from a frame or from an interface all lead to setUp, which builds the
 * subviews once. Changes of text or size go through layOut, which places both subviews from the
 * current bounds. Hiding and showing the view also stops and starts the spinner.
 */
#include "plugin/sidebar/editors/busy_view.h"

#include <cmath>

#include "platform/appkit/color.h"
#include "platform/appkit/graphics.h"
#include "platform/foundation/collections.h"

namespace qv::sidebar {
namespace {

using objc::Id;
using objc::SEL;

// layOut centres the spinner by subtracting 16, half of this side, so the two have to change
// together. The label's width is just a starting value that layOut replaces.
constexpr double kSpinnerSide = 32.0;
constexpr double kLabelWidth = 50.0;
constexpr double kLabelHeight = 40.0;

void addBusyMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  // A missing frame counts as an empty rectangle. The object is returned because an init method's
  // caller uses the result.
  add("initWithFrame:", objc::imp([](BusyView& self, SEL, const ui::Rect* frame) -> Id {
        self.initWithFrame(frame ? *frame : ui::Rect{});
        self.setUp();
        return self.self();
      }));
  add("awakeFromNib", objc::imp([](BusyView& self, SEL) { self.setUp(); }));
  add("descriptionString", objc::imp([](BusyView& self, SEL) -> Id {
        const auto& text = self.descriptionString();
        return text ? Id(ns::ValueObject::make(ns::Value(*text))) : nullptr;
      }));
  add("setDescriptionString:", objc::imp([](BusyView& self, SEL, Id text) {
        // Nil, or a value that is not text, clears the description.
        const auto value = std::dynamic_pointer_cast<ns::ValueObject>(text);
        const auto* string = value ? value->value().as<std::string>() : nullptr;
        self.setDescriptionString(string ? std::optional<std::string>(*string) : std::nullopt);
      }));
  add("setTextColor:", objc::imp([](BusyView& self, SEL, Id color) {
        // An object that is not a colour leaves the present colour in place.
        if (const auto value = ui::colorOf(color)) self.setTextColor(*value);
      }));
  add("progressIndicator",
      objc::imp([](BusyView& self, SEL) -> Id { return self.progressIndicator(); }));
  add("labelField", objc::imp([](BusyView& self, SEL) -> Id { return self.labelField(); }));
  add("drawRect:", objc::imp([](BusyView& self, SEL, const ui::Rect*) { self.drawRect(); }));
}

const objc::ClassRegistrar kBusyRegistrar{{.name = kBusyViewClass,
                                           .superclass = ui::kViewClass,
                                           .factory = objc::instanceFactory<BusyView>(),
                                           .setup = &addBusyMethods}};

}  // namespace

std::shared_ptr<BusyView> BusyView::make(ui::Rect frame) {
  auto view = ui::makeView<BusyView>(kBusyViewClass, frame);
  if (view) view->setUp();
  return view;
}

// The spinner doubles as the mark that set-up is done, so a second call, such as awakeFromNib
// after initWithFrame:, adds no second pair of subviews.
void BusyView::setUp() {
  if (spinner_) return;
  spinner_ = ui::ProgressIndicator::make({0, 0, kSpinnerSide, kSpinnerSide});
  spinner_->setIndeterminate(true);
  spinner_->setStyle(ui::kProgressIndicatorSpinningStyle);
  spinner_->setControlSize(ui::kControlSizeRegular);
  spinner_->startAnimation();
  addSubview(spinner_);
  label_ = ui::TextField::label("", {0, 0, kLabelWidth, kLabelHeight});
  label_->setEditable(false);
  label_->setTextColor({0.9, 1.0});
  label_->setAlignment(ui::TextField::kCenter);
  label_->setFontSize(14.0);
  label_->setDrawsBackground(false);
  label_->setBordered(false);
  addSubview(label_);
  layOut();
}

void BusyView::setDescriptionString(std::optional<std::string> text) {
  // An unchanged text costs no new layout. No text and an empty text count as different here,
  // though both show a blank label and a centred spinner.
  if (text == description_) return;
  description_ = std::move(text);
  if (label_) label_->setStringValue(description_.value_or(std::string()));
  layOut();
}

// The spinner stops after the view is hidden and starts before it is shown, so it is not seen
// standing still.
void BusyView::setHidden(bool hidden) {
  if (hidden) {
    View::setHidden(true);
    if (spinner_) spinner_->stopAnimation();
  } else {
    if (spinner_) spinner_->startAnimation();
    View::setHidden(false);
  }
}

void BusyView::setTextColor(ui::Color color) {
  if (label_) label_->setTextColor(color);
}

// With text, the spinner is centred at a third of the height and the label at two thirds; without
// text, the spinner is in the middle. In bounds of 200 by 120 with a label 40 high, the spinner
// sits at x 84 and y 24, the label at y 60; without text the spinner's y is 44. With text, floor
// keeps y on whole points.
void BusyView::layOut() {
  if (!spinner_ || !label_) return;
  const ui::Rect bounds = this->bounds();
  const float width = static_cast<float>(bounds.width());
  const float height = static_cast<float>(bounds.height());
  const bool hasText = description_ && !description_->empty();
  const double spinnerX = bounds.width() * 0.5 - 16.0;
  const double spinnerY =
      hasText ? std::floor(height / 3.0f - 16.0f) : bounds.height() * 0.5 - 16.0;
  spinner_->setFrame({spinnerX, spinnerY, kSpinnerSide, kSpinnerSide});
  const double labelHeight = label_->frame().height();
  const float labelY = std::floor(2.0f * (height / 3.0f) - static_cast<float>(labelHeight) * 0.5f);
  // The label spans the view with 5 free on each side, so 200 gives 190; its height is kept.
  label_->setFrame({5.0, labelY, frame().width() - 10.0, labelHeight});
  (void)width;
}

// The old size is not needed, because layOut works from the current bounds and not from the
// difference.
void BusyView::resizeSubviewsWithOldSize(ui::Size) {
  layOut();
}

void BusyView::drawRect() {
  auto* context = ui::GraphicsContext::current();
  if (!context) return;
  const ui::Rect b = bounds();
  // The panel is inset by 3 on all sides, so a view of 200 by 120 gets one of 194 by 114.
  context->fillRoundedRect({b.minX() + 3.0, b.minY() + 3.0, b.width() - 6.0, b.height() - 6.0}, 6.0,
                           6.0, {0.2, 0.7});
}

// The quotes are there even without a description, which then reads as an empty pair.
std::string BusyView::outlineDetail() const {
  return "\"" + description_.value_or(std::string()) + "\"";
}

}  // namespace qv::sidebar
