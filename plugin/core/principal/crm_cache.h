#pragma once

// The in-memory CRM cache the start-up makes: a context over the bundle's model "ISModel" (type
// "momd") with an in-memory store. A model that cannot be loaded, or a store that cannot be added,
// is logged; the context is made all the same, so the rest of the plug-in runs without a cache.

#include <memory>

#include "platform/coredata/context.h"
#include "platform/foundation/bundle.h"

namespace qv::core {

std::shared_ptr<cd::Context> makeCrmCache(const ns::Bundle* bundle);

}  // namespace qv::core
