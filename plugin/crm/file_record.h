#pragma once

// An entry of a contact's file box (CRM table "FileBox"), which the person pane lists and the
// file-box actions open. Main thread only.
//
// Runtime class "MRPFile" (an MRPModelObject), instance methods:
//   initWithManagedObject: (cache object or nil) → the file   "Id", fileName "FileName",
//     extension "Extension", fileSize "FileSize" (an integer, bytes; a negative size reads as 0,
//     logged), publiclyAccessible "Public" (a boolean)
//   fileName, extension → text or nil; fileSize → unsigned long long; publiclyAccessible → BOOL;
//     and their setters
//   (no cache writer: managedObject is the base's)

#include <cstdint>
#include <memory>

#include "plugin/crm/model_object.h"
#include "plugin/crm/record_fields.h"

namespace qv::crm {

inline constexpr const char* kFileClassName = "MRPFile";

class File final : public ModelObject {
 public:
  explicit File(objc::Class* cls) : ModelObject(cls) {}

  // A file made as initWithManagedObject: makes it (nil object: a new file).
  static std::shared_ptr<File> make(const objc::Id& object);

  detail::OptionalText fileName, extension;
  std::uint64_t fileSize = 0;
  bool publiclyAccessible = false;
};

}  // namespace qv::crm
