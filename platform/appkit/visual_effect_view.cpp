/*
 * Registers the visual effect class as a subclass of the view class, with ordinary View instances
 * and no methods of its own.
 */
#include "platform/appkit/visual_effect_view.h"

#include "platform/appkit/view.h"

namespace ui {
namespace {

const objc::ClassRegistrar kVisualEffectViewRegistrar{{.name = kVisualEffectViewClass,
                                                       .superclass = kViewClass,
                                                       .factory = objc::instanceFactory<View>()}};

}  // namespace
}  // namespace ui
