#pragma once

// What a click in the person pane's and the list pane's tables opens: a click in a section's
// header opens the section as a list, a double click on an entry opens it (its editor, or the
// file). Both travel up the responder chain to the sidebar, which hands them here.

#include "platform/objc/runtime.h"

namespace qv::sidebar {

class SidebarController;

// A click that hits no row of a section table, with the pointer not below the table's last row.
void showList(SidebarController& sidebar, const objc::Id& table);
// A double click on a row: the row's type, as the clicked table's data source answers for that
// row, picks the action; the record comes from the person's collection when the row lies in it.
void showItem(SidebarController& sidebar, const objc::Id& table);

}  // namespace qv::sidebar
