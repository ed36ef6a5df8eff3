#pragma once

// The plug-in's principal class "MRPSidebarModule". It does not exist when the bundle is built: the
// load step of the provider "MRPSidebarModule_MRP" makes it at run time as a subclass of the mail
// client's "MVMailBundle" and copies the provider's methods and properties into it. Its single
// instance (the client's `sharedInstance` on it) runs the plug-in's start-up and is the hub that
// the rest of the plug-in reaches for the CRM client, the settings domain's name and the folders.
//
// Runtime interface of the instance (sent by the client and the plug-in's other parts):
//   -init                               the start-up
//   -remoteController / -setRemoteController:   the CRM client, made on first read
//   -bundleID                           the settings domain's name
//   -addSidebarController:forWindow: / -sidebarControllerForWindow:
//   -transientDefaultForKey: / -setTransientDefault:forKey:
//   -firstRun, -creditsAreEditable, -shouldUseBoringNetworkUnavailableIcon   flags
//   -productNameWithVersion → text, -aboutInformation → MRPAttributedText (the "AboutInfo" RTF)
//   -utcDateFormatter → MRPDateFormatter ("yyyy-MM-dd HH:mm:ss zzz", GMT)
//   -checkForUpdateWithTimer: (MRPTimer)   the daily update check's action (unattended)
//   -checkForUpdatesInBackground: (bool), -checkForUpdates: (sender)   update checks
//   -restartForRenameIfNecessary   the rename check of the start-up
// and of the class: +sharedInstance (the client's), +externalClassName, +bundleLookupClassName,
// +bundle → MRPBundle, +classBundleID, +pluginName, +longPluginName, +pluginVersion,
// +pluginShortVersion, +bundleVersion, +bundleBuildVersion, +branchName, +commitHash,
// +pluginMaker, +pluginCompleteVersionInfo, +pluginCompleteVersionFormatted → MRPAttributedText,
// +pluginMakerLink → text, +quorvellaHelperFolderPath → text (empty without a home folder),
// +hasPreferencesPanel, +preferencesPanelName, +preferencesOwnerClassName, +prefsWindow → window,
// +showPrefsPanelForTab:afterDelay: and its shorter forms.
//
// The provider's load step runs in its place among the hooks' (load_order.h).

#include <functional>
#include <string>

#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr const char* kProviderClassName = "MRPSidebarModule_MRP";
inline constexpr const char* kRemoteControllerClassName = "MRPInfusionsoftController";
inline constexpr const char* kCreationQueueLabel =
    "com.corvanesoftware.qvl-remote-controller-creation-queue";

// The principal class once its provider's load step made it, else null.
objc::Class* sidebarModuleClass();

// The single instance (made, and started, on first use), or nil without the class.
objc::Id sidebarModule();

// The reload interval of the application settings: the larger of 1800 seconds and the stored
// cache time-out.
double settingsReloadInterval(long customerCacheTimeout);

}  // namespace qv::core
