// The CRM client's look-ups beside the CRM: a loaded contact's time zone, found from the postal
// code of its first address through the postal-code and time-zone services, and its avatar image.
// Each look-up is one GET over the platform's URL loading, given up after kLookupTimeout; its
// answer is read once it is complete and becomes a notification posted on the main queue that the
// contact record picks up by address. Every failure is silent to the user. Unlike the entries of
// answers that were read, those of failed, refused, oversized or unreadable look-ups are dropped
// too, so that nothing piles up in connectionInfo().

#include <string>

#include "logging/log.h"
#include "platform/appkit/image.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/time_zone.h"
#include "plugin/core/utilities/is_empty.h"
#include "plugin/core/utilities/string_additions.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/crm_constants.h"
#include "plugin/crm/service_configuration.h"

namespace qv::crm {
namespace {

// The type picks how lookupDidFinish reads the complete answer, while the query name picks what is
// done with it. The two geographic look-ups share the JSON type.
constexpr const char* kJsonType = "json";
constexpr const char* kImageType = "image";

// Changes only the ASCII letters and leaves other bytes alone, so the result doesn't depend on the
// locale and multi-byte characters stay whole.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Returns a copy, or a default-made configuration when none is set. Callers therefore test the one
// host they need for being empty and don't have to handle a missing configuration.
ServiceConfiguration hosts() {
  auto configuration = serviceConfiguration();
  return configuration ? *configuration : ServiceConfiguration{};
}

ns::URLRequest lookupRequest(std::string url) {
  return ns::URLRequest{.url = std::move(url), .timeoutSeconds = kLookupTimeout};
}

// A coordinate as the postal-code service gives it: a number, or a number written as text.
bool isCoordinate(const ns::Value* value) {
  // A null pointer stands for a key that the answer lacks, so callers can pass the result of a
  // search straight in.
  if (value == nullptr) return false;
  switch (value->kind()) {
    case ns::Value::Kind::kInteger:
    case ns::Value::Kind::kReal:
      return true;
    case ns::Value::Kind::kString:
      return !value->as<std::string>()->empty();
    default:
      return false;
  }
}

}  // namespace

// Starts the first of two chained requests: the postal code gives coordinates, and lookupJsonRead
// then asks for the zone at those coordinates. The contact itself isn't kept; its address travels
// along in the user dictionary so that the final notification can name it.
void InfusionsoftController::loadTimeInfoForContact(const cd::ManagedObject& contact) {
  const ns::Value postalCode = contact.value(kMRPPostalCode1FieldName);
  if (core::MRPIsEmpty(postalCode)) return;
  const std::string host = hosts().geoNamesHost;
  if (host.empty()) {
    QVL_LOG_DEBUG("No host is configured for the time-zone look-ups");
    return;
  }
  ns::Dictionary parameters{{"postalcode", postalCode}};
  // The city narrows the search, which matters because lookupJsonRead accepts an answer only when
  // it holds exactly one place.
  if (const ns::Value city = contact.value(kMRPCity1FieldName); !core::MRPIsEmpty(city))
    parameters.emplace("placename", city);
  const ns::Value email = contact.value(kMRPEmail1FieldName);
  addNewConnectionWithRequest(lookupRequest("http://" + host + "/postalCodeLookupJSON" +
                                            core::stringOfGETParameters(parameters)),
                              kLatLongQuery, kJsonType,
                              {{std::string(kMRPEmail1FieldName), email}});
}

void InfusionsoftController::loadProfileImageForEmail(const std::string& address) {
  if (address.empty()) return;
  const std::string host = hosts().avatarHost;
  if (host.empty()) {
    QVL_LOG_DEBUG("No host is configured for the avatar look-ups");
    return;
  }
  const auto digest = core::md5HexDigest(lowered(address));
  if (!digest) return;
  // The "404" here goes with lookupDidReceiveResponse, which takes that status to mean that the
  // address has no image.
  const ns::Dictionary parameters{{"r", "g"}, {"d", "404"}, {"s", "52"}};
  addNewConnectionWithRequest(lookupRequest("https://" + host + "/avatar/" + *digest +
                                            core::stringOfGETParameters(parameters)),
                              kProfileImageQuery, kImageType,
                              {{std::string(kMRPEmail1FieldName), address}});
}

// Returns false, and leaves no entry behind, when the URL has neither scheme. True means only that
// the load was started; its outcome comes later through the handlers below.
bool InfusionsoftController::addNewConnectionWithRequest(ns::URLRequest request, std::string query,
                                                         std::string type,
                                                         ns::Dictionary userDict) {
  if (!request.url.starts_with("http://") && !request.url.starts_with("https://")) {
    QVL_LOG_INFO("Could not create the connection for request: %@", request.url);
    return false;
  }
  // The counter makes the key unique even when the same query runs twice at once, for example
  // "<lookup connection 3 (...)>". The text must be built before the next statement moves the
  // query away.
  const std::string connection =
      "<lookup connection " + std::to_string(++lookupsStarted_) + " (" + query + ")>";
  // The entry has to exist before the load starts, since the handlers ignore a connection they
  // can't find.
  connectionInfo_[connection] =
      LookupConnection{std::move(query), std::move(type), {}, std::move(userDict), false};
  // A weak reference keeps a slow look-up from holding the client alive. If the client is gone
  // when the answer comes, the answer is dropped.
  const std::weak_ptr<InfusionsoftController> weak = shared();
  ns::loadAsynchronously(std::move(request), ns::Queue::main(),
                         [weak, connection](const ns::URLResult& result) {
                           const auto self = weak.lock();
                           if (!self) return;
                           if (!result) return self->lookupDidFail(connection, result.error());
                           // The order matters: the status must be noted while the entry exists,
                           // and finishing removes it. If the data step drops an oversized answer,
                           // the finish step finds no entry and stops.
                           self->lookupDidReceiveResponse(connection, result.response().statusCode);
                           self->lookupDidReceiveData(connection, result.response().body);
                           self->lookupDidFinish(connection);
                         });
  return true;
}

void InfusionsoftController::lookupDidReceiveResponse(const std::string& connection,
                                                      long statusCode) {
  const auto found = connectionInfo_.find(connection);
  if (found == connectionInfo_.end()) return;
  if (found->second.query == kProfileImageQuery && statusCode == 404) found->second.notFound = true;
}

void InfusionsoftController::lookupDidReceiveData(const std::string& connection,
                                                  const std::string& bytes) {
  const auto found = connectionInfo_.find(connection);
  if (found == connectionInfo_.end()) {
    QVL_LOG_VERBOSE("Connection Info wasn't found during didReceiveData: for %@", connection);
    return;
  }
  auto& data = found->second.resultData;
  // Tests the sum before copying, so the stored bytes never exceed the limit. An answer of exactly
  // kLookupMaxBytes is still accepted.
  if (data.size() + bytes.size() > kLookupMaxBytes) {
    QVL_LOG_INFO("The answer of %@ is over %@ bytes and is dropped", connection,
                 std::to_string(kLookupMaxBytes));
    connectionInfo_.erase(found);
    return;
  }
  data.insert(data.end(), bytes.begin(), bytes.end());
}

void InfusionsoftController::lookupDidFail(const std::string& connection,
                                           const ns::URLError& error) {
  QVL_LOG_INFO("Error with connection [%@]: %@", connection, error.message);
  connectionInfo_.erase(connection);
}

void InfusionsoftController::lookupDidFinish(const std::string& connection) {
  const auto found = connectionInfo_.find(connection);
  if (found == connectionInfo_.end()) {
    QVL_LOG_VERBOSE("Connection Info wasn't found in finishLoading: for %@", connection);
    return;
  }
  // The entry is taken out of the map before it is read, because lookupJsonRead may start the next
  // look-up and insert into the same map. It also means that each early return below leaves
  // nothing behind.
  const LookupConnection entry = std::move(found->second);
  connectionInfo_.erase(found);
  if (entry.type == kJsonType) {
    if (entry.resultData.empty()) return;
    // The view borrows the bytes of the local entry, which outlives the parsing.
    const std::string_view text(reinterpret_cast<const char*>(entry.resultData.data()),
                                entry.resultData.size());
    const auto answer = ns::readJson(text, {.maxBytes = kLookupMaxBytes, .maxDepth = 16});
    if (!answer) {
      QVL_LOG_ERROR("Parsing JSON from Geocodes: %@", answer.error());
      return;
    }
    lookupJsonRead(entry, *answer);
  } else if (entry.type == kImageType) {
    if (entry.query != kProfileImageQuery || entry.notFound || entry.resultData.empty()) return;
    auto image = ui::Image::fromData(entry.resultData);
    // Stays null when the bytes are no readable image, and the notification is posted all the
    // same.
    objc::Id object;
    if (image) object = *image;
    ns::postOnMainQueue(std::string(kMRPCustomerImageLoadedNotification), std::move(object),
                        entry.userDict);
  }
}

// Moves the chain on by one step: a postal-code answer starts the time-zone request, and a
// time-zone answer ends in the notification. An answer without the expected values ends the chain
// with no notification.
void InfusionsoftController::lookupJsonRead(const LookupConnection& entry,
                                            const ns::Value& answer) {
  const auto* fields = answer.as<ns::Dictionary>();
  if (fields == nullptr) {
    QVL_LOG_DEBUG("The answer to %@ is no JSON object", entry.query);
    return;
  }
  if (entry.query == kLatLongQuery) {
    const ns::Value* codes = ns::find(*fields, "postalcodes");
    const auto* list = codes ? codes->as<ns::Array>() : nullptr;
    if (list == nullptr || list->size() != 1) return;  // no place, or no single one
    const auto* place = list->front().as<ns::Dictionary>();
    // A first element that is no dictionary gives null pointers here, which isCoordinate then
    // refuses together with missing keys.
    const ns::Value* lat = place ? ns::find(*place, "lat") : nullptr;
    const ns::Value* lng = place ? ns::find(*place, "lng") : nullptr;
    if (!isCoordinate(lat) || !isCoordinate(lng)) {
      QVL_LOG_DEBUG("The place of %@ has no coordinates", entry.query);
      return;
    }
    // The coordinates are passed on in the form they came in, number or text, and the user
    // dictionary goes along unchanged so that the contact's address reaches the end of the chain.
    addNewConnectionWithRequest(
        lookupRequest("http://" + hosts().geoNamesHost + "/timezoneJSON" +
                      core::stringOfGETParameters({{"lat", *lat}, {"lng", *lng}})),
        kTimeZoneQuery, kJsonType, entry.userDict);
  } else if (entry.query == kTimeZoneQuery) {
    const ns::Value* zoneId = ns::find(*fields, "timezoneId");
    const auto* name = zoneId ? zoneId->as<std::string>() : nullptr;
    if (name == nullptr || name->empty()) return;
    ns::postOnMainQueue(std::string(kMRPCustomerTimeZoneLoadedNotification),
                        ns::TimeZoneObject::named(*name), entry.userDict);
  }
}

}  // namespace qv::crm
