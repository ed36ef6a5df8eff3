#pragma once

// Where the plug-in's own bundle is: the folder "<name>.mailbundle" whose Contents/MacOS holds the
// shared object this code is part of. Tests and hosts that load the code some other way set it.

#include <filesystem>
#include <string_view>

namespace qv::core {

// The bundle folder: the one set last, else the one holding this shared object.
std::filesystem::path pluginBundlePath();

// Uses `path` from now on; an empty path goes back to the bundle holding this shared object.
void setPluginBundlePath(std::filesystem::path path);

// "<bundle>/Contents/Resources/<name>.<type>" when that file exists, else empty.
std::filesystem::path pluginResourcePath(std::string_view name, std::string_view type);

}  // namespace qv::core
