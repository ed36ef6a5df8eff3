/*
 * Carries a store's records from one model version to another through objects held in memory.
 * findMappingModel asks the runtime for a mapping model, which MappingModel::load reads from a
 * bundle's files. migrateRecords then turns each source row into a detached object and hands it to
 * the policy named by the entity mapping, which puts destination objects into the manager's
 * context. Only when all mappings have run are the source tables dropped, the new schema created
 * and the context's objects written.
 */
#include "platform/coredata/migration.h"

#include <algorithm>

#include "platform/coredata/sqlite_store.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

namespace cd {
namespace {

using objc::Id;
using objc::SEL;

// A missing key and a value that is not text both come back as "", which the callers treat as not
// given.
std::string textAt(const ns::Dictionary& dictionary, std::string_view key) {
  const auto* value = ns::find(dictionary, key);
  const auto* text = value != nullptr ? value->as<std::string>() : nullptr;
  return text != nullptr ? *text : std::string();
}

Id mappingModelFromBundles(objc::Class&, SEL, const std::vector<std::string>* folders,
                           std::string source, std::string destination) {
  if (folders == nullptr) return nullptr;
  for (const auto& folder : *folders) {
    const auto resources = std::filesystem::path(folder) / "Contents" / "Resources";
    // With the error code, a bundle without a resources folder yields an empty iteration instead
    // of an exception, and the search goes on to the next folder.
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(resources, ec)) {
      if (entry.path().extension() == ".cdm") files.push_back(entry.path());
    }
    // Directory order is unspecified, so sorting makes the choice repeatable when two files map
    // the same pair: a.cdm wins over b.cdm.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      auto mapping = MappingModel::load(file);
      if (!mapping) {
        ns::log("The mapping model %@ is skipped: %@", file.string(), mapping.error());
        continue;
      }
      if ((*mapping)->sourceModel == source && (*mapping)->destinationModel == destination) {
        return *mapping;
      }
    }
  }
  return nullptr;
}

// The default policy: one destination object per source object, with the attributes that both
// entities name.
bool createDestinationInstances(objc::Object&, SEL, Id sourceId, Id mappingId, Id managerId,
                                std::string* error) {
  const auto source = std::dynamic_pointer_cast<ManagedObject>(sourceId);
  const auto mapping = std::dynamic_pointer_cast<EntityMapping>(mappingId);
  const auto manager = std::dynamic_pointer_cast<MigrationManager>(managerId);
  if (!source || !mapping || !manager || !manager->destinationContext) {
    if (error != nullptr) *error = "the migration was given no source, mapping or manager";
    return false;
  }
  const auto destination = manager->destinationContext->insert(mapping->destinationEntity);
  if (!destination) {
    if (error != nullptr) *error = "no destination entity " + mapping->destinationEntity;
    return false;
  }
  // Values go across by name, so the two entities may order their attributes differently. Source
  // attributes that the destination lacks are left out.
  for (const auto& attribute : source->entity().attributes()) {
    if (destination->hasAttribute(attribute.name)) {
      destination->setValue(attribute.name, source->value(attribute.name));
    }
  }
  // Going through the runtime lets a method put in place of the registered one see each pair; the
  // one registered below only counts it.
  objc::send<void(Id, Id, Id)>(
      manager, "associateSourceInstance:withDestinationInstance:forEntityMapping:", source,
      destination, mapping);
  return true;
}

const objc::ClassRegistrar kMappingModelRegistrar{
    {.name = kMappingModelClassName,
     .factory = objc::instanceFactory<MappingModel>(),
     .setup = [](objc::Class& cls) {
       // Added to the metaclass, which makes it a class method: findMappingModel sends it to the
       // class itself, without an instance.
       objc::addMethod(cls.metaclass(),
                       objc::sel("mappingModelFromBundles:forSourceModel:destinationModel:"),
                       objc::imp(&mappingModelFromBundles));
     }}};
const objc::ClassRegistrar kEntityMappingRegistrar{
    {.name = kEntityMappingClassName, .factory = objc::instanceFactory<EntityMapping>()}};
const objc::ClassRegistrar kMigrationManagerRegistrar{
    {.name = kMigrationManagerClassName,
     .factory = objc::instanceFactory<MigrationManager>(),
     .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls, objc::sel("destinationContext"),
           objc::imp([](MigrationManager& self, SEL) -> Id { return self.destinationContext; }));
       objc::addMethod(
           &cls, objc::sel("associateSourceInstance:withDestinationInstance:forEntityMapping:"),
           objc::imp([](MigrationManager& self, SEL, Id, Id, Id) { ++self.associations; }));
     }}};
const objc::ClassRegistrar kEntityMigrationPolicyRegistrar{
    {.name = kEntityMigrationPolicyClassName, .setup = [](objc::Class& cls) {
       objc::addMethod(
           &cls,
           objc::sel("createDestinationInstancesForSourceInstance:entityMapping:manager:error:"),
           objc::imp(&createDestinationInstances));
     }}};

// Writes the context's objects of one entity with one prepared statement, run once per object.
// Names and marks are built in attribute order, so two attributes give "?, ?". The source's Z_PK
// is not bound, so old record keys are not carried over.
ns::Status insertObjects(sql::Database& db, Context& context, const Entity& entity) {
  std::string columns;
  std::string marks;
  for (const auto& attribute : entity.attributes()) {
    columns += (columns.empty() ? "" : ", ") + quotedName(attribute.name);
    marks += marks.empty() ? "?" : ", ?";
  }
  if (columns.empty()) return {};
  auto insert = db.prepare("INSERT INTO " + quotedName(entity.name()) + " (" + columns +
                           ") VALUES (" + marks + ")");
  if (!insert) return ns::Error{insert.error()};
  for (const auto& object : context.objects(entity.name())) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert->reset();
    for (std::size_t i = 0; i < entity.attributes().size(); ++i) {
      // SQLite numbers parameters from 1, so attribute 0 binds to mark 1.
      auto bound =
          bindValue(*insert, static_cast<int>(i + 1), object->value(entity.attributes()[i].name));
      if (!bound) return bound;
    }
    if (auto ran = insert->run(); !ran) return ran;
  }
  return {};
}

}  // namespace

// One malformed entry rejects the whole file, so a model that loads has both its names set and no
// entity mapping without a source, destination or policy.
ns::Result<std::shared_ptr<MappingModel>> MappingModel::load(const std::filesystem::path& path) {
  auto value = ns::readPlistFile(path, ns::PlistSource::kOwnFile);
  if (!value) return ns::Error{value.error()};
  const auto* root = value->as<ns::Dictionary>();
  if (root == nullptr) return ns::Error{"a mapping model is a dictionary"};
  auto model = std::dynamic_pointer_cast<MappingModel>(
      objc::createInstance(objc::getClass(kMappingModelClassName)));
  if (!model) return ns::Error{"no mapping model class"};
  model->sourceModel = textAt(*root, "sourceModel");
  model->destinationModel = textAt(*root, "destinationModel");
  model->file = path;
  const auto* list = ns::find(*root, "entityMappings");
  const auto* mappings = list != nullptr ? list->as<ns::Array>() : nullptr;
  if (model->sourceModel.empty() || model->destinationModel.empty() || mappings == nullptr) {
    return ns::Error{"a mapping model names its models and lists its entity mappings"};
  }
  for (const auto& item : *mappings) {
    const auto* fields = item.as<ns::Dictionary>();
    if (fields == nullptr) return ns::Error{"an entity mapping is a dictionary"};
    auto mapping = std::dynamic_pointer_cast<EntityMapping>(
        objc::createInstance(objc::getClass(kEntityMappingClassName)));
    mapping->sourceEntity = textAt(*fields, "sourceEntity");
    mapping->destinationEntity = textAt(*fields, "destinationEntity");
    mapping->policy = textAt(*fields, "policy");
    // Filling in the default here lets migrateRecords look the class up by name without a special
    // case.
    if (mapping->policy.empty()) mapping->policy = kEntityMigrationPolicyClassName;
    if (mapping->sourceEntity.empty() || mapping->destinationEntity.empty()) {
      return ns::Error{"an entity mapping names its source and destination entities"};
    }
    model->entityMappings.push_back(std::move(mapping));
  }
  return model;
}

// Without a main bundle the list is empty, yet the message is still sent, so a hooked method can
// answer. The list is a local, so the receiver must not keep the pointer.
std::shared_ptr<MappingModel> findMappingModel(const Model& source, const Model& destination) {
  std::vector<std::string> folders;
  if (const auto main = ns::Bundle::main()) folders.push_back(main->bundlePath().string());
  const Id found = objc::send<Id(const std::vector<std::string>*, std::string, std::string)>(
      objc::getClass(kMappingModelClassName),
      "mappingModelFromBundles:forSourceModel:destinationModel:", &folders,
      source.versionIdentifier(), destination.versionIdentifier());
  return std::dynamic_pointer_cast<MappingModel>(found);
}

// Until the first DROP the database is only read, so an error in a mapping or policy leaves its
// tables as they were; after a later error the caller has to roll back. A source entity named by
// two mappings is read twice, once for each policy.
ns::Status migrateRecords(sql::Database& db, const Model& source,
                          const std::shared_ptr<const Model>& destination,
                          const MappingModel& mapping) {
  auto coordinator = std::make_shared<StoreCoordinator>(destination);
  if (auto added = coordinator->addInMemoryStore(); !added) return added;
  auto manager = std::dynamic_pointer_cast<MigrationManager>(
      objc::createInstance(objc::getClass(kMigrationManagerClassName)));
  // The context is not saved here: insertObjects reads the objects straight from it at the end.
  manager->destinationContext = Context::makeConfined(coordinator);
  const auto sourceModel = std::make_shared<const Model>(source);

  for (const auto& entityMapping : mapping.entityMappings) {
    const Entity* entity = source.entity(entityMapping->sourceEntity);
    if (entity == nullptr) return ns::Error{"no source entity " + entityMapping->sourceEntity};
    objc::Class* policyClass = objc::getClass(entityMapping->policy);
    const Id policy = policyClass != nullptr ? objc::make(policyClass) : nullptr;
    // The kind check ensures that the class answers the selector sent below, by its own method or
    // the inherited one. One policy instance serves all rows of its mapping.
    if (!policy ||
        !objc::isKindOfClass(policy.get(), objc::getClass(kEntityMigrationPolicyClassName))) {
      return ns::Error{"no migration policy class " + entityMapping->policy};
    }
    // Z_PK comes first, so attribute i is read from column i + 1, and column 0 names the record in
    // an error.
    std::string columns = "Z_PK";
    for (const auto& attribute : entity->attributes())
      columns += ", " + quotedName(attribute.name);
    auto rows =
        db.prepare("SELECT " + columns + " FROM " + quotedName(entity->name()) + " ORDER BY Z_PK");
    if (!rows) return ns::Error{rows.error()};
    while (true) {
      auto row = rows->step();
      if (!row) return ns::Error{row.error()};
      if (!*row) break;
      const auto record = Context::makeDetached(sourceModel, *entity);
      for (std::size_t i = 0; i < entity->attributes().size(); ++i) {
        record->setValue(i,
                         columnValue(*rows, static_cast<int>(i + 1), entity->attributes()[i].type));
      }
      std::string reason;
      const bool made = objc::send<bool(Id, Id, Id, std::string*)>(
          policy,
          "createDestinationInstancesForSourceInstance:entityMapping:manager:error:", Id(record),
          Id(entityMapping), Id(manager), &reason);
      if (!made) {
        return ns::Error{"the policy " + entityMapping->policy + " failed on record " +
                         std::to_string(rows->columnInteger(0)) +
                         (reason.empty() ? std::string() : ": " + reason)};
      }
    }
  }
  // Each source entity loses its table, mapped or not, so records that no mapping covers end here.
  // This comes before createSchema because both versions may use the same table name, and after
  // the SELECT statements have gone out of scope, because SQLite will not drop a table that is
  // still being read.
  for (const auto& entity : source.entities()) {
    if (auto dropped = db.execute("DROP TABLE IF EXISTS " + quotedName(entity.name())); !dropped)
      return dropped;
  }
  if (auto schema = createSchema(db, *destination); !schema) return schema;
  for (const auto& entity : destination->entities()) {
    if (auto inserted = insertObjects(db, *manager->destinationContext, entity); !inserted)
      return inserted;
  }
  return {};
}

}  // namespace cd
