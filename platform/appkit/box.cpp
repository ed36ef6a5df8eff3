/*
 * Keeps a single content view fitted inside a titled container. Replacing the content, changing
 * the margins and resizing the box all hand over to fitContent, which works the frame out afresh
 * from the current bounds and margins. The runtime methods forward to the same C++ methods, so
 * both kinds of caller get the same layout.
 */
#include "platform/appkit/box.h"

#include <algorithm>

namespace ui {
namespace {

void addBoxMethods(objc::Class& cls) {
  const auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("title", objc::imp([](Box& self, objc::SEL) { return self.title(); }));
  add("setTitle:",
      objc::imp([](Box& self, objc::SEL, std::string title) { self.setTitle(std::move(title)); }));
  add("contentView",
      objc::imp([](Box& self, objc::SEL) -> objc::Id { return self.contentView(); }));
  add("setContentView:", objc::imp([](Box& self, objc::SEL, objc::Id view) {
        // An object that is not a View casts to null, so sending one removes the present content.
        self.setContentView(std::dynamic_pointer_cast<View>(view));
      }));
}

const objc::ClassRegistrar kBoxRegistrar{{.name = kBoxClass,
                                          .superclass = kViewClass,
                                          .factory = objc::instanceFactory<Box>(),
                                          .setup = &addBoxMethods}};

}  // namespace

std::shared_ptr<Box> Box::make(Rect frame, Size margins) {
  auto box = std::dynamic_pointer_cast<Box>(objc::make(objc::getClass(kBoxClass)));
  if (!box) return nullptr;
  box->initWithFrame(frame);
  box->margins_ = margins;
  return box;
}

std::shared_ptr<View> Box::contentView() {
  if (!content_) setContentView(View::make());
  return content_;
}

void Box::setContentView(const std::shared_ptr<View>& view) {
  // Setting the same view again would otherwise take it out of the box and add it back.
  if (view == content_) return;
  if (content_) content_->removeFromSuperview();
  content_ = view;
  if (!content_) return;
  addSubview(content_);
  fitContent();
}

void Box::setContentViewMargins(Size margins) {
  margins_ = margins;
  fitContent();
}

// The old size is not needed, because the content frame follows from the new bounds alone.
void Box::resizeSubviewsWithOldSize(Size) {
  fitContent();
}

void Box::fitContent() {
  if (!content_) return;
  const Rect inside = insetRect(bounds(), margins_.width, margins_.height);
  // Margins larger than the box can leave a negative size, which is held at 0: an inside width of
  // -6 gives a content width of 0.
  content_->setFrame({inside.minX(), inside.minY(), std::max(inside.width(), 0.0),
                      std::max(inside.height(), 0.0)});
}

std::string Box::outlineDetail() const {
  return title_.empty() ? std::string() : "\"" + title_ + "\"";
}

}  // namespace ui
