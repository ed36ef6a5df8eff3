// XML-RPC answers (<methodResponse>) as a server could send them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xmlrpc/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)xmlrpc::decodeResponse(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
