// JSON text from outside (the CRM's answers, the token endpoint's answer): reading never crashes,
// and what was read writes back as JSON that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = ns::readJson(text);
  if (!value) return 0;
  const auto written = ns::writeJson(*value);
  if (!written) return 0;
  const auto again = ns::readJson(*written);
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
