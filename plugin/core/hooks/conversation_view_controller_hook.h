#pragma once

// ConversationViewController_MRP: on releases before 10.12 tells the sidebar when the user picks a
// message inside a conversation, by posting MRPMessageSelectionChangedNotification after the
// client's own selection method. The selection method differs by release; conversationMethodTest
// says which are grafted.

#include <optional>

#include "plugin/core/swizzle.h"

namespace qv::core {

inline constexpr const char* kConversationHookClass = "ConversationViewController_MRP";

// The graft test for a release (MRPOSVersion's number): 10.9 takes
// conversationView:didSelectIndex:, 10.10 and 10.11 take collectionView:didSelectIndex:; both take
// quorvellaSelectNewMessageAtIndex:.
// From 10.12 on nothing is grafted.
std::optional<MethodTest> conversationMethodTest(long release);

}  // namespace qv::core
