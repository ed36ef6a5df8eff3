#pragma once

// How the sidebar opens its editors and handles their Add, Back and Home actions. Each editor is
// made once per sidebar, the first time it is needed, and its view joins the sidebar's pane
// views. Opening one asks the CRM client for the list the editor needs, gives the editor its
// record (in the sidebar's cache context, for the shown person) and pushes it, its view becoming
// the window's first responder.

#include "platform/objc/runtime.h"

namespace qv::sidebar {

class SidebarController;

void editNote(SidebarController& sidebar, const objc::Id& note);
void editTask(SidebarController& sidebar, const objc::Id& task);
void addNewNote(SidebarController& sidebar);
void addNewTask(SidebarController& sidebar, bool appointment);
// The tag editor, with the shown person itself as its record, after asking for the categories.
void addNewTag(SidebarController& sidebar);
// The sequence editor for the person's membership, or for a new sequence (an empty record).
void editSequence(SidebarController& sidebar, const objc::Id& sequence);
void addNewSequence(SidebarController& sidebar);
// The visible editor's busy view is shown, then the editor saves through the CRM client. Nothing
// happens while that editor's save is still in flight.
void addAndWaitforUpdate(SidebarController& sidebar);
// Back to the stack's first pane, or to the person pane when the stack is empty.
void goHome(SidebarController& sidebar);

// The editor of that class, made on first use; nil when the class is missing.
objc::Id editorOf(SidebarController& sidebar, const char* className, const char* interface);

}  // namespace qv::sidebar
