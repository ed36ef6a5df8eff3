#pragma once

// Names shared by the viewer hooks and the sidebar: the notifications between them and the marks
// the message-table hook leaves on the current thread while the mail client selects or deletes.

namespace qv::core {

// Posted by the conversation hook when the user picks a message inside a conversation; object
// nil, user info {"sender": the conversation view controller's address text}.
inline constexpr const char* kMRPMessageSelectionChangedNotification =
    "MRPMessageSelectionChangedNotification";
// Posted by a sidebar when it hides or shows; object the sidebar controller.
inline constexpr const char* kMRPSidebarVisibilityNotification = "MRPSidebarVisibilityNotification";

// The messages the client is about to select (an object list), while it selects them.
inline constexpr const char* kQVLSelectingMessagesKey = "QVLSelectingMessagesKey";
// YES while the client's delete-key handler runs.
inline constexpr const char* kQVLAmDeletingMessagesKey = "QVLAmDeletingMessagesKey";

}  // namespace qv::core
