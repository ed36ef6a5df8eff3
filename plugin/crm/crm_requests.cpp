// The requests the CRM client sends: every method, its parameters in order, and the readiness it
// needs. Answers are handled in crm_answers.cpp.

#include <algorithm>
#include <atomic>

#include "logging/log.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/xmlrpc/client.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/principal/product_facts.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/user_record.h"

namespace qv::crm {
namespace {

// Copies the names into owned strings, in the order given, as the request's value array can't hold
// views.
ns::Array fieldList(const std::vector<std::string_view>& fields) {
  ns::Array list;
  list.reserve(fields.size());
  for (const auto field : fields)
    list.emplace_back(std::string(field));
  return list;
}

ns::Array fieldList(const std::vector<std::string>& fields) {
  return ns::Array(fields.begin(), fields.end());
}

// Turns the asterisk a user types into the percent sign the CRM's query matches with: "Jo*"
// becomes "Jo%". Text without an asterisk is passed on as it is.
std::string wildcards(std::string text) {
  std::replace(text.begin(), text.end(), '*', '%');
  return text;
}

// The parser class is looked up by name at run time. When it or its method is absent each address
// counts as not legal, and loadSummaryWithEmail then sends nothing.
bool isLegalAddress(const std::string& address) {
  objc::Class* parser = core::MRPClassFromString("EAEmailAddressParser");
  static const objc::SEL legal = objc::sel("isLegalEmailAddress:");
  if (parser == nullptr || !objc::respondsToSelector(parser, legal)) return false;
  return objc::send<bool>(parser, legal, address);
}

// The contact record the cache holds for an address (made when there is none), asked on the main
// thread, where records live. Null when the record class is missing.
objc::Id contactRecordFor(const std::string& address, const objc::Id& moc) {
  objc::Class* records = core::MRPClassFromString("MRPCustomer");
  if (records == nullptr) return nullptr;
  return objc::send<objc::Id>(objc::createInstance(records), "initWithEmail:andContext:", address,
                              moc);
}

// What the contact record knows, read on the main thread; from another thread the main queue is
// asked and this thread waits for its answer.
template <class Read>
void onMainThread(Read&& read) {
  // Already on the main thread the read runs directly, because waiting there for the main queue
  // would block forever. In both cases it has ended on return, so callers may capture their locals
  // by reference.
  if (ns::RunLoop::isMainThread()) {
    read();
    return;
  }
  // When the queue can't run the read, the caller's variables keep their starting values: the
  // record counts as not recent and its id as unknown, which leads to asking the CRM.
  if (const auto ran = ns::Queue::main().sync(std::forward<Read>(read)); !ran) {
    QVL_LOG_ERROR("The contact record could not be asked on the main thread: %@", ran.error());
  }
}

}  // namespace

// --- Plumbing -----------------------------------------------------------------------------------

InfusionsoftController::Credentials InfusionsoftController::credentials() const {
  // Both values are copied under one lock, so a renewal on another thread can't pair an old key
  // with a new address.
  std::lock_guard lock(mutex_);
  return {apiKey_, serverURL_};
}

std::shared_ptr<cd::Context> InfusionsoftController::context() const {
  // Null when the object that moc() returns is of another type, so callers must test the result.
  return std::dynamic_pointer_cast<cd::Context>(moc());
}

void InfusionsoftController::logNotReady(std::string_view operation) const {
  QVL_LOG_DEBUG("Not sending %@: allowed %d, network %d, key %d", std::string(operation),
                allowedToFulfillRequests(), hasNetworkConnection(), !apiKey().empty());
}

InfusionsoftController::Identifier InfusionsoftController::start(std::string_view method,
                                                                 ns::Array params) {
  const auto [key, url] = credentials();  // one snapshot: the key always matches its address
  // The key goes in front here, so callers list only what follows it: {address, fields} is sent as
  // {key, address, fields}. Code that builds its own request has to put the key in itself.
  params.insert(params.begin(), key);
  return startRequest(xmlrpc::Request(url, std::string(method), std::move(params)));
}

// The optional first identifier is for sending a request again. The caller knows the request by
// its original identifier, so both directions are recorded: if "A" is sent again as "B",
// firstOf_["B"] is "A" and currentOf_["A"] is "B". Cancelling relies on this.
InfusionsoftController::Identifier InfusionsoftController::startRequest(
    xmlrpc::Request request, std::optional<std::string> first) {
  // Copied before the request is moved away, as the log line below still needs it.
  const std::string method = request.method;
  auto identifier = xmlrpc::ConnectionManager::shared().start(std::move(request), delegate_);
  if (!identifier) {
    QVL_LOG_ERROR("Could not start the request %@", method);
    return std::nullopt;
  }
  if (first) {
    firstOf_[*identifier] = *first;
    currentOf_[*first] = *identifier;
  }
  return identifier;
}

// --- Option lists (1-5): sent only by reloadApplicationSettings, after its own test ---------

InfusionsoftController::Identifier InfusionsoftController::loadLeadSourceTypes() {
  // Tests no readiness itself and relies on its caller for that. The 50 is the row limit and the 0
  // the first page.
  return start(kMRPMethodDataQuery,
               {std::string(kMRPTableNameLeadSource), 50, 0, ns::Dictionary{{"Status", "Active"}},
                fieldList({kMRPIdFieldName, kMRPNameFieldName})});
}

InfusionsoftController::Identifier InfusionsoftController::loadPersonTypes() {
  return start(kMRPMethodDataGetAppSetting, {"Contact", "optiontypes"});
}

InfusionsoftController::Identifier InfusionsoftController::loadTaskTypes() {
  // The setting is spelled "optionstype" here and "optiontypes" for contacts; each matches its
  // cache key in crm_constants.h.
  return start(kMRPMethodDataGetAppSetting, {"ContactAction", "optionstype"});
}

InfusionsoftController::Identifier InfusionsoftController::loadPhoneTypes() {
  return start(kMRPMethodDataGetAppSetting, {"Contact", "optionphonetypes"});
}

// Sends one request per label and returns the identifiers of those that started. The list can have
// fewer than three entries, so a position in it doesn't tell which label it stands for.
std::vector<std::string> InfusionsoftController::loadAddressTypes() {
  std::vector<std::string> started;
  for (const char* label : {"address1Label", "address2Label", "address3Label"}) {
    if (auto identifier = start(kMRPMethodDataGetAppSetting, {"Contact", label}))
      started.push_back(std::move(*identifier));
  }
  return started;
}

// --- Contacts (6-12) ----------------------------------------------------------------------------

InfusionsoftController::Identifier InfusionsoftController::loadSummaryWithId(
    const ns::Value& contactId) {
  if (!canFulfillRequests()) return std::nullopt;
  return start(kMRPMethodContactLoad, {contactId, fieldList(mrpCustomerFieldsToGet())});
}

InfusionsoftController::Identifier InfusionsoftController::loadSummaryWithEmail(
    const std::string& address) {
  // A missing key is sought before the readiness test, so that a key obtained at once can still
  // let this look-up through.
  if (apiKey().empty()) obtainValidAPIKey();
  if (!canFulfillRequests()) {
    logNotReady("a contact look-up");
    return std::nullopt;
  }
  // Has to come before the cache is asked, because contactRecordFor makes a record for an address
  // it doesn't know, and a refused address must not leave one behind.
  if (!isLegalAddress(address)) {
    QVL_LOG_DEBUG("Not looking up an address the address parser refuses: %@", address);
    return std::nullopt;
  }
  // Starts as false so that a missing record class, or a read that couldn't run, leads to a load
  // and not to a skipped one.
  bool recent = false;
  onMainThread([&] {
    const objc::Id record = contactRecordFor(address, moc());
    recent = record && objc::send<bool>(record, "customerDataIsRecent");
  });
  if (recent) {
    QVL_LOG_VERBOSE("Not reloading customer since we have a recent load");
    return std::nullopt;
  }
  return start(kMRPMethodContactFindByEmail, {address, fieldList(mrpCustomerFieldsToGet())});
}

// There are three outcomes: an id, -1 when the CRM could not be asked or the call failed, and no
// value when it answered without a usable contact. A -1 from the cache step counts as an answer,
// so no request follows it.
std::optional<ns::Value> InfusionsoftController::contactIdFromEmail(const std::string& address) {
  if (auto known = cachedContactIdFromEmail(address)) return known;
  return requestContactIdFromEmail(address);
}

std::optional<ns::Value> InfusionsoftController::cachedContactIdFromEmail(
    const std::string& address) {
  if (!canFulfillRequests()) {
    logNotReady("a contact id look-up");
    return ns::Value(-1);
  }
  std::int64_t known = 0;
  onMainThread([&] {
    if (const objc::Id record = contactRecordFor(address, moc()))
      known = objc::send<long long>(record, "identifier");
  });
  // Ids below 1 mean that the cached record has not been matched to a CRM contact. No value is
  // returned then, which tells contactIdFromEmail to go on to the CRM.
  if (known >= 1) return ns::Value(known);
  return std::nullopt;
}

// Waits for the CRM's answer on the calling thread and returns it directly, unlike the loads,
// which return an identifier. It does not go through startRequest, so cancelLoadWithIdentifier
// can't stop it.
std::optional<ns::Value> InfusionsoftController::requestContactIdFromEmail(
    const std::string& address) {
  if (!canFulfillRequests()) {
    logNotReady("a contact id look-up");
    return ns::Value(-1);
  }
  const auto [key, url] = credentials();
  const xmlrpc::Request request(url, std::string(kMRPMethodContactFindByEmail),
                                {key, address, fieldList({kMRPIdFieldName})});
  const auto result = xmlrpc::send(request);
  if (result && !result.response().isFault) {
    const auto* rows = result.response().object.as<ns::Array>();
    // An empty list is a proper answer meaning that no such contact exists, so it gives no value
    // and isn't reported as an error.
    if (rows == nullptr || rows->empty()) return std::nullopt;
    // When several contacts share the address the last row wins: of the ids 4, 9 and 12, in that
    // order, 12 is returned.
    const auto* row = rows->back().as<ns::Dictionary>();
    const ns::Value* id = row != nullptr ? ns::find(*row, kMRPIdFieldName) : nullptr;
    if (id == nullptr) return std::nullopt;
    return *id;
  }
  // A result at this point can only be a fault, since other answers have returned above. Without a
  // result the transport failed and there is an error to log instead.
  if (result) {
    const auto& answer = result.response();
    QVL_LOG_ERROR("Looking up a contact id failed: %@ (code %d) %@", answer.faultString,
                  answer.faultCode, answer.body.substr(0, 200));
  } else {
    QVL_LOG_ERROR("Looking up a contact id failed: %d %@", result.error().code,
                  result.error().message);
  }
  postSupportError(kQVLLogSupportErrorNotification, request, result ? &result.response() : nullptr);
  return ns::Value(-1);
}

InfusionsoftController::Identifier InfusionsoftController::updateContact(
    const ns::Value& contactId, const ns::Dictionary& values) {
  if (!canFulfillRequests()) return std::nullopt;
  // Without an id there is nothing to update, and an empty set of values would be a call that
  // changes nothing.
  if (core::MRPIsEmpty(contactId) || values.empty()) return std::nullopt;
  return start(kMRPMethodContactUpdate, {contactId, values});
}

InfusionsoftController::Identifier InfusionsoftController::addCustomer(
    const std::shared_ptr<cd::ManagedObject>& contact) {
  if (!canFulfillRequests() || !contact) return std::nullopt;
  ns::Dictionary values;
  // Goes by the list of settable fields and not by the record's attributes, so values kept only in
  // the cache aren't sent. Fields the record type lacks, and null values, are left out.
  for (const auto& field : mrpCustomerFieldsToSet()) {
    if (!contact->hasAttribute(field)) continue;
    ns::Value value = contact->value(field);
    if (!value.isNull()) values.emplace(field, std::move(value));
  }
  const auto signedIn = user();
  // Replaces an owner that the record may have supplied, so the new contact belongs to the
  // signed-in user. With nobody signed in the owner is 0.
  values.insert_or_assign("OwnerID", ns::Value(signedIn ? signedIn->identifier() : 0));
  QVL_LOG_SECURE(::qvl::kLogFlagVerbose, "Adding a new customer with values: *%@",
                 ns::Value(values));
  return start(kMRPMethodContactAdd, {std::move(values)});
}

InfusionsoftController::Identifier InfusionsoftController::optIn(bool in,
                                                                 const std::string& address) {
  if (!canFulfillRequests()) return std::nullopt;
  return start(in ? kMRPMethodEmailOptIn : kMRPMethodEmailOptOut, {address, core::pluginName()});
}

InfusionsoftController::Identifier InfusionsoftController::searchWithFirstName(
    const std::string& first, const std::string& last, const std::string& company) {
  if (!canFulfillRequests()) return std::nullopt;
  // The three names are always in the filter, even when empty. Only these texts have their
  // asterisks translated.
  ns::Dictionary query{{std::string(kMRPFirstNameFieldName), wildcards(first)},
                       {std::string(kMRPLastNameFieldName), wildcards(last)},
                       {std::string(kMRPCompanyFieldName), wildcards(company)}};
  return start(kMRPMethodDataQuery,
               {std::string(kMRPTableNameContact), 10, 0, std::move(query),
                fieldList({kMRPIdFieldName, kMRPFirstNameFieldName, kMRPLastNameFieldName,
                           kMRPCity1FieldName, kMRPEmail1FieldName, kMRPEmail2FieldName,
                           kMRPEmail3FieldName, "Phone1", kMRPCompanyFieldName})});
}

// --- Table queries (13-22, 24, 25) ---------------------------------------------------------------

InfusionsoftController::Identifier InfusionsoftController::loadQuery(
    const ns::Dictionary& query, std::string_view table,
    const std::vector<std::string_view>& fields) {
  // The one readiness test for the table loads below, which is why they have none of their own.
  // Page 0 with 500 rows is the single page that is asked for.
  if (!canFulfillRequests()) return std::nullopt;
  return start(kMRPMethodDataQuery, {std::string(table), 500, 0, query, fieldList(fields)});
}

InfusionsoftController::Identifier InfusionsoftController::loadActionsForContact(
    const ns::Value& contactId) {
  // ContactId is both the filter and one of the columns asked for, so the rows name the contact
  // they belong to.
  return loadQuery(
      {{std::string(kMRPKeyContactID), contactId}}, kMRPTableNameContactAction,
      {kMRPNotesLabelFieldName, kMRPNotesTypeFieldName, kMRPNotesNoteFieldName,
       kMRPNotesCompletionDateFieldName, kMRPNotesCreationDateFieldName, kMRPNotesUserIDFieldName,
       kMRPNotesActionDateFieldName, kMRPNotesCreatedByFieldName, kMRPTaskEndDateFieldName,
       kMRPTaskPriorityFieldName, kMRPTaskIsAppointmentFieldName, kMRPIdFieldName, kMRPKeyContactID,
       "ObjectType"});
}

namespace {
// Shared by the two link queries so that one campaign and the full list come back with the same
// columns.
const std::vector<std::string_view> kSequenceLinkFields{
    kMRPSequenceIdFieldName, kMRPSequenceNameFieldName, kMRPSequenceStatusFieldName,
    kMRPKeyContactID};
}

InfusionsoftController::Identifier InfusionsoftController::loadSequencesForContact(
    const ns::Value& contactId) {
  return loadQuery({{std::string(kMRPKeyContactID), contactId}}, kMRPTableNameSequenceLink,
                   kSequenceLinkFields);
}

InfusionsoftController::Identifier InfusionsoftController::loadSequence(
    const ns::Value& campaignId, const ns::Value& contactId) {
  // Both entries of the filter must match, which narrows the answer to this contact's tie to this
  // campaign.
  return loadQuery({{std::string(kMRPKeyContactID), contactId},
                    {std::string(kMRPSequenceIdFieldName), campaignId}},
                   kMRPTableNameSequenceLink, kSequenceLinkFields);
}

InfusionsoftController::Identifier InfusionsoftController::loadTagsForContact(
    const ns::Value& contactId) {
  return loadQuery(
      {{std::string(kMRPKeyContactID), contactId}}, kMRPTableNameTagsAssigned,
      {kMRPTagIdFieldName, kMRPTagNameFieldName, kMRPTagCreatedFieldName, kMRPKeyContactID});
}

InfusionsoftController::Identifier InfusionsoftController::loadFileBoxForContact(
    const ns::Value& contactId) {
  return loadQuery({{std::string(kMRPKeyContactID), contactId}}, kMRPTableNameFilebox,
                   {kMRPIdFieldName, kMRPFileNameFieldName, kMRPFileExtensionFieldName,
                    kMRPFileSizeFieldName, kMRPFilePublicFieldName, kMRPKeyContactID});
}

InfusionsoftController::Identifier InfusionsoftController::loadStepsForSequence(
    const ns::Value& campaignId) {
  return loadQuery({{std::string(kMRPSequenceIdFieldName), campaignId}}, kMRPTableNameSequenceStep,
                   {kMRPIdFieldName, kMRPSequenceIdFieldName, kMRPSequenceStepStatusFieldName,
                    kMRPSequenceStepTitleFieldName});
}

InfusionsoftController::Identifier InfusionsoftController::loadThisUsersGroups() {
  const auto signedIn = user();
  // With nobody signed in the filter asks for user 0 and the query is still sent.
  return loadQuery({{"UserId", ns::Value(signedIn ? signedIn->identifier() : 0)}},
                   kMRPTableNameOwner, {kMRPTagIdFieldName});
}

InfusionsoftController::Identifier InfusionsoftController::loadApplicationUsers() {
  // The empty filter selects all rows, up to the limit in loadQuery. The answer pairs users with
  // groups, so a user in two groups appears twice.
  return loadQuery({}, kMRPTableNameOwner, {kMRPIdFieldName, "UserId", kMRPTagIdFieldName});
}

InfusionsoftController::Identifier InfusionsoftController::loadTagCategories() {
  return loadQuery(
      {}, kMRPTableNameTagCategory,
      {kMRPIdFieldName, kMRPTagCategoryNameFieldName, kMRPTagCategoryDescriptionFieldName});
}

InfusionsoftController::Identifier InfusionsoftController::loadApplicationSequences() {
  // Filters on the campaign's own status. The status of a contact within a campaign is a different
  // value, kept in the link table.
  return loadQuery({{std::string(kMRPSequenceStatusFieldName), "Active"}}, kMRPTableNameSequence,
                   {kMRPIdFieldName, kMRPNameFieldName, kMRPSequenceStatusFieldName});
}

InfusionsoftController::Identifier InfusionsoftController::loadTagsForCategoryId(
    std::int64_t categoryId) {
  return loadQuery({{std::string(kMRPTagCategoryIdFieldName), ns::Value(categoryId)}},
                   kMRPTableNameTag,
                   {kMRPIdFieldName, kMRPTagGroupNameFieldName, kMRPTagDescriptionFieldName});
}

// --- Tags (23)
// -------------------------------------------------------------------------------------

InfusionsoftController::Identifier InfusionsoftController::addNewTags(
    const std::vector<std::shared_ptr<cd::ManagedObject>>& add,
    const std::vector<std::shared_ptr<cd::ManagedObject>>& remove) {
  if (!canFulfillRequests()) return std::nullopt;
  // The cache belongs to the main thread: the operations carry copies of the two values they send.
  struct Change {
    // Holds what one call needs, copied from the cache here so that the operations never touch a
    // managed object from another thread.
    std::string method;
    ns::Value contactId;
    ns::Value groupId;
  };
  std::vector<Change> changes;
  const auto collect = [&](const auto& tags, std::string_view method) {
    for (const auto& tag : tags) {
      // Null entries are skipped, so the number of calls can be lower than the number of tags
      // passed in.
      if (!tag) continue;
      changes.push_back(
          {std::string(method), tag->value(kMRPKeyContactID), tag->value(kMRPTagIdFieldName)});
    }
  };
  collect(add, kMRPMethodContactAddToGroup);
  collect(remove, kMRPMethodContactRemoveFromGroup);

  // The calls go out as operations, not through the connection manager: the group's notice names
  // the group by an identifier of its own, so an editor takes only its own save's notice.
  static std::atomic<unsigned long long> groups{0};
  // The counter is shared by the whole process and raised before use, so the first group is
  // "TagChanges-1" and no two groups get the same identifier.
  std::string identifier = "TagChanges-" + std::to_string(++groups);
  const auto [key, url] = credentials();
  std::vector<std::shared_ptr<ns::Operation>> operations;
  // Holds only the identifier and knows nothing of how the calls went. When both lists are empty
  // it depends on nothing, and the notice is still posted.
  auto final = ns::Operation::make([identifier] {
    QVL_LOG_VERBOSE("Sending Notification");
    ns::postOnMainQueue(std::string(kMRPAddTagsSucceededNotification), nullptr,
                        {{std::string(kMRPRequestIdentifier), identifier}});
  });
  for (auto& change : changes) {
    // The change, key and address are the operation's own copies, so it needs neither the client
    // nor its lock. A failed call is logged and doesn't keep the others from running.
    auto operation = ns::Operation::make([change = std::move(change), key = key, url = url] {
      const xmlrpc::Request request(url, change.method, {key, change.contactId, change.groupId});
      const auto result = xmlrpc::send(request);
      if (!result) {
        QVL_LOG_ERROR("Error adding tag:%@", result.error().message);
      } else if (result.response().isFault) {
        QVL_LOG_ERROR("Fault from adding tag:%@", result.response().object);
      }
    });
    // The notice waits for each change, but the changes don't depend on one another, so additions
    // need not be complete before removals start. The dependencies must be in place before the
    // queue gets the operations.
    final->addDependency(operation);
    operations.push_back(std::move(operation));
  }
  operations.push_back(std::move(final));
  grouped_->addOperations(operations, false);
  return identifier;
}

// --- Campaigns (26-31) ---------------------------------------------------------------------------

InfusionsoftController::Identifier InfusionsoftController::performMethod(
    std::string_view method, const ns::Value& campaignId, const ns::Value& contactId) {
  if (!canFulfillRequests()) return std::nullopt;
  // The ids change places here: callers pass the campaign first, while the CRM expects the contact
  // first. performMethod(method, 7, 42) sends 42 and then 7 after the key.
  return start(method, {contactId, campaignId});
}

InfusionsoftController::Identifier InfusionsoftController::addSequence(const ns::Value& campaignId,
                                                                       const ns::Value& contactId) {
  return performMethod(kMRPMethodContactAddToCampaign, campaignId, contactId);
}
InfusionsoftController::Identifier InfusionsoftController::pauseSequence(
    const ns::Value& campaignId, const ns::Value& contactId) {
  return performMethod(kMRPMethodContactPauseCampaign, campaignId, contactId);
}
InfusionsoftController::Identifier InfusionsoftController::resumeSequence(
    const ns::Value& campaignId, const ns::Value& contactId) {
  return performMethod(kMRPMethodContactResumeCampaign, campaignId, contactId);
}
InfusionsoftController::Identifier InfusionsoftController::removeSequence(
    const ns::Value& campaignId, const ns::Value& contactId) {
  return performMethod(kMRPMethodContactRemoveFromCampaign, campaignId, contactId);
}
InfusionsoftController::Identifier InfusionsoftController::loadNextStepForSequence(
    const ns::Value& campaignId, const ns::Value& contactId) {
  // Only reads, but goes the same way as the changes because it takes the same two ids in the same
  // order.
  return performMethod(kMRPMethodContactGetNextCampaignStep, campaignId, contactId);
}

InfusionsoftController::Identifier InfusionsoftController::rescheduleSequenceStep(
    const ns::Value& stepId, const ns::Value& contactId) {
  if (!canFulfillRequests()) return std::nullopt;
  // The CRM takes a list of contacts for this call, so the single id is wrapped in an array. The
  // step's id comes second.
  return start(kMRPMethodContactRescheduleCampaignStep, {ns::Array{contactId}, stepId});
}

// --- Notes and tasks (32) ------------------------------------------------------------------------

InfusionsoftController::Identifier InfusionsoftController::addOrUpdateAction(
    const std::shared_ptr<cd::ManagedObject>& action, FollowUp followUp) {
  if (!canFulfillRequests() || !action) return std::nullopt;
  // An Id of 0 marks an action that the CRM doesn't have yet, and so decides between adding and
  // updating as well as how null values are treated.
  const std::int64_t id = action->value(kMRPIdFieldName).integerValue();
  static const std::vector<std::string_view> kCandidates{
      kMRPKeyContactID,          kMRPNotesLabelFieldName,        kMRPNotesTypeFieldName,
      kMRPNotesNoteFieldName,    kMRPNotesCreationDateFieldName, kMRPNotesCompletionDateFieldName,
      kMRPNotesUserIDFieldName,  kMRPNotesActionDateFieldName,   kMRPTaskEndDateFieldName,
      kMRPTaskPriorityFieldName, kMRPTaskIsAppointmentFieldName, kMRPNotesCreatedByFieldName};
  // Fields that a user may clear. Only for these does an update send an empty text in place of a
  // null; the other null fields are left out of the call.
  static const std::vector<std::string_view> kBlankable{
      kMRPNotesLabelFieldName, kMRPNotesNoteFieldName, kMRPNotesCompletionDateFieldName,
      kMRPTaskEndDateFieldName};
  ns::Dictionary values;
  for (const auto field : kCandidates) {
    if (!action->hasAttribute(field)) continue;
    ns::Value value = action->value(field);
    if (!value.isNull()) {
      // For action 12 with its completion date removed, the update carries CompletionDate as "",
      // which clears it. For a new action with the same null the field is simply not sent, since
      // there is no earlier value to clear.
      values.emplace(std::string(field), std::move(value));
    } else if (id != 0 &&
               std::find(kBlankable.begin(), kBlankable.end(), field) != kBlankable.end()) {
      values.emplace(std::string(field), "");
    }
  }
  const bool update = id != 0;
  Identifier identifier =
      update ? start(kMRPMethodDataUpdate, {std::string(kMRPTableNameContactAction),
                                            action->value(kMRPIdFieldName), values})
             : start(kMRPMethodDataAdd, {std::string(kMRPTableNameContactAction), values});
  // Stored only when the request started, so a request that never left doesn't keep its follow-up
  // waiting. The key is the identifier the caller also gets, which lets a cancel remove it.
  if (identifier && followUp) followUpBlockList_[*identifier] = std::move(followUp);
  QVL_LOG_DEBUG("Just %@ Action in IFS with values: %@", update ? "updated" : "inserted",
                ns::Value(values));
  return identifier;
}

// --- Cancelling (33) -----------------------------------------------------------------------------

void InfusionsoftController::cancelLoadWithIdentifier(const std::string& identifier) {
  if (identifier.empty()) return;
  // The request may have been sent again under another connection, or be held for a renewal.
  std::string connection = identifier;
  // Follows the request to its latest connection. If "A" was sent again as "B", the caller still
  // cancels "A" and the connection to close is "B". The connection is copied and firstOf_ cleared
  // before currentOf_ loses the entry, because both use its value.
  if (const auto current = currentOf_.find(identifier); current != currentOf_.end()) {
    connection = current->second;
    firstOf_.erase(current->second);
    currentOf_.erase(current);
  }
  // A held request has no open connection to close, so it must be taken out of the list here or it
  // would be sent after the renewal.
  parked_.erase(
      std::remove_if(parked_.begin(), parked_.end(),
                     [&](const Parked& parked) { return parked.identifier == identifier; }),
      parked_.end());
  // The follow-up and the resend mark are kept under the original identifier and not the current
  // connection's. With them removed, a cancelled request can no longer trigger its follow-up.
  followUpBlockList_.erase(identifier);
  resent_.erase(identifier);
  xmlrpc::ConnectionManager::shared().close(connection);
}

}  // namespace qv::crm
