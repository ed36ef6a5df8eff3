#pragma once

// Property lists: XML read and written through libplist, binary read by a checked reader of our
// own (plist_binary.h). Dates hold the years 1 to 9999 exactly, whole seconds in XML; libplist
// hands dates out only in 32-bit seconds, so their values and texts are handled here.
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

// XML text of the value (dates to the whole second). A null, a text holding NUL or a date outside
// the years 1 to 9999 anywhere in it cannot be stored and gives an error.
Result<std::string> writePlistXml(const Value& value);

}  // namespace ns
