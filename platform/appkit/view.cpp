/*
 * Implements the view tree: geometry, parent and child links, the responder chain, lookup and
 * layout constraints, plus their runtime methods. A parent owns its subviews through subviews_,
 * and a child points back through the weak superview_, so walks towards the root lock each step.
 * The two links and the next responder have to change together, which addSubview and
 * removeFromSuperview do through detachFromSuperview and linkNextResponder. The window is stored
 * at the root and found by walking up.
 */
#include "platform/appkit/view.h"

#include <algorithm>

#include "platform/appkit/animation.h"
#include "platform/appkit/window.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Null for a null object or one that is not a view. Adding such an object is thus ignored, while
// setNextKeyView: passes the null on.
std::shared_ptr<View> asView(const Id& object) {
  return std::dynamic_pointer_cast<View>(object);
}

void addViewMethods(objc::Class& cls) {
  auto add = [&cls](const char* name, const objc::Imp* imp) {
    objc::addMethod(&cls, objc::sel(name), imp);
  };
  add("window", objc::imp([](View& self, SEL) -> Id { return self.window(); }));
  add("superview", objc::imp([](View& self, SEL) -> Id { return self.superview(); }));
  add("isHidden", objc::imp([](View& self, SEL) { return self.isHidden(); }));
  add("setHidden:", objc::imp([](View& self, SEL, bool hidden) { self.setHidden(hidden); }));
  add("alphaValue", objc::imp([](View& self, SEL) { return self.alphaValue(); }));
  add("setAlphaValue:",
      objc::imp([](View& self, SEL, double alpha) { self.setAlphaValue(alpha); }));
  add("identifier", objc::imp([](View& self, SEL) { return self.identifier(); }));
  add("setIdentifier:", objc::imp([](View& self, SEL, std::string identifier) {
        self.setIdentifier(std::move(identifier));
      }));
  add("nextKeyView", objc::imp([](View& self, SEL) -> Id { return self.nextKeyView(); }));
  add("setNextKeyView:",
      objc::imp([](View& self, SEL, Id view) { self.setNextKeyView(asView(view)); }));
  add("addSubview:", objc::imp([](View& self, SEL, Id view) {
        if (auto subview = asView(view)) self.addSubview(subview);
      }));
  add("removeFromSuperview", objc::imp([](View& self, SEL) { self.removeFromSuperview(); }));
  add("isDescendantOf:", objc::imp([](View& self, SEL, Id other) {
        const auto view = asView(other);
        return view && self.isDescendantOf(*view);
      }));
  add("postsFrameChangedNotifications",
      objc::imp([](View& self, SEL) { return self.postsFrameChangedNotifications(); }));
  add("setPostsFrameChangedNotifications:", objc::imp([](View& self, SEL, bool posts) {
        self.setPostsFrameChangedNotifications(posts);
      }));
  add("wantsLayer", objc::imp([](View& self, SEL) { return self.wantsLayer(); }));
  add("setWantsLayer:", objc::imp([](View& self, SEL, bool wants) { self.setWantsLayer(wants); }));
  add("translatesAutoresizingMaskIntoConstraints",
      objc::imp([](View& self, SEL) { return self.translatesAutoresizingMaskIntoConstraints(); }));
  add("setTranslatesAutoresizingMaskIntoConstraints:",
      objc::imp([](View& self, SEL, bool translates) {
        self.setTranslatesAutoresizingMaskIntoConstraints(translates);
      }));
  add("addConstraint:", objc::imp([](View& self, SEL, Id constraint) {
        if (auto c = std::dynamic_pointer_cast<LayoutConstraint>(constraint)) self.addConstraint(c);
      }));
  add("removeConstraint:", objc::imp([](View& self, SEL, Id constraint) {
        if (auto c = std::dynamic_pointer_cast<LayoutConstraint>(constraint)) {
          self.removeConstraint(*c);
        }
      }));
  // Offers the event to the subviews from last to first, that is from the frontmost back, and
  // stops at the first that handles it. Going through a message lets a subclass's own method
  // answer, and plain views pass the question down to their subviews.
  add("performKeyEquivalent:", objc::imp([](View& self, SEL, Id event) {
        static const SEL selector = objc::sel("performKeyEquivalent:");
        // A copy: a key equivalent may change the tree.
        const auto subviews = self.subviews();
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
          if (objc::send<bool>(*it, selector, event)) return true;
        }
        return false;
      }));
  add("outlineDescription", objc::imp([](View& self, SEL) { return self.outlineDetail(); }));
}

const objc::ClassRegistrar kViewRegistrar{{.name = kViewClass,
                                           .superclass = kResponderClass,
                                           .factory = objc::instanceFactory<View>(),
                                           .setup = &addViewMethods}};

}  // namespace

std::shared_ptr<View> View::make(Rect frame) {
  return makeView<View>(kViewClass, frame);
}

// An unchanged frame does nothing, so repeated layout passes cause no notifications. The new frame
// is stored first, then subviews are resized, then observers are told, so observers see the
// finished layout. A pure move skips the resizing but still notifies.
void View::setFrame(Rect frame) {
  if (frame == frame_) return;
  const Rect old = frame_;
  frame_ = frame;
  if (old.size != frame.size) resizeSubviewsWithOldSize(old.size);
  if (postsFrameChanged_) {
    ns::NotificationCenter::defaultCenter().post(kViewFrameDidChangeNotification, self());
  }
}

// A plain view leaves its subviews' frames as they are when its size changes.
void View::resizeSubviewsWithOldSize(Size) {}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* view = this; view != nullptr;) {
    if (view->hidden_) return true;
    const auto parent = view->superview_.lock();
    view = parent.get();
  }
  return false;
}

ViewAnimator View::animator() {
  return ViewAnimator(sharedThis());
}

std::shared_ptr<Window> View::window() const {
  const View* root = this;
  // Holds a strong reference to the ancestor being examined, since the upward links are weak and
  // root is a bare pointer.
  std::shared_ptr<View> holder;
  while (auto parent = root->superview_.lock()) {
    holder = std::move(parent);
    root = holder.get();
  }
  return root->window_.lock();
}

void View::addSubview(const std::shared_ptr<View>& view) {
  addSubview(view, Ordering::above, nullptr);
}

// Inserts or moves a view, with later positions in subviews_ in front. In [A, B, C], adding A
// above B first detaches A, giving [B, C], and then inserts after B for [B, A, C]. A null or
// unknown relativeTo means the very front for above and the very back for below.
void View::addSubview(const std::shared_ptr<View>& view, Ordering ordering,
                      const View* relativeTo) {
  if (!view) return;
  // A view counts as its own descendant, so this one test refuses both adding a view to itself and
  // adding an ancestor, either of which would make a cycle and leave the upward walks without an
  // end.
  if (isDescendantOf(*view)) {
    ns::logLine("refused to add " + view->description() + " to itself or to its descendant " +
                description());
    return;
  }
  const std::shared_ptr<View> keep = view;  // the old superview may hold the last reference
  // Detaching comes before the search because erasing from this same list would invalidate an
  // iterator already found. It does not go through removeFromSuperview, so a moved view is not
  // asked to yield first responder.
  keep->detachFromSuperview();
  auto at = std::find_if(subviews_.begin(), subviews_.end(),
                         [relativeTo](const auto& v) { return v.get() == relativeTo; });
  if (at == subviews_.end()) {
    at = ordering == Ordering::below ? subviews_.begin() : subviews_.end();
  } else if (ordering == Ordering::above) {
    ++at;
  }
  subviews_.insert(at, keep);
  keep->superview_ = sharedThis();
  keep->linkNextResponder(self());
}

// Does nothing for a view without a superview. Otherwise it gives up focus, unlinks the view and
// ends its responder chain.
void View::removeFromSuperview() {
  const auto parent = superview_.lock();
  if (!parent) return;
  // Must run before the detach, because window() reaches the window through the superview.
  if (const auto win = window()) win->yieldFirstResponderFrom(*this);
  // The parent's list may hold the last reference, and members are still used after the erase.
  const Id keep = self();
  detachFromSuperview();
  linkNextResponder(nullptr);
}

// Cuts both directions of the link but leaves the next responder to the caller. The caller must
// hold a strong reference, since superview_ is written after the erase that could otherwise
// destroy this view.
void View::detachFromSuperview() {
  const auto parent = superview_.lock();
  if (!parent) return;
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const auto& v) { return v.get() == this; }),
                 siblings.end());
  superview_.reset();
}

// When a controller is joined to the view, the outgoing link is set on the controller instead,
// which keeps the controller in the chain ahead of the superview. Setting it on the view would
// bypass the controller.
void View::linkNextResponder(const Id& next) {
  if (const Id controller = joinedController_.lock()) {
    setNextResponder(controller, next);
  } else {
    setNextResponder(self(), next);
  }
}

// True for the view itself as well as for its ancestors; addSubview relies on that.
bool View::isDescendantOf(const View& other) const {
  const View* view = this;
  std::shared_ptr<View> holder;
  while (view != nullptr) {
    if (view == &other) return true;
    holder = view->superview_.lock();
    view = holder.get();
  }
  return false;
}

// Searches depth first, the view itself before its subviews and those from back to front, so with
// duplicate identifiers the first in that order is returned.
std::shared_ptr<View> View::findView(std::string_view identifier) {
  if (identifier_ == identifier) return sharedThis();
  for (const auto& subview : subviews_) {
    if (auto found = subview->findView(identifier)) return found;
  }
  return nullptr;
}

// Ignores null and a constraint already in the list. Sameness is by pointer, so two separate
// constraints with equal contents are both kept.
void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  if (!constraint ||
      std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) {
    return;
  }
  constraints_.push_back(constraint);
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& constraint : constraints)
    addConstraint(constraint);
}

void View::removeConstraint(const LayoutConstraint& constraint) {
  std::erase_if(constraints_, [&constraint](const auto& c) { return c.get() == &constraint; });
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  // A copy: the argument may be this view's own list.
  const auto doomed = constraints;
  // The copied pointers also keep each constraint alive while it is being removed.
  for (const auto& constraint : doomed) {
    if (constraint) removeConstraint(*constraint);
  }
}

// With an attribute, a constraint must relate that attribute of the item; without one, any
// involvement of the item is enough. Results keep the order in which the constraints were added.
std::vector<std::shared_ptr<LayoutConstraint>> View::constraintsFor(
    const objc::Object& item, std::optional<LayoutAttribute> attribute) const {
  std::vector<std::shared_ptr<LayoutConstraint>> found;
  for (const auto& constraint : constraints_) {
    if (attribute ? constraint->relates(item, *attribute) : constraint->involves(item)) {
      found.push_back(constraint);
    }
  }
  return found;
}

std::string View::description() const {
  std::string text = "<" + objc::className(this);
  if (!identifier_.empty()) text += " #" + identifier_;
  return text + " " + describe(frame_) + ">";
}

}  // namespace ui
