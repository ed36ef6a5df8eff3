// The CRM client's runtime class "MRPInfusionsoftController": its lifecycle and readiness, and
// every request of the catalogue, so that the rest of the plug-in can send them by name.
//
// Identifiers travel as text (empty: nothing was sent); numbers, queries and field lists as
// NSValueObject; cache objects as themselves; lists of cache objects as NSArray.

#include "platform/foundation/collections.h"
#include "plugin/crm/crm_client.h"
#include "plugin/crm/model_object.h"
#include "plugin/crm/user_record.h"

namespace qv::crm {
namespace {

using objc::Id;
using objc::Object;
using objc::SEL;
using Client = InfusionsoftController;

// Flattens the optional identifier so that each request wrapper can return a plain string. An
// identifier that is present but empty would look the same to the caller as an absent one.
std::string text(const Client::Identifier& identifier) {
  return identifier.value_or("");
}

// Converts a list handed over by the runtime into typed cache objects. Entries that
// managedObjectOf cannot resolve are dropped without a message, so the result may be shorter than
// the list; the order of the others is kept.
std::vector<std::shared_ptr<cd::ManagedObject>> cacheObjects(const Id& list) {
  std::vector<std::shared_ptr<cd::ManagedObject>> objects;
  for (const auto& item : ns::objectsOf(list)) {
    if (auto object = managedObjectOf(item)) objects.push_back(std::move(object));
  }
  return objects;
}

// Anything that is not a dictionary comes back as an empty one, so callers need no null check but
// also cannot tell the two cases apart. The result is a copy because the pointer refers into the
// local value.
ns::Dictionary dictionaryOf(const Id& object) {
  const ns::Value value = ns::valueOf(object);
  const auto* dictionary = value.as<ns::Dictionary>();
  return dictionary ? *dictionary : ns::Dictionary{};
}

// A notification handed over as an object: its name, object and details.
ns::Notification notificationOf(const Id& object) {
  ns::Notification notification;
  // The parts are fetched by message, so the object only has to answer these three selectors; no
  // particular class is required.
  notification.name = objc::send<std::string>(object, "name");
  notification.object = objc::send<Id>(object, "object");
  notification.userInfo = dictionaryOf(objc::send<Id>(object, "userInfo"));
  return notification;
}

// The lambda's own parameter list becomes the method's signature: receiver and selector first,
// then one parameter for each colon in the name, as in addMessage:toContact: with two. This helper
// does not compare the two counts, so keep them in step when editing.
template <class F>
void add(objc::Class& cls, const char* name, F method) {
  objc::addMethod(&cls, objc::sel(name), objc::imp(method));
}

// Passed to the registrar below as the class's setup step. The wrappers share one pattern: unwrap
// the arguments, call the C++ method of the client, wrap its answer. Behaviour therefore belongs
// in the client, and only conversions belong here.
void addClientMethods(objc::Class& cls) {
  // --- Lifecycle and readiness ---
  add(cls, "init", [](Client& self, SEL) -> Id {
    // The root class's init runs before initialize, so the client's own start-up works on an
    // object whose base is already set up. Its result is not used; the method answers the receiver
    // itself.
    objc::sendSuper<Id>(&self, objc::rootClass(), "init");
    self.initialize();
    return self.self();
  });
  add(cls, "setMoc:", [](Client& self, SEL, Id moc) { self.setMoc(std::move(moc)); });
  add(cls, "moc", [](Client& self, SEL) -> Id { return self.moc(); });
  add(cls, "setupConnection", [](Client& self, SEL) { self.setupConnection(); });
  // The client's method takes a C++ notification, so the object is first taken apart by
  // notificationOf. destroyConnection: and networkStatusChanged: do the same.
  add(cls, "finalizeAuthorization:", [](Client& self, SEL, Id notification) {
    self.finalizeAuthorization(notificationOf(notification));
  });
  add(cls, "destroyConnection:", [](Client& self, SEL, Id notification) {
    self.destroyConnection(notificationOf(notification));
  });
  add(cls, "authorizeUser", [](Client& self, SEL) { self.authorizeUser(); });
  add(cls, "obtainValidAPIKey", [](Client& self, SEL) { self.obtainValidAPIKey(); });
  // The selector has a colon and so must accept one object, but the reload does not depend on it
  // and the argument is dropped.
  add(cls, "reloadApplicationSettings:", [](Client& self, SEL, Id) {
    self.reloadApplicationSettings();
  });
  add(cls, "networkStatusChanged:", [](Client& self, SEL, Id notification) {
    self.networkStatusChanged(notificationOf(notification));
  });
  add(cls, "canFulfillRequests", [](Client& self, SEL) { return self.canFulfillRequests(); });
  add(cls, "allowedToFulfillRequests",
      [](Client& self, SEL) { return self.allowedToFulfillRequests(); });
  add(cls, "setAllowedToFulfillRequests:", [](Client& self, SEL, bool allowed) {
    self.setAllowedToFulfillRequests(allowed);
  });
  add(cls, "hasNetworkConnection", [](Client& self, SEL) { return self.hasNetworkConnection(); });
  add(cls, "setHasNetworkConnection:", [](Client& self, SEL, bool available) {
    self.setHasNetworkConnection(available);
  });
  add(cls, "configShown", [](Client& self, SEL) { return self.configShown(); });
  add(cls, "username", [](Client& self, SEL) { return self.username(); });
  add(cls, "setUsername:", [](Client& self, SEL, std::string name) { self.setUsername(name); });
  add(cls, "apiKey", [](Client& self, SEL) { return self.apiKey(); });
  add(cls, "setApiKey:", [](Client& self, SEL, std::string key) { self.setApiKey(key); });
  add(cls, "serverURL", [](Client& self, SEL) { return self.serverURL(); });
  // Wrappers that answer an object declare Id as their result. Without it the lambda would take on
  // the member's own pointer type, and the method's signature would change with it.
  add(cls, "user", [](Client& self, SEL) -> Id { return self.user(); });
  add(cls, "oauthController", [](Client& self, SEL) -> Id { return self.oauthController(); });

  // --- The request catalogue ---
  add(cls, "loadLeadSourceTypes",
      [](Client& self, SEL) { return text(self.loadLeadSourceTypes()); });
  add(cls, "loadPersonTypes", [](Client& self, SEL) { return text(self.loadPersonTypes()); });
  add(cls, "loadTaskTypes", [](Client& self, SEL) { return text(self.loadTaskTypes()); });
  add(cls, "loadPhoneTypes", [](Client& self, SEL) { return text(self.loadPhoneTypes()); });
  // The client answers a list of identifiers here, not a single one, so the result is an array
  // with one wrapped entry for each, in the client's order. No identifiers give an empty array,
  // not null.
  add(cls, "loadAddressTypes", [](Client& self, SEL) -> Id {
    std::vector<Id> identifiers;
    for (auto& identifier : self.loadAddressTypes())
      identifiers.push_back(ns::ValueObject::make(std::move(identifier)));
    return ns::ArrayObject::make(std::move(identifiers));
  });
  add(cls, "loadSummaryWithId:", [](Client& self, SEL, Id id) {
    return text(self.loadSummaryWithId(ns::valueOf(id)));
  });
  add(cls, "loadSummaryWithEmail:", [](Client& self, SEL, std::string address) {
    return text(self.loadSummaryWithEmail(address));
  });
  // The answer is the contact's id itself, not the identifier of a request, so it goes out as a
  // wrapped value, or as null when there is none. The two selectors that follow have the same
  // contract.
  add(cls, "contactIdFromEmail:", [](Client& self, SEL, std::string address) -> Id {
    const auto id = self.contactIdFromEmail(address);
    return id ? Id(ns::ValueObject::make(*id)) : nullptr;
  });
  add(cls, "cachedContactIdFromEmail:", [](Client& self, SEL, std::string address) -> Id {
    const auto id = self.cachedContactIdFromEmail(address);
    return id ? Id(ns::ValueObject::make(*id)) : nullptr;
  });
  add(cls, "requestContactIdFromEmail:", [](Client& self, SEL, std::string address) -> Id {
    const auto id = self.requestContactIdFromEmail(address);
    return id ? Id(ns::ValueObject::make(*id)) : nullptr;
  });
  add(cls, "addMessage:toContact:", [](Client& self, SEL, Id message, Id contactId) {
    return text(self.addMessage(message, ns::valueOf(contactId)));
  });
  add(cls, "uploadToFileBoxWithName:andData:contactId:",
      [](Client& self, SEL, std::string name, std::string data, Id contactId) -> Id {
        // A missing contact is passed on as nullopt instead of as a value made from null, so that
        // uploadToFileBox can tell that no contact was given.
        const std::optional<ns::Value> contact =
            contactId ? std::optional<ns::Value>(ns::valueOf(contactId)) : std::nullopt;
        const auto id = self.uploadToFileBox(name, std::move(data), contact);
        return id ? Id(ns::ValueObject::make(*id)) : nullptr;
      });
  add(cls, "downloadFileBoxItem:", [](Client& self, SEL, Id fileId) -> Id {
    // An absent answer becomes null, while a download of zero bytes is still wrapped, so callers
    // can tell the two apart.
    auto bytes = self.downloadFileBoxItem(ns::valueOf(fileId));
    return bytes ? Id(ns::ValueObject::make(std::move(*bytes))) : nullptr;
  });
  // Values that are no dictionary reach updateContact as an empty set of fields, because
  // dictionaryOf never reports a mismatch.
  add(cls, "updateContact:withDictionary:", [](Client& self, SEL, Id id, Id values) {
    return text(self.updateContact(ns::valueOf(id), dictionaryOf(values)));
  });
  add(cls, "addCustomer:", [](Client& self, SEL, Id contact) {
    return text(self.addCustomer(managedObjectOf(contact)));
  });
  add(cls, "optIn:forEmail:", [](Client& self, SEL, bool in, std::string address) {
    return text(self.optIn(in, address));
  });
  add(cls, "searchWithFirstName:lastName:companyName:",
      [](Client& self, SEL, std::string first, std::string last, std::string company) {
        return text(self.searchWithFirstName(first, last, company));
      });
  add(cls, "loadQuery:fromTable:andFields:",
      [](Client& self, SEL, Id query, std::string table, Id fields) {
        // The value needs a name of its own, since items points into it for the whole loop.
        const ns::Value list = ns::valueOf(fields);
        // Owns the texts that the string views in the call below refer to, so it must stay alive
        // and unchanged until loadQuery returns. Entries that are not text are skipped, and a list
        // that is no array leaves it empty.
        std::vector<std::string> names;
        if (const auto* items = list.as<ns::Array>()) {
          for (const auto& item : *items) {
            if (const auto* name = item.as<std::string>()) names.push_back(*name);
          }
        }
        return text(self.loadQuery(dictionaryOf(query), table,
                                   std::vector<std::string_view>(names.begin(), names.end())));
      });
  add(cls, "loadActionsForContact:", [](Client& self, SEL, Id id) {
    return text(self.loadActionsForContact(ns::valueOf(id)));
  });
  add(cls, "loadSequencesForContact:", [](Client& self, SEL, Id id) {
    return text(self.loadSequencesForContact(ns::valueOf(id)));
  });
  add(cls, "loadSequence:forContact:", [](Client& self, SEL, Id campaign, Id contact) {
    return text(self.loadSequence(ns::valueOf(campaign), ns::valueOf(contact)));
  });
  add(cls, "loadTagsForContact:", [](Client& self, SEL, Id id) {
    return text(self.loadTagsForContact(ns::valueOf(id)));
  });
  add(cls, "loadFileBoxForContact:", [](Client& self, SEL, Id id) {
    return text(self.loadFileBoxForContact(ns::valueOf(id)));
  });
  add(cls, "loadStepsForSequence:", [](Client& self, SEL, Id id) {
    return text(self.loadStepsForSequence(ns::valueOf(id)));
  });
  add(cls, "loadThisUsersGroups",
      [](Client& self, SEL) { return text(self.loadThisUsersGroups()); });
  add(cls, "loadApplicationUsers",
      [](Client& self, SEL) { return text(self.loadApplicationUsers()); });
  add(cls, "loadTagCategories", [](Client& self, SEL) { return text(self.loadTagCategories()); });
  add(cls, "loadApplicationSequences",
      [](Client& self, SEL) { return text(self.loadApplicationSequences()); });
  // The category arrives as a plain integer, unlike the contact and campaign ids around it, so
  // callers must not pass a wrapped number.
  add(cls, "loadTagsForCategoryId:", [](Client& self, SEL, long long category) {
    return text(self.loadTagsForCategoryId(category));
  });
  // Inside this lambda, add is the caller's list and hides the helper function of that name.
  // Either list may shrink on its way through cacheObjects.
  add(cls, "addNewTags:removeOldTags:", [](Client& self, SEL, Id add, Id remove) {
    return text(self.addNewTags(cacheObjects(add), cacheObjects(remove)));
  });
  // The method name is handed to the client as it came; nothing here checks it against the
  // sequence methods registered below.
  add(cls, "performMethod:forSequence:contact:",
      [](Client& self, SEL, std::string method, Id campaign, Id contact) {
        return text(self.performMethod(method, ns::valueOf(campaign), ns::valueOf(contact)));
      });
  add(cls, "addSequence:forContact:", [](Client& self, SEL, Id campaign, Id contact) {
    return text(self.addSequence(ns::valueOf(campaign), ns::valueOf(contact)));
  });
  add(cls, "pauseSequence:forContact:", [](Client& self, SEL, Id campaign, Id contact) {
    return text(self.pauseSequence(ns::valueOf(campaign), ns::valueOf(contact)));
  });
  add(cls, "resumeSequence:forContact:", [](Client& self, SEL, Id campaign, Id contact) {
    return text(self.resumeSequence(ns::valueOf(campaign), ns::valueOf(contact)));
  });
  add(cls, "removeSequence:forContact:", [](Client& self, SEL, Id campaign, Id contact) {
    return text(self.removeSequence(ns::valueOf(campaign), ns::valueOf(contact)));
  });
  add(cls, "loadNextStepForSequence:contact:", [](Client& self, SEL, Id campaign, Id contact) {
    return text(self.loadNextStepForSequence(ns::valueOf(campaign), ns::valueOf(contact)));
  });
  add(cls, "rescheduleSequenceStep:contact:", [](Client& self, SEL, Id step, Id contact) {
    return text(self.rescheduleSequenceStep(ns::valueOf(step), ns::valueOf(contact)));
  });
  // The follow-up travels as a pointer to the C++ struct, so only callers compiled against that
  // type can use this selector. Null stands for a default-made FollowUp; otherwise the struct is
  // copied, and the caller keeps ownership.
  add(cls, "addOrUpdateAction:followUp:",
      [](Client& self, SEL, Id action, const Client::FollowUp* followUp) {
        return text(self.addOrUpdateAction(managedObjectOf(action),
                                           followUp ? *followUp : Client::FollowUp{}));
      });
  add(cls, "cancelLoadWithIdentifier:", [](Client& self, SEL, std::string identifier) {
    self.cancelLoadWithIdentifier(identifier);
  });
}

// Constructing this static object hands the name, factory and setup step to the runtime; nothing
// else here refers to it. No superclass is named, which agrees with init above sending to the root
// class. If the class ever gets another parent, both places have to change together.
const objc::ClassRegistrar kRegistrar{{.name = kCrmClientClassName,
                                       .factory = objc::instanceFactory<InfusionsoftController>(),
                                       .setup = &addClientMethods}};

}  // namespace
}  // namespace qv::crm
