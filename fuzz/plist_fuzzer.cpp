// Property lists, XML and binary, read as input from outside and as the system's own files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)ns::readPlist(bytes, ns::PlistSource::kOutside);
  (void)ns::readPlist(bytes, ns::PlistSource::kOwnFile);
  return 0;
}
