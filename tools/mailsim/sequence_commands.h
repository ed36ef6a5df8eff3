#pragma once

// The sequence editor in mailsim: its own controls and steps as `editor` prints them, and a click
// in its steps table (`editor step N [COLUMN]`). The editor is reached through the runtime.

#include <ostream>
#include <string>
#include <vector>

#include "platform/objc/runtime.h"
#include "tools/mailsim/command_table.h"

namespace mailsim {

// Prints the sequence editor's controls (hidden ones marked) and its steps; nothing for another
// editor.
void printSequenceEditor(const objc::Id& editor, std::ostream& out);
// `editor step N [COLUMN]`: a click on row N of the steps table, in COLUMN (1, the reschedule
// column, unless given).
CommandResult clickSequenceStep(const objc::Id& editor, const std::vector<std::string>& args,
                                CommandContext& context);

}  // namespace mailsim
