#pragma once
// `--serve`: mailsim registers as the running mail client ("com.apple.mail"), reads commands
// from standard input while it lasts, and runs until a quit request arrives that it does not
// refuse (`refuse-quit on|off`).
#include "tools/mailsim/command_table.h"

namespace mailsim {

inline constexpr const char* kMailClientIdentifier = "com.apple.mail";

void addServeCommands(CommandTable& commands);
// Returns the exit status.
int serve(const CommandTable& commands, CommandContext& context, bool interactive);

}  // namespace mailsim
