#pragma once

// The plug-in's own bundle: the folder "<name>.mailbundle" whose Contents/MacOS holds the shared
// object this code is part of. Tests and hosts that load the code some other way set it.

#include <memory>

#include "platform/foundation/bundle.h"

namespace qv::core {

// The bundle set last, else the one holding this shared object (opened once); null when this code
// is not inside a bundle.
std::shared_ptr<ns::Bundle> pluginBundle();

// Uses `bundle` from now on; null goes back to the bundle holding this shared object.
void setPluginBundle(std::shared_ptr<ns::Bundle> bundle);

}  // namespace qv::core
