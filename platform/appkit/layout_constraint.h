#pragma once

// Layout constraints as data: first item . first attribute  relation  second item . second
// attribute × multiplier + constant, with a priority and an identifier. Items are not retained.
// No solver reads them; views hold them (view.h) and code finds, changes and swaps them.
//
// Runtime class "NSLayoutConstraint" answers firstItem, secondItem, firstAttribute,
// secondAttribute, relation (long), multiplier, constant, setConstant:, priority (float),
// setPriority:, identifier and setIdentifier:.

#include <memory>
#include <string>

#include "platform/objc/runtime.h"

namespace ui {

inline constexpr const char* kLayoutConstraintClass = "NSLayoutConstraint";

// The platform's attribute values.
enum class LayoutAttribute : long {
  notAnAttribute = 0,
  left = 1,
  right = 2,
  top = 3,
  bottom = 4,
  leading = 5,
  trailing = 6,
  width = 7,
  height = 8,
  centerX = 9,
  centerY = 10,
};

enum class LayoutRelation : long { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

namespace priority {
inline constexpr float kRequired = 1000;
inline constexpr float kDefaultHigh = 750;
inline constexpr float kDefaultLow = 250;
}  // namespace priority

class ConstraintAnimator;

struct ConstraintSpec {
  objc::Id firstItem;
  LayoutAttribute firstAttribute = LayoutAttribute::notAnAttribute;
  LayoutRelation relation = LayoutRelation::equal;
  objc::Id secondItem;
  LayoutAttribute secondAttribute = LayoutAttribute::notAnAttribute;
  double multiplier = 1.0;
  double constant = 0.0;
  float priority = priority::kRequired;
  std::string identifier;
};

class LayoutConstraint : public objc::Object {
 public:
  explicit LayoutConstraint(objc::Class* cls) noexcept : Object(cls) {}

  static std::shared_ptr<LayoutConstraint> make(const ConstraintSpec& spec);

  objc::Id firstItem() const { return firstItem_.lock(); }
  objc::Id secondItem() const { return secondItem_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  LayoutRelation relation() const { return relation_; }
  double multiplier() const { return multiplier_; }

  double constant() const { return constant_; }
  void setConstant(double constant) { constant_ = constant; }
  // Changes through the animator are part of the current animation group (animation.h).
  ConstraintAnimator animator();

  float priority() const { return priority_; }
  void setPriority(float value) { priority_ = value; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // True when `item` is the first item (or the second) and, when given, the attribute on that side
  // is `attribute`.
  bool relates(const objc::Object& item, LayoutAttribute attribute) const;
  bool involves(const objc::Object& item) const;

  // "first.trailing == second.trailing + 0 @1000", items by identifier or class name.
  std::string description() const override;

 private:
  objc::WeakId firstItem_;
  objc::WeakId secondItem_;
  LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
  LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
  LayoutRelation relation_ = LayoutRelation::equal;
  double multiplier_ = 1.0;
  double constant_ = 0.0;
  float priority_ = priority::kRequired;
  std::string identifier_;
};

const char* attributeName(LayoutAttribute attribute);

}  // namespace ui
