#pragma once

// Mapping models and the migration of a store's records from one model version to the next.
//
// A mapping model is a property-list resource (extension "cdm") of a bundle:
//
//   sourceModel        "name/version" of the model the records are read with
//   destinationModel   "name/version" of the model they are written with
//   entityMappings     list of { sourceEntity, destinationEntity, policy (a runtime class name,
//                      optional: "NSEntityMigrationPolicy" copies attributes of the same name) }
//
// Runtime classes:
//   "NSMappingModel"           +mappingModelFromBundles:forSourceModel:destinationModel:
//                              (const std::vector<std::string>* bundle folders or null, source and
//                              destination "name/version") → the first mapping model found in the
//                              bundles' resources, in the order given (names sorted within a
//                              bundle), or nil. Hooks may graft onto it.
//   "NSEntityMapping"          one entity's mapping: its source and destination entity and policy
//   "NSMigrationManager"       -destinationContext,
//   -associateSourceInstance:withDestinationInstance:
//                              forEntityMapping:
//   "NSEntityMigrationPolicy"  -createDestinationInstancesForSourceInstance:entityMapping:manager:
//                              error: (source object, entity mapping, manager, std::string* error
//                              or null) → bool; subclasses by name answer for their entity
//                              mappings.

#include <memory>
#include <string>
#include <vector>

#include "platform/coredata/context.h"
#include "platform/coredata/model.h"
#include "platform/objc/runtime.h"

namespace cd {

inline constexpr const char* kMappingModelClassName = "NSMappingModel";
inline constexpr const char* kEntityMappingClassName = "NSEntityMapping";
inline constexpr const char* kMigrationManagerClassName = "NSMigrationManager";
inline constexpr const char* kEntityMigrationPolicyClassName = "NSEntityMigrationPolicy";

class EntityMapping final : public objc::Object {
 public:
  explicit EntityMapping(objc::Class* cls) : Object(cls) {}
  std::string sourceEntity;
  std::string destinationEntity;
  std::string policy;
};

class MappingModel final : public objc::Object {
 public:
  explicit MappingModel(objc::Class* cls) : Object(cls) {}
  // Reads a mapping model file; an error says why it is not one.
  static ns::Result<std::shared_ptr<MappingModel>> load(const std::filesystem::path& path);

  std::string sourceModel;
  std::string destinationModel;
  std::vector<std::shared_ptr<EntityMapping>> entityMappings;
  std::filesystem::path file;
};

class MigrationManager final : public objc::Object {
 public:
  explicit MigrationManager(objc::Class* cls) : Object(cls) {}
  std::shared_ptr<Context> destinationContext;
  std::size_t associations = 0;
};

// The mapping model between two model versions, asked of the runtime class "NSMappingModel" (so a
// hook on it takes part) with the main bundle's folder.
std::shared_ptr<MappingModel> findMappingModel(const Model& source, const Model& destination);

// Reads every record of the source entities of `mapping` from `db` (which holds `source`'s tables),
// has each entity mapping's policy make the destination objects, and replaces the source tables
// with `destination`'s, holding those objects. The caller holds the transaction.
ns::Status migrateRecords(sql::Database& db, const Model& source,
                          const std::shared_ptr<const Model>& destination,
                          const MappingModel& mapping);

}  // namespace cd
