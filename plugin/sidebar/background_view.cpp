/*
 * Registers, as static objects are set up, a plain view class whose drawRect: strokes a grey
 * rounded outline and leaves the interior unpainted.
 */
#include "plugin/sidebar/background_view.h"

#include "platform/appkit/graphics.h"

namespace qv::sidebar {
namespace {

void drawBackground(ui::View& self, objc::SEL, const ui::Rect*) {
  ui::GraphicsContext* context = ui::GraphicsContext::current();
  if (context == nullptr) return;
  const ui::Rect bounds = self.bounds();
  // Twice the inset comes off the width, so bounds 100 wide give a frame of 94. The stroke is
  // centred on its path and reaches 1.5 beyond it, within the inset of 3.
  const ui::Rect frame{bounds.minX() + kBackgroundInset, kBackgroundInset,
                       bounds.width() - 2 * kBackgroundInset,
                       bounds.height() - 2 * kBackgroundInset};
  context->strokeRoundedRect(frame, kBackgroundCornerRadius, kBackgroundCornerRadius,
                             kBackgroundLineWidth, ui::Color::systemGrey());
}

const objc::ClassRegistrar kBackgroundRegistrar{
    {.name = kBackgroundViewClass, .superclass = ui::kViewClass, .setup = [](objc::Class& cls) {
       objc::addMethod(&cls, objc::sel("drawRect:"), objc::imp(&drawBackground));
     }}};

}  // namespace
}  // namespace qv::sidebar
