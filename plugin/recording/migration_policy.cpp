// MRPMigrationOnePolicy: moves a record of the first version of the local message store to the
// second. The message's URL becomes its identifier, or, when the mail client still holds the
// message, the message's own identity, so that the record matches as records of the second version
// do. A record without a URL is skipped with a log line; the others migrate.

#include "logging/log.h"
#include "platform/coredata/migration.h"
#include "plugin/core/class_resolution.h"
#include "plugin/recording/message_info.h"

namespace qv::recording {
namespace {

using objc::Id;
using objc::SEL;

bool createDestination(objc::Object&, SEL, Id sourceId, Id mappingId, Id managerId,
                       std::string* error) {
  const auto source = std::dynamic_pointer_cast<cd::ManagedObject>(sourceId);
  const auto mapping = std::dynamic_pointer_cast<cd::EntityMapping>(mappingId);
  const auto manager = std::dynamic_pointer_cast<cd::MigrationManager>(managerId);
  if (!source || !mapping || !manager || !manager->destinationContext) {
    if (error != nullptr) *error = "the migration was given no record, mapping or manager";
    return false;
  }
  const ns::Value url = source->value("messageURL");
  const auto* urlText = url.as<std::string>();
  if (urlText == nullptr || urlText->empty()) {
    QVL_LOG_WARN("A stored message record without its message URL is not migrated: %@",
                 source->description());
    return true;
  }
  const auto destination = manager->destinationContext->insert(mapping->destinationEntity);
  if (!destination) {
    if (error != nullptr) *error = "no destination entity " + mapping->destinationEntity;
    return false;
  }
  for (const char* kept : {"contactId", "dateAddedToRemote", "direction"}) {
    destination->setValue(kept, source->value(kept));
  }
  setIDString(*destination, *urlText);
  objc::Class* messages = core::MRPClassFromString("MFLibraryMessage");
  if (messages != nullptr &&
      objc::lookupMethod(messages->metaclass(), objc::sel("messageWithURL:"))) {
    const Id message = objc::send<Id(std::string)>(messages, "messageWithURL:", *urlText);
    if (message && objc::respondsToSelector(message.get(), objc::sel("uniqueQuorvellaID"))) {
      const auto identity = objc::send<std::string>(message, "uniqueQuorvellaID");
      if (!identity.empty()) setIDString(*destination, identity);
    }
  }
  destination->setValue("synced", false);
  objc::send<void(Id, Id, Id)>(
      manager, "associateSourceInstance:withDestinationInstance:forEntityMapping:", source,
      destination, mapping);
  return true;
}

const objc::ClassRegistrar kPolicyRegistrar{
    {.name = "MRPMigrationOnePolicy",
     .superclass = cd::kEntityMigrationPolicyClassName,
     .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls,
           objc::sel("createDestinationInstancesForSourceInstance:entityMapping:manager:error:"),
           objc::imp(&createDestination));
     }}};

}  // namespace
}  // namespace qv::recording
