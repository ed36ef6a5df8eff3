/*
 * Records rows with their gravity while also making them ordinary subviews, with the selector
 * addView:inGravity: forwarding to the same addView that C++ callers use.
 */
#include "platform/appkit/stack_view.h"

namespace ui {
namespace {

void addStackViewMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("addView:inGravity:"),
                  objc::imp([](StackView& self, objc::SEL, objc::Id view, long gravity) {
                    // An object that is not a view fails the cast and is ignored.
                    if (auto row = std::dynamic_pointer_cast<View>(view)) {
                      self.addView(row, static_cast<StackGravity>(gravity));
                    }
                  }));
}

const objc::ClassRegistrar kStackViewRegistrar{{.name = kStackViewClass,
                                                .superclass = kViewClass,
                                                .factory = objc::instanceFactory<StackView>(),
                                                .setup = &addStackViewMethods}};

}  // namespace

std::shared_ptr<StackView> StackView::make(Rect frame) {
  auto view = std::dynamic_pointer_cast<StackView>(objc::make(objc::getClass(kStackViewClass)));
  if (view) view->initWithFrame(frame);
  return view;
}

void StackView::addView(const std::shared_ptr<View>& view, StackGravity gravity) {
  if (!view) return;
  // The view goes into both the subview list and rows_, which holds its own strong reference and
  // is the only place the gravity is kept.
  addSubview(view);
  rows_.push_back({view, gravity});
}

}  // namespace ui
