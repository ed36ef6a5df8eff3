/*
 * Builds constraint objects from a ConstraintSpec, answers message sends about them through a
 * class registered at namespace scope, and prints them as one-line equations. The registration has
 * to run before make, which creates its instance by class name. Both items are held weakly, so
 * every reader locks them afresh and an item that has been destroyed reads as nil. Whoever builds
 * a constraint must therefore keep its items alive elsewhere.
 */
#include "platform/appkit/layout_constraint.h"

#include "platform/appkit/animation.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/object_factory.h"
#include "platform/appkit/view.h"

namespace ui {
namespace {

using objc::Id;
using objc::SEL;

// Each method forwards to the C++ accessor of the same name, so message senders and C++ callers
// see the same fields. Only the constant, priority and identifier have setters; the items,
// attributes, relation and multiplier stay as make set them.
void addConstraintMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("firstItem"),
                  objc::imp([](LayoutConstraint& self, SEL) { return self.firstItem(); }));
  objc::addMethod(&cls, objc::sel("secondItem"),
                  objc::imp([](LayoutConstraint& self, SEL) { return self.secondItem(); }));
  // Enumerations are returned as long, so trailing is answered as 6 here, and a lessThanOrEqual
  // relation below as -1.
  objc::addMethod(&cls, objc::sel("firstAttribute"), objc::imp([](LayoutConstraint& self, SEL) {
    return static_cast<long>(self.firstAttribute());
  }));
  objc::addMethod(&cls, objc::sel("secondAttribute"), objc::imp([](LayoutConstraint& self, SEL) {
    return static_cast<long>(self.secondAttribute());
  }));
  objc::addMethod(&cls, objc::sel("relation"), objc::imp([](LayoutConstraint& self, SEL) {
    return static_cast<long>(self.relation());
  }));
  objc::addMethod(&cls, objc::sel("multiplier"),
                  objc::imp([](LayoutConstraint& self, SEL) { return self.multiplier(); }));
  objc::addMethod(&cls, objc::sel("constant"),
                  objc::imp([](LayoutConstraint& self, SEL) { return self.constant(); }));
  objc::addMethod(
      &cls, objc::sel("setConstant:"),
      objc::imp([](LayoutConstraint& self, SEL, double constant) { self.setConstant(constant); }));
  objc::addMethod(&cls, objc::sel("priority"),
                  objc::imp([](LayoutConstraint& self, SEL) { return self.priority(); }));
  objc::addMethod(
      &cls, objc::sel("setPriority:"),
      objc::imp([](LayoutConstraint& self, SEL, float value) { self.setPriority(value); }));
  objc::addMethod(&cls, objc::sel("identifier"),
                  objc::imp([](LayoutConstraint& self, SEL) { return self.identifier(); }));
  objc::addMethod(&cls, objc::sel("setIdentifier:"),
                  objc::imp([](LayoutConstraint& self, SEL, std::string identifier) {
                    self.setIdentifier(std::move(identifier));
                  }));
}

const objc::ClassRegistrar kConstraintRegistrar{
    {.name = kLayoutConstraintClass,
     .factory = objc::instanceFactory<LayoutConstraint>(),
     .setup = &addConstraintMethods}};

// A view without an identifier falls through to its class name, as does an object that is not a
// view.
std::string itemName(const Id& item) {
  if (!item) return "nil";
  if (const auto* view = dynamic_cast<const View*>(item.get())) {
    if (!view->identifier().empty()) return view->identifier();
  }
  return objc::className(item.get());
}

// The switch has no default, so a compiler can warn when a relation is added. Equal, and a number
// cast from outside the enumerators, both leave the switch and read as "==".
const char* relationText(LayoutRelation relation) {
  switch (relation) {
    case LayoutRelation::lessThanOrEqual:
      return "<=";
    case LayoutRelation::greaterThanOrEqual:
      return ">=";
    case LayoutRelation::equal:
      break;
  }
  return "==";
}

}  // namespace

const char* attributeName(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::left:
      return "left";
    case LayoutAttribute::right:
      return "right";
    case LayoutAttribute::top:
      return "top";
    case LayoutAttribute::bottom:
      return "bottom";
    case LayoutAttribute::leading:
      return "leading";
    case LayoutAttribute::trailing:
      return "trailing";
    case LayoutAttribute::width:
      return "width";
    case LayoutAttribute::height:
      return "height";
    case LayoutAttribute::centerX:
      return "centerX";
    case LayoutAttribute::centerY:
      return "centerY";
    case LayoutAttribute::notAnAttribute:
      break;
  }
  return "none";
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const ConstraintSpec& spec) {
  auto constraint = makeObject<LayoutConstraint>(kLayoutConstraintClass);
  constraint->firstItem_ = spec.firstItem;
  constraint->firstAttribute_ = spec.firstAttribute;
  constraint->relation_ = spec.relation;
  constraint->secondItem_ = spec.secondItem;
  // A constraint against a plain number, such as width == 100, has no second item, so an attribute
  // left in the spec for that side is dropped. The multiplier is still stored as given.
  constraint->secondAttribute_ =
      spec.secondItem ? spec.secondAttribute : LayoutAttribute::notAnAttribute;
  constraint->multiplier_ = spec.multiplier;
  constraint->constant_ = spec.constant;
  constraint->priority_ = spec.priority;
  constraint->identifier_ = spec.identifier;
  return constraint;
}

// self() yields this object as a general object pointer. The static cast needs no check because
// the object is a LayoutConstraint by construction.
ConstraintAnimator LayoutConstraint::animator() {
  return ConstraintAnimator(std::static_pointer_cast<LayoutConstraint>(self()));
}

// The item and the attribute must match on the same side. For a.leading == b.trailing, asking
// about a with leading or b with trailing gives true, but a with trailing gives false. Items are
// compared by address, and a destroyed one locks to null, which matches nothing.
bool LayoutConstraint::relates(const objc::Object& item, LayoutAttribute attribute) const {
  return (firstItem_.lock().get() == &item && firstAttribute_ == attribute) ||
         (secondItem_.lock().get() == &item && secondAttribute_ == attribute);
}

bool LayoutConstraint::involves(const objc::Object& item) const {
  return firstItem_.lock().get() == &item || secondItem_.lock().get() == &item;
}

// With a multiplier of 2 and a constant of -8, two views named a and b give "a.width == b.width *
// 2 - 8 @1000".
std::string LayoutConstraint::description() const {
  std::string text = itemName(firstItem()) + "." + attributeName(firstAttribute_) + " " +
                     relationText(relation_) + " ";
  // The second item is locked once and kept for the whole branch, so it cannot disappear between
  // the test and its use. A second item that has been destroyed takes the else branch, and the
  // text then shows just the constant.
  if (const Id second = secondItem()) {
    text += itemName(second) + "." + attributeName(secondAttribute_);
    if (multiplier_ != 1.0) text += " * " + formatNumber(multiplier_);
    // The sign becomes the operator and the magnitude follows it, so -8 prints as "- 8" and 0 as
    // "+ 0".
    text += (constant_ < 0 ? " - " : " + ") + formatNumber(constant_ < 0 ? -constant_ : constant_);
  } else {
    text += formatNumber(constant_);
  }
  text += " @" + formatNumber(priority_);
  if (!identifier_.empty()) text += " \"" + identifier_ + "\"";
  return text;
}

}  // namespace ui
