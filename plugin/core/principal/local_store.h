#pragma once

// The local message store the start-up opens: a main-thread context over the bundle's model
// "ISLocalModel" (type "momd"), the bundle registered with "NSMappingModel" for that model (so a
// migration finds the bundle's mapping model first), and the SQLite store "ISLocalDatabase.sqlite"
// in `folder`, migrated automatically, never by an inferred mapping. A model that cannot be loaded
// logs "Error loading Model"; a store that does not open logs one line with its path and SQLite's
// reason, and the file is left as it is. The context is made in every case, so the plug-in runs
// on without a store.

#include <filesystem>
#include <memory>

#include "platform/coredata/context.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/result.h"

namespace qv::core {

inline constexpr const char* kLocalStoreFileName = "ISLocalDatabase.sqlite";

std::shared_ptr<cd::Context> openLocalMessageStore(const ns::Bundle* bundle,
                                                   const ns::Result<std::filesystem::path>& folder);

}  // namespace qv::core
