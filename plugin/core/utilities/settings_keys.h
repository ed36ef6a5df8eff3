#pragma once

// The names of the plug-in's settings domain and of the keys kept in it. Every reader and writer
// uses these names; the update framework's keys, which the update helper reads too, are in
// update_settings_keys.h.

#include <string_view>

namespace qv::core {

// The plug-in bundle's identifier, which also names its settings domain.
inline constexpr std::string_view kPluginBundleIdentifier = "com.corvanesoftware.Quorvella";
// The identifier the product had before; its domain is copied once into the plug-in's.
inline constexpr std::string_view kEarlierBundleIdentifier = "com.corvanesoftware.Marrowpane";

namespace keys {

inline constexpr std::string_view kCustomerCacheTimeout = "CustomerCacheTimeout";
inline constexpr std::string_view kSyncMessagesListFrequency = "SyncMessagesListFrequency";
inline constexpr std::string_view kSyncMessagesListTolerance = "SyncMessagesListTolerance";
inline constexpr std::string_view kHasAlreadyDoneFirstRun = "HasAlreadyDoneFirstRun";
inline constexpr std::string_view kVersion2WelcomeScreenShown = "Version2WelcomeScreenShown";
inline constexpr std::string_view kDisplayedMessages = "DisplayedMessages";
inline constexpr std::string_view kSendEmailsToInfusionsoftByDefault =
    "SendEmailsToInfusionsoftByDefault";
inline constexpr std::string_view kSendToInfusionsoftCheckboxVisible =
    "SendToInfusionsoftCheckboxVisible";
inline constexpr std::string_view kHideSidebarIfNoSelection = "HideSidebarIfNoSelection";
inline constexpr std::string_view kUseZenDeskLookupRule = "UseZenDeskLookupRule";
inline constexpr std::string_view kSidebarVisibleState = "SidebarVisibleState";
inline constexpr std::string_view kApplicationName = "ApplicationName";
inline constexpr std::string_view kApplicationUserName = "ApplicationUserName";
inline constexpr std::string_view kInfusionsoftIDForUser = "InfusionsoftIDForUser";
inline constexpr std::string_view kLastSyncTokenReceived = "LastSyncTokenReceived";
inline constexpr std::string_view kLastMessageSyncToRemoteDate = "LastMessageSyncToRemoteDate";
inline constexpr std::string_view kHaveMigratedToQuorvella = "HaveMigratedToQuorvella";
inline constexpr std::string_view kHasBeenReconditioned = "hasBeenReconditioned";
inline constexpr std::string_view kHasBeenMigratedToOAuth = "hasBeenMigratedToOAuth";
inline constexpr std::string_view kWZKPrefsMigratedToSandbox = "WZKPrefsMigratedToSandbox";
inline constexpr std::string_view kShouldCheckForUpdates = "ShouldCheckForUpdates";
inline constexpr std::string_view kShouldCheckForBetaUpdates = "ShouldCheckForBetaUpdates";
inline constexpr std::string_view kEntryWay = "EntryWay";
// The host whose reachability counts as being online (see reachability_host.h).
inline constexpr std::string_view kReachabilityHostName = "ReachabilityHostName";

}  // namespace keys

// The one key kept in the mail client's own defaults rather than in the plug-in's domain.
inline constexpr std::string_view kSuppressMissingVLNAlertKey = "TSKSuppressMissingVLNAlert";

}  // namespace qv::core
