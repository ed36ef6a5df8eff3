#pragma once

// compose, checkbox, send, customize, row, mailboxes: writing and sending a message from the first
// account, customising the 10.9 compose header, and what each account's mailboxes hold.

#include "tools/mailsim/command_table.h"
#include "tools/mailsim/session.h"

namespace mailsim {

void addComposeCommands(CommandTable& commands, Session& session);

}  // namespace mailsim
