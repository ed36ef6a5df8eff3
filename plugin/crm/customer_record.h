#pragma once

// The contact behind one e-mail address: made from the address before anything is known, filled
// from the CRM client's notifications (the contact, its related rows, its time zone and avatar),
// deriving the person pane's display values, and written back into the CRM cache as a "Contact"
// object for an add or update. Records are shared: the same address text gives the same record
// while the class-wide record cache (100 records) keeps it; load dates are kept by bare address
// (200 dates). In both caches the entry used least recently goes first. Main thread only.
//
// Runtime class "MRPCustomer" (an MRPModelObject), instance methods:
//   initWithEmail:andContext: (address text, may hold a display name; cache context) → the cached
//     record for a non-empty text, else this record, set up and entered in the record cache
//   resetFullEmailInfo: (address text)   email and emailComment from the mail client's address
//     parser, the name from the recent contacts when the text has none
//   customerDataIsRecent → BOOL   a load date later than now minus the setting
//     "CustomerCacheTimeout" (seconds, read at each call); a stale date is removed
//   managedObject → the "Contact" cache object written from the record ("LoadCustomer" fetch,
//     else a new object), or nil without a cache context
//   dataLoadedForCustomer:, dataNotFoundForCustomer:, supplementalDataLoadedForCustomer:,
//     timeZoneFound:, profileImageFound: (NSNotification)   the notification handlers
//   actionsFound: (NSArray of "ContactAction" objects)   notes and tasks
//   objectsFound:forClass:sortBy: (NSArray, class name, field or "") → NSArray of records
//   telephoneListFromContact:usingPrefix: (cache object, "phone" or "fax") → NSArray of
//     MRPTelephone
//   updateLoadTimeToNow, updateTimeDisplay, updateTimeDisplay: (the timer)
//   Values (getters, and setters "setX:" sending change notices for their key):
//     email, emailComment, firstName, middleName, lastName, company, jobTitle, nickname, title,
//       suffix, website, contactType, leadSource → text or nil (nil or the null object clear)
//     leadSourceId → NSValueObject number or nil
//     knownRemotely → BOOL
//     otherEmails → NSValueObject list of texts
//     addresses (MRPAddress), telephones, faxes (MRPTelephone), notes, tasks, sequences, files,
//       tags → NSArray
//     timeZone → NSTimeZone or nil; setTimeZone: refreshes displayTime and starts the timer
//     displayTime → text; profileImage → NSImage or nil; updateDisplayTimer → MRPTimer or nil
//   Derived (read only): likelyFirstName, likelyLastName, tagSummary, googleMapsURLString → text
//     or nil; fullName, fullNamePreElCap, pasteboardInfo, timeTooltip → text; phone1, phone2 →
//     MRPTelephone or nil; address1 → MRPAddress or nil.
//
// Change notices: the found handler announces each of the twelve mapped fields under its CRM
// field name ("FirstName"); the record's own key ("firstName") depends on it. fullName and
// fullNamePreElCap depend on the three names (both spellings) and emailComment; timeTooltip on
// the first name and displayTime; phone1 and phone2 on telephones; address1 on addresses;
// googleMapsURLString on address1; tagSummary on tags.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/time_zone.h"
#include "plugin/core/principal/runtime_wrappers.h"
#include "plugin/crm/address_value.h"
#include "plugin/crm/model_object.h"
#include "plugin/crm/telephone_value.h"

namespace qv::crm {

inline constexpr const char* kCustomerClassName = "MRPCustomer";
inline constexpr const char* kCustomersCacheName = "com.corvanesoftware.Quorvella.Customers";
inline constexpr const char* kLoadTimesCacheName = "com.corvanesoftware.Quorvella.LoadTimes";
inline constexpr std::size_t kCustomersCacheLimit = 100;
inline constexpr std::size_t kLoadTimesCacheLimit = 200;
inline constexpr double kDisplayTimeInterval = 60;
// The string-table key of timeTooltip (the English text).
inline constexpr std::string_view kLocalTimeTooltipKey = "The local time for %@ is %@.";
inline constexpr std::string_view kPersonImageName = "person";

class Customer final : public ModelObject {
 public:
  using Text = std::optional<std::string>;

  explicit Customer(objc::Class* cls) : ModelObject(cls) {}
  ~Customer() override;

  // What alloc and initWithEmail:andContext: give.
  static std::shared_ptr<Customer> make(const std::string& addressText, objc::Id context);

  // --- Values (change them through the runtime setters, which send the change notices) ---
  Text email, emailComment;
  bool knownRemotely = false;
  Text firstName, middleName, lastName, company, jobTitle, nickname, title, suffix, website,
      contactType, leadSource;
  std::optional<ns::Value> leadSourceId;
  std::vector<std::string> otherEmails;
  std::vector<std::shared_ptr<Address>> addresses;
  std::vector<std::shared_ptr<Telephone>> telephones, faxes;
  std::vector<objc::Id> notes, tasks, sequences, files, tags;
  std::shared_ptr<ns::TimeZoneObject> timeZone;
  std::string displayTime;
  objc::Id profileImage;
  std::shared_ptr<core::TimerObject> updateDisplayTimer;

  // --- Steps ---
  void resetFullEmailInfo(const std::string& addressText);
  bool customerDataIsRecent();
  void updateLoadTimeToNow();
  std::shared_ptr<cd::ManagedObject> managedObject();
  void dataLoadedForCustomer(const ns::Notification& notification);
  void dataNotFoundForCustomer(const ns::Notification& notification);
  void supplementalDataLoadedForCustomer(const ns::Notification& notification);
  void timeZoneFound(const ns::Notification& notification);
  void profileImageFound(const ns::Notification& notification);
  void actionsFound(const std::vector<objc::Id>& rows);
  // Null when the class is not registered.
  std::optional<std::vector<objc::Id>> objectsFound(const std::vector<objc::Id>& rows,
                                                    const std::string& className,
                                                    const std::string& sortKey) const;
  std::vector<std::shared_ptr<Telephone>> telephoneListFromContact(const cd::ManagedObject& contact,
                                                                   std::string_view prefix) const;
  void setTimeZone(std::shared_ptr<ns::TimeZoneObject> zone);
  void updateTimeDisplay();

  // --- Derived values ---
  Text likelyFirstName() const;
  Text likelyLastName() const;
  std::string fullName() const;
  std::string fullNamePreElCap() const;
  std::shared_ptr<Telephone> phone1() const;
  std::shared_ptr<Telephone> phone2() const;
  std::shared_ptr<Address> address1() const;
  Text tagSummary() const;
  std::string pasteboardInfo() const;
  Text googleMapsURLString() const;
  std::string timeTooltip() const;

  std::string description() const override;

 private:
  friend struct CustomerAccess;

  // Brackets `apply` with change notices for `key`.
  template <class F>
  void change(std::string_view key, F&& apply);
  void setUp(const std::string& addressText, objc::Id context);
  void setAddresses(std::vector<std::shared_ptr<Address>> list);
  // The slot (1 to 3) each address was read from, so that it is written back there.
  int slotOf(const Address& address) const;

  std::vector<ns::ObserverToken> observers_;
  std::vector<std::pair<std::weak_ptr<Address>, int>> addressSlots_;
  std::optional<ns::DateFormatter> timeFormatter_;  // for timeZone
};

}  // namespace qv::crm
