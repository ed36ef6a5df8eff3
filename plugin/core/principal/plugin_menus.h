#pragma once

// The principal instance's menu actions: the plug-in submenu in the client's application menu
// (About, preferences, update check, web site, support), the Find Person item after the client's
// Jump to Selection item, and the About window.
//
//   addQuorvellaMenu         the submenu titled with the plug-in's name (once per process)
//   addMenuItems             Find Person (command-shift-I) after Jump to Selection
//   searchForPerson:         the person search of the frontmost viewer; none shown, nothing
//   aboutQuorvella:          loads the interface "About" once (outlets aboutWindow and
//                            creditTextView) and brings its window to the front
//   closeAbout:              closes that window
//   showQuorvellaPrefs:      the preferences pane (showPrefsPanelNow)
//   showWebsite:, showSupport:  the maker's web site and support site in the default browser

#include <vector>

#include "platform/objc/runtime.h"
#include "plugin/core/utilities/plugin_menu.h"

namespace qv::core {

// The plug-in submenu's description, in order.
const std::vector<MenuEntry>& pluginMenuDescription();

// Adds the methods above to the principal class.
void addPluginMenuMethods(objc::Class& cls);

}  // namespace qv::core
