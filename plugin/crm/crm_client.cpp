/*
 * Runs the CRM client from start-up to disconnect. initialize listens for sign-in results and
 * makes the OAuth client; finalizeAuthorization takes each result, sets the key and address, has
 * parked requests sent again and, after a first sign-in, leads through authorizeUser to loadUser.
 * destroyConnection takes the key, login name and stored account settings away again. Those values
 * are shared between threads behind one lock and read through the accessors at the end. Observers
 * and delayed steps hold the client weakly, so none of them keeps it alive.
 */
#include "plugin/crm/crm_client.h"

#include <algorithm>
#include <cctype>

#include "logging/log.h"
#include "platform/foundation/log.h"
#include "platform/foundation/url.h"
#include "platform/xmlrpc/client.h"
#include "plugin/core/boxed_value.h"
#include "plugin/core/class_resolution.h"
#include "plugin/core/principal/sidebar_module.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/core/utilities/mrp_utilities.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/crm_seams.h"
#include "plugin/crm/disconnect.h"
#include "plugin/crm/user_record.h"

namespace qv::crm {
namespace {

using objc::Id;
using objc::Object;
using objc::SEL;

constexpr const char* kServiceName = "Quorvella";

std::string lowered(std::string text) {
  // The parameter is an unsigned char because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The description is looked up in the string tables by its key. Callers add their own entries,
// such as a title or the underlying error, to the result.
ns::ErrorValue crmError(CrmErrorCode code, std::string_view descriptionKey) {
  const std::string description =
      core::MRPUtilities::sharedInstance().localizedString(descriptionKey);
  return ns::ErrorValue{std::string(kMRPErrorDomain),
                        code,
                        {{std::string(ns::kLocalizedDescriptionKey), description}}};
}

// The login name the sign-in captured, attached to the principal instance.
std::optional<std::string> capturedUserName() {
  const Id principal = core::sidebarModule();
  if (!principal) return std::nullopt;
  // A missing object and one of another class both give null here, and an empty name counts as
  // none, so finalizeAuthorization falls back to the stored name in all these cases.
  const auto boxed = std::dynamic_pointer_cast<core::BoxedValue>(
      objc::associatedObject(*principal, kUserNameQuorvellaKey));
  if (!boxed || boxed->textValue().empty()) return std::nullopt;
  return boxed->textValue();
}

// Asks the principal class to open the preferences page on its first tab.
void showPreferences(double delay) {
  // Class and method are looked up at run time, so a plug-in without the page gets a log step here
  // and not a failed call.
  objc::Class* principal = core::sidebarModuleClass();
  const SEL selector = objc::sel("showPrefsPanelForTab:afterDelay:");
  if (principal != nullptr && objc::respondsToSelector(principal, selector)) {
    objc::send<void(long, double)>(principal, selector, 0L, delay);
  } else {
    crmStepNotBuilt("opening the preferences page");
  }
}

// Disconnects as the preferences page's disconnect action does, through the page when it is part
// of the plug-in (it clears itself too), else directly.
void disconnectThroughPreferences(InfusionsoftController& client) {
  objc::Class* page = core::MRPClassFromString("MRPSidebarPreferences");
  // Without the page's class this stays null, which leads to the direct way below.
  const Id shared = page ? objc::send<Id>(page, "sharedInstance") : Id();
  static const SEL disconnect = objc::sel("disconnectFromInfusionsoft:");
  if (shared && objc::respondsToSelector(shared.get(), disconnect)) {
    objc::send<void(Id)>(shared, disconnect, Id());
  } else {
    disconnectAccount(client);
  }
}

// Hands every answer and failure of the client's requests to the client, on the main thread.
class AnswerDelegate final : public xmlrpc::ConnectionDelegate {
 public:
  explicit AnswerDelegate(std::weak_ptr<InfusionsoftController> client)
      : client_(std::move(client)) {}
  void connectionDidFinish(const std::string& identifier, const xmlrpc::Request& request,
                           const xmlrpc::Response& response) override {
    // Holds the client for the length of the call; an answer that arrives after the client is gone
    // is dropped.
    if (const auto client = client_.lock())
      client->connectionFinished(identifier, request, response);
  }
  void connectionDidFail(const std::string& identifier, const xmlrpc::Request& request,
                         const xmlrpc::TransportError& error) override {
    if (const auto client = client_.lock()) client->connectionFailed(identifier, request, error);
  }
  void connectionDidReceiveChallenge(const std::string&, const xmlrpc::Request&,
                                     const xmlrpc::AuthenticationChallenge& challenge) override {
    QVL_LOG_DEBUG("Authentication challenge (%@) given the default handling", challenge.scheme);
  }

 private:
  // Weak because the client owns this delegate through delegate_: a strong pointer back would keep
  // both alive for good.
  std::weak_ptr<InfusionsoftController> client_;
};

}  // namespace

// --- Shared values
// ---------------------------------------------------------------------------------

const std::vector<std::string>& mrpCustomerFieldsToGet() {
  // "Id" must stay the first entry, because mrpCustomerFieldsToSet leaves out whatever stands
  // there. Built at the first call and then shared by reference.
  static const std::vector<std::string> fields{"Id",
                                               "FirstName",
                                               "MiddleName",
                                               "LastName",
                                               "JobTitle",
                                               "Company",
                                               "Nickname",
                                               "Title",
                                               "Suffix",
                                               "Email",
                                               "EmailAddress2",
                                               "EmailAddress3",
                                               "Website",
                                               "Phone1",
                                               "Phone1Type",
                                               "Phone1Ext",
                                               "Phone2",
                                               "Phone2Type",
                                               "Phone2Ext",
                                               "Phone3",
                                               "Phone3Type",
                                               "Phone3Ext",
                                               "Fax1",
                                               "Fax1Type",
                                               "Fax2",
                                               "Fax2Type",
                                               "Address1Type",
                                               "StreetAddress1",
                                               "StreetAddress2",
                                               "City",
                                               "State",
                                               "PostalCode",
                                               "ZipFour1",
                                               "Country",
                                               "Address2Type",
                                               "Address2Street1",
                                               "Address2Street2",
                                               "City2",
                                               "State2",
                                               "PostalCode2",
                                               "ZipFour2",
                                               "Country2",
                                               "Address3Type",
                                               "Address3Street1",
                                               "Address3Street2",
                                               "City3",
                                               "State3",
                                               "PostalCode3",
                                               "ZipFour3",
                                               "Country3",
                                               "ContactType",
                                               "LeadSource",
                                               "LeadSourceId"};
  return fields;
}

const std::vector<std::string>& mrpCustomerFieldsToSet() {
  // Starts at the second entry, so the same fields are written as are read, except "Id". A field
  // added to the other list becomes writable as well.
  static const std::vector<std::string> fields(mrpCustomerFieldsToGet().begin() + 1,
                                               mrpCustomerFieldsToGet().end());
  return fields;
}

ns::Queue addMessageQueue() {
  // One serial queue for the whole process: work put on it runs one piece after another, in the
  // order it was added.
  static const ns::Queue queue = ns::Queue::serial(kAddMessageQueueLabel);
  return queue;
}

// Used where there is no usable account, and by destroyConnection when it was given no error of
// its own.
ns::ErrorValue notConfiguredError() {
  auto error = crmError(kMRPErrorNotConfigured, "APP_NOT_CONFIGURED");
  error.userInfo[std::string(kMRPErrorTitleKey)] =
      core::MRPUtilities::sharedInstance().localizedString("INCOMPLETE_CONFIG");
  return error;
}

// For a sign-in that failed without the grant being refused. The OAuth error stays attached as the
// underlying one, so its details are not lost behind the localized text.
ns::ErrorValue signInFailedError(const ns::ErrorValue& oauthError) {
  auto error = crmError(kMRPErrorSignInFailed, "ERROR_CONNECTING_OAUTH");
  error.userInfo[std::string(ns::kUnderlyingErrorKey)] = oauthError.toValue();
  return error;
}

// Differs from signInFailedError in also carrying the CRM's own code, unlocalized, so that a
// receiver can tell "access_denied" from "invalid_grant".
ns::ErrorValue grantRefusedError(const ns::ErrorValue& oauthError, const std::string& crmCode) {
  auto error = crmError(kMRPErrorGrantRefused, "ERROR_ACCESS_TOKEN_BAD");
  error.userInfo[std::string(kMRPErrorTitleKey)] =
      core::MRPUtilities::sharedInstance().localizedString("ERROR_CONNECTING_OAUTH");
  error.userInfo["InfusionsoftError"] = crmCode;
  error.userInfo[std::string(ns::kUnderlyingErrorKey)] = oauthError.toValue();
  return error;
}

// --- Lifecycle
// --------------------------------------------------------------------------------------

InfusionsoftController::~InfusionsoftController() = default;

std::shared_ptr<InfusionsoftController> InfusionsoftController::shared() {
  return std::static_pointer_cast<InfusionsoftController>(self());
}

void InfusionsoftController::initialize() {
  auto& center = ns::NotificationCenter::defaultCenter();
  const std::weak_ptr<InfusionsoftController> weak = shared();
  // Registers a member function for a notification from whatever sender, which is why
  // finalizeAuthorization checks the sender itself. The handler takes a strong hold of the client
  // just for the call.
  const auto observe = [&](std::string_view name, auto handler) {
    observers_.push_back(
        center.addObserver(std::string(name), nullptr, [weak, handler](const ns::Notification& n) {
          if (const auto self = weak.lock()) ((*self).*handler)(n);
        }));
  };
  // Success and failure share one handler, which tells them apart by the "error" entry.
  observe(kMRPSimpleOAuth2AuthorizationNotification,
          &InfusionsoftController::finalizeAuthorization);
  observe(kMRPSimpleOAuth2AuthorizationFailedNotification,
          &InfusionsoftController::finalizeAuthorization);
  observe(kQVLInfusionsoftAuthorizationRemovedNotification,
          &InfusionsoftController::destroyConnection);

  (void)mrpCustomerFieldsToSet();
  (void)addMessageQueue();

  const core::SettingsDomain domain;
  // The stored name is put back before setupConnection runs, since that treats an empty name as an
  // account that is not set up.
  if (const auto name = domain.objectForKey(core::keys::kApplicationUserName);
      name && name->as<std::string>())
    setUsername(*name->as<std::string>());

  // Without a configuration oauth_ stays null. setupConnection then reports the client as not
  // configured, and renewAndResend gives up on a refused key.
  if (auto configuration = serviceConfiguration()) {
    configuration_ = std::move(*configuration);
    oauth_ = SimpleOAuth2::make({.clientId = configuration_.clientId,
                                 .clientSecret = configuration_.clientSecret,
                                 .endpointURL = configuration_.authorizationURL(),
                                 .tokenURL = configuration_.tokenURL(),
                                 .redirectURL = configuration_.redirectURL,
                                 .serviceName = kServiceName,
                                 .storageType = 0,
                                 .bundleID = std::string(core::kPluginBundleIdentifier)});
  } else {
    QVL_LOG_ERROR("The CRM service is not configured: %@", configuration.error());
  }

  // Put off and run away from the main thread, so start-up does not wait for it.
  ns::Queue::global().after(kSetupConnectionDelay, [weak] {
    if (const auto self = weak.lock()) self->setupConnection();
  });
  // Start-up tracks reachability before this client exists, so its first report may be past.
  hasNetwork_ = core::MRPUtilities::networkReachable();
  observe(core::kNetworkStatusAvailable, &InfusionsoftController::networkStatusChanged);
  observe(core::kNetworkStatusUnavailable, &InfusionsoftController::networkStatusChanged);
  delegate_ = std::make_shared<AnswerDelegate>(weak);
}

// Checks that an account is there: both a login name and a token are needed. If so, connections
// still open are closed; if not, the failure is reported and requests are stopped.
void InfusionsoftController::setupConnection() {
  const bool haveToken = oauth_ && oauth_->accessToken().has_value();
  if (!username().empty() && haveToken) {
    auto& manager = xmlrpc::ConnectionManager::shared();
    std::string identifiers;
    // Collected before closeAll for the log; two identifiers a and b are shown as "(a, b)".
    for (const auto& identifier : manager.activeIdentifiers())
      identifiers += (identifiers.empty() ? "" : ", ") + identifier;
    QVL_LOG_VERBOSE("Closing the active connections: (%@)", identifiers);
    manager.closeAll();
    return;
  }
  const auto error = notConfiguredError();
  reportFailure(error);
  QVL_LOG_ERROR("Setup Connection: %@", error.description());
  setAllowedToFulfillRequests(false);
  // exchange returns the earlier value, so the page is opened here at most once for this client,
  // even if two threads arrive together.
  if (!configShown_.exchange(true)) showPreferences(0.5);
}

void InfusionsoftController::finalizeAuthorization(const ns::Notification& notification) {
  // The second test is needed because a notification without an object would equal an oauth_ that
  // is null.
  if (notification.object != oauth_ || !oauth_) return;  // another client's result
  if (const ns::Value* received = ns::find(notification.userInfo, "error")) {
    const auto oauthError =
        ns::ErrorValue::fromValue(*received).value_or(ns::ErrorValue{"SimpleOAuth2ErrorDomain", 0});
    // Goes before any disconnect: destroyConnection empties the parked list without a word, and
    // those waiting for a contact look-up would never hear that it failed.
    failParked(oauthError);
    std::string crmCode;
    if (const ns::Value* info = ns::find(oauthError.userInfo, kIFSErrorInfoKey);
        info && info->as<ns::Dictionary>()) {
      if (const ns::Value* code = ns::find(*info->as<ns::Dictionary>(), "error");
          code && code->as<std::string>())
        crmCode = *code->as<std::string>();
    }
    // With these two codes the grant itself is refused, so the account is disconnected. After
    // other errors the stored account stays and requests are merely stopped.
    if (crmCode == "access_denied" || crmCode == "invalid_grant") {
      const auto refused = grantRefusedError(oauthError, crmCode);
      disconnectThroughPreferences(*this);  // reports 1001 through destroyConnection
      // Run again with the specific error as its object, so the refusal is reported too. Clearing
      // what is already empty does no harm.
      destroyConnection(
          {std::string(kMRPLoadBasicFailureNotification), ns::ErrorObject::make(refused), {}});
      return;
    }
    const auto failed = signInFailedError(oauthError);
    const auto underlying = oauthError.underlyingError();
    QVL_LOG_ERROR("There is an unknown error getting the OAuth token:%@\nUnderlying Error:%@",
                  failed.description(),
                  underlying ? underlying->description() : std::string("(null)"));
    reportFailure(failed);
    setAllowedToFulfillRequests(false);
    return;
  }

  // Read before the new key is set, as it tells a first sign-in from a renewal. After a renewal
  // the user is not loaded again.
  const bool hadKey = !apiKey().empty();
  const std::string token = oauth_->accessToken().value_or("");
  setApiKey(token);
  // The name captured during sign-in has priority over the stored one; if both are missing, the
  // name ends up empty.
  std::string name = capturedUserName().value_or("");
  if (name.empty()) {
    const auto stored = core::SettingsDomain().objectForKey(core::keys::kApplicationUserName);
    if (stored && stored->as<std::string>()) name = *stored->as<std::string>();
  }
  setUsername(lowered(name));
  {
    // The token is part of the address, so each renewal makes a new one. It is percent-encoded
    // because characters such as '&' or '+' have a meaning of their own in a query. The lock ends
    // with this block, before the notification below, whose receivers may read these values.
    std::lock_guard lock(mutex_);
    serverURL_ = "https://" + configuration_.apiHost +
                 "/crm/xmlrpc/v1?access_token=" + ns::percentEncode(token);
  }

  const std::string scope = oauth_->scope();
  QVL_LOG_DEBUG("Scope of the token: %@", scope);
  if (const auto bar = scope.find('|'); bar != std::string::npos) {
    // For "full|acme.crm.test|x" the first bar is at 4 and the next at 18, so 18 - 4 - 1 = 13
    // characters from 5 on give "acme.crm.test". Without a second bar the length is huge and
    // substr stops at the end of the text.
    const std::string second = scope.substr(bar + 1, scope.find('|', bar + 1) - bar - 1);
    QVL_LOG_DEBUG("Scope parts: %@ and %@", scope.substr(0, bar), second);
    // With the account domain "crm.test" that part matches, and the text before its first dot,
    // "acme", is stored as the account name. A part that does not end in the domain leaves the
    // stored name as it is.
    if (second.ends_with(configuration_.accountDomain)) {
      const std::string account = second.substr(0, second.find('.'));
      if (auto stored = core::SettingsDomain().setObject(core::keys::kApplicationName, account);
          !stored)
        QVL_LOG_ERROR("Could not store the account name: %@", stored.error());
    }
  }

  ns::NotificationCenter::defaultCenter().post(std::string(kQVLOAuthAuthReceivedNotification),
                                               oauth_);
  // Has to come after the key and address are set, since the parked requests are rewritten with
  // them.
  resendParked();
  const std::weak_ptr<InfusionsoftController> weak = shared();
  if (!hadKey) {
    ns::Queue::global().after(kAuthorizeUserDelay, [weak] {
      if (const auto self = weak.lock()) self->authorizeUser();
    });
  }
  // Done after renewals too, unlike loading the user.
  ns::Queue::main().after(kReloadSettingsDelay, [weak] {
    if (const auto self = weak.lock()) self->reloadApplicationSettings();
  });
}

// Also called directly by finalizeAuthorization, with a notification made up there to carry the
// error. May run twice in a row.
void InfusionsoftController::destroyConnection(const ns::Notification& notification) {
  // Turned off first, before the connections are closed and the request records emptied.
  setAllowedToFulfillRequests(false);
  xmlrpc::ConnectionManager::shared().closeAll();
  // The records of requests under way are dropped together, follow-ups included, and nobody is
  // notified about single requests.
  parked_.clear();
  resent_.clear();
  firstOf_.clear();
  currentOf_.clear();
  followUpBlockList_.clear();
  renewing_ = false;
  {
    std::lock_guard lock(mutex_);
    // An empty key also makes the next authorization count as a first sign-in, so that the user is
    // loaded again.
    apiKey_.clear();
    username_.clear();
    serverURL_.clear();
  }
  // The user's id has to go along with the names: authorizeUser takes a stored id without asking
  // the CRM and would otherwise load the former account's user.
  const auto removed = core::SettingsDomain().update([](ns::Dictionary& settings) {
    for (const auto key : {core::keys::kApplicationName, core::keys::kApplicationUserName,
                           core::keys::kInfusionsoftIDForUser}) {
      if (const auto found = settings.find(key); found != settings.end()) settings.erase(found);
    }
  });
  if (!removed) QVL_LOG_ERROR("Could not remove the account settings: %@", removed.error());
  // An object that is missing or is not an error gives null, and the general report that the
  // client is not configured is sent instead.
  const auto given = std::dynamic_pointer_cast<ns::ErrorObject>(notification.object);
  reportFailure(given ? given->error() : notConfiguredError());
}

// Finds the user's id, from the settings or else from the CRM, and has the user loaded. It may
// wait for an answer from the network, and finalizeAuthorization therefore runs it on a background
// queue.
void InfusionsoftController::authorizeUser() {
  const std::string key = apiKey();
  // The key is checked anew because the call comes after a delay, during which the account may
  // have been disconnected.
  if (key.empty()) {
    setAllowedToFulfillRequests(false);
    return;
  }
  if (!hasNetworkConnection()) return;

  const core::SettingsDomain domain;
  std::optional<std::int64_t> userId;
  if (const auto stored = domain.objectForKey(core::keys::kInfusionsoftIDForUser);
      stored && !core::MRPIsEmpty(*stored))
    userId = stored->integerValue();
  if (!userId) {
    // Sent without parameters; the token travels in the query of the address.
    const xmlrpc::Request request(serverURL(), std::string(kMRPMethodDataGetUserInfo));
    const auto result = xmlrpc::send(request);
    const auto* info = result && !result.response().isFault
                           ? result.response().object.as<ns::Dictionary>()
                           : nullptr;
    const ns::Value* local = info ? ns::find(*info, "localUserId") : nullptr;
    // Whole and real numbers are accepted. An id of another kind is logged and not stored, and the
    // method then ends without a user.
    const bool numeric = local && (local->kind() == ns::Value::Kind::kInteger ||
                                   local->kind() == ns::Value::Kind::kReal);
    if (local && !numeric) {
      QVL_LOG_ERROR("The user's id from getUserInfo is not a number: %@", *local);
    } else if (local) {
      userId = local->integerValue();
      // Stored so that later sign-ins can skip the request. If storing fails, the id is still used
      // this time.
      if (auto stored = core::SettingsDomain().setObject(core::keys::kInfusionsoftIDForUser,
                                                         ns::Value(*userId));
          !stored)
        QVL_LOG_ERROR("Could not store the user's id: %@", stored.error());
    } else {
      QVL_LOG_ERROR("Some problem with getUserInfo response [%@]: %@",
                    result ? result.response().faultString : result.error().message,
                    result ? result.response().body.substr(0, 200) : std::string());
    }
  }
  if (!userId) {
    QVL_LOG_ERROR("Could not get user ID for InfusionsoftID: %@", username());
    return;
  }
  const std::weak_ptr<InfusionsoftController> weak = shared();
  // Moves to the main queue because loadUser also sends messages to the application's viewer
  // windows.
  ns::Queue::main().after(kUserLoadDelay, [weak, key, id = *userId] {
    if (const auto self = weak.lock()) self->loadUser(key, id);
  });
}

// The answer comes back through connectionFinished and, as a load from the user table, ends in
// handleUserLoad.
void InfusionsoftController::loadUser(const std::string& key, std::int64_t userId) {
  ns::Array fields;
  for (const auto field : {kMRPIdFieldName, kMRPFirstNameFieldName, kMRPLastNameFieldName,
                           kMRPPostalCode1FieldName, kMRPCity1FieldName})
    fields.emplace_back(std::string(field));
  xmlrpc::Request request(serverURL(), std::string(kMRPMethodDataLoad),
                          {key, std::string(kMRPTableNameUser), userId, std::move(fields)});
  if (!startRequest(std::move(request)))
    QVL_LOG_ERROR("Could not start loading the signed-in user");
  // Every viewer window reads its selection again, so each sidebar looks its person up anew.
  if (objc::Class* viewerClass = core::MRPClassFromString("MessageViewer")) {
    const objc::Id viewers = objc::send<objc::Id>(viewerClass, "allMessageViewers");
    const auto count = objc::send<unsigned long>(viewers, "count");
    for (unsigned long index = 0; index < count; ++index) {
      objc::send<void>(objc::send<objc::Id>(viewers, "objectAtIndex:", index),
                       "selectedMessagesDidChangeInMessageList");
    }
  }
}

// Has three outcomes: without a name or OAuth client requests are stopped; with a token authorize
// is called, whose result finalizeAuthorization receives; without a token the key is cleared and
// the preferences page is opened.
void InfusionsoftController::obtainValidAPIKey() {
  if (username().empty() || !oauth_) {
    setAllowedToFulfillRequests(false);
    return;
  }
  if (oauth_->accessToken()) {
    oauth_->authorize();
    return;
  }
  setAllowedToFulfillRequests(false);
  QVL_LOG_DEBUG("Clearing the apiKey since the access token is nil");
  setApiKey({});
  showPreferences(1.0);
}

void InfusionsoftController::reloadApplicationSettings() {
  // Asked again here because finalizeAuthorization calls this after a delay, in which requests may
  // have been stopped.
  if (!canFulfillRequests()) return;
  loadLeadSourceTypes();
  loadPersonTypes();
  loadTaskTypes();
  loadPhoneTypes();
  loadAddressTypes();
}

void InfusionsoftController::networkStatusChanged(const ns::Notification& notification) {
  // Both network notifications arrive here, and the name alone decides: the available one gives
  // true, the other false.
  hasNetwork_ = notification.name == core::kNetworkStatusAvailable;
}

// Goes through the main queue, as setupConnection calls this from a background one.
void InfusionsoftController::reportFailure(const ns::ErrorValue& error) {
  ns::postOnMainQueue(std::string(kMRPLoadBasicFailureNotification), ns::ErrorObject::make(error));
}

// --- Properties ----------------------------------------------------------------------------------

std::string InfusionsoftController::username() const {
  // The copy is made while the lock is held, so another thread's setter cannot change the text
  // halfway through. The other getters work the same way.
  std::lock_guard lock(mutex_);
  return username_;
}
void InfusionsoftController::setUsername(std::string name) {
  std::lock_guard lock(mutex_);
  username_ = std::move(name);
}
// Empty means that no sign-in is in force; finalizeAuthorization and authorizeUser both rely on
// that.
std::string InfusionsoftController::apiKey() const {
  std::lock_guard lock(mutex_);
  return apiKey_;
}
void InfusionsoftController::setApiKey(std::string key) {
  std::lock_guard lock(mutex_);
  apiKey_ = std::move(key);
}
// Empty until the first successful authorization and again after destroyConnection.
std::string InfusionsoftController::serverURL() const {
  std::lock_guard lock(mutex_);
  return serverURL_;
}
// The lock covers the pointer, not the fields of the User it points to. The copy keeps that User
// alive for the caller even if setUser puts another in its place.
std::shared_ptr<User> InfusionsoftController::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}
void InfusionsoftController::setUser(std::shared_ptr<User> user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}
objc::Id InfusionsoftController::moc() const {
  std::lock_guard lock(mutex_);
  return moc_;
}
void InfusionsoftController::setMoc(objc::Id moc) {
  std::lock_guard lock(mutex_);
  moc_ = std::move(moc);
}

}  // namespace qv::crm
