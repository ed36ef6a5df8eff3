/*
 * Gives access to the message records in two ways: runtime methods for callers that go by
 * selector, and plain functions for C++ code, with the runtime getters calling the plain ones. The
 * fetch functions differ just in template name and substitutions and share fetchTemplate, which
 * checks the context and the template before it runs the fetch. Failures come back as error
 * values, which orLogged can turn into an empty list.
 */
#include "plugin/recording/message_info.h"

#include "logging/log.h"
#include "platform/objc/runtime.h"
#include "plugin/core/utilities/string_additions.h"

namespace qv::recording {
namespace {

using objc::Class;
using objc::Id;
using objc::SEL;

constexpr const char* kAttributes[] = {"contactId", "dateAddedToRemote", "direction",
                                       "messageID", "messageIDHash",     "synced"};

// Fails in three ways, each with its own text: no context, no template of that name, or an error
// from the fetch itself. A context without a coordinator or model ends in the second case. The
// keys in `substitutions` have to match the variable names used in the stored template.
ns::Result<Records> fetchTemplate(const std::shared_ptr<cd::Context>& context,
                                  const char* templateName, ns::Dictionary substitutions) {
  if (!context) {
    QVL_LOG_ERROR("Invalid parameter not satisfying: %@", std::string("moc_"));
    return ns::Error{"Invalid parameter not satisfying: moc_"};
  }
  // The template is looked up first so that a wrong name gives an error naming it.
  const auto& coordinator = context->coordinator();
  const cd::Model* model = coordinator ? coordinator->model().get() : nullptr;
  if (model == nullptr || model->fetchTemplate(templateName) == nullptr) {
    const std::string message =
        std::string("Can't find fetch request named \"") + templateName + "\".";
    QVL_LOG_ERROR("%@", message);
    return ns::Error{message};
  }
  auto found = context->fetch(templateName, substitutions);
  if (!found) return ns::Error{found.error()};
  return std::move(*found);
}

void addBaseMethods(Class& cls) {
  // Methods added to the metaclass are class methods, so entityName is asked of the class and the
  // accessors below of a record.
  Class* meta = cls.metaclass();
  objc::addMethod(meta, objc::sel("entityName"),
                  objc::imp([](Class&, SEL) { return std::string(kMessageInfoEntityName); }));
  objc::addMethod(
      &cls, objc::sel("contactIdValue"),
      objc::imp([](cd::ManagedObject& self, SEL) -> long long { return contactIdValue(self); }));
  objc::addMethod(&cls, objc::sel("setContactIdValue:"),
                  objc::imp([](cd::ManagedObject& self, SEL, long long value) {
                    self.setValue("contactId", static_cast<std::int64_t>(value));
                  }));
  objc::addMethod(&cls, objc::sel("directionValue"),
                  objc::imp([](cd::ManagedObject& self, SEL) { return directionValue(self); }));
  objc::addMethod(&cls, objc::sel("setDirectionValue:"),
                  objc::imp([](cd::ManagedObject& self, SEL, short value) {
                    self.setValue("direction", static_cast<std::int64_t>(value));
                  }));
  objc::addMethod(&cls, objc::sel("syncedValue"),
                  objc::imp([](cd::ManagedObject& self, SEL) { return syncedValue(self); }));
  objc::addMethod(
      &cls, objc::sel("setSyncedValue:"),
      objc::imp([](cd::ManagedObject& self, SEL, bool value) { self.setValue("synced", value); }));
  // The setters write under the plain attribute names. These links are what lets an observer of
  // "contactIdValue" notice a write to "contactId"; a new scalar accessor needs its own link.
  cd::addDependentKey(&cls, "contactId", "contactIdValue");
  cd::addDependentKey(&cls, "direction", "directionValue");
  cd::addDependentKey(&cls, "synced", "syncedValue");
}

void addRecordMethods(Class& cls) {
  objc::addMethod(&cls, objc::sel("setIDString:"),
                  objc::imp([](cd::ManagedObject& self, SEL, std::string identifier) {
                    setIDString(self, identifier);
                  }));
}

// Each class method answers its own name, so asking for `synced` gives "synced". An attribute
// added to the entity needs an entry in kAttributes to appear here.
void addAttributeNames(Class& cls) {
  for (const char* name : kAttributes) {
    // The lambda copies the pointer, not the text; that holds because the names are string
    // literals, which live as long as the program.
    objc::addMethod(cls.metaclass(), objc::sel(name),
                    objc::imp([name](Class&, SEL) { return std::string(name); }));
  }
}

// Objects in one source file are initialised in order of definition, so this registrar is
// constructed before the one whose superclass it names. Keep that order.
const objc::ClassRegistrar kBaseRegistrar{{.name = kMessageInfoBaseClassName,
                                           .superclass = cd::kManagedObjectClassName,
                                           .setup = &addBaseMethods}};
const objc::ClassRegistrar kRecordRegistrar{{.name = kMessageInfoClassName,
                                             .superclass = kMessageInfoBaseClassName,
                                             .setup = &addRecordMethods}};
const objc::ClassRegistrar kAttributesRegistrar{
    {.name = "QVLMessageInfoAttributes", .setup = &addAttributeNames}};

}  // namespace

// Sets no attribute itself: the caller fills the new record, using setIDString for the identifier
// and its digest.
std::shared_ptr<cd::ManagedObject> insertMessageInfo(const std::shared_ptr<cd::Context>& context) {
  if (!context) {
    QVL_LOG_ERROR("Invalid parameter not satisfying: %@", std::string("moc_"));
    return nullptr;
  }
  return context->insert(kMessageInfoEntityName);
}

// Writes both attributes together so that they can't disagree. If no digest can be made,
// messageIDHash is set to an empty value, so a digest of an earlier identifier doesn't stay
// behind.
void setIDString(cd::ManagedObject& record, const std::string& identifier) {
  record.setValue("messageID", identifier);
  const auto digest = core::sha1HexDigest(identifier);
  record.setValue("messageIDHash", digest ? ns::Value(*digest) : ns::Value());
}

std::int64_t contactIdValue(const cd::ManagedObject& record) {
  return record.value("contactId").integerValue();
}

// The attribute is written as a 64-bit integer and read back as a short, so values from -32768 to
// 32767 come back unchanged.
short directionValue(const cd::ManagedObject& record) {
  return static_cast<short>(record.value("direction").integerValue());
}

bool syncedValue(const cd::ManagedObject& record) {
  return record.value("synced").boolValue();
}

ns::Result<Records> fetchEverything(const std::shared_ptr<cd::Context>& context) {
  return fetchTemplate(context, "Everything", {});
}

ns::Result<Records> fetchExistingMessageInfo(const std::shared_ptr<cd::Context>& context,
                                             const std::string& messageID) {
  return fetchTemplate(context, "ExistingMessageInfo", {{"forMessageID", messageID}});
}

// sinceDate is passed on as given; the stored template decides how it is compared.
ns::Result<Records> fetchUnsyncedIDsAdded(const std::shared_ptr<cd::Context>& context,
                                          ns::Date sinceDate) {
  return fetchTemplate(context, "UnsyncedIDsAdded", {{"sinceDate", sinceDate}});
}

ns::Result<Records> fetchMatchedIDsFromServerQuery(const std::shared_ptr<cd::Context>& context,
                                                   const std::vector<std::string>& idHashList) {
  // Builds a new array with one entry per digest, in the same order; the caller's list is left as
  // it was.
  ns::Array list(idHashList.begin(), idHashList.end());
  return fetchTemplate(context, "MatchedIDsFromServerQuery", {{"idHashList", std::move(list)}});
}

// Takes the digest, not the identifier: a caller holding an identifier must hash it first, as
// setIDString does.
ns::Result<Records> fetchMessageInfo(const std::shared_ptr<cd::Context>& context,
                                     const std::string& messageIDHash) {
  return fetchTemplate(context, "MessageInfo", {{"forMessageIDHash", messageIDHash}});
}

// After this, a failed fetch and one that found nothing look the same, so a caller that must tell
// them apart should check the Result itself. A missing context or template is logged twice, in
// fetchTemplate and here.
Records orLogged(ns::Result<Records> fetched) {
  if (fetched) return std::move(*fetched);
  QVL_LOG_ERROR("error: %@", fetched.error());
  return {};
}

}  // namespace qv::recording
