#pragma once

// The mail client's bundle class "MVMailBundle": the base of a plug-in's principal class. Its class
// side answers `sharedInstance` (one instance per class, made with alloc and init on first use) and
// `registerBundle` (a plug-in's registration of its class, which older releases rely on).

#include <string>
#include <vector>

#include "platform/objc/runtime.h"

namespace mail {

inline constexpr const char* kMailBundleClassName = "MVMailBundle";

// The class, registered with the runtime when this library loads.
objc::Class* mailBundleClass();

// The classes that sent themselves `registerBundle`, in the order they did.
std::vector<objc::Class*> registeredBundleClasses();

}  // namespace mail
