/*
 * Defines the note and task records: they are filled from a cache object, worded with a due
 * phrase, and written back into the cache as a new object. A task builds on a note at each step:
 * its initializer and its managedObject call the note's through super first and then add the
 * task's own fields. The due phrase is worked out once, during initialization, against the shared
 * clock, so it does not follow later changes of the dates or the passing of time.
 */
#include "plugin/crm/note_records.h"

#include "logging/log.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/format.h"
#include "plugin/core/utilities/date_additions.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

using detail::fieldValue;
using detail::integerField;
using detail::optionalDate;
using detail::optionalText;
using objc::Id;
using objc::SEL;

// Strictly before: a date equal to the current moment does not count as past.
bool beforeNow(const ns::Date& date) {
  return date.secondsSince1970 < ns::Clock::shared().now();
}

// Reads the same fields that managedObject writes, so a field added to one belongs in the other
// too. The identifier is not among them, because the base initializer reads it.
void fillNote(Note& note, const cd::ManagedObject& object) {
  note.label = optionalText(object, kMRPNotesLabelFieldName);
  note.type = optionalText(object, kMRPNotesTypeFieldName);
  note.note = optionalText(object, kMRPNotesNoteFieldName);
  note.completionDate = optionalDate(object, kMRPNotesCompletionDateFieldName);
  note.contactID = integerField(object, kMRPKeyContactID);
  note.userID = integerField(object, kMRPNotesUserIDFieldName);
  note.createdBy = integerField(object, kMRPNotesCreatedByFieldName);
  note.creationDate = optionalDate(object, kMRPNotesCreationDateFieldName);
  note.actionDate = optionalDate(object, kMRPNotesActionDateFieldName);
}

void addNoteMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](Note& self, SEL selector, Id object) -> Id {
                    // The superclass is taken from the class this method was added to, not from
                    // the object's own class. For a task the object's superclass is the note
                    // class, and using that would call this same method without end.
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    if (const auto managed = managedObjectOf(object)) fillNote(self, *managed);
                    if (const auto& completed = self.completionDate) {
                      // A completion date still ahead gets the "to be completed" wording; one that
                      // is past or exactly now gets "completed". Without a date the phrase stays
                      // empty, which the task initializer tests for.
                      const bool later = completed->secondsSince1970 > ns::Clock::shared().now();
                      self.duePhrase =
                          duePhraseFor(later ? kDueToBeCompletedKey : kDueCompletedKey, *completed);
                    }
                    return self.self();
                  }));
  detail::addTextAccessors<Note, &Note::label>(cls, "label", "setLabel:");
  detail::addTextAccessors<Note, &Note::type>(cls, "type", "setType:");
  detail::addTextAccessors<Note, &Note::note>(cls, "note", "setNote:");
  detail::addDateAccessors<Note, &Note::completionDate>(cls, "completionDate",
                                                        "setCompletionDate:");
  detail::addDateAccessors<Note, &Note::creationDate>(cls, "creationDate", "setCreationDate:");
  detail::addDateAccessors<Note, &Note::actionDate>(cls, "actionDate", "setActionDate:");
  detail::addIntegerAccessors<Note, &Note::contactID>(cls, "contactID", "setContactID:");
  detail::addIntegerAccessors<Note, &Note::userID>(cls, "userID", "setUserID:");
  detail::addIntegerAccessors<Note, &Note::createdBy>(cls, "createdBy", "setCreatedBy:");
  objc::addMethod(&cls, objc::sel("duePhrase"),
                  objc::imp([](Note& self, SEL) { return self.duePhrase; }));
  objc::addMethod(&cls, objc::sel("setDuePhrase:"),
                  objc::imp([](Note& self, SEL, std::string text) {
                    // The change is announced before and after the assignment, in this order, as
                    // key-value observing expects, so observers see the old and the new phrase.
                    // The initializers assign the field directly and announce nothing.
                    objc::willChangeValueForKey(self, "duePhrase");
                    self.duePhrase = std::move(text);
                    objc::didChangeValueForKey(self, "duePhrase");
                  }));
  // Each call inserts another object into the record's cache context; no earlier one is looked up
  // or updated. The context therefore has to be set with setMoc: first.
  objc::addMethod(&cls, objc::sel("managedObject"), objc::imp([](Note& self, SEL) -> Id {
    auto object = detail::insertInto(self, self.moc(), kMRPTableNameContactAction);
    if (!object) return nullptr;
    // 0 means that the record has no CRM id yet, so the field is left unset and no record with id
    // 0 appears in the cache. The key name is asked through the runtime, so a subclass can give
    // another.
    if (self.identifier() != 0) {
      object->setValue(objc::send<std::string>(&self, "identifierKeyName"), self.identifier());
    }
    object->setValue(kMRPNotesLabelFieldName, fieldValue(self.label));
    object->setValue(kMRPNotesNoteFieldName, fieldValue(self.note));
    object->setValue(kMRPKeyContactID, self.contactID);
    object->setValue(kMRPNotesUserIDFieldName, self.userID);
    object->setValue(kMRPNotesTypeFieldName, fieldValue(self.type));
    object->setValue(kMRPNotesCompletionDateFieldName, fieldValue(self.completionDate));
    object->setValue(kMRPNotesActionDateFieldName, fieldValue(self.actionDate));
    object->setValue(kMRPNotesCreationDateFieldName, fieldValue(self.creationDate));
    object->setValue(kMRPNotesCreatedByFieldName, self.createdBy);
    return object;
  }));
}

void addTaskMethods(objc::Class& cls) {
  objc::addMethod(
      &cls, objc::sel("initWithManagedObject:"),
      objc::imp([&cls](TaskAppointment& self, SEL selector, Id object) -> Id {
        objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
        // With nil the task's own fields keep their initial values, and the phrase rules below
        // find no dates to work with.
        if (const auto managed = managedObjectOf(object)) {
          self.startDate = optionalDate(*managed, kMRPTaskStartDateFieldName);
          self.endDate = optionalDate(*managed, kMRPTaskEndDateFieldName);
          self.priority = integerField(*managed, kMRPTaskPriorityFieldName);
          self.appointment = detail::boolField(*managed, kMRPTaskIsAppointmentFieldName);
        }
        // An end date in the past decides the phrase, replacing one the note initializer made from
        // the completion date.
        if (self.endDate && beforeNow(*self.endDate))
          self.duePhrase = duePhraseFor(kDueCompletedKey, *self.endDate);
        // The start date is used only when nothing else gave a phrase. A task begun yesterday and
        // ending tomorrow, with no completion date, gets "was scheduled" with yesterday's date;
        // one that starts tomorrow gets "scheduled".
        if (!self.completionDate && self.duePhrase.empty() && self.startDate) {
          self.duePhrase = duePhraseFor(
              beforeNow(*self.startDate) ? kDueWasScheduledKey : kDueScheduledKey, *self.startDate);
        }
        return self.self();
      }));
  detail::addDateAccessors<TaskAppointment, &TaskAppointment::startDate>(cls, "startDate",
                                                                         "setStartDate:");
  detail::addDateAccessors<TaskAppointment, &TaskAppointment::endDate>(cls, "endDate",
                                                                       "setEndDate:");
  detail::addIntegerAccessors<TaskAppointment, &TaskAppointment::priority>(cls, "priority",
                                                                           "setPriority:");
  detail::addBoolAccessors<TaskAppointment, &TaskAppointment::appointment>(cls, "appointment",
                                                                           "setAppointment:");
  objc::addMethod(&cls, objc::sel("managedObject"),
                  objc::imp([&cls](TaskAppointment& self, SEL selector) -> Id {
                    // The note's method inserts the object and fills the shared fields, and the
                    // task's fields go into that same object. Inserting here as well would leave
                    // two objects for one task.
                    const Id written = objc::sendSuper<Id>(&self, cls.superclass(), selector);
                    const auto object = managedObjectOf(written);
                    if (!object) return nullptr;
                    object->setValue(kMRPTaskStartDateFieldName, fieldValue(self.startDate));
                    object->setValue(kMRPTaskEndDateFieldName, fieldValue(self.endDate));
                    object->setValue(kMRPTaskPriorityFieldName, self.priority);
                    // Stored as the integer 1 or 0, not as a boolean value.
                    object->setValue(kMRPTaskIsAppointmentFieldName,
                                     std::int64_t{self.appointment ? 1 : 0});
                    return written;
                  }));
}

const objc::ClassRegistrar kNoteRegistrar{{.name = kNoteClassName,
                                           .superclass = kModelObjectClassName,
                                           .factory = objc::instanceFactory<Note>(),
                                           .setup = &addNoteMethods}};
// Stands after the note's registrar because objects in one source file are constructed in order,
// and this class names the note class as its superclass.
const objc::ClassRegistrar kTaskRegistrar{{.name = kTaskAppointmentClassName,
                                           .superclass = kNoteClassName,
                                           .factory = objc::instanceFactory<TaskAppointment>(),
                                           .setup = &addTaskMethods}};

// Keeps a missing text apart from an empty one in the descriptions: "(null)" against nothing after
// the label.
std::string shown(const detail::OptionalText& text) {
  return text ? *text : std::string("(null)");
}

std::string shown(const detail::OptionalDate& date) {
  return date ? ns::Value(*date).description() : std::string("(null)");
}

}  // namespace

// The wording comes from the string table, with the relative time put into it: a pattern like
// "Done %@" and "2 hours ago" would give "Done 2 hours ago".
std::string duePhraseFor(std::string_view key, ns::Date date) {
  const std::string relative = core::stringOfRelativeTimeToNow(date);
  const std::string pattern = core::MRPUtilities::sharedInstance().localizedString(key);
  if (!pattern.empty()) {
    // A pattern that cannot take exactly this one text gives no result. It is logged, and the key
    // itself then serves as the pattern, as it does when the table has no entry.
    if (auto text = ns::format(pattern, relative)) return *text;
    QVL_LOG_ERROR("The due phrase \"%@\" of the string table does not take one text", pattern);
  }
  return ns::formatText(key, relative);
}

std::shared_ptr<Note> Note::make(const objc::Id& object) {
  return detail::makeRecord<Note>(kNoteClassName, object);
}

std::shared_ptr<TaskAppointment> TaskAppointment::make(const objc::Id& object) {
  return detail::makeRecord<TaskAppointment>(kTaskAppointmentClassName, object);
}

std::string Note::description() const {
  // Takes the class name from the object itself, so a task printed through this method appears
  // under its own class.
  return ns::formatText("\n\nCLASS:%@ [%p]\n", objc::className(this), this) +
         ns::formatText("\tIdentifier: %@\n", identifier()) +
         ns::formatText("\tContact ID: %@\n", contactID) +
         ns::formatText("\tLabel: %@\n", shown(label)) +
         ns::formatText("\tType: %@\n", shown(type)) + ns::formatText("\tNote: %@\n", shown(note)) +
         ns::formatText("\tCompletion Date: %@\n", shown(completionDate)) +
         ns::formatText("\tCreation Date: %@\n", shown(creationDate)) +
         ns::formatText("\tAction Date: %@\n", shown(actionDate));
}

std::string TaskAppointment::description() const {
  // The qualified call runs the note's version directly; an unqualified one would call this method
  // again without end.
  return Note::description() + ns::formatText("\tStart Date: %@\n", shown(startDate)) +
         ns::formatText("\tEnd Date: %@\n", shown(endDate)) +
         ns::formatText("\tPriority: %@\n", priority) +
         ns::formatText("\tAppointment: %@\n", std::string(appointment ? "YES" : "NO"));
}

}  // namespace qv::crm
