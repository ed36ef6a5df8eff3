#pragma once

// The plug-in's web windows (the welcome window, an announcement) as a person meets them: which
// windows are open, what the front one shows, and clicks and typing in it. The windows are found
// through the application's window list and their controllers through the runtime.

#include <string>

#include "tools/mailsim/command_table.h"

namespace mailsim {

void addWebWindowCommands(CommandTable& commands);

// A click on the button titled `name` of the front web window, else on the element of its page
// with that id; false (nothing said) when no web window has either.
bool clickInWebWindow(const std::string& name, CommandContext& context);
// Typing into the element of the front web window's page with that id; false when there is none.
bool typeInWebWindow(const std::string& id, const std::string& text, CommandContext& context);

}  // namespace mailsim
