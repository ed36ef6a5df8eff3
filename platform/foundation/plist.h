#pragma once

// Property lists through libplist: XML and binary read, XML written.
//
// Input is capped in size and nesting. A DOCTYPE is refused in input from outside; the files the
// system keeps itself (settings, a bundle's Info.plist, string tables) may carry the plain
// property-list DOCTYPE that the writer emits too, but never an internal subset or an entity.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace ns {

enum class PlistSource { kOutside, kOwnFile };

struct PlistLimits {
  std::size_t maxBytes = 16u << 20;
  int maxDepth = 128;
};

Result<Value> readPlist(std::string_view bytes, PlistSource source = PlistSource::kOutside,
                        const PlistLimits& limits = {});
Result<Value> readPlistFile(const std::filesystem::path& path,
                            PlistSource source = PlistSource::kOwnFile,
                            const PlistLimits& limits = {});

// XML text of the value (dates to the whole second). A null anywhere in it cannot be stored and
// gives an error.
Result<std::string> writePlistXml(const Value& value);

}  // namespace ns
