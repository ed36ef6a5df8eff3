/*
 * Keeps the local message records in step with the sync service: it learns whether the user syncs,
 * gets a token, posts the unsynced records in batches and takes in what the answers acknowledge or
 * add. The token and the two status flags live in the recording controller, and most steps begin
 * by testing them. Record work runs on the controller's queue, answers arrive on the session's
 * delegate queue, and timers and the alert belong to the main thread. A disconnect raises
 * generation_, and an answer that carries an older number is dropped. exchanging_ and again_ hold
 * the work to one exchange at a time without losing a request made meanwhile.
 */
#include "plugin/sync/sync_service.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "logging/log.h"
#include "platform/appkit/alert.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/json.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/queue.h"
#include "platform/foundation/run_loop.h"
#include "plugin/core/plugin_bundle.h"
#include "plugin/core/principal/plugin_icon.h"
#include "plugin/core/utilities/notification_additions.h"
#include "plugin/core/utilities/settings_defaults.h"
#include "plugin/core/utilities/settings_domain.h"
#include "plugin/core/utilities/settings_keys.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/recording/message_info.h"

namespace qv::sync {
namespace {

using recording::Records;

// These two are the fallbacks for the "data" string table. The slots are host, "user", user digest
// and user-name digest; the second form ends with "on" or "off".
constexpr const char* kDefaultStatusFormat = "https://%@/%@/%@/%@";
constexpr const char* kDefaultSetStatusFormat = "https://%@/%@/%@/%@/%@";
constexpr const char* kDatePattern = "yyyy-MM-dd HH:mm:ss zzz";
// An answer over 4 MiB (4 << 20 = 4194304 bytes) or nested deeper than 8 levels counts as
// unreadable.
constexpr ns::JsonLimits kAnswerLimits{.maxBytes = 4u << 20, .maxDepth = 8};

// Fills each "%@" in turn; the values are digests and the host, never read as formats.
std::string fill(std::string format, const std::vector<std::string>& values) {
  std::size_t at = 0;
  for (const auto& value : values) {
    at = format.find("%@", at);
    if (at == std::string::npos) break;
    format.replace(at, 2, value);
    at += value.size();
  }
  return format;
}

std::string dataString(const char* key, const char* fallback) {
  const auto bundle = core::pluginBundle();
  if (!bundle) return fallback;
  const std::string text = bundle->localizedString(key, fallback, "data");
  // A lookup that returns the key itself is treated as a missing entry, just like an empty text.
  return text.empty() || text == key ? std::string(fallback) : text;
}

// An empty token counts as no token, so it leads to a request for a new one.
bool usable(const std::optional<std::string>& token) {
  return token && !token->empty();
}

// Accepts the form of a SHA-1 in lower-case hexadecimal: exactly 40 characters from 0-9 and a-f.
// The same digest in capitals is refused.
bool isDigest(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

// Null stands both for a missing key and for a value that is not text. The pointer leads into the
// object, so it must not outlive it.
const std::string* textAt(const ns::Dictionary& object, std::string_view key) {
  const ns::Value* value = ns::find(object, key);
  return value ? value->as<std::string>() : nullptr;
}

// Unreadable text and JSON whose top level is not an object both give nothing; callers need no
// separate check for the two.
std::optional<ns::Dictionary> jsonObject(const std::string& body) {
  auto read = ns::readJson(body, kAnswerLimits);
  if (!read || !read->as<ns::Dictionary>()) return std::nullopt;
  return *read->as<ns::Dictionary>();
}

std::string failureText(const ns::URLResult& result) {
  if (!result.ok())
    return "Error Domain=NSURLErrorDomain Code=" + std::to_string(result.error().code) + " " +
           result.error().message;
  return "HTTP status " + std::to_string(result.response().statusCode);
}

// A missing bundle, file or key, or a value that is not text, ends as an empty string.
std::string makerService(std::string_view key) {
  const auto bundle = core::pluginBundle();
  const auto file = bundle ? bundle->pathForResource("MakerServices", "plist") : std::nullopt;
  if (!file) return {};
  const auto read = ns::readPlistFile(*file);
  const auto* values = read ? read->as<ns::Dictionary>() : nullptr;
  const auto* text = values ? textAt(*values, key) : nullptr;
  return text ? *text : std::string();
}

}  // namespace

// The address comes from the stored user name and is required, as is the machine identifier. The
// CRM client only supplies the name part, and it may be null or of another class.
std::optional<SyncIdentity> pluginSyncIdentity(const objc::Id& crmClient,
                                               const std::optional<std::string>& machine) {
  const auto stored = core::SettingsDomain().objectForKey(core::keys::kApplicationUserName);
  const auto* address = stored ? stored->as<std::string>() : nullptr;
  if (!address || !machine) return std::nullopt;
  std::string name;
  if (const auto client = std::dynamic_pointer_cast<crm::InfusionsoftController>(crmClient))
    name = client->username();
  // Without a client name the address serves for both parts: hashed as stored for the user digest,
  // lower-cased for the name digest.
  return makeSyncIdentity(*address, name.empty() ? *address : name, *machine);
}

SyncDependencies pluginSyncDependencies() {
  SyncDependencies deps;
  // Identity and host are functions, evaluated when a request is built, so a changed user or host
  // setting takes effect without a new service.
  deps.identity = [] {
    return pluginSyncIdentity(recording::DeliveryController::sharedController()->remoteController(),
                              machineIdentifier());
  };
  deps.host = [] {
    // A non-empty text in the settings wins over the host in the bundle's MakerServices file.
    const auto set = core::SettingsDomain().objectForKey(kSyncHostSettingKey);
    if (set && set->as<std::string>() && !set->as<std::string>()->empty())
      return *set->as<std::string>();
    return makerService("SyncHost");
  };
  deps.tokens = crm::TokenStore(std::string(core::kPluginBundleIdentifier));
  return deps;
}

SyncService::SyncService(std::shared_ptr<recording::DeliveryController> controller,
                         SyncDependencies deps)
    : controller_(std::move(controller)), deps_(std::move(deps)) {}

SyncService::~SyncService() {
  // The timers repeat until they are invalidated; their blocks hold the service weakly and would
  // otherwise go on firing for nothing.
  if (resyncTimer_) resyncTimer_->invalidate();
  if (reloadUserTimer_) reloadUserTimer_->invalidate();
}

std::shared_ptr<SyncService> SyncService::shared() {
  static const std::shared_ptr<SyncService> service = std::make_shared<SyncService>(
      recording::DeliveryController::sharedController(), pluginSyncDependencies());
  return service;
}

// Needs an owning shared_ptr, because it calls weak_from_this(). The observers keep a weak
// reference, since a strong one would tie the service to its own observers.
void SyncService::start() {
  const std::weak_ptr<SyncService> weak = weak_from_this();
  disconnectObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kQVLInfusionsoftAuthorizationRemovedNotification), nullptr,
      [weak](const ns::Notification&) {
        if (const auto self = weak.lock()) self->disconnect();
      });
  // The status is first read once the CRM client holds the signed-in user's row, or now when it
  // holds it already.
  userRowObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      std::string(crm::kMRPInitializationLoadedNotification), nullptr,
      [weak](const ns::Notification&) {
        if (const auto self = weak.lock()) self->loadUserSyncingServerStatus();
      });
  if (const auto client =
          std::dynamic_pointer_cast<crm::InfusionsoftController>(controller_->remoteController());
      client && client->user())
    loadUserSyncingServerStatus();
  const auto stored = deps_.tokens.storedTokenForKey(kSyncTokenEntry);
  if (usable(stored)) {
    // The token must be in the controller before the timer is asked for, as
    // startSyncingTimerIfNeeded() returns at once without one.
    controller_->setSyncToken(stored);
    startSyncingTimerIfNeeded();
  }
}

bool SyncService::tokenUsable() const {
  return usable(controller_->syncToken());
}

// On the main thread the block has finished when this returns; from another thread it is merely
// queued, so callers must not count on its effects.
void SyncService::onMain(std::function<void()> block) {
  if (ns::Queue::main().isCurrent()) {
    block();
  } else {
    ns::Queue::main().async(std::move(block));
  }
}

ns::URLRequest SyncService::request(std::string method, std::string url, std::string body) const {
  ns::URLRequest made;
  made.url = std::move(url);
  made.method = std::move(method);
  made.body = std::move(body);
  made.timeoutSeconds = controller_->syncSession().requestTimeoutSeconds;
  return made;
}

std::shared_ptr<ns::Timer> SyncService::resyncTimer() const {
  // The timer pointers are replaced on the main thread and may be read elsewhere, so each access
  // here goes through the lock.
  const std::lock_guard guard(lock_);
  return resyncTimer_;
}

std::shared_ptr<ns::Timer> SyncService::reloadUserTimer() const {
  const std::lock_guard guard(lock_);
  return reloadUserTimer_;
}

// Three cases: with an unknown status the user is asked, with syncing off nothing happens, and
// with syncing on the records go out, after a token request if none is held.
void SyncService::recordsChanged() {
  if (!controller_->syncStatusIsSet()) {
    onMain([self = shared_from_this()] { self->askUserIfTheyWantToSync(); });
    return;
  }
  if (!controller_->userIsSyncing()) return;
  if (tokenUsable()) {
    syncMessagesWithRemote();
  } else {
    establishSyncToken();
  }
}

void SyncService::startSyncingTimerIfNeeded() {
  // The token is tested first, so a call without one does not use up the flag. After the first
  // call that passes, later ones find the flag set and no second list timer is made. A disconnect
  // leaves the timer running; its ticks then stop at the syncing test in establishSyncToken().
  if (!tokenUsable() || timerRequested_.exchange(true)) return;
  onMain([self = shared_from_this()] {
    core::SettingsDomain settings;
    double frequency = settings.doubleForKey(core::keys::kSyncMessagesListFrequency);
    // An unset setting reads as zero and would give a timer without an interval, so zero and
    // negative values take the default.
    if (frequency <= 0) frequency = core::kDefaultSyncMessagesListFrequency;
    double tolerance = settings.doubleForKey(core::keys::kSyncMessagesListTolerance);
    if (tolerance <= 0) tolerance = core::kDefaultSyncMessagesListTolerance;
    // The service owns the timer and the timer owns its block, so a strong reference here would
    // keep all three alive.
    const std::weak_ptr<SyncService> weak = self;
    auto timer = ns::Timer::make(frequency, true, [weak](ns::Timer&) {
      if (const auto service = weak.lock()) service->syncMessagesUsingTimer();
    });
    // The tolerance is at most a sixtieth of the interval and at least 1 s. An interval of 600 s
    // with a setting of 30 gives min(10, 30) = 10 s; an interval of 30 s gives 0.5, raised to 1 s.
    timer->setTolerance(std::max(1.0, std::min(frequency / 60, tolerance)));
    ns::RunLoop::main().addTimer(timer);
    const std::lock_guard guard(self->lock_);
    self->resyncTimer_ = std::move(timer);
  });
}

void SyncService::syncMessagesUsingTimer() {
  // The tick arrives on the main run loop; the token test and the start of the exchange are moved
  // off it.
  ns::Queue::global().async([self = shared_from_this()] {
    if (self->tokenUsable()) {
      self->syncMessagesWithRemote();
    } else {
      self->establishSyncToken();
    }
  });
}

// With a token in hand this goes straight to an exchange. Otherwise it asks the server for one,
// provided the user syncs and has an identity, and the exchange starts from the answer.
void SyncService::establishSyncToken() {
  if (tokenUsable()) {
    syncMessagesWithRemote();
    startSyncingTimerIfNeeded();
    return;
  }
  if (!controller_->userIsSyncing()) return;
  const auto identity = deps_.identity ? deps_.identity() : std::nullopt;
  if (!identity) return;
  const std::string url = fill(
      "https://%@/message-token/%@/%@/%@",
      {deps_.host(), identity->userDigest, identity->machineIdentifier, identity->userNameDigest});
  // Taken before the request leaves, so that a token arriving after a disconnect is not stored for
  // a user who has gone.
  const unsigned generation = generation_;
  ns::loadAsynchronously(request("GET", url), controller_->syncSession().delegateQueue,
                         [self = shared_from_this(), generation](ns::URLResult result) {
                           if (generation != self->generation_) return;
                           if (!result.ok() || result.response().statusCode != 200) {
                             QVL_LOG_ERROR("Failure to get sync token:%@", failureText(result));
                             return;
                           }
                           const auto answer = jsonObject(result.response().body);
                           const auto* token = answer ? textAt(*answer, "token") : nullptr;
                           if (!token || token->empty()) return;
                           // Two token requests can be under way together. The answer that finds a
                           // token already held replaces it but starts no further exchange.
                           const bool held = self->tokenUsable();
                           self->storeToken(*token);
                           // Marks a token the server has not yet accepted in a list request; the
                           // 403 branch below uses this to avoid asking for tokens in a circle.
                           self->freshToken_ = true;
                           if (!held) self->syncMessagesWithRemote();
                           self->startSyncingTimerIfNeeded();
                         });
}

void SyncService::storeToken(const std::string& token) {
  // The token in memory is set first, so a failure to store it is logged and the running session
  // can still sync.
  controller_->setSyncToken(token);
  if (auto stored = deps_.tokens.setStoredToken(token, kSyncTokenEntry); !stored)
    QVL_LOG_ERROR("Could not keep the sync token: %@", stored.error());
}

void SyncService::syncMessagesWithRemote() {
  if (!controller_->userIsSyncing()) return;
  const auto context = controller_->queueMoc();
  if (!context) return;
  // The request is noted before the exchange is claimed: an exchange ending at this moment either
  // sees the note and starts again, or has already let go, and this call claims the next one.
  again_ = true;
  // When another exchange holds the claim, the note in again_ is enough: exchangeEnded() starts
  // the next one.
  if (exchanging_.exchange(true)) return;
  // The records are fetched after this point, so this exchange covers the request just noted. A
  // later request sets the note again.
  again_ = false;
  const unsigned generation = generation_;
  controller_->queue().async([self = shared_from_this(), context, generation] {
    // Every record not synced yet, whatever its date: since = the epoch.
    auto records = recording::orLogged(recording::fetchUnsyncedIDsAdded(context, ns::Date{0}));
    const auto dateOf = [](const auto& record) {
      const ns::Value date = record->value("dateAddedToRemote");
      // A record without a date counts as the epoch, so it sorts to the front and is sent with
      // that date.
      return date.template as<ns::Date>() ? date.template as<ns::Date>()->secondsSince1970 : 0.0;
    };
    // The oldest go first, so a failure part of the way leaves the newer ones for later. Equal
    // dates keep their fetched order.
    std::stable_sort(records.begin(), records.end(),
                     [&](const auto& a, const auto& b) { return dateOf(a) < dateOf(b); });
    const auto formatter = ns::DateFormatter::make(kDatePattern, ns::DateFormatter::Zone::Gmt);
    // Starts with one empty batch, so an empty list is posted even when nothing is unsynced; its
    // answer can still bring new messages.
    auto batches = std::make_shared<std::vector<Items>>(1);
    for (const auto& record : records) {
      const ns::Value digest = record->value("messageIDHash");
      if (!digest.as<std::string>()) continue;
      // A batch is opened when a further record needs it, so an exact multiple leaves no empty
      // batch at the end: kSyncBatchSize records make one batch, one more makes two.
      if (batches->back().size() == kSyncBatchSize) batches->emplace_back();
      ns::Dictionary item;
      item.emplace("message_id_hash", ns::Value(*digest.as<std::string>()));
      item.emplace("contact", ns::Value(recording::contactIdValue(*record)));
      // The server gets 1 or 0; a direction other than 1 is sent as 0.
      item.emplace("direction",
                   ns::Value(std::int64_t{recording::directionValue(*record) == 1 ? 1 : 0}));
      item.emplace("date_sent",
                   ns::Value(formatter ? formatter->format(dateOf(record)) : std::string()));
      batches->back().emplace_back(std::move(item));
    }
    self->sendBatches(std::move(batches), 0, generation);
  });
}

// Sends one batch and calls itself with the next index from the completion, so requests never
// overlap within an exchange. The shared pointer keeps the batches alive between answers. Running
// out of batches, a failure or a disconnect ends the exchange.
void SyncService::sendBatches(std::shared_ptr<std::vector<Items>> batches, std::size_t index,
                              unsigned generation) {
  if (index >= batches->size() || generation != generation_) {
    exchangeEnded();
    return;
  }
  Items items = (*batches)[index];
  syncWithServerSendingMessages(
      std::move(items), generation,
      [self = shared_from_this(), batches, index, generation](bool ok) {
        if (!ok) {
          self->exchangeEnded();  // the rest stay unsynced and go with the next exchange
          return;
        }
        self->sendBatches(batches, index + 1, generation);
      });
}

void SyncService::exchangeEnded() {
  // The claim is released before the note is read. In the other order, a request noted between the
  // two would fail to claim the exchange and be forgotten.
  exchanging_ = false;
  if (again_) syncMessagesWithRemote();
}

// Calls done exactly once on each path, since exchangeEnded() is reached through it; a path
// without that call would leave exchanging_ set and block later exchanges.
void SyncService::syncWithServerSendingMessages(Items items, unsigned generation, Done done) {
  // Read afresh for each batch, because the previous answer may have replaced the token through
  // "new_token".
  const auto token = controller_->syncToken();
  if (!usable(token) || !controller_->userIsSyncing()) {
    done(false);
    return;
  }
  auto body = ns::writeJson(ns::Value(items));
  if (!body) {
    QVL_LOG_ERROR("The message list cannot be written: %@", body.error());
    done(false);
    return;
  }
  const std::string url = fill("https://%@/message-list/%@", {deps_.host(), *token});
  const std::size_t sent = items.size();
  ns::loadAsynchronously(
      request("POST", url, std::move(*body)), controller_->syncSession().delegateQueue,
      [self = shared_from_this(), generation, sent, done](ns::URLResult result) {
        // An answer from before a disconnect touches neither token nor records; it just ends its
        // own chain of batches.
        if (generation != self->generation_) {
          done(false);
          return;
        }
        // A transport failure becomes status 0, which matches neither 200 nor 403 and ends in the
        // general error below.
        const long status = result.ok() ? result.response().statusCode : 0;
        if (status == 200) {
          const auto answer = ns::readJson(result.response().body, kAnswerLimits);
          // A 200 whose body is not a JSON object falls through to the error as well, and its
          // records stay unsynced.
          if (answer && answer->as<ns::Dictionary>()) {
            // The server has accepted the token, so a later 403 may request a replacement at once.
            self->freshToken_ = false;
            self->handleListAnswer(*answer, sent);
            done(true);
            return;
          }
        }
        if (status == 403) {
          self->controller_->setSyncToken(std::nullopt);
          // A refused older token is replaced immediately. If the replacement is refused too,
          // before any list request succeeded with it, the flag is still set and nothing more is
          // requested until the list timer ticks. Without this, a server that refuses each new
          // token would be asked without pause.
          if (self->freshToken_.exchange(false)) {
            QVL_LOG_ERROR("%@", std::string("A new sync token was refused; the list timer tries "
                                            "again"));
          } else {
            self->establishSyncToken();
          }
          done(false);
          return;
        }
        QVL_LOG_ERROR("Failure to syncronize messages:%@", failureText(result));
        done(false);
      });
}

// The value must be a dictionary, which the caller has checked; it is dereferenced here without a
// test. Each part of the answer is optional and handled by itself, so a malformed "add_results"
// does not stop "new_messages" or "new_token".
void SyncService::handleListAnswer(const ns::Value& value, std::size_t sent) {
  const auto& answer = *value.as<ns::Dictionary>();
  const auto context = controller_->queueMoc();
  bool dateSet = false;
  if (const ns::Value* results = ns::find(answer, "add_results")) {
    if (const auto* list = results->as<ns::Array>()) {
      // A differing count is only logged, because marking goes by digest and not by position. With
      // three sent and two digests returned, those two are marked and the third goes out again in
      // the next exchange.
      if (list->size() != sent) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Did not get back the same number of items sent (%lx) in array for "
                      "add_results (%lx). Processing anyway.",
                      static_cast<unsigned long>(sent), static_cast<unsigned long>(list->size()));
        QVL_LOG_ERROR("%@", std::string(text));
      }
      std::vector<std::string> digests;
      for (const auto& element : *list) {
        const auto* object = element.as<ns::Dictionary>();
        const auto* digest = object ? textAt(*object, "message_id_hash") : nullptr;
        if (digest) digests.push_back(*digest);
      }
      if (context && !digests.empty()) {
        controller_->queue().async([context, digests] {
          // Every record of an acknowledged digest, each held until the save (the context keeps
          // only weak references to changed objects).
          Records marked;
          for (const auto& digest : digests) {
            for (auto& record : recording::orLogged(recording::fetchMessageInfo(context, digest))) {
              record->setValue("synced", true);
              marked.push_back(std::move(record));
            }
          }
          if (auto saved = context->save(); !saved)
            QVL_LOG_ERROR("Error saving the message updates from server: %@", saved.error());
        });
      }
    } else {
      QVL_LOG_ERROR("Did not get back an array for add_results:%@", results->description());
    }
  }
  if (const ns::Value* fresh = ns::find(answer, "new_messages")) {
    if (const auto* list = fresh->as<ns::Array>()) {
      // An empty array also counts as an answer and moves the sync date on; a missing key or
      // another type does not.
      dateSet = true;
      if (!list->empty() && context) {
        controller_->queue().async([context, items = *list] {
          std::vector<std::string> digests;
          for (const auto& element : items) {
            const auto* object = element.as<ns::Dictionary>();
            const auto* digest = object ? textAt(*object, "message_id_hash") : nullptr;
            // Entries without a well-formed digest are left out of the query and are skipped again
            // when records are inserted.
            if (digest && isDigest(*digest)) digests.push_back(*digest);
          }
          const auto matched = recording::fetchMatchedIDsFromServerQuery(context, digests);
          // Without knowing which records exist, inserting could create duplicates, so a failed
          // query drops the whole list.
          if (!matched) {
            QVL_LOG_ERROR("%@", matched.error());
            return;
          }
          std::unordered_set<std::string> held;
          for (const auto& record : *matched) {
            const ns::Value digest = record->value("messageIDHash");
            if (digest.as<std::string>()) held.insert(*digest.as<std::string>());
          }
          const auto formatter =
              ns::DateFormatter::make(kDatePattern, ns::DateFormatter::Zone::Gmt);
          Records added;  // held until the save
          for (const auto& element : items) {
            const auto* object = element.as<ns::Dictionary>();
            const auto* digest = object ? textAt(*object, "message_id_hash") : nullptr;
            // insert() reports false for a digest held locally and for one already met in this
            // list. With B held, the list A, B, A adds a single record, for the first A.
            if (!digest || !isDigest(*digest) || !held.insert(*digest).second) continue;
            const auto record = recording::insertMessageInfo(context);
            if (!record) return;
            added.push_back(record);
            const ns::Value* contact = ns::find(*object, "contact");
            const ns::Value* direction = ns::find(*object, "direction");
            const auto* sentText = textAt(*object, "date_sent");
            // A missing or unreadable date gives nothing here, and the record then takes the
            // current time.
            const auto parsed =
                sentText && formatter ? formatter->parse(*sentText) : std::optional<double>();
            record->setValue("messageID", std::string(recording::kNoMessageID));
            record->setValue("messageIDHash", *digest);
            record->setValue("contactId", contact ? contact->integerValue() : 0);
            record->setValue("direction", direction ? direction->integerValue() : 0);
            record->setValue("dateAddedToRemote",
                             ns::Date{parsed.value_or(ns::Clock::shared().now())});
            // The record came from the server, so it is marked as synced and not posted back by
            // the next exchange.
            record->setValue("synced", true);
          }
          if (auto saved = context->save(); !saved)
            QVL_LOG_ERROR("Error saving the message additions from server: %@", saved.error());
          core::postNotificationToMainQueueWithNameObject(kMessageAddedFromSyncNotification,
                                                          nullptr);
        });
      }
    } else {
      QVL_LOG_ERROR("Did not get back an array for new_messages:%@", fresh->description());
    }
  }
  // Stored before the caller continues with done(true), so the next batch already uses the new
  // token.
  if (const auto* token = textAt(answer, "new_token"); token && !token->empty()) storeToken(*token);
  if (dateSet) {
    const double now = ns::Clock::shared().now();
    if (auto written = core::SettingsDomain().update([now](ns::Dictionary& settings) {
          settings[std::string(core::keys::kLastMessageSyncToRemoteDate)] = ns::Date{now};
        });
        !written)
      QVL_LOG_ERROR("Could not keep the sync date: %@", written.error());
  }
}

void SyncService::loadUserSyncingServerStatus() {
  // Once the status is known there is nothing to read, so the ticks of the reload timer end here
  // without a request.
  if (controller_->syncStatusIsSet()) return;
  const unsigned generation = generation_;
  controller_->queue().async([self = shared_from_this(), generation] {
    auto& controller = *self->controller_;
    // Syncing counts as off until the server says otherwise; without an identity it stays off and
    // no reload timer is made.
    controller.setUserIsSyncing(false);
    const auto identity = self->deps_.identity ? self->deps_.identity() : std::nullopt;
    if (!identity) return;
    const std::string url =
        fill(dataString("SyncFormatString", kDefaultStatusFormat),
             {self->deps_.host(), "user", identity->userDigest, identity->userNameDigest});
    // The answer must repeat this digest. Another name is ignored, the status stays unknown and
    // the reload timer asks again.
    const std::string sentName = identity->userNameDigest;
    ns::loadAsynchronously(
        self->request("GET", url), controller.syncSession().delegateQueue,
        [self, generation, sentName](ns::URLResult result) {
          if (generation != self->generation_) return;
          auto& state = *self->controller_;
          const long status = result.ok() ? result.response().statusCode : 0;
          if (result.ok() && status < 300) {
            if (result.response().body.empty()) {
              QVL_LOG_ERROR("The user sync response was nil, with code: %@",
                            std::to_string(status));
              state.setUserIsSyncing(false);
              return;
            }
            const auto answer = jsonObject(result.response().body);
            const auto* name = answer ? textAt(*answer, "user_name_hash") : nullptr;
            if (!name || *name != sentName) return;
            state.setSyncStatusIsSet(true);
            const auto* syncing = textAt(*answer, "is_syncing");
            // Only the text "1" turns syncing on; a missing value or one that is not text leaves
            // an empty string and means off.
            std::string lowered = syncing ? *syncing : std::string();
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Read before it is overwritten, so that a token is requested on the change from off
            // to on and not when syncing was on already.
            const bool was = state.userIsSyncing();
            state.setUserIsSyncing(lowered == "1");
            if (lowered == "1" && !was) self->establishSyncToken();
            return;
          }
          // A 404 leaves the status unknown, which makes recordsChanged() ask the user. Other
          // failures are logged and leave that flag alone; both turn syncing off.
          if (status == 404) {
            state.setSyncStatusIsSet(false);
          } else {
            QVL_LOG_ERROR("Failure to get user loading status:%@", failureText(result));
          }
          state.setUserIsSyncing(false);
        });
    // Set up without waiting for the answer, so a request that fails is followed by another try.
    self->establishReloadTimer();
  });
}

void SyncService::updateUserSyncingServerStatusWithSyncing(bool syncing) {
  const unsigned generation = generation_;
  controller_->queue().async([self = shared_from_this(), syncing, generation] {
    const auto identity = self->deps_.identity ? self->deps_.identity() : std::nullopt;
    if (!identity) {
      QVL_LOG_INFO("Tried to update the server user sync status, when the user is invalid");
      return;
    }
    // The choice takes effect locally before the server has confirmed it; a failed request turns
    // syncing off again below.
    self->controller_->setUserIsSyncing(syncing);
    const std::string url = fill(dataString("SetSyncFormatString", kDefaultSetStatusFormat),
                                 {self->deps_.host(), "user", identity->userDigest,
                                  identity->userNameDigest, syncing ? "on" : "off"});
    const std::string sentName = identity->userNameDigest;
    ns::loadAsynchronously(
        self->request("PUT", url), self->controller_->syncSession().delegateQueue,
        [self, generation, sentName](ns::URLResult result) {
          if (generation != self->generation_) return;
          auto& state = *self->controller_;
          const long status = result.ok() ? result.response().statusCode : 0;
          if (result.ok() && status < 300) {
            const auto answer = jsonObject(result.response().body);
            const auto* name = answer ? textAt(*answer, "user_name_hash") : nullptr;
            // The status becomes known when the answer names the same user; a successful answer
            // that does not changes nothing.
            if (name && *name == sentName) state.setSyncStatusIsSet(true);
            return;
          }
          if (status == 404) {
            state.setSyncStatusIsSet(false);
          } else {
            QVL_LOG_ERROR("Failure to get update the user loading status:%@", failureText(result));
          }
          state.setUserIsSyncing(false);
        });
    self->establishReloadTimer();
  });
}

// Replaces the reload timer instead of adding one, so repeated status calls leave a single timer,
// and its interval starts anew.
void SyncService::establishReloadTimer() {
  onMain([self = shared_from_this()] {
    const std::weak_ptr<SyncService> weak = self;
    auto timer = ns::Timer::make(kStatusReloadInterval, true, [weak](ns::Timer&) {
      if (const auto service = weak.lock()) service->loadUserSyncingServerStatus();
    });
    timer->setTolerance(kStatusReloadTolerance);
    ns::RunLoop::main().addTimer(timer);
    std::shared_ptr<ns::Timer> previous;
    {
      const std::lock_guard guard(self->lock_);
      // The new timer is swapped in under the lock, and the old one is invalidated after the lock
      // is released.
      previous = std::exchange(self->reloadUserTimer_, timer);
    }
    if (previous) previous->invalidate();
  });
}

void SyncService::askUserIfTheyWantToSync() {
  // Several changed records can each lead here; asking_ keeps it to one alert until the user has
  // answered.
  if (controller_->syncStatusIsSet() || asking_.exchange(true)) return;
  const auto bundle = core::pluginBundle();
  const auto text = [&bundle](const char* key) {
    return bundle ? bundle->localizedString(key) : std::string(key);
  };
  auto alert = ui::Alert::make();
  alert->setIconPath(core::pluginIconPath());
  alert->setMessageText(text("SHOULD_SYNC_MESSAGES_TEXT"));
  alert->setInformativeText(text("SHOULD_SYNC_MESSAGES_DESCRIPTION"));
  alert->addButton(text("SYNC_MESSAGES_BUTTON"));
  alert->addButton(text("SKIP_SYNC_MESSAGES_FOR_NOW"));
  alert->run([self = shared_from_this()](long response) {
    auto& controller = *self->controller_;
    // The answer makes the status known at once, so further record changes do not ask again while
    // the server is being told.
    controller.setSyncStatusIsSet(true);
    controller.setUserIsSyncing(false);
    // The sync button is added first and so returns the first-button code; other responses count
    // as skipping.
    const bool sync = response == ui::kAlertFirstButtonReturn;
    if (sync) {
      // Must come before establishSyncToken(), which requests no token while syncing is off.
      controller.setUserIsSyncing(true);
      self->establishSyncToken();
    }
    // Both choices are reported, so a refusal reaches the server as "off".
    self->updateUserSyncingServerStatusWithSyncing(sync);
    self->asking_ = false;
  });
}

void SyncService::disconnect() {
  // Raised before the state is cleared, so an answer that is compared from here on no longer
  // matches and cannot bring back the old user's token or flags.
  ++generation_;
  controller_->setSyncToken(std::nullopt);
  controller_->setUserIsSyncing(false);
  // An unknown status lets the next user's setting be read from the server, or asked for, from the
  // beginning.
  controller_->setSyncStatusIsSet(false);
  freshToken_ = false;
  again_ = false;
  exchanging_ = false;
  // Without this the next start() would load the old token again.
  if (auto removed = deps_.tokens.deleteTokenForKey(kSyncTokenEntry); !removed)
    QVL_LOG_ERROR("Could not delete the sync token: %@", removed.error());
}

}  // namespace qv::sync
