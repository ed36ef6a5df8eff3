/*
 * Opens the SQLite message store in a fixed order: load the model, register the bundle for
 * migration, attach a coordinator to the context, then add the store file. Each failure is logged
 * and ends or skips only the steps that depend on it.
 */
#include "plugin/core/principal/local_store.h"

#include "logging/log.h"
#include "platform/coredata/migration.h"
#include "platform/coredata/sqlite_store.h"

namespace qv::core {

std::shared_ptr<cd::Context> openLocalMessageStore(
    const ns::Bundle* bundle, const ns::Result<std::filesystem::path>& folder) {
  auto context = cd::Context::make();
  const auto path =
      bundle != nullptr ? bundle->pathForResource("ISLocalModel", "momd") : std::nullopt;
  auto model =
      path ? cd::Model::load(*path) : ns::Result<cd::Model>(ns::Error{"no model resource"});
  if (!model) {
    QVL_LOG_ERROR("Error loading Model");
    QVL_LOG_DEBUG("The model: %@", model.error());
    return context;
  }
  auto shared = std::make_shared<const cd::Model>(std::move(*model));
  // Must come before addSQLiteStore, since automatic migration happens while the store is added
  // and inferred mappings are turned off.
  objc::Class* mappings = objc::getClass(cd::kMappingModelClassName);
  static const objc::SEL addBundle = objc::sel("addMailBundle:forMappingDestinationModel:");
  // Class methods live on the metaclass. The check keeps the message from being sent when the
  // class does not implement it.
  if (mappings != nullptr && objc::lookupMethod(mappings->metaclass(), addBundle) != nullptr) {
    // bundle cannot be null here, because the model path was found through it.
    objc::send<void(std::string, std::string)>(mappings, addBundle, bundle->bundlePath().string(),
                                               shared->versionIdentifier());
  }
  auto coordinator = std::make_shared<cd::StoreCoordinator>(shared);
  // Attached before the folder is checked, so the context has its coordinator even when no store
  // can be added.
  context->setCoordinator(coordinator);
  if (!folder) {
    QVL_LOG_ERROR("The local message store cannot be opened: %@", folder.error());
    return context;
  }
  const auto file = *folder / kLocalStoreFileName;
  if (auto added = coordinator->addSQLiteStore(
          file, {.migrateAutomatically = true, .inferMappingAutomatically = false});
      !added) {
    QVL_LOG_ERROR("The local message store %@ could not be opened: %@", file.string(),
                  added.error());
  }
  return context;
}

}  // namespace qv::core
