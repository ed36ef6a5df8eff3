#pragma once

// The person pane's five sections: the table's tag names the section, the person's collection it
// lists, its header titles, its row height, and the sidebar's action that adds an entry to it.
// Also the row dictionary the sections' cells draw and the sidebar reads: "title", "type" and,
// for tasks, appointments and notes with a due phrase, "desc".

#include <array>
#include <optional>
#include <string_view>

#include "platform/foundation/value.h"
#include "platform/objc/runtime.h"

namespace qv::sidebar {

struct PersonSection {
  long tag;
  std::string_view outlet;   // the pane's table outlet
  std::string_view key;      // the person's collection
  std::string_view title;    // the header's title key
  std::string_view counted;  // the header's title key with count ("%d")
  double rowHeight;
  std::string_view addAction;
};

inline constexpr std::array<PersonSection, 5> kPersonSections{{
    {100, "taskTableView", "tasks", "Tasks", "Tasks (%d)", 40.0, "addNewTask:"},
    {101, "noteTableView", "notes", "Notes", "Notes (%d)", 40.0, "addNewNote:"},
    {102, "fileboxTableView", "files", "Filebox", "Filebox (%d)", 20.0, "addNewFile:"},
    {103, "sequenceTableView", "sequences", "Follow-Up Sequences", "Follow-Up Sequences (%d)", 20.0,
     "addNewSequence:"},
    {104, "tagTableView", "tags", "Tags", "Tags (%d)", 20.0, "addNewTag:"},
}};

// The section of a table tag, or none.
const PersonSection* personSection(long tag);

// The row dictionary of a record of the section: empty without a title, no "desc" without a due
// phrase (and none outside tasks and notes).
ns::Dictionary rowDictionary(const PersonSection& section, const objc::Id& record);

// The header title: the plain title for an empty section, else the counted one filled in.
std::string headerTitle(const PersonSection& section, long count);

}  // namespace qv::sidebar
