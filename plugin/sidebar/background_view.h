#pragma once

// The sidebar's content area, runtime class "MRPBackgroundView" (a view): it draws a rounded frame
// inset from its bounds and fills nothing.

#include "platform/appkit/view.h"

namespace qv::sidebar {

inline constexpr const char* kBackgroundViewClass = "MRPBackgroundView";

inline constexpr double kBackgroundInset = 3.0;
inline constexpr double kBackgroundCornerRadius = 6.0;
inline constexpr double kBackgroundLineWidth = 3.0;

}  // namespace qv::sidebar
