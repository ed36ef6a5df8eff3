#pragma once

// A contact's notes and tasks as the sidebar lists and edits them: rows of the CRM table
// "ContactAction". Each carries a due phrase for the list cells, fixed when the record is made
// (on the process clock) and localized through the plug-in bundle's string table. Main thread
// only.
//
// Runtime class "MRPNote" (an MRPModelObject), instance methods:
//   initWithManagedObject: (cache object or nil) → the note   "Id", label "ActionDescription",
//     type "ActionType", note "CreationNotes", completionDate "CompletionDate", contactID
//     "ContactId", userID "UserID", createdBy "CreatedBy", creationDate "CreationDate",
//     actionDate "ActionDate"; due phrase from the completion date when it is set:
//     "To be completed in %@." when later than now, else "Completed %@ ago."
//   label, type, note → text or nil; completionDate, creationDate, actionDate → date value or nil;
//     contactID, userID, createdBy → long long; duePhrase → text; and their setters
//   managedObject → a new "ContactAction" object in moc ("Id" only when not 0; absent values
//     clear their fields), or nil
//   description → a multi-line debug text
//
// Runtime class "MRPTaskAppointment" (an MRPNote):
//   initWithManagedObject: as a note, then startDate "ActionDate", endDate "EndDate", priority
//     "Priority", appointment "IsAppointment". Due phrase: "Completed %@ ago." with the end date
//     when it is earlier than now; then, with no completion date and still no phrase, "Was
//     scheduled to start %@ ago." or "Scheduled for %@ from now." with the start date (no phrase
//     without a start date)
//   startDate, endDate → date value or nil; priority → long long; appointment → BOOL (YES an
//     appointment, NO a task); and their setters
//   managedObject → the note's object with "ActionDate" = startDate, "EndDate", "Priority" and
//     "IsAppointment" 1 or 0

#include <cstdint>
#include <memory>
#include <string>

#include "plugin/crm/model_object.h"
#include "plugin/crm/record_fields.h"

namespace qv::crm {

inline constexpr const char* kNoteClassName = "MRPNote";
inline constexpr const char* kTaskAppointmentClassName = "MRPTaskAppointment";

// The string-table keys of the due phrases (the English texts).
inline constexpr std::string_view kDueToBeCompletedKey = "To be completed in %@.";
inline constexpr std::string_view kDueCompletedKey = "Completed %@ ago.";
inline constexpr std::string_view kDueWasScheduledKey = "Was scheduled to start %@ ago.";
inline constexpr std::string_view kDueScheduledKey = "Scheduled for %@ from now.";

class Note : public ModelObject {
 public:
  explicit Note(objc::Class* cls) : ModelObject(cls) {}

  // A note made as initWithManagedObject: makes it (nil object: a new note).
  static std::shared_ptr<Note> make(const objc::Id& object);

  detail::OptionalText label, type, note;
  detail::OptionalDate completionDate, creationDate, actionDate;
  std::int64_t contactID = 0, userID = 0, createdBy = 0;
  std::string duePhrase;

  std::string description() const override;
};

class TaskAppointment final : public Note {
 public:
  explicit TaskAppointment(objc::Class* cls) : Note(cls) {}
  static std::shared_ptr<TaskAppointment> make(const objc::Id& object);

  detail::OptionalDate startDate, endDate;
  std::int64_t priority = 0;
  bool appointment = false;

  std::string description() const override;
};

// The phrase of `key` filled with the date's relative-time text. An entry of the string table
// that does not take one text is logged and the English key is used instead.
std::string duePhraseFor(std::string_view key, ns::Date date);

}  // namespace qv::crm
