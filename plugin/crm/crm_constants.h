/*
 * Gives the strings that the client must spell exactly a single definition, as inline constexpr
 * views over literals that live as long as the program. Field, table and method names travel to
 * the CRM as they stand, and field names also serve as attribute names on cached records, so
 * changing a value alters both the call and the cache read. Notification names and user-info keys
 * tie poster to observer by equal text alone. Code that needs an owned string wraps the view in
 * std::string. The last constant is an array because its address is the key, and an inline
 * variable has one address across the program.
 */
#pragma once

// Names shared by the CRM client, the sign-in and the sidebar: the CRM's field, table and method
// names as the CRM spells them, the notifications, and the error domain with its codes.

#include <string_view>

namespace qv::crm {

// --- Fields ------------------------------------------------------------------------------------
inline constexpr std::string_view kMRPIdFieldName = "Id";
// Asked for on lead sources and campaigns, whose rows have one name column. The contact search
// filters on FirstName and LastName instead.
inline constexpr std::string_view kMRPNameFieldName = "Name";
inline constexpr std::string_view kMRPFirstNameFieldName = "FirstName";
inline constexpr std::string_view kMRPMiddleNameFieldName = "MiddleName";
inline constexpr std::string_view kMRPLastNameFieldName = "LastName";
inline constexpr std::string_view kMRPCompanyFieldName = "Company";
inline constexpr std::string_view kMRPJobTitleFieldName = "JobTitle";
inline constexpr std::string_view kMRPNicknameFieldName = "Nickname";
inline constexpr std::string_view kMRPTitleFieldName = "Title";
inline constexpr std::string_view kMRPSuffixFieldName = "Suffix";
inline constexpr std::string_view kMRPWebsiteFieldName = "Website";
// The first address has no number and no "Address" in its CRM name, unlike the second and third,
// so the three can't be built from a pattern. The look-ups also use this text as the user-info key
// that carries a contact's address through to their notifications.
inline constexpr std::string_view kMRPEmail1FieldName = "Email";
inline constexpr std::string_view kMRPEmail2FieldName = "EmailAddress2";
inline constexpr std::string_view kMRPEmail3FieldName = "EmailAddress3";
// Postal code and city belong to the contact's first address. The time-zone look-up needs the code
// and adds the city when there is one.
inline constexpr std::string_view kMRPPostalCode1FieldName = "PostalCode";
inline constexpr std::string_view kMRPCity1FieldName = "City";
// What the constants call a tag the CRM calls a group. This name and the description are columns
// of the ContactGroup table, where the tag's own key is plain "Id".
inline constexpr std::string_view kMRPTagGroupNameFieldName = "GroupName";
inline constexpr std::string_view kMRPTagDescriptionFieldName = "GroupDescription";
inline constexpr std::string_view kMRPTagCategoryIdFieldName = "GroupCategoryId";
inline constexpr std::string_view kMRPTagCategoryNameFieldName = "CategoryName";
inline constexpr std::string_view kMRPTagCategoryDescriptionFieldName = "CategoryDescription";
// Points at a tag from another table: it is asked for on ContactGroupAssign and GroupAssign rows,
// and addNewTags reads it from the cached tag to know which group to add or remove.
inline constexpr std::string_view kMRPTagIdFieldName = "GroupId";
// Holds the tag's name on a ContactGroupAssign row. The same text is also the name of the tag
// table, so the two constants are equal but not interchangeable in meaning.
inline constexpr std::string_view kMRPTagNameFieldName = "ContactGroup";
inline constexpr std::string_view kMRPTagCreatedFieldName = "DateCreated";
// The notes and task names from here to IsAppointment are columns of the one ContactAction table.
// loadActionsForContact reads them and addOrUpdateAction writes them, so a name changed here
// changes both directions.
inline constexpr std::string_view kMRPNotesLabelFieldName = "ActionDescription";
inline constexpr std::string_view kMRPNotesTypeFieldName = "ActionType";
inline constexpr std::string_view kMRPNotesNoteFieldName = "CreationNotes";
inline constexpr std::string_view kMRPNotesCompletionDateFieldName = "CompletionDate";
// Spelled with a capital D, while the group queries filter on "UserId". The CRM's tables differ
// here, and the two spellings must not be unified.
inline constexpr std::string_view kMRPNotesUserIDFieldName = "UserID";
inline constexpr std::string_view kMRPNotesCreatedByFieldName = "CreatedBy";
inline constexpr std::string_view kMRPNotesCreationDateFieldName = "CreationDate";
inline constexpr std::string_view kMRPNotesActionDateFieldName = "ActionDate";
// The same column as kMRPNotesActionDateFieldName: a note's action date and a task's start are one
// value. A dictionary can hold only one of the two, so a field list or a set of values needs just
// one of these names.
inline constexpr std::string_view kMRPTaskStartDateFieldName = "ActionDate";
inline constexpr std::string_view kMRPTaskEndDateFieldName = "EndDate";
inline constexpr std::string_view kMRPTaskPriorityFieldName = "Priority";
inline constexpr std::string_view kMRPTaskIsAppointmentFieldName = "IsAppointment";
inline constexpr std::string_view kMRPFileNameFieldName = "FileName";
inline constexpr std::string_view kMRPFileExtensionFieldName = "Extension";
inline constexpr std::string_view kMRPFileSizeFieldName = "FileSize";
inline constexpr std::string_view kMRPFilePublicFieldName = "Public";
// On a Campaignee row this column carries the campaign's name. The text equals the name of the
// campaign table below.
inline constexpr std::string_view kMRPSequenceNameFieldName = "Campaign";
inline constexpr std::string_view kMRPSequenceStatusFieldName = "Status";
// Refers to a campaign from the Campaignee and CampaignStep tables and is the filter key there. In
// the Campaign table itself the key is "Id".
inline constexpr std::string_view kMRPSequenceIdFieldName = "CampaignId";
inline constexpr std::string_view kMRPSequenceStepTitleFieldName = "StepTitle";
inline constexpr std::string_view kMRPSequenceStepStatusFieldName = "StepStatus";

// --- Field values ------------------------------------------------------------------------------
// A membership's or campaign's status, and a sequence step's.
inline constexpr std::string_view kMRPStatusActive = "Active";
inline constexpr std::string_view kMRPStatusInactive = "Inactive";
// Step states are written in capitals, unlike "Active" and "Inactive" above, so a comparison by
// exact text must use the constant that belongs to the kind of record at hand.
inline constexpr std::string_view kMRPSequenceStepPendingStatusValue = "PENDING";
inline constexpr std::string_view kMRPSequenceStepCompleteStatusValue = "COMPLETE";
inline constexpr std::string_view kMRPSequenceStepCancelledStatusValue = "CANCELLED";

// --- Tables ------------------------------------------------------------------------------------
inline constexpr std::string_view kMRPTableNameContact = "Contact";
// Notes and tasks share this table, so one load by contact returns both kinds together.
inline constexpr std::string_view kMRPTableNameContactAction = "ContactAction";
inline constexpr std::string_view kMRPTableNameFilebox = "FileBox";
inline constexpr std::string_view kMRPTableNameLeadSource = "LeadSource";
// Links users to groups through UserId and GroupId. It is a different table from
// ContactGroupAssign below, which links contacts to tags.
inline constexpr std::string_view kMRPTableNameOwner = "GroupAssign";
inline constexpr std::string_view kMRPTableNameSequence = "Campaign";
// One row ties a contact to a campaign and carries the status of that tie. A contact's campaigns
// are therefore found here by ContactId, and not in the Campaign table.
inline constexpr std::string_view kMRPTableNameSequenceLink = "Campaignee";
inline constexpr std::string_view kMRPTableNameSequenceStep = "CampaignStep";
inline constexpr std::string_view kMRPTableNameTag = "ContactGroup";
inline constexpr std::string_view kMRPTableNameTagCategory = "ContactGroupCategory";
inline constexpr std::string_view kMRPTableNameTagsAssigned = "ContactGroupAssign";
inline constexpr std::string_view kMRPTableNameUser = "User";

// --- Methods -----------------------------------------------------------------------------------
inline constexpr std::string_view kMRPMethodDataGetUserInfo = "DataService.getUserInfo";
inline constexpr std::string_view kMRPMethodDataLoad = "DataService.load";
// After the key come the table, the row limit, the page counted from 0, the filter and the field
// list. With the 500 and 0 that loadQuery sends, one call returns no more than the first 500 rows.
inline constexpr std::string_view kMRPMethodDataQuery = "DataService.query";
inline constexpr std::string_view kMRPMethodDataAdd = "DataService.add";
inline constexpr std::string_view kMRPMethodDataUpdate = "DataService.update";
// Takes two strings, a module and a setting, such as "Contact" and "optiontypes".
inline constexpr std::string_view kMRPMethodDataGetAppSetting = "DataService.getAppSetting";
inline constexpr std::string_view kMRPMethodContactAdd = "ContactService.add";
inline constexpr std::string_view kMRPMethodContactLoad = "ContactService.load";
inline constexpr std::string_view kMRPMethodContactUpdate = "ContactService.update";
// Answers with an array of rows, as several contacts can share an address.
// requestContactIdFromEmail takes the last of them.
inline constexpr std::string_view kMRPMethodContactFindByEmail = "ContactService.findByEmail";
// Takes the contact's id and then the group's, one pair per call, so a save that changes five tags
// makes five calls.
inline constexpr std::string_view kMRPMethodContactAddToGroup = "ContactService.addToGroup";
inline constexpr std::string_view kMRPMethodContactRemoveFromGroup =
    "ContactService.removeFromGroup";
// The campaign calls from here to getNextCampaignStep take the contact's id before the campaign's,
// which is why performMethod can serve them all.
inline constexpr std::string_view kMRPMethodContactAddToCampaign = "ContactService.addToCampaign";
inline constexpr std::string_view kMRPMethodContactPauseCampaign = "ContactService.pauseCampaign";
// Ends in "ForContact", unlike the pause and remove calls beside it.
inline constexpr std::string_view kMRPMethodContactResumeCampaign =
    "ContactService.resumeCampaignForContact";
inline constexpr std::string_view kMRPMethodContactRemoveFromCampaign =
    "ContactService.removeFromCampaign";
inline constexpr std::string_view kMRPMethodContactGetNextCampaignStep =
    "ContactService.getNextCampaignStep";
// Unlike the calls above, takes an array of contact ids first and then the id of a step, so it
// can't go through performMethod.
inline constexpr std::string_view kMRPMethodContactRescheduleCampaignStep =
    "ContactService.rescheduleCampaignStep";
// Both opt calls take the address and a second text, for which optIn sends the plug-in's name.
inline constexpr std::string_view kMRPMethodEmailOptIn = "APIEmailService.optIn";
inline constexpr std::string_view kMRPMethodEmailOptOut = "APIEmailService.optOut";
inline constexpr std::string_view kMRPMethodEmailAttach = "APIEmailService.attachEmail";

// --- Notifications -----------------------------------------------------------------------------
inline constexpr std::string_view kMRPSimpleOAuth2AuthorizationNotification =
    "SimpleOAuth2AuthorizationNotification";
inline constexpr std::string_view kMRPSimpleOAuth2AuthorizationFailedNotification =
    "SimpleOAuth2AuthorizationFailedNotification";
inline constexpr std::string_view kMRPLoadBasicFailureNotification =
    "MRPLoadBasicFailureNotification";
inline constexpr std::string_view kQVLOAuthAuthReceivedNotification =
    "QVLOAuthAuthReceivedNotification";
inline constexpr std::string_view kQVLInfusionsoftAuthorizationRemovedNotification =
    "QVLInfusionsoftAuthorizationRemovedNotification";

inline constexpr std::string_view kMRPLoadFoundCustomerNotification =
    "MRPLoadFoundCustomerNotification";
inline constexpr std::string_view kMRPLoadDidNotFindCustomerNotification =
    "MRPLoadDidNotFindCustomerNotification";
inline constexpr std::string_view kMRPLoadSucceededNotification = "MRPLoadSucceededNotification";
inline constexpr std::string_view kMRPSequenceSingleUpdatedNotification =
    "MRPSequenceSingleUpdatedNotification";
inline constexpr std::string_view kMRPSearchContactResultsNotification =
    "MRPSearchContactResultsNotification";
inline constexpr std::string_view kMRPInitializationLoadedNotification =
    "MRPInitializationLoadedNotification";
inline constexpr std::string_view kMRPAddObjectSucceededNotification =
    "MRPAddObjectSucceededNotification";
inline constexpr std::string_view kMRPAddSucceededCustomerNotification =
    "MRPAddSucceededCustomerNotification";
inline constexpr std::string_view kMRPAddFailureCustomerNotification =
    "MRPAddFailureCustomerNotification";
inline constexpr std::string_view kMRPSequenceUpdatedSuccessfullyNotification =
    "MRPSequenceUpdatedSuccessfullyNotification";
inline constexpr std::string_view kMRPSequenceStepRescheduledNotification =
    "MRPSequenceStepRescheduledNotification";
inline constexpr std::string_view kMRPSequenceUpdatedFailedNotification =
    "MRPSequenceUpdatedFailedNotification";
inline constexpr std::string_view kMRPSequenceNextStepNotification =
    "MRPSequenceNextStepNotification";
// Posted by a sequence record (as the object) when it took a new list of steps; no user info.
inline constexpr std::string_view kMRPSequenceStepsChangedNotification =
    "MRPSequenceStepsChangedNotification";
// Posted without an object once the calls of one addNewTags group have ended, even when some of
// them failed. It tells an observer that the group is over, and the identifier in the user info
// tells which group.
inline constexpr std::string_view kMRPAddTagsSucceededNotification =
    "MRPAddTagsSucceededNotification";
inline constexpr std::string_view kQVLISAppSettingsChangedNotification =
    "QVLISAppSettingsChangedNotification";
// Used when a contact id look-up fails, whether the CRM answered with a fault or no answer came at
// all. In the second case no response goes with it.
inline constexpr std::string_view kQVLLogSupportErrorNotification =
    "QVLLogSupportErrorNotification";
inline constexpr std::string_view kQVLLogAndSendSupportErrorNotification =
    "QVLLogAndSendSupportErrorNotification";

// User-info keys of the answer notifications: the CRM table a load answers, and the identifier of
// the request an answer belongs to (the one its operation returned, kept across a resend).
inline constexpr std::string_view kMRPLoadNotificationType = "MRPLoadNotificationType";
// The value need not belong to a connection: addNewTags puts an identifier such as "TagChanges-1"
// here.
inline constexpr std::string_view kMRPRequestIdentifier = "MRPRequestIdentifier";
// Serves as the contact column in CRM queries, as the attribute read from cached tags and actions,
// and as a user-info key. A change would reach all three uses.
inline constexpr std::string_view kMRPKeyContactID = "ContactId";

// Option-list settings stored in the cache ("AppSettings" objects), by key.
inline constexpr std::string_view kMRPAppSettingsEntityName = "AppSettings";
// These keys join the two parameters of the matching getAppSetting call with an underscore:
// loadPersonTypes asks for "Contact" and "optiontypes", which gives "Contact_optiontypes".
inline constexpr std::string_view kMRPPersonTypeKey = "Contact_optiontypes";
// The setting is "optionstype" for tasks but "optiontypes" for contacts. loadTaskTypes sends the
// same odd spelling, so the two must stay in step.
inline constexpr std::string_view kMRPTaskTypeKey = "ContactAction_optionstype";
inline constexpr std::string_view kMRPPhoneTypeKey = "Contact_optionphonetypes";
inline constexpr std::string_view kMRPAddress1TypeKey = "Contact_address1Label";
inline constexpr std::string_view kMRPAddress2TypeKey = "Contact_address2Label";
inline constexpr std::string_view kMRPAddress3TypeKey = "Contact_address3Label";

// --- Contact records ---------------------------------------------------------------------------
inline constexpr std::string_view kMRPContactTypeName = "ContactType";
inline constexpr std::string_view kMRPLeadSourceName = "LeadSource";
inline constexpr std::string_view kMRPLeadSourceIdName = "LeadSourceId";
inline constexpr std::string_view kMRPObjectTypeFieldName = "ObjectType";
// Posted by the time-zone and avatar look-ups with the zone or image as object and the contact's
// address under "Email" in the user info.
inline constexpr std::string_view kMRPCustomerTimeZoneLoadedNotification =
    "MRPCustomerTimeZoneLoadedNotification";
// The object is null when bytes arrived but could not be read as an image, so an observer must
// test it. After a 404 or an empty answer nothing is posted.
inline constexpr std::string_view kMRPCustomerImageLoadedNotification =
    "MRPCustomerImageLoadedNotification";

// --- Errors ------------------------------------------------------------------------------------
inline constexpr std::string_view kMRPErrorDomain = "MRPErrorDomain";
inline constexpr std::string_view kMRPErrorTitleKey = "MRPErrorTitle";
inline constexpr std::string_view kMRPSimpleOAuth2ErrorDomain = "SimpleOAuth2ErrorDomain";
inline constexpr std::string_view kODRSimpleOAuth2ErrorDomain = "ODRSimpleOAuth2";
inline constexpr std::string_view kIFSErrorInfoKey = "IFS_ERROR_INFO";

// The numbers are set by hand and 1003 is not assigned. Being an unscoped enum, a code converts to
// a plain int without a cast.
enum CrmErrorCode : int {
  kMRPErrorSignInFailed = 1000,
  kMRPErrorNotConfigured = 1001,
  kMRPErrorGrantRefused = 1002,
  kMRPErrorSequenceChangeFailed = 1004,
};

// These codes start at 101 and so don't overlap with the CRM codes above, which start at 1000.
enum OAuth2ErrorCode : int {
  kOAuth2ErrorNothingToAuthorizeWith = 101,
  kOAuth2ErrorTokenAnswerError = 102,
  kOAuth2ErrorRedirectError = 103,
  // The token endpoint answered with an HTTP error or without a token, and named no error; or
  // the sign-in redirect carried neither a code nor an error.
  kOAuth2ErrorNoTokenInAnswer = 104,
};

// The key, by its address, under which the sign-in attaches the captured login name to the
// principal instance.
inline constexpr char kUserNameQuorvellaKey[] = "UserName-Quorvella";

}  // namespace qv::crm
