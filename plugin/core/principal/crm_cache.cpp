/*
 * Builds a Core Data context on an in-memory store, going from model to coordinator to context,
 * and hands back a usable pointer even when a step fails.
 */
#include "plugin/core/principal/crm_cache.h"

#include "logging/log.h"

namespace qv::core {

std::shared_ptr<cd::Context> makeCrmCache(const ns::Bundle* bundle) {
  auto context = cd::Context::make();
  // A null bundle takes the same error path as a missing resource.
  const auto path = bundle != nullptr ? bundle->pathForResource("ISModel", "momd") : std::nullopt;
  auto model =
      path ? cd::Model::load(*path) : ns::Result<cd::Model>(ns::Error{"no model resource"});
  if (!model) {
    QVL_LOG_ERROR("Error loading Model");
    QVL_LOG_DEBUG("The model: %@", model.error());
    return context;
  }
  auto coordinator =
      std::make_shared<cd::StoreCoordinator>(std::make_shared<const cd::Model>(std::move(*model)));
  if (const auto added = coordinator->addInMemoryStore(); !added) {
    QVL_LOG_ERROR("There was an error creating the persistent store:%@", added.error());
  }
  // Also done after a failed store, so the context then has a coordinator without that store.
  context->setCoordinator(std::move(coordinator));
  return context;
}

}  // namespace qv::core
