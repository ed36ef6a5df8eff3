#pragma once

// The CRM client "MRPInfusionsoftController": the plug-in's one client of the CRM's XML-RPC API.
// This is its lifecycle: creation, the OAuth2 client it owns, taking the access token, learning
// the account name and the signed-in user, readiness (canFulfillRequests), disconnecting, and the
// sign-in and configuration failures it reports as kMRPLoadBasicFailureNotification with an
// "MRPErrorDomain" error (1000, 1001, 1002) as object.
//
// The principal instance makes it by name with alloc/init and gives it the cache's context with
// setMoc:. Its interface and its requests are runtime methods as well (crm_runtime.cpp lists them).
//
// Requests (crm_requests.cpp) return the identifier of the request they started, or nothing when
// they sent nothing; their answers (crm_answers.cpp) become objects of the cache context and
// notifications posted on the main queue, each naming the request it answers under
// kMRPRequestIdentifier. A request refused for an invalid or expired key is held back, the token
// renewed, and sent once more with the new key; a follow-up block runs once, after its answer was
// handled, and never for a request that faulted, failed or was cancelled.
//
// A loaded contact's time zone and avatar are looked up beside the CRM (crm_lookups.cpp), over the
// platform's URL loading: each look-up in flight has its entry in connectionInfo() until its
// answer, or its failure, has been handled.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/foundation/error_value.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/url_loading.h"
#include "platform/objc/runtime.h"
#include "platform/xmlrpc/connection_manager.h"
#include "platform/xmlrpc/response.h"
#include "plugin/crm/message_attach.h"
#include "plugin/crm/service_configuration.h"
#include "plugin/crm/simple_oauth2.h"

namespace qv::crm {

inline constexpr const char* kCrmClientClassName = "MRPInfusionsoftController";
inline constexpr const char* kAddMessageQueueLabel =
    "com.corvanesoftware.Quorvella.AddMessageQueue";
inline constexpr double kSetupConnectionDelay = 0.5;
inline constexpr double kAuthorizeUserDelay = 3.0;
inline constexpr double kUserLoadDelay = 0.5;
inline constexpr double kReloadSettingsDelay = 10.0;

// The 53 Contact fields that loads ask for, and the 52 an added contact may carry (without "Id").
const std::vector<std::string>& mrpCustomerFieldsToGet();
const std::vector<std::string>& mrpCustomerFieldsToSet();
// The serial queue on which message bodies are read while a message is attached.
ns::Queue addMessageQueue();

// The errors this client reports.
ns::ErrorValue notConfiguredError();
ns::ErrorValue signInFailedError(const ns::ErrorValue& oauthError);
ns::ErrorValue grantRefusedError(const ns::ErrorValue& oauthError, const std::string& crmCode);

class User;

inline constexpr const char* kLatLongQuery = "latLongQuery";
inline constexpr const char* kTimeZoneQuery = "timeZoneQuery";
inline constexpr const char* kProfileImageQuery = "profileImageQuery";
inline constexpr double kLookupTimeout = 5.0;
// The most of an answer a look-up reads; a longer one is dropped.
inline constexpr std::size_t kLookupMaxBytes = std::size_t{1} << 20;

// A look-up in flight.
struct LookupConnection {
  std::string query;        // kLatLongQuery, kTimeZoneQuery or kProfileImageQuery
  std::string type;         // how the answer is read: "json" or "image"
  ns::Data resultData;      // the bytes received so far
  ns::Dictionary userDict;  // the result notification's details: {"Email": the address}
  bool notFound = false;    // the avatar service answered HTTP 404
};

class InfusionsoftController final : public objc::Object {
 public:
  using Identifier = std::optional<std::string>;
  // Runs with the answer of an add or update of a note or task.
  using FollowUp = std::function<void(const xmlrpc::Response&)>;

  explicit InfusionsoftController(objc::Class* cls) : Object(cls) {}
  ~InfusionsoftController() override;

  // What -init runs.
  void initialize();

  void setupConnection();
  void finalizeAuthorization(const ns::Notification& notification);
  void destroyConnection(const ns::Notification& notification);
  void authorizeUser();
  void obtainValidAPIKey();
  void reloadApplicationSettings();
  void networkStatusChanged(const ns::Notification& notification);

  bool canFulfillRequests() const {
    return allowedToFulfillRequests() && hasNetworkConnection() && !apiKey().empty();
  }
  void setHasNetworkConnection(bool available) { hasNetwork_ = available; }
  bool allowedToFulfillRequests() const { return allowed_; }
  void setAllowedToFulfillRequests(bool allowed) { allowed_ = allowed; }
  bool hasNetworkConnection() const { return hasNetwork_; }
  bool configShown() const { return configShown_; }
  // How long each attach and file-box upload request waits for the CRM's whole answer.
  double transferTimeout() const { return transferTimeout_; }
  void setTransferTimeout(double seconds) { transferTimeout_ = seconds; }

  std::string username() const;
  void setUsername(std::string name);
  std::string apiKey() const;
  void setApiKey(std::string key);
  std::string serverURL() const;
  objc::Id moc() const;
  void setMoc(objc::Id moc);
  const std::shared_ptr<SimpleOAuth2>& oauthController() const { return oauth_; }
  const ServiceConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<User> user() const;
  void setUser(std::shared_ptr<User> user);
  const std::shared_ptr<ns::OperationQueue>& groupedOperationsQueue() const { return grouped_; }

  // --- The request catalogue (main thread, unless said otherwise) ---
  Identifier loadLeadSourceTypes();
  Identifier loadPersonTypes();
  Identifier loadTaskTypes();
  Identifier loadPhoneTypes();
  std::vector<std::string> loadAddressTypes();
  Identifier loadSummaryWithId(const ns::Value& contactId);
  Identifier loadSummaryWithEmail(const std::string& address);
  // Blocks its caller: the contact's id, nothing when the CRM has no contact with the address, or
  // -1 when no answer could be had.
  std::optional<ns::Value> contactIdFromEmail(const std::string& address);
  // Its two halves. Without asking the CRM: -1 when the client cannot serve requests, the id the
  // cache holds for the address (1 or more), else nothing: the CRM has to be asked. The cache is
  // read on the main thread (from another thread this one waits for it).
  std::optional<ns::Value> cachedContactIdFromEmail(const std::string& address);
  // Asks the CRM, blocking the caller: as contactIdFromEmail, the cache left out.
  std::optional<ns::Value> requestContactIdFromEmail(const std::string& address);
  Identifier updateContact(const ns::Value& contactId, const ns::Dictionary& values);
  Identifier addCustomer(const std::shared_ptr<cd::ManagedObject>& contact);
  Identifier optIn(bool optIn, const std::string& address);
  Identifier searchWithFirstName(const std::string& first, const std::string& last,
                                 const std::string& company);
  Identifier loadQuery(const ns::Dictionary& query, std::string_view table,
                       const std::vector<std::string_view>& fields);
  Identifier loadActionsForContact(const ns::Value& contactId);
  Identifier loadSequencesForContact(const ns::Value& contactId);
  Identifier loadSequence(const ns::Value& campaignId, const ns::Value& contactId);
  Identifier loadTagsForContact(const ns::Value& contactId);
  Identifier loadFileBoxForContact(const ns::Value& contactId);
  Identifier loadStepsForSequence(const ns::Value& campaignId);
  Identifier loadThisUsersGroups();
  Identifier loadApplicationUsers();
  Identifier loadTagCategories();
  Identifier loadApplicationSequences();
  Identifier loadTagsForCategoryId(std::int64_t categoryId);
  // Tag assignments ("ContactGroupAssign" objects) to add and to remove, one call each; the
  // notice that follows them carries the identifier returned here.
  Identifier addNewTags(const std::vector<std::shared_ptr<cd::ManagedObject>>& add,
                        const std::vector<std::shared_ptr<cd::ManagedObject>>& remove);
  Identifier performMethod(std::string_view method, const ns::Value& campaignId,
                           const ns::Value& contactId);
  Identifier addSequence(const ns::Value& campaignId, const ns::Value& contactId);
  Identifier pauseSequence(const ns::Value& campaignId, const ns::Value& contactId);
  Identifier resumeSequence(const ns::Value& campaignId, const ns::Value& contactId);
  Identifier removeSequence(const ns::Value& campaignId, const ns::Value& contactId);
  Identifier loadNextStepForSequence(const ns::Value& campaignId, const ns::Value& contactId);
  Identifier rescheduleSequenceStep(const ns::Value& stepId, const ns::Value& contactId);
  Identifier addOrUpdateAction(const std::shared_ptr<cd::ManagedObject>& action,
                               FollowUp followUp = {});
  void cancelLoadWithIdentifier(const std::string& identifier);

  // --- Messages and files (message_attach.cpp) ---
  // Attaches a Mail message (or the Sent copy it carries) to the contact: its attachments go into
  // the contact's file box, then the attach request is sent and its answer awaited. Only when the
  // CRM took it is the recording controller told `addedMessageID:toInfusionsoftContact:direction:`
  // and "Added email to Infusionsoft" shown; otherwise it is told
  // `attachFailedForMessageID:reason:` and the user is shown that the message was not added. On
  // the main thread it returns nothing at once and does the work on a global queue.
  Identifier addMessage(const objc::Id& message, const ns::Value& contactId);
  // Never on the main thread (refused there): the new file's id, -1 for a file type the CRM
  // refused (after an alert), or nothing. The base64 text goes out from the request without a
  // copy.
  std::optional<std::int64_t> uploadToFileBox(const std::string& name, std::string base64,
                                              const std::optional<ns::Value>& contactId);
  // Never on the main thread (refused there): the bytes of the file-box file with the id, or
  // nothing (an empty id, no key, or a failure reported as a support error) (file_download.cpp).
  std::optional<ns::Data> downloadFileBoxItem(const ns::Value& fileId);
  // One attachment of a message being attached, as base64 text through uploadToFileBox; nothing
  // for one over kMaxUploadBytes.
  std::optional<std::int64_t> uploadAttachment(const AttachmentFile& file,
                                               const std::optional<ns::Value>& contactId);
  // --- Location and avatar look-ups (crm_lookups.cpp), main thread ---
  // The time zone of the contact's first address, from its "PostalCode" (and "City").
  void loadTimeInfoForContact(const cd::ManagedObject& contact);
  // The avatar image of the address.
  void loadProfileImageForEmail(const std::string& address);
  // Starts the look-up and records it in connectionInfo(); false (and nothing recorded) when it
  // could not be started.
  bool addNewConnectionWithRequest(ns::URLRequest request, std::string query, std::string type,
                                   ns::Dictionary userDict);
  // The look-ups in flight, under their connections' description texts.
  const std::map<std::string, LookupConnection>& connectionInfo() const { return connectionInfo_; }

  // --- Answers (crm_answers.cpp), as the connection manager delivers them on the main thread ---
  void connectionFinished(const std::string& identifier, const xmlrpc::Request& request,
                          const xmlrpc::Response& response);
  void connectionFailed(const std::string& identifier, const xmlrpc::Request& request,
                        const xmlrpc::TransportError& error);

 private:
  struct Credentials {
    std::string key;
    std::string url;
  };
  // A request held back while the token is renewed, under its first identifier.
  struct Parked {
    std::string identifier;
    xmlrpc::Request request;
  };

  Credentials credentials() const;
  std::shared_ptr<cd::Context> context() const;
  Identifier start(std::string_view method, ns::Array params);
  Identifier startRequest(xmlrpc::Request request, std::optional<std::string> first = {});
  void logNotReady(std::string_view operation) const;

  std::string firstIdentifierOf(const std::string& identifier);
  void post(std::string_view name, objc::Id object, ns::Dictionary userInfo,
            const std::string& identifier) const;
  std::shared_ptr<cd::ManagedObject> storeRow(std::string_view entity, const ns::Dictionary& row);
  bool renewAndResend(const std::string& first, const xmlrpc::Request& request);
  void resendParked();
  void failParked(const ns::ErrorValue& error);
  void endFailedRequest(const std::string& first, const xmlrpc::Request& request,
                        const ns::ErrorValue& error);
  void dispatchAnswer(const std::string& first, const xmlrpc::Request& request,
                      const xmlrpc::Response& response);
  void handleUserLoad(const xmlrpc::Response& response);
  void handleThisUsersGroups(const xmlrpc::Response& response);
  void handleLoadUserList(const xmlrpc::Response& response, const std::string& first);
  void handleCustomerLoad(const xmlrpc::Response& response, std::optional<std::string> address,
                          const std::string& first);
  void handleLoadResponse(const xmlrpc::Response& response, std::string_view table,
                          std::optional<ns::Value> contactId, std::string_view notification,
                          const std::string& first);
  void handleAddResponse(const xmlrpc::Response& response, std::string_view table,
                         const std::string& first);
  void handleAddCustomerResponse(const xmlrpc::Response& response, const std::string& first);
  void handleSequenceResponse(const xmlrpc::Response& response, std::string_view method,
                              const std::string& first);
  void handleLeadSources(const xmlrpc::Response& response);
  void handleAppSettings(const xmlrpc::Response& response, const std::string& keyName);
  // With the request's first identifier, when given, under kMRPRequestIdentifier.
  void postSupportError(std::string_view name, const xmlrpc::Request& request,
                        const xmlrpc::Response* response, const std::string& identifier = {}) const;

  std::shared_ptr<InfusionsoftController> shared();
  // Sends on this thread; a key refused once is renewed (waiting, bounded) and sent once more.
  xmlrpc::SendResult sendNow(std::string_view method, ns::Array parameters, xmlrpc::Request& sent);
  bool waitForRenewedKey(const std::string& oldKey);
  void attachEnded(const std::string& messageID, const std::string& subject,
                   const ns::Value& contactId, int direction, bool taken,
                   const std::string& reason);
  void lookupDidReceiveResponse(const std::string& connection, long statusCode);
  void lookupDidReceiveData(const std::string& connection, const std::string& bytes);
  void lookupDidFail(const std::string& connection, const ns::URLError& error);
  void lookupDidFinish(const std::string& connection);
  void lookupJsonRead(const LookupConnection& entry, const ns::Value& answer);
  void reportFailure(const ns::ErrorValue& error);
  void loadUser(const std::string& key, std::int64_t userId);

  ServiceConfiguration configuration_;
  std::shared_ptr<SimpleOAuth2> oauth_;
  std::shared_ptr<xmlrpc::ConnectionDelegate> delegate_;
  std::vector<ns::ObserverToken> observers_;

  mutable std::mutex mutex_;
  objc::Id moc_;
  std::shared_ptr<User> user_;
  std::string username_;
  std::string apiKey_;
  std::string serverURL_;

  std::atomic<bool> allowed_{false};
  std::atomic<bool> hasNetwork_{false};
  std::atomic<bool> configShown_{false};
  std::atomic<double> transferTimeout_{kTransferTimeoutSeconds};

  std::shared_ptr<ns::OperationQueue> grouped_ = ns::OperationQueue::make("groupedOperationsQueue");
  // Main thread only: follow-up blocks, requests held back for a renewal, and which connection now
  // carries a request that was sent again.
  std::map<std::string, FollowUp> followUpBlockList_;
  std::vector<Parked> parked_;
  std::set<std::string> resent_;                  // first identifiers sent a second time
  std::map<std::string, std::string> firstOf_;    // connection → first identifier
  std::map<std::string, std::string> currentOf_;  // first identifier → connection
  bool renewing_ = false;
  std::map<std::string, LookupConnection> connectionInfo_;
  std::uint64_t lookupsStarted_ = 0;
};

}  // namespace qv::crm
