/*
 * Turns a section's table entry and a CRM record into what the pane displays: a row dictionary and
 * a header title. Behaviour is chosen by comparing the section's key, so a new section needs a
 * look at each comparison here as well as a table entry.
 */
#include "plugin/sidebar/person_sections.h"

#include <string>

#include "platform/appkit/responder.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/sidebar/person_text.h"

namespace qv::sidebar {
namespace {

std::string localized(std::string_view key) {
  return core::localizedOrKey(key);
}

// A record in the tasks section counts as an appointment only if it answers appointment and
// returns true; otherwise it is a task. A key that matches none of the tests falls through to
// "tag".
std::string typeOf(const PersonSection& section, const objc::Id& record) {
  static const objc::SEL appointment = objc::sel("appointment");
  if (section.key == "tasks" || section.key == "notes") {
    if (section.key == "tasks" && ui::respondsTo(record, appointment)) {
      return objc::send<bool>(record, appointment) ? "appt" : "task";
    }
    return section.key == "tasks" ? "task" : "note";
  }
  if (section.key == "files") return "file";
  if (section.key == "sequences") return "sequence";
  return "tag";
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run; an unknown tag
// gives null.
const PersonSection* personSection(long tag) {
  for (const auto& section : kPersonSections) {
    if (section.tag == tag) return &section;
  }
  return nullptr;
}

ns::Dictionary rowDictionary(const PersonSection& section, const objc::Id& record) {
  static const objc::SEL duePhrase = objc::sel("duePhrase");
  ns::Dictionary row;
  if (!record) return row;
  const char* titleGetter = section.key == "files"                               ? "fileName"
                            : (section.key == "tasks" || section.key == "notes") ? "label"
                                                                                 : "name";
  const std::string title = recordText(record, titleGetter);
  if (title.empty()) return row;
  row["title"] = ns::Value(title);
  row["type"] = ns::Value(typeOf(section, record));
  if ((section.key == "tasks" || section.key == "notes") && ui::respondsTo(record, duePhrase)) {
    std::string due = objc::send<std::string>(record, duePhrase);
    if (!due.empty()) row["desc"] = ns::Value(std::move(due));
  }
  return row;
}

// With a count of 3, "Tasks (%d)" becomes "Tasks (3)". Only the first %d is replaced, and a
// translation without one is returned unchanged.
std::string headerTitle(const PersonSection& section, long count) {
  if (count <= 0) return localized(section.title);
  std::string format = localized(section.counted);
  if (const auto at = format.find("%d"); at != std::string::npos) {
    format.replace(at, 2, std::to_string(count));
  }
  return format;
}

}  // namespace qv::sidebar
