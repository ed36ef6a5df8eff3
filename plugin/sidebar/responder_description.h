#pragma once

// A debugging aid every responder answers, showFullResponderChain: the responder chain from the
// first responder of the receiver's window, one line per responder with the receiver marked
// "**", written to the log as a verbose line.

#include <string>

#include "platform/objc/object.h"

namespace qv::sidebar {

// The text showFullResponderChain logs (without the "Responder Chain:" heading).
std::string responderChainText(const objc::Id& receiver);

// Adds showFullResponderChain to "NSResponder".
void addResponderDescription(objc::Class& responderClass);

}  // namespace qv::sidebar
