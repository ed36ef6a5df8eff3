#pragma once

// Campaign sequences: a contact's membership of a campaign (CRM table "Campaignee") or a campaign
// of the account ("Campaign"), and the campaign's steps ("CampaignStep"). A sequence collects its
// steps by itself: for its whole life it listens for the CRM client's step lists and takes every
// one whose last row belongs to its campaign. Main thread only.
//
// Runtime class "MRPSequence" (an MRPModelObject), instance methods:
//   initWithManagedObject: (cache object or nil) → the sequence   from a "Campaignee" object:
//     name "Campaign", status "Status", identifier "CampaignId" (the campaign's, not the row's),
//     contactId "ContactId"; from any other object: "Id", name "Name", status "Status". Starts
//     observing MRPLoadSucceededNotification from any sender (to stepsLoaded:) until it goes away.
//   name, status → text or nil; contactId, nextStep → long long; steps → NSArray of
//     MRPSequenceStep; and their setters
//   stepsLoaded: (NSNotification) — only for a "CampaignStep" load whose last row's "CampaignId"
//     is the identifier: steps = the rows sorted by "Id", then "StepStatus", ascending; then
//     MRPSequenceStepsChangedNotification (object: the sequence) is posted on the main queue. An
//     empty list is ignored.
//
// Runtime class "MRPSequenceStep" (an MRPModelObject):
//   initWithManagedObject: → "Id", name "StepTitle", status "StepStatus", sequenceId "CampaignId"
//   name, status → text or nil; sequenceId → long long; and their setters

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "plugin/crm/model_object.h"
#include "plugin/crm/record_fields.h"

namespace qv::crm {

inline constexpr const char* kSequenceClassName = "MRPSequence";
inline constexpr const char* kSequenceStepClassName = "MRPSequenceStep";

class SequenceStep final : public ModelObject {
 public:
  explicit SequenceStep(objc::Class* cls) : ModelObject(cls) {}
  static std::shared_ptr<SequenceStep> make(const objc::Id& object);

  detail::OptionalText name, status;
  std::int64_t sequenceId = 0;
};

class Sequence final : public ModelObject {
 public:
  explicit Sequence(objc::Class* cls) : ModelObject(cls) {}

  // A sequence made as initWithManagedObject: makes it (nil object: a new sequence).
  static std::shared_ptr<Sequence> make(const objc::Id& object);

  detail::OptionalText name, status;
  std::int64_t contactId = 0;
  std::int64_t nextStep = 0;
  std::vector<std::shared_ptr<SequenceStep>> steps;

  // Whether the sequence listens for step lists (from initWithManagedObject: on).
  bool observingSteps() const { return stepsObserver_.active(); }
  void startObservingSteps();

 private:
  ns::ObserverToken stepsObserver_;  // removed with the record
};

}  // namespace qv::crm
