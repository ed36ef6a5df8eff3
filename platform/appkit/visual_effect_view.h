#pragma once

// The runtime class "NSVisualEffectView" (a view), which the platform has from 10.10 on; the
// stand-in's draws nothing. Main thread only.

namespace ui {

inline constexpr const char* kVisualEffectViewClass = "NSVisualEffectView";

}  // namespace ui
