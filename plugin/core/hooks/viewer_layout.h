#pragma once

// Placing a viewer window's sidebar: its view at the right of the client's split view, its tab at
// the window's right edge, the constraints between them, and the swap of the split view's right
// edge when the sidebar hides or shows. Constraints are written in the visual format with these
// names: views "MailSplitView", "QuorvellaSidebar", "SidebarTabView", "container", "otherView";
// metrics "topDistance", "quorvellaWidth", "topSpace", "sidebarTabHeight", "locationFromRight",
// "sidebarTabWidth".

#include "platform/objc/object.h"

namespace qv::core {

inline constexpr const char* kSidebarControllerClassName = "MRPSidebarController";
inline constexpr const char* kSidebarInterfaceName = "MRPSidebarView";

// Gives the viewer its sidebar (after the client built the window's interface). Nothing happens
// when the viewer has no split view to sit beside or the sidebar's class is missing.
void buildSidebarForViewer(const objc::Id& viewer, long release);

// Calls the viewer's mrpSidebarVisibilityHasChanged: whenever that sidebar posts
// MRPSidebarVisibilityNotification, until stopObservingSidebarVisibility or the viewer's end.
void observeSidebarVisibility(const objc::Id& viewer, const objc::Id& sidebar);
void stopObservingSidebarVisibility(objc::Object& viewer);

// Swaps the split view's right-edge constraints for the sidebar's visibility.
void adjustSplitViewForSidebar(const objc::Id& viewer, bool sidebarVisible);

}  // namespace qv::core
