// What the CRM client makes of its answers: rows stored in the cache context, notifications on the
// main queue naming the request they answer, faults reported for the error log, and requests
// refused for their key held back and sent again once the token is renewed.

#include <atomic>

#include "logging/log.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/format.h"
#include "platform/foundation/url.h"
#include "platform/xmlrpc/client.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/user_record.h"

namespace qv::crm {
namespace {

// The pointer goes into the request's own parameter list, so it is good only as long as that
// request lives unchanged. An index past the end gives null, which the callers test for.
const ns::Value* param(const xmlrpc::Request& request, std::size_t index) {
  return index < request.params.size() ? &request.params[index] : nullptr;
}

// A missing parameter and one that is not text both come back as an empty string, so a caller
// comparing the result with a table name simply finds no match.
std::string textParam(const xmlrpc::Request& request, std::size_t index) {
  const ns::Value* value = param(request, index);
  return value != nullptr && value->as<std::string>() ? *value->as<std::string>() : std::string();
}

// Both methods are answered through handleCustomerLoad, whose listeners wait to hear of a customer
// found or not found. endFailedRequest uses this test to give them that ending too when the
// request fails.
bool isContactLookUp(const xmlrpc::Request& request) {
  return request.method == kMRPMethodContactFindByEmail || request.method == kMRPMethodContactLoad;
}

// A refused key can arrive inside a complete answer, as a fault whose text contains this word, and
// not just as a failed connection. Both forms lead to renewAndResend.
bool isInvalidKey(const xmlrpc::Response& response) {
  return response.isFault && response.faultString.find("InvalidKey") != std::string::npos;
}

ns::ErrorValue transportError(const xmlrpc::TransportError& error) {
  return ns::ErrorValue{
      "NSURLErrorDomain", error.code, {{std::string(ns::kLocalizedDescriptionKey), error.message}}};
}

// Has the domain and code that a connection refused as unauthorized also carries, so listeners can
// treat a key refused in an answer and one refused by the transport alike.
ns::ErrorValue refusedKeyError() {
  return ns::ErrorValue{"NSURLErrorDomain",
                        xmlrpc::kUnauthorized,
                        {{std::string(ns::kLocalizedDescriptionKey),
                          "The CRM refused the access token, also after renewing it"}}};
}

// The request as the error log may show it: the address without its query (which holds the
// token) and the key in the first parameter masked.
ns::Value shownRequest(const xmlrpc::Request& request) {
  ns::Array params = request.params;
  if (!params.empty() && params.front().as<std::string>()) params.front() = "<****>";
  // Without a '?' find gives npos and substr keeps the whole address; with one,
  // "host/v1?access_token=abc" becomes "host/v1".
  std::string url = request.url.substr(0, request.url.find('?'));
  return ns::Dictionary{{"url", std::move(url)}, {"method", request.method}, {"params", params}};
}

ns::Value shownResponse(const xmlrpc::Response& response) {
  return ns::Dictionary{{"faultCode", response.faultCode},
                        {"faultString", response.faultString},
                        {"object", response.object}};
}

// The settings key of an option list: "%@_%@" of the request's second and third parameters.
std::string settingsKeyName(const xmlrpc::Request& request) {
  // With the parameters key, "Contact" and "Phone1Type" the result is "Contact_Phone1Type".
  // handleAppSettings stores the list under this name and announces it with the same text.
  return textParam(request, 1) + "_" + textParam(request, 2);
}

// Numbers the answers in the log and decides nothing. The first answer is number 1, faults are
// counted too, and failed connections are not.
std::atomic<std::uint64_t> answersCounted{0};

}  // namespace

// --- Plumbing
// --------------------------------------------------------------------------------------

std::string InfusionsoftController::firstIdentifierOf(const std::string& identifier) {
  // A request sent again has a new identifier, while its follow-up, its mark in resent_ and its
  // notifications go by the first one. An identifier without an entry is taken as its own first.
  const auto found = firstOf_.find(identifier);
  if (found == firstOf_.end()) return identifier;
  // Copied before the erase, which destroys the string that found points to. Both maps lose their
  // entry here, so asking a second time for the same identifier would return it unchanged: each
  // callback asks once and keeps the result.
  std::string first = found->second;
  firstOf_.erase(found);
  currentOf_.erase(first);
  return first;
}

void InfusionsoftController::post(std::string_view name, objc::Id object, ns::Dictionary userInfo,
                                  const std::string& identifier) const {
  // An empty identifier is left out altogether instead of being sent as an empty text. A given one
  // replaces a value the caller may have put under the same key.
  if (!identifier.empty())
    userInfo.insert_or_assign(std::string(kMRPRequestIdentifier), identifier);
  ns::postOnMainQueue(std::string(name), std::move(object), std::move(userInfo));
}

// Makes a new object for each call, without looking for an earlier one of the same row, and does
// not save. Returns null when there is no cache or the insert gives nothing, so callers must
// check. An empty row still gives an object, with no field set here.
std::shared_ptr<cd::ManagedObject> InfusionsoftController::storeRow(std::string_view entity,
                                                                    const ns::Dictionary& row) {
  const auto cache = context();
  if (!cache) {
    QVL_LOG_ERROR("No CRM cache to store a %@ row in", std::string(entity));
    return nullptr;
  }
  auto object = cache->insert(entity);
  if (!object) return nullptr;
  for (const auto& [field, value] : row) {
    // An answer may hold fields the entity lacks. Asking for the attribute first lets those be
    // passed over with a log line while the rest of the row is kept.
    if (const auto attribute = object->entity().attributeIndex(field)) {
      object->setValue(*attribute, value);
    } else {
      QVL_LOG_VERBOSE("The cache keeps no field %@ of %@", field, std::string(entity));
    }
  }
  return object;
}

// Posts straight to the notification center, where post() goes through the main queue. A null
// response is shown as the text "(null)", and the request goes out in its masked form.
void InfusionsoftController::postSupportError(std::string_view name, const xmlrpc::Request& request,
                                              const xmlrpc::Response* response,
                                              const std::string& identifier) const {
  ns::Dictionary details{{"request", shownRequest(request)},
                         {"response", response ? shownResponse(*response) : ns::Value("(null)")}};
  ns::Dictionary userInfo;
  if (!identifier.empty()) userInfo.emplace(std::string(kMRPRequestIdentifier), identifier);
  ns::NotificationCenter::defaultCenter().post(
      std::string(name), ns::ValueObject::make(std::move(details)), std::move(userInfo));
}

// --- Holding requests back while the token is renewed ------------------------------------------

bool InfusionsoftController::renewAndResend(const std::string& first,
                                            const xmlrpc::Request& request) {
  // False tells the caller that nothing was parked and that it must end the request itself with
  // endFailedRequest. True means the request is waiting, with its follow-up still in place under
  // the first identifier.
  if (resent_.count(first) != 0 || !oauth_) return false;  // refused again: give up
  parked_.push_back({first, request});
  // The mark outlasts the resend: it is what makes a second refusal give up instead of renewing
  // without end. connectionFinished removes it once an answer gets past the key check.
  resent_.insert(first);
  // Several requests may be refused for the same old token. If three are, the first starts the
  // renewal and the other two just join the parked list.
  if (!renewing_) {
    // Set before the call: were the result to arrive during it, resendParked would clear the flag,
    // and setting it afterwards would keep later refusals from starting a renewal.
    renewing_ = true;
    QVL_LOG_VERBOSE("Invalid Temporary Key! Renewing the token before retrying the request.");
    oauth_->forceRenewalNow();
  }
  return true;
}

// Called by finalizeAuthorization once the new key and address are in place, because both are read
// here and written into each parked request.
void InfusionsoftController::resendParked() {
  renewing_ = false;
  // The list is taken over before the loop, so requests parked from here on go into a fresh list
  // and do not disturb the one being walked. The clear is there because a moved-from container has
  // no promised content.
  auto parked = std::move(parked_);
  parked_.clear();
  const auto [key, url] = credentials();
  for (auto& entry : parked) {
    xmlrpc::Request request = std::move(entry.request);
    // The token sits in two places, in the query of the address and in the first parameter.
    // Replacing just one would send the old token along again.
    request.url = url;
    if (!request.params.empty()) request.params.front() = key;
    // The first identifier goes along so that the new request stays tied to the original one. If
    // the start fails, the follow-up and the resend mark are dropped here so they do not linger.
    if (!startRequest(std::move(request), entry.identifier)) {
      followUpBlockList_.erase(entry.identifier);
      resent_.erase(entry.identifier);
    }
  }
}

// The counterpart of resendParked for a renewal that failed. The flag is cleared even when nothing
// is parked, so that a later refusal can start a new renewal.
void InfusionsoftController::failParked(const ns::ErrorValue& error) {
  renewing_ = false;
  auto parked = std::move(parked_);
  parked_.clear();
  for (const auto& entry : parked)
    endFailedRequest(entry.identifier, entry.request, error);
}

// Ends a request for good: its follow-up is dropped without being run. Listeners of a contact
// look-up are told that no customer was found, with the error attached; for other methods the
// failure is just logged.
void InfusionsoftController::endFailedRequest(const std::string& first,
                                              const xmlrpc::Request& request,
                                              const ns::ErrorValue& error) {
  followUpBlockList_.erase(first);
  resent_.erase(first);
  if (isContactLookUp(request)) {
    ns::Dictionary details{{"email", param(request, 1) ? *param(request, 1) : ns::Value()},
                           {"error", error.toValue()}};
    post(kMRPLoadDidNotFindCustomerNotification, ns::ValueObject::make(std::move(details)), {},
         first);
  } else {
    QVL_LOG_ERROR("The request %@ could not be sent with a valid key: %@", request.method,
                  error.description());
  }
}

// --- Callbacks
// ---------------------------------------------------------------------------------------

void InfusionsoftController::connectionFinished(const std::string& identifier,
                                                const xmlrpc::Request& request,
                                                const xmlrpc::Response& response) {
  // Comes first because everything below goes by the first identifier, and because the look-up
  // uses up its entry.
  const std::string first = firstIdentifierOf(identifier);
  const auto count = ++answersCounted;
  QVL_LOG_VERBOSE("got response for request #%@ for method[%@]: %@", std::to_string(count),
                  request.method, response.object);
  if (request.method == kMRPMethodEmailAttach) {
    QVL_LOG_DEBUG("Response for add email: %@", response.object);
  }
  // Tested before the general fault branch, since a refused key is a fault as well. In the other
  // order it would be reported to the error log and never sent again.
  if (isInvalidKey(response)) {
    if (!renewAndResend(first, request)) endFailedRequest(first, request, refusedKeyError());
    return;
  }
  resent_.erase(first);
  if (response.isFault) {
    // A follow-up runs on a good answer only; a fault removes it unrun.
    followUpBlockList_.erase(first);
    postSupportError(kQVLLogAndSendSupportErrorNotification, request, &response, first);
    return;
  }
  // The handlers go before the follow-up, so rows they store directly are already in the cache
  // when it runs.
  dispatchAnswer(first, request, response);
  if (const auto block = followUpBlockList_.find(first); block != followUpBlockList_.end()) {
    // Moved out and erased before the call, because the follow-up may start requests of its own
    // and so change the map. The running function must not live in an entry that can vanish under
    // it.
    const FollowUp followUp = std::move(block->second);
    followUpBlockList_.erase(block);
    followUp(response);
  }
}

void InfusionsoftController::connectionFailed(const std::string& identifier,
                                              const xmlrpc::Request& request,
                                              const xmlrpc::TransportError& error) {
  const std::string first = firstIdentifierOf(identifier);
  // Caught ahead of the general case, which would post that no customer was found, although this
  // request was about the signed-in user.
  if (request.method == kMRPMethodDataLoad && textParam(request, 1) == kMRPTableNameUser) {
    QVL_LOG_ERROR("Error loading the user information:%@", error.message);
    return;
  }
  // Those who add a contact listen for a failure notification of its own, whose object is the
  // error itself and not a dictionary with "email" and "error" as for look-ups.
  if (request.method == kMRPMethodContactAdd) {
    followUpBlockList_.erase(first);
    post(kMRPAddFailureCustomerNotification, ns::ErrorObject::make(transportError(error)), {},
         first);
    return;
  }
  // The transport's form of a refused key, handled like the InvalidKey fault in
  // connectionFinished, except that the error passed on is the one received.
  if (error.code == xmlrpc::kUnauthorized) {
    if (!renewAndResend(first, request)) endFailedRequest(first, request, transportError(error));
    return;
  }
  followUpBlockList_.erase(first);
  resent_.erase(first);
  // Being offline says nothing about whether the customer exists, so this returns before the
  // notification that none was found.
  if (error.code == xmlrpc::kNotConnectedToInternet) {
    QVL_LOG_ERROR("Network Connection being set to unavailable in InfusionsoftController");
    setHasNetworkConnection(false);
    return;
  }
  QVL_LOG_ERROR("Error recieved:%@", error.message);
  ns::Dictionary details{{"email", param(request, 1) ? *param(request, 1) : ns::Value()},
                         {"error", transportError(error).toValue()}};
  post(kMRPLoadDidNotFindCustomerNotification, ns::ValueObject::make(std::move(details)), {},
       first);
}

// Picks the handler from the method and, for queries, from the table. Parameters are read by
// position: 0 is the key and 1 the table, address or id. Runs for answers without a fault; a
// method matching no branch is passed over here, and its follow-up still runs.
void InfusionsoftController::dispatchAnswer(const std::string& first,
                                            const xmlrpc::Request& request,
                                            const xmlrpc::Response& response) {
  const std::string& method = request.method;
  if (method == kMRPMethodDataLoad) {
    if (textParam(request, 1) == kMRPTableNameUser) handleUserLoad(response);
  } else if (method == kMRPMethodContactFindByEmail) {
    // The address comes from the request, so that even an empty answer can be reported with the
    // address that was asked for. A load by id has none, and the handler takes it from the row
    // instead.
    handleCustomerLoad(response, textParam(request, 1), first);
  } else if (method == kMRPMethodContactLoad) {
    handleCustomerLoad(response, std::nullopt, first);
  } else if (method == kMRPMethodDataQuery) {
    const std::string table = textParam(request, 1);
    std::optional<ns::Value> contactId;
    bool multiCriteria = false;
    // A query's parameters are key, table, 500, 0, criteria and fields in the request
    // handleLoadUserList builds, which puts the criteria at index 4.
    if (const ns::Value* query = param(request, 4); query && query->as<ns::Dictionary>()) {
      const auto& criteria = *query->as<ns::Dictionary>();
      // Kept from the question so that the notification can name the contact even when no row came
      // back.
      if (const ns::Value* id = ns::find(criteria, kMRPKeyContactID)) contactId = *id;
      // Criteria of just a contact id have size 1 and give false; an id with one more condition
      // has size 2 and gives true. For sequence links that chooses the notification about a single
      // updated sequence over the general one.
      multiCriteria = criteria.size() > 1;
    }
    if (table == kMRPTableNameOwner) {
      const ns::Value* fields = request.params.empty() ? nullptr : &request.params.back();
      const auto* list = fields ? fields->as<ns::Array>() : nullptr;
      // The same table is queried for two purposes, told apart by the field list: exactly one
      // field, "GroupId", means the signed-in user's own groups, anything else the list of users.
      const bool groupsOnly = list && list->size() == 1 && list->front() == ns::Value("GroupId");
      if (groupsOnly) {
        handleThisUsersGroups(response);
      } else {
        handleLoadUserList(response, first);
      }
    } else if (table == kMRPTableNameSequenceLink && multiCriteria) {
      handleLoadResponse(response, table, contactId, kMRPSequenceSingleUpdatedNotification, first);
    } else if (table == kMRPTableNameContact) {
      // Search results are handed on as they came, without being stored in the cache.
      post(kMRPSearchContactResultsNotification, ns::ValueObject::make(response.object), {}, first);
    } else if (table == kMRPTableNameLeadSource) {
      handleLeadSources(response);
    } else {
      handleLoadResponse(response, table, contactId, kMRPLoadSucceededNotification, first);
    }
  } else if (method == kMRPMethodDataGetAppSetting) {
    if (request.params.size() >= 2 && param(request, 1)) {
      handleAppSettings(response, settingsKeyName(request));
    }
  } else if (method == kMRPMethodDataAdd || method == kMRPMethodDataUpdate) {
    handleAddResponse(response, textParam(request, 1), first);
  } else if (method == kMRPMethodContactAdd) {
    handleAddCustomerResponse(response, first);
  } else if (method == kMRPMethodContactAddToCampaign || method == kMRPMethodContactPauseCampaign ||
             method == kMRPMethodContactResumeCampaign ||
             method == kMRPMethodContactRemoveFromCampaign ||
             method == kMRPMethodContactRescheduleCampaignStep) {
    handleSequenceResponse(response, method, first);
  } else if (method == kMRPMethodContactGetNextCampaignStep) {
    post(kMRPSequenceNextStepNotification, ns::ValueObject::make(response.object), {}, first);
  } else if (method == kMRPMethodContactUpdate) {
    // The id is taken from the request and not from the answer, and the contact's summary is then
    // loaded anew.
    if (const ns::Value* id = param(request, 1)) loadSummaryWithId(*id);
  }
}

// --- Handlers ------------------------------------------------------------------------------------

void InfusionsoftController::handleUserLoad(const xmlrpc::Response& response) {
  const auto* row = response.object.as<ns::Dictionary>();
  const auto object = storeRow(kMRPTableNameUser, row ? *row : ns::Dictionary{});
  auto signedIn = User::make(object);
  QVL_LOG_DEBUG("Made the signed-in user: %@", signedIn ? signedIn->description() : "(null)");
  QVL_LOG_DEBUG("From the row: %@", response.object);
  // Set before the notification and the next load: listeners may ask for the user, and
  // handleThisUsersGroups returns at once when there is none.
  setUser(std::move(signedIn));
  ns::postOnMainQueue(std::string(kMRPInitializationLoadedNotification));
  loadThisUsersGroups();
}

void InfusionsoftController::handleThisUsersGroups(const xmlrpc::Response& response) {
  const auto signedIn = user();
  if (!signedIn) return;
  // Reset on each answer, so a user no longer in group 1 stops being an administrator.
  signedIn->administrator = false;
  std::vector<std::int64_t> groups;
  if (const auto* rows = response.object.as<ns::Array>()) {
    for (const auto& entry : *rows) {
      const auto* row = entry.as<ns::Dictionary>();
      const ns::Value* group = row ? ns::find(*row, kMRPTagIdFieldName) : nullptr;
      if (group == nullptr) continue;
      const std::int64_t id = group->integerValue();
      // Keeps the order of arrival and drops repeats. Rows with the groups 4, 1, 4 give the list
      // 4, 1, and the 1 also makes the user an administrator.
      if (std::find(groups.begin(), groups.end(), id) == groups.end()) groups.push_back(id);
      if (id == 1) signedIn->administrator = true;
    }
  }
  signedIn->groups = groups;
  // handleLoadUserList filters by the groups and the administrator mark, so both are set before
  // this load starts. With no groups the load is left out.
  if (!groups.empty()) loadApplicationUsers();
}

// Works in three steps: choose the user ids this user may see, look each one up in an operation of
// its own, then store the rows and post them once all look-ups have ended.
void InfusionsoftController::handleLoadUserList(const xmlrpc::Response& response,
                                                const std::string& first) {
  if (!canFulfillRequests()) return;
  const auto signedIn = user();
  const auto* rows = response.object.as<ns::Array>();
  if (!signedIn || rows == nullptr) return;
  const auto groups = signedIn->groups.value_or(std::vector<std::int64_t>{});

  // Each look-up writes into its own slot; the final step, on the main thread, makes the objects.
  auto found = std::make_shared<std::vector<std::optional<ns::Dictionary>>>();
  const auto [key, url] = credentials();
  std::vector<std::shared_ptr<ns::Operation>> operations;
  std::vector<ns::Value> userIds;
  for (const auto& entry : *rows) {
    const auto* row = entry.as<ns::Dictionary>();
    if (row == nullptr) continue;
    const ns::Value* group = ns::find(*row, kMRPTagIdFieldName);
    const std::int64_t groupId = group ? group->integerValue() : 0;
    // An administrator gets the rows of all groups. Others get those of their own: with groups 4
    // and 7, a row of group 9 is skipped. A row without a group counts as group 0.
    if (!signedIn->administrator &&
        std::find(groups.begin(), groups.end(), groupId) == groups.end())
      continue;
    const ns::Value* userId = ns::find(*row, "UserId");
    // Logged and nothing more: the id stays in the list and its look-up goes out with 0.
    if (userId == nullptr || userId->integerValue() == 0) {
      QVL_LOG_DEBUG("A user ID that was downloaded has an ID of 0: %@", entry);
      QVL_LOG_DEBUG("The list of users is: %@", response.object);
    }
    userIds.push_back(userId ? *userId : ns::Value(0));
  }
  // The full size is set before the first operation is queued. Growing the vector later would move
  // the slots while other threads write to them; with a fixed size each operation touches its own
  // element.
  found->resize(userIds.size());
  for (std::size_t slot = 0; slot < userIds.size(); ++slot) {
    operations.push_back(
        ns::Operation::make([found, slot, id = userIds[slot], key = key, url = url] {
          const xmlrpc::Request request(
              url, std::string(kMRPMethodDataQuery),
              {key, std::string(kMRPTableNameUser), 500, 0, ns::Dictionary{{"Id", id}},
               ns::Array{"Id", "FirstName", "LastName"}});
          // The answer is used right where it is sent for, so this holds up the operation's own
          // thread and bypasses connectionFinished.
          const auto result = xmlrpc::send(request);
          if (!result) {
            QVL_LOG_ERROR("Error getting user:%@", result.error().message);
            return;
          }
          if (result.response().isFault) {
            QVL_LOG_ERROR("Fault from getting User:%@", result.response().object);
            return;
          }
          const auto* list = result.response().object.as<ns::Array>();
          const auto* row = list && !list->empty() ? list->front().as<ns::Dictionary>() : nullptr;
          // A failed, faulty or empty look-up leaves its slot without a value, and the final step
          // passes over it. One missing user does not spoil the list.
          if (row != nullptr && !row->empty()) (*found)[slot] = *row;
        }));
  }
  // Held weakly, so that look-ups still under way do not keep the client alive.
  const std::weak_ptr<InfusionsoftController> weak =
      std::static_pointer_cast<InfusionsoftController>(self());
  auto final = ns::Operation::make([found, weak, first] {
    ns::Queue::main().async([found, weak, first] {
      const auto client = weak.lock();
      if (!client) return;
      std::vector<objc::Id> users;
      for (const auto& row : *found) {
        if (!row) continue;
        if (auto object = client->storeRow(kMRPTableNameUser, *row)) users.push_back(object);
      }
      // Posted even when no user could be loaded, so listeners hear of the end with an empty list.
      client->post(kMRPLoadSucceededNotification, ns::ArrayObject::make(std::move(users)),
                   {{std::string(kMRPLoadNotificationType), std::string(kMRPTableNameUser)}},
                   first);
    });
  });
  // The dependencies are set before the operations are queued; otherwise the final one could start
  // while slots are still being filled.
  for (const auto& operation : operations)
    final->addDependency(operation);
  operations.push_back(std::move(final));
  grouped_->addOperations(operations, false);
}

void InfusionsoftController::handleCustomerLoad(const xmlrpc::Response& response,
                                                std::optional<std::string> address,
                                                const std::string& first) {
  if (!canFulfillRequests()) return;
  // The answer may be a single row or a list of rows, of which the first counts. An empty list
  // leaves row null and so ends as not found.
  const ns::Dictionary* row = response.object.as<ns::Dictionary>();
  if (const auto* list = response.object.as<ns::Array>(); list && !list->empty()) {
    row = list->front().as<ns::Dictionary>();
  }
  if (!address && row) {
    const ns::Value* email = ns::find(*row, kMRPEmail1FieldName);
    if (email && email->as<std::string>()) address = *email->as<std::string>();
  }
  const std::string shownAddress = address.value_or("");
  // Same notification as for a failed request, but without an "error" entry. The picture is still
  // looked up, as an address unknown to the CRM may have one.
  if (row == nullptr || row->empty()) {
    QVL_LOG_FEATURE(1, "Customer Data didn't come back from Infusionsoft for '%@' => '%@'",
                    shownAddress, response.object);
    post(kMRPLoadDidNotFindCustomerNotification,
         ns::ValueObject::make(ns::Dictionary{{"email", shownAddress}}), {}, first);
    loadProfileImageForEmail(shownAddress);
    return;
  }
  QVL_LOG_FEATURE(1, "Customer Data Found for '%@' => '%@'", shownAddress, response.object);
  const auto contact = storeRow(kMRPTableNameContact, *row);
  if (!contact) return;
  // Queued before the further loads start, so it goes ahead of the notifications their answers
  // bring.
  post(kMRPLoadFoundCustomerNotification, contact, {}, first);
  loadTimeInfoForContact(*contact);
  // The related loads need the contact's id; a row without one gets just the time information and
  // the picture.
  if (const ns::Value* id = ns::find(*row, kMRPIdFieldName)) {
    loadActionsForContact(*id);
    loadFileBoxForContact(*id);
    loadSequencesForContact(*id);
    loadTagsForContact(*id);
  }
  loadProfileImageForEmail(shownAddress);
}

void InfusionsoftController::handleLoadResponse(const xmlrpc::Response& response,
                                                std::string_view table,
                                                std::optional<ns::Value> contactId,
                                                std::string_view notification,
                                                const std::string& first) {
  if (!canFulfillRequests()) return;
  const auto* rows = response.object.as<ns::Array>();
  if (rows == nullptr) return;
  std::vector<objc::Id> stored;
  for (const auto& entry : *rows) {
    const auto* row = entry.as<ns::Dictionary>();
    if (row == nullptr || row->empty()) continue;
    auto object = storeRow(table, *row);
    if (!object) continue;
    // An id from the query has priority. Without one the first stored row with an id that is not
    // null supplies it: rows with null, 12 and 15 give 12.
    if (!contactId && object->hasAttribute(kMRPKeyContactID)) {
      if (ns::Value id = object->value(kMRPKeyContactID); !id.isNull()) contactId = std::move(id);
    }
    stored.push_back(std::move(object));
  }
  ns::Dictionary details{{std::string(kMRPLoadNotificationType), std::string(table)}};
  if (contactId) details.emplace("Id", *contactId);
  // An empty answer is posted too, as an empty list. "Id" is missing from the details when neither
  // the query nor a row had one.
  post(notification, ns::ArrayObject::make(std::move(stored)), std::move(details), first);
}

void InfusionsoftController::handleAddResponse(const xmlrpc::Response& response,
                                               std::string_view table, const std::string& first) {
  if (!canFulfillRequests()) return;
  const auto kind = response.object.kind();
  // A number is the sign of success here; another kind of answer ends without a notification.
  if (kind != ns::Value::Kind::kInteger && kind != ns::Value::Kind::kReal) return;
  post(kMRPAddObjectSucceededNotification, nullptr,
       {{std::string(kMRPLoadNotificationType), std::string(table)}}, first);
}

void InfusionsoftController::handleAddCustomerResponse(const xmlrpc::Response& response,
                                                       const std::string& first) {
  post(kMRPAddSucceededCustomerNotification, ns::ValueObject::make(response.object), {}, first);
  // The answer to an add is passed on as the new contact's id.
  loadSummaryWithId(response.object);
}

void InfusionsoftController::handleSequenceResponse(const xmlrpc::Response& response,
                                                    std::string_view method,
                                                    const std::string& first) {
  const auto kind = response.object.kind();
  // Success is a number or truth value other than zero: 1 and true pass, while 0, false, a text or
  // a list lead to the error below.
  const bool number = kind == ns::Value::Kind::kInteger || kind == ns::Value::Kind::kReal ||
                      kind == ns::Value::Kind::kBool;
  if (number && response.object.doubleValue() != 0) {
    post(method == kMRPMethodContactRescheduleCampaignStep
             ? kMRPSequenceStepRescheduledNotification
             : kMRPSequenceUpdatedSuccessfullyNotification,
         nullptr, {}, first);
    return;
  }
  // A text the string tables do not hold is shown as its key, the English text.
  const auto localized = [](std::string_view key) { return core::localizedOrKey(key); };
  // The starting words fit adding to a campaign, the one sequence method without a line of its own
  // below.
  std::string verb = "start";
  std::string noun = "Sequence";
  if (method == kMRPMethodContactPauseCampaign) verb = "pause";
  if (method == kMRPMethodContactResumeCampaign) verb = "resume";
  if (method == kMRPMethodContactRemoveFromCampaign) verb = "remove";
  if (method == kMRPMethodContactRescheduleCampaignStep) {
    verb = "reschedule";
    noun = "Sequence Step";
  }
  const std::string format = localized("Sorry, I could not %@ the %@ in Infusionsoft.");
  auto description = ns::format(format, localized(verb), localized(noun));
  ns::ErrorValue error{
      std::string(kMRPErrorDomain),
      kMRPErrorSequenceChangeFailed,
      {{std::string(ns::kLocalizedDescriptionKey), description ? *description : format},
       {"NSLocalizedRecoverySuggestion", localized("Unknown failure reason")},
       {"NSLocalizedRecoveryOptions", ns::Array{localized("Sorry")}}}};
  post(kMRPSequenceUpdatedFailedNotification, ns::ErrorObject::make(std::move(error)), {}, first);
}

void InfusionsoftController::handleLeadSources(const xmlrpc::Response& response) {
  const auto* rows = response.object.as<ns::Array>();
  const auto cache = context();
  if (rows == nullptr || !cache) return;
  for (const auto& entry : *rows) {
    const auto* row = entry.as<ns::Dictionary>();
    const ns::Value* id = row ? ns::find(*row, kMRPIdFieldName) : nullptr;
    std::shared_ptr<cd::ManagedObject> source;
    // A source already in the cache is updated instead of being added twice. If several have the
    // same id, the last one fetched is taken.
    if (id != nullptr) {
      if (auto found = cache->fetch("LeadSourceByID", {{"LEAD_SOURCE_ID", *id}});
          found && !found->empty())
        source = found->back();
    }
    if (!source) source = cache->insert(kMRPTableNameLeadSource);
    if (!source || row == nullptr) continue;
    for (const auto& [field, value] : *row) {
      if (source->hasAttribute(field)) source->setValue(field, value);
    }
  }
  // One save covers the whole list. A failure is logged, and the notification goes out all the
  // same.
  if (const auto saved = cache->save(); !saved) {
    QVL_LOG_VERBOSE("Error updating/setting LeadSource data:%@", saved.error());
  }
  ns::NotificationCenter::defaultCenter().post(
      std::string(kQVLISAppSettingsChangedNotification),
      ns::ValueObject::make(std::string(kMRPTableNameLeadSource)));
}

// Replaces a whole option list: the old entries under the key are removed, then one entry is made
// for each part between commas.
void InfusionsoftController::handleAppSettings(const xmlrpc::Response& response,
                                               const std::string& keyName) {
  const auto cache = context();
  if (!cache) return;
  if (auto old = cache->fetch("AppSettingsForDeletion", {{"SETTINGS_KEY", keyName}})) {
    for (const auto& object : *old)
      cache->remove(object);
  }
  const auto* text = response.object.as<std::string>();
  const std::string list = text ? *text : std::string();
  std::size_t start = 0;
  // "Work,Home,Other" has commas at 4 and 9: the parts are (0,4) "Work", (5,4) "Home" and the rest
  // from 10, "Other". The test for the end comes after the insert, so an empty text makes one
  // entry with an empty value. Spaces around commas are kept.
  while (true) {
    const auto comma = list.find(',', start);
    if (auto setting = cache->insert(kMRPAppSettingsEntityName)) {
      setting->setValue("key", keyName);
      setting->setValue("value", list.substr(start, comma == std::string::npos ? std::string::npos
                                                                               : comma - start));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (const auto saved = cache->save(); !saved) {
    QVL_LOG_VERBOSE("Error trying to save MOC for app settings:%@", saved.error());
  }
  // Carries the name of the changed list, where handleLeadSources sends its table name under the
  // same notification, so listeners can tell which one to read again.
  ns::NotificationCenter::defaultCenter().post(std::string(kQVLISAppSettingsChangedNotification),
                                               ns::ValueObject::make(keyName));
}

}  // namespace qv::crm
