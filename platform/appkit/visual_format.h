#pragma once

// The visual format language for layout constraints:
//
//   [H:|V:] [ | connection ] [view] ( connection [view] )* [ connection | ]
//   view        [name] or [name(predicate, ...)]       predicates on the view's width (height)
//   connection  nothing (flush: 0), "-" (standard: 8 between views, 20 to the superview),
//               "-n-", "-metric-" or "-(predicate, ...)-"
//   predicate   [== | <= | >=] (number | metric | view name) [@ (number | metric)]
//
// Names are letters, digits and underscores, not starting with a digit; "|" is the superview of
// the view next to it. Horizontal formats relate leading and trailing edges and widths, vertical
// ones top and bottom edges and heights.
//
// The constraints come back in the order the format reads, leading edge first: for each view from
// left to right (top to bottom), the constraints of the connection that reaches it (from the
// superview's leading edge or from the view before it), then the view's own predicates; then the
// constraints of the connection to the superview's trailing edge. Each constraint is written as
// the platform writes it:
//   |-c-[a]      a.leading    == superview.leading + c
//   [a]-c-[b]    b.leading    == a.trailing + c
//   [b]-c-|      superview.trailing == b.trailing + c
//   [a(==w)]     a.width      == w               (no second item)
//   [a(==b)]     a.width      == b.width
// A relation applies as written ("-(>=8)-": b.leading >= a.trailing + 8). Priorities default to
// required (1000) and must lie in (0, 1000].
//
// A format that does not parse, names an unknown view or metric, or uses "|" beside a view
// without a superview gives an error, never a partial list.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/foundation/result.h"

namespace ui {

class View;

using LayoutMetrics = std::map<std::string, double, std::less<>>;
using LayoutViews = std::map<std::string, std::shared_ptr<View>, std::less<>>;

inline constexpr double kStandardSpacing = 8;
inline constexpr double kStandardSuperviewSpacing = 20;

ns::Result<std::vector<std::shared_ptr<LayoutConstraint>>> constraintsWithVisualFormat(
    std::string_view format, const LayoutMetrics& metrics, const LayoutViews& views);

}  // namespace ui
