#pragma once

// Views: a headless view tree. A view has a frame in its superview's coordinates, bounds (its own
// coordinates, origin 0, the frame's size), hidden and alpha flags, an identifier, ordered subviews
// (back to front) and the layout constraints it holds. Nothing is laid out on its own: frames
// change only when set (a split view lays out its panes, see split_view.h), and constraints are
// data that no solver reads.
//
// A view whose frame changes posts kViewFrameDidChangeNotification (object: the view) on the
// default notification centre while postsFrameChangedNotifications is on (the default).
//
// Runtime class "NSView" (a responder) adds: window, superview, isHidden, setHidden:, alphaValue,
// setAlphaValue:, identifier, setIdentifier:, addSubview:, removeFromSuperview, isDescendantOf:,
// postsFrameChangedNotifications, setPostsFrameChangedNotifications:, wantsLayer, setWantsLayer:,
// translatesAutoresizingMaskIntoConstraints, setTranslatesAutoresizingMaskIntoConstraints:,
// nextKeyView, setNextKeyView:, addConstraint:, removeConstraint:, performKeyEquivalent: (asks the
// subviews, front to back),
// and outlineDescription (the view's own text in a window's outline, see outline.h). Geometry is
// reached through the C++ methods. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/geometry.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/responder.h"

namespace ui {

inline constexpr const char* kViewClass = "NSView";
inline constexpr const char* kViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";

class Window;
class ViewAnimator;

// Where addSubview places a view relative to another.
enum class Ordering { below = -1, above = 1 };

class View : public Responder {
 public:
  explicit View(objc::Class* cls) noexcept : Responder(cls) {}

  // A new "NSView" with the frame.
  static std::shared_ptr<View> make(Rect frame = {});

  // What initWithFrame: does: sets the frame without notices.
  void initWithFrame(Rect frame) { frame_ = frame; }

  // --- Geometry
  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
  void setFrameSize(Size size) { setFrame({frame_.origin, size}); }
  Rect bounds() const { return {{0, 0}, frame_.size}; }

  bool postsFrameChangedNotifications() const { return postsFrameChanged_; }
  void setPostsFrameChangedNotifications(bool posts) { postsFrameChanged_ = posts; }

  // --- Appearance
  bool isHidden() const { return hidden_; }
  // Virtual so that a view that must act on being shown or hidden (a spinner's owner) can.
  virtual void setHidden(bool hidden) { hidden_ = hidden; }
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha; }
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants) { wantsLayer_ = wants; }

  // Changes through the animator are part of the current animation group (animation.h).
  ViewAnimator animator();

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // The view that takes the keyboard focus after this one (not retained), or null.
  std::shared_ptr<View> nextKeyView() const { return nextKeyView_.lock(); }
  void setNextKeyView(const std::shared_ptr<View>& view) { nextKeyView_ = view; }

  // --- The tree
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window whose content view is this view or an ancestor of it.
  std::shared_ptr<Window> window() const;

  // Adds the view in front of the others, or below / above `relativeTo` (null or not a subview:
  // behind or in front of all). A view that has a superview is moved. Adding a view to itself or
  // to one of its descendants is refused with a log line.
  void addSubview(const std::shared_ptr<View>& view);
  void addSubview(const std::shared_ptr<View>& view, Ordering ordering, const View* relativeTo);
  void removeFromSuperview();
  // True for this view and its descendants.
  bool isDescendantOf(const View& other) const;
  // This view or the first descendant (depth first, back to front) with the identifier.
  std::shared_ptr<View> findView(std::string_view identifier);

  // --- Constraints held by this view
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    translatesAutoresizing_ = translates;
  }
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  // Adding a constraint the view already holds changes nothing.
  void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void removeConstraint(const LayoutConstraint& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  // The constraints held here that relate `item` by `attribute` (any attribute when none is
  // given), on either side, in the order they were added.
  std::vector<std::shared_ptr<LayoutConstraint>> constraintsFor(
      const objc::Object& item, std::optional<LayoutAttribute> attribute = std::nullopt) const;

  // --- Hooks for subclasses
  // What the view adds to its line in a window's outline (see outline.h); empty by default.
  virtual std::string outlineDetail() const { return {}; }
  // Called after the frame's size changed; lays out subviews. Nothing by default.
  virtual void resizeSubviewsWithOldSize(Size oldSize);

  std::string description() const override;

  // The view controller spliced into the responder chain after this view (view_controller.h), or
  // nil.
  objc::Id joinedController() const { return joinedController_.lock(); }

 private:
  friend class Window;
  friend class ViewController;

  std::shared_ptr<View> sharedThis() { return std::static_pointer_cast<View>(self()); }
  void detachFromSuperview();
  // Links the view (or the view controller between it and its superview) to `next`.
  void linkNextResponder(const objc::Id& next);

  Rect frame_;
  bool hidden_ = false;
  double alpha_ = 1.0;
  bool postsFrameChanged_ = true;
  bool wantsLayer_ = false;
  bool translatesAutoresizing_ = true;
  std::string identifier_;
  std::weak_ptr<View> nextKeyView_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::weak_ptr<Window> window_;   // set on a window's content view only
  objc::WeakId joinedController_;  // the view controller spliced in after this view
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
};

// A new view of the class of that name (an "NSView" or a subclass) with the frame; null when the
// class is missing or its instances are not T's.
template <class T = View>
std::shared_ptr<T> makeView(std::string_view className, Rect frame = {}) {
  auto view = makeObject<T>(className);
  if (view) view->initWithFrame(frame);
  return view;
}

}  // namespace ui
