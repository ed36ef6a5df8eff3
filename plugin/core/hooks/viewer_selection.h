#pragma once

// The answers the viewer hook gives the sidebar, as functions of the viewer and the release
// (MRPOSVersion's number), so each release's rules can be checked on their own.
//
// Collections come from the client as object lists ("MCObjectList"); the viewing pane's
// selectedMessagesByConversation is a map ("MCObjectMap") from each conversation to the list of
// its selected messages.

#include "platform/objc/object.h"

namespace qv::core {

// The one message the sidebar is to show, or nil when no single message is selected.
objc::Id selectedMessageOfViewer(const objc::Id& viewer, long release);

// The height of the window's title area above the client's content: the sidebar's top offset.
double titleAreaHeightOfViewer(const objc::Id& viewer, long release);

// The client's split view beside which the sidebar sits, or nil.
objc::Id sidebarSiblingOfViewer(const objc::Id& viewer, long release);

}  // namespace qv::core
