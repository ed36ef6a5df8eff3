#pragma once

// The attachment key that marks the sign-in web view's main frame while the sheet is open: the
// address of this text is the key, shared by the page and the frame-view hook.

namespace qv::core {

inline constexpr char kStandardWebHTMLViewForFrameKey[] =
    "com.corvanesoftware.Quorvella.StandardWebHTMLViewForFrame";

}  // namespace qv::core
