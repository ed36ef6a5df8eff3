#pragma once

// Finding the mail client's classes on the running release. Every hook and every call into a mail
// client class goes through MRPClassFromString, which tries, in order:
//   1. the name itself,
//   2. "MF" + the name,
//   3. "MC" + the name,
//   4. the name the class-mapping tables give it on the running release (mail_abstractor.h),
// and remembers each class it finds (only found ones: a name that resolves to nothing is tried
// again at the next call, so a class registered later is found then). Safe from any thread.

#include <string_view>

#include "platform/objc/runtime.h"
#include "plugin/core/mail_abstractor.h"
#include "plugin/core/os_version.h"

namespace qv::core {

// The class to use for `name` on the running release, or null.
objc::Class* MRPClassFromString(std::string_view name);

}  // namespace qv::core
