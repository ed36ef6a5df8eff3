/*
 * Builds sequence and step records from cache rows and keeps a sequence's steps current as loads
 * finish. Initialising a sequence copies its fields and starts an observer, which passes load
 * notifications on through the runtime method stepsLoaded:. Loads of other tables or other
 * sequences are dropped there; accepted rows are sorted, made into step records and swapped in
 * between change notices, and then a steps-changed notification is posted. A sequence accepts a
 * load only when its identifier equals the sequence id of the loaded rows, so the identifier must
 * be right before steps can arrive.
 */
#include "plugin/crm/sequence_records.h"

#include <algorithm>

#include "platform/foundation/notification_object.h"
#include "plugin/core/utilities/notification_additions.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

using detail::integerField;
using detail::optionalText;
using objc::Id;
using objc::SEL;

// The step rows of a notification's list, in step order: by "Id", then by "StepStatus" (absent
// first), ascending.
std::vector<std::shared_ptr<cd::ManagedObject>> sortedSteps(const std::vector<objc::Id>& list) {
  std::vector<std::shared_ptr<cd::ManagedObject>> rows;
  for (const auto& item : list) {
    if (auto row = managedObjectOf(item)) rows.push_back(std::move(row));
  }
  // An absent optional compares less than one with a value, so rows (2, "B"), (1, "Z"), (2,
  // absent) become (1, "Z"), (2, absent), (2, "B"). Rows equal in both keep the order of the list.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const std::int64_t idA = integerField(*a, kMRPIdFieldName);
    const std::int64_t idB = integerField(*b, kMRPIdFieldName);
    if (idA != idB) return idA < idB;
    return optionalText(*a, kMRPSequenceStepStatusFieldName) <
           optionalText(*b, kMRPSequenceStepStatusFieldName);
  });
  return rows;
}

// Each test returns without touching the sequence, so a notification that does not fit leaves the
// present steps and sends no notices.
void stepsLoaded(Sequence& sequence, const ns::Notification& notification) {
  const ns::Value* type = ns::find(notification.userInfo, kMRPLoadNotificationType);
  const auto* table = type != nullptr ? type->as<std::string>() : nullptr;
  if (table == nullptr || *table != kMRPTableNameSequenceStep) return;
  const std::vector<objc::Id> list = ns::objectsOf(notification.object);
  // An empty list names no sequence, so it cannot be matched and does not clear the steps. The
  // test also guards back() below.
  if (list.empty()) return;
  // The last row of the unsorted list speaks for the whole load. The other rows' sequence ids are
  // not compared, so a load must hold the steps of a single sequence.
  const auto last = managedObjectOf(list.back());
  if (!last || integerField(*last, kMRPSequenceIdFieldName) != sequence.identifier()) return;

  // The new list is finished before the first change notice, so observers told of the coming
  // change can still read the old steps.
  std::vector<std::shared_ptr<SequenceStep>> steps;
  for (const auto& row : sortedSteps(list)) {
    if (auto step = SequenceStep::make(row)) steps.push_back(std::move(step));
  }
  objc::willChangeValueForKey(sequence, "steps");
  sequence.steps = std::move(steps);
  objc::didChangeValueForKey(sequence, "steps");
  // Posted after the swap, with the sequence as its object, so that a listener can tell which
  // sequence changed and read its new steps.
  core::postNotificationToMainQueueWithNameObject(std::string(kMRPSequenceStepsChangedNotification),
                                                  sequence.self());
}

void addSequenceMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](Sequence& self, SEL selector, Id object) -> Id {
                    // The superclass is taken from the class this method was added to, not from
                    // the class of `self`; with the latter, an instance of a subclass would call
                    // this same method again without end. The super call also comes first, so that
                    // the fields set below have the last word.
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    const auto managed = managedObjectOf(object);
                    if (managed && managed->entityName() == kMRPTableNameSequenceLink) {
                      self.name = optionalText(*managed, kMRPSequenceNameFieldName);
                      self.status = optionalText(*managed, kMRPSequenceStatusFieldName);
                      // Replaces whatever identifier the super call left with the link row's
                      // sequence id, the number that stepsLoaded compares with the step rows.
                      self.setIdentifier(integerField(*managed, kMRPSequenceIdFieldName));
                      self.contactId = integerField(*managed, kMRPKeyContactID);
                    } else if (managed) {
                      // A row of another entity gives only name and status here: the identifier
                      // stays as the super call left it and contactId keeps its value.
                      self.name = optionalText(*managed, kMRPNameFieldName);
                      self.status = optionalText(*managed, kMRPSequenceStatusFieldName);
                    }
                    // Runs for a nil object too, so a new sequence takes in its steps once it has
                    // an identifier that matches a load.
                    self.startObservingSteps();
                    return self.self();
                  }));
  detail::addTextAccessors<Sequence, &Sequence::name>(cls, "name", "setName:");
  detail::addTextAccessors<Sequence, &Sequence::status>(cls, "status", "setStatus:");
  detail::addIntegerAccessors<Sequence, &Sequence::contactId>(cls, "contactId", "setContactId:");
  detail::addIntegerAccessors<Sequence, &Sequence::nextStep>(cls, "nextStep", "setNextStep:");
  objc::addMethod(&cls, objc::sel("steps"),
                  objc::imp([](Sequence& self, SEL) { return detail::listObject(self.steps); }));
  objc::addMethod(&cls, objc::sel("setSteps:"), objc::imp([](Sequence& self, SEL, Id list) {
    objc::willChangeValueForKey(self, "steps");
    // Items that are not SequenceStep records are dropped, so the stored list can be shorter than
    // the one given.
    self.steps = detail::recordsOf<SequenceStep>(list);
    objc::didChangeValueForKey(self, "steps");
  }));
  objc::addMethod(
      &cls, objc::sel("stepsLoaded:"), objc::imp([](Sequence& self, SEL, Id notification) {
        // The cast gives null for nil and for an object that is not a notification, and the call
        // then does nothing.
        const auto* given = dynamic_cast<const ns::NotificationObject*>(notification.get());
        if (given != nullptr) stepsLoaded(self, given->notification());
      }));
}

void addStepMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](SequenceStep& self, SEL selector, Id object) -> Id {
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    // With no cache row, the step keeps the values its members had.
                    if (const auto managed = managedObjectOf(object)) {
                      self.name = optionalText(*managed, kMRPSequenceStepTitleFieldName);
                      self.status = optionalText(*managed, kMRPSequenceStepStatusFieldName);
                      self.sequenceId = integerField(*managed, kMRPSequenceIdFieldName);
                    }
                    return self.self();
                  }));
  detail::addTextAccessors<SequenceStep, &SequenceStep::name>(cls, "name", "setName:");
  detail::addTextAccessors<SequenceStep, &SequenceStep::status>(cls, "status", "setStatus:");
  detail::addIntegerAccessors<SequenceStep, &SequenceStep::sequenceId>(cls, "sequenceId",
                                                                       "setSequenceId:");
}

const objc::ClassRegistrar kSequenceRegistrar{{.name = kSequenceClassName,
                                               .superclass = kModelObjectClassName,
                                               .factory = objc::instanceFactory<Sequence>(),
                                               .setup = &addSequenceMethods}};
const objc::ClassRegistrar kStepRegistrar{{.name = kSequenceStepClassName,
                                           .superclass = kModelObjectClassName,
                                           .factory = objc::instanceFactory<SequenceStep>(),
                                           .setup = &addStepMethods}};

}  // namespace

std::shared_ptr<Sequence> Sequence::make(const objc::Id& object) {
  return detail::makeRecord<Sequence>(kSequenceClassName, object);
}

std::shared_ptr<SequenceStep> SequenceStep::make(const objc::Id& object) {
  return detail::makeRecord<SequenceStep>(kSequenceStepClassName, object);
}

void Sequence::startObservingSteps() {
  // Initialising the same record again keeps the first observer, so one load is not handled twice.
  if (stepsObserver_.active()) return;
  // The callback holds the sequence weakly. A strong reference would form a cycle, the sequence
  // owning the observer and the observer's callback owning the sequence, and neither would be
  // freed.
  const objc::WeakId weak = self();
  stepsObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(kMRPLoadSucceededNotification), nullptr, [weak](const ns::Notification& note) {
        static const SEL selector = objc::sel("stepsLoaded:");
        // The lock keeps the sequence alive during the send. When the sequence is already gone,
        // the notification is ignored.
        if (const Id sequence = weak.lock()) {
          objc::send<void>(sequence, selector, Id(ns::NotificationObject::make(note)));
        }
      });
}

}  // namespace qv::crm
