/*
 * Registers the runtime class for file-box entries and fills its records from cache objects. The
 * static registrar hands the method table to the runtime, whose initializer runs the superclass
 * part first and then copies the fields. The same members are reached directly from C++ and
 * through the runtime accessors, but only the accessors can announce a change.
 */
#include "plugin/crm/file_record.h"

#include "logging/log.h"
#include "plugin/crm/crm_constants.h"

namespace qv::crm {
namespace {

using objc::Id;
using objc::SEL;

// Assigns the members directly, so no change notices are sent while a record is being filled.
void fill(File& file, const cd::ManagedObject& object) {
  file.fileName = detail::optionalText(object, kMRPFileNameFieldName);
  file.extension = detail::optionalText(object, kMRPFileExtensionFieldName);
  const std::int64_t size = detail::integerField(object, kMRPFileSizeFieldName);
  if (size < 0) {
    QVL_LOG_ERROR("The file %@ has a negative size (%@); it is shown as 0", file.identifier(),
                  size);
  }
  // The sign is tested before the cast because a negative number would wrap: -1 would become
  // 18446744073709551615 bytes.
  file.fileSize = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  file.publiclyAccessible = detail::boolField(object, kMRPFilePublicFieldName);
}

void addFileMethods(objc::Class& cls) {
  objc::addMethod(&cls, objc::sel("initWithManagedObject:"),
                  objc::imp([&cls](File& self, SEL selector, Id object) -> Id {
                    // The superclass is taken from the captured class, not from the object's own
                    // class, so the call would still go up one level from here if the object
                    // belonged to a subclass.
                    objc::sendSuper<Id>(&self, cls.superclass(), selector, object);
                    // Without a cache object the members keep the values they have, which for a
                    // new record are no texts, size 0 and not public.
                    if (const auto managed = managedObjectOf(object)) fill(self, *managed);
                    return self.self();
                  }));
  detail::addTextAccessors<File, &File::fileName>(cls, "fileName", "setFileName:");
  detail::addTextAccessors<File, &File::extension>(cls, "extension", "setExtension:");
  objc::addMethod(&cls, objc::sel("fileSize"),
                  objc::imp([](File& self, SEL) -> unsigned long long { return self.fileSize; }));
  objc::addMethod(&cls, objc::sel("setFileSize:"),
                  objc::imp([](File& self, SEL, unsigned long long size) {
                    // The two notices must enclose the assignment, so that observers can read the
                    // old value before it and the new one after it.
                    objc::willChangeValueForKey(self, "fileSize");
                    self.fileSize = size;
                    objc::didChangeValueForKey(self, "fileSize");
                  }));
  detail::addBoolAccessors<File, &File::publiclyAccessible>(cls, "publiclyAccessible",
                                                            "setPubliclyAccessible:");
}

const objc::ClassRegistrar kRegistrar{{.name = kFileClassName,
                                       .superclass = kModelObjectClassName,
                                       .factory = objc::instanceFactory<File>(),
                                       .setup = &addFileMethods}};

}  // namespace

std::shared_ptr<File> File::make(const objc::Id& object) {
  return detail::makeRecord<File>(kFileClassName, object);
}

}  // namespace qv::crm
