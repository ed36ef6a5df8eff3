#pragma once

// The order in which the plug-in's classes run their class-load steps. The runtime runs load steps
// in the order classes were registered, which for the bundle is the order of its object files; the
// hooks must not depend on that. So a hook class does not define `+load` itself: it hands its step
// to addLoadStep, and the steps run in the fixed order of kLoadOrder when the runtime loads the
// hook engine's class "MRPSwizzle". A class of the list that is not part of the build yet keeps its
// place and takes it once its file registers a step.
//
// `+load` sent to a provider later (a provider's step may run another's once more) runs that
// provider's step again: the providers inherit it from "MRPSwizzle".

#include <array>
#include <string_view>

#include "platform/objc/runtime.h"

namespace qv::core {

inline constexpr std::array<std::string_view, 20> kLoadOrder = {
    "ConversationViewController_MRP",
    "TableViewManager_MRP",
    "CommonComposeEditor_MRP",
    "MessageViewer_MRP",
    "MyWebHTMLView_MRP",
    "WebFrameView_MRP",
    "MFLibrary_MRP",
    "NSMappingModel_MRP",
    "NSPreferences_MRP",
    "MRPOptionalViewController",
    "MailApp_MRP",
    "MRPSidebarModule_MRP",
    "MFLibraryMessageWriter_MRP",
    "MailPreferences_MRP",
    "MessageViewController_MRP",
    "ComposeHeaderView_MRP",
    "DocumentEditor_MRP",
    "ComposeViewController_MRP",
    "MCMessage_MRP",
    "MFMailAccount_MRP",
};

// Makes `step` (a class method's implementation, "v@:") the load step of `cls`, called from the
// class's setup. Until the steps have run it waits for its place; a class set up after that (a
// later bundle) gets it as its own `+load`, which the runtime runs in its turn. A class missing
// from kLoadOrder runs after the listed ones, in the order they were set up.
void addLoadStep(objc::Class& cls, const objc::Imp* step);

// Runs every waiting load step in the order of kLoadOrder, once. Sent by the runtime through
// "MRPSwizzle"'s `+load`.
void runLoadStepsInOrder();

// Runs the load step of `cls` (nothing when it has none).
void runLoadStep(objc::Class& cls);

}  // namespace qv::core
