// What the OAuth2 client reads from outside: the address the sign-in page redirects to (its query
// carries the code, the state or an error) and the token endpoint's answer (a status and a JSON
// body). Both go through the client object as the plug-in drives it; the keychain it writes lives
// in a private HOME made for the run (in TMPDIR), and the network is never reached (no reachability
// notifier runs, so a renewal waits instead of sending).
//
// Input: "r" and an address is a redirect; any other first byte picks the token answer's status
// (its value modulo 6 indexes kStatuses: '0' is 200, '1' 400, '2' 401, '3' 500) and the rest is
// the body.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/webkit/web_view.h"
#include "plugin/crm/simple_oauth2.h"

namespace {

constexpr std::array<long, 6> kStatuses = {200, 400, 401, 500, 201, 302};

std::filesystem::path& home() {
  static std::filesystem::path path;
  return path;
}

void removeHome() {
  std::error_code ignored;
  if (!home().empty()) std::filesystem::remove_all(home(), ignored);
}

// Made once and never destroyed: the clock its timer runs on is gone once the process exits.
qv::crm::SimpleOAuth2& client() {
  static const auto* instance = new std::shared_ptr(qv::crm::SimpleOAuth2::make({
      .clientId = "fuzz-client",
      .clientSecret = "fuzz-secret",
      .endpointURL = "https://127.0.0.1:9/oauth/authorize",
      .tokenURL = "https://127.0.0.1:9/oauth/token",
      .redirectURL = "https://app.example.test/oauth/callback",
      .serviceName = "Fuzz CRM",
      .storageType = 1,
      .bundleID = "",
  }));
  if (!*instance) abort();
  return **instance;
}

webkit::WebView& view() {
  static const auto* instance = new std::shared_ptr(webkit::WebView::make());
  return **instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = (std::filesystem::temp_directory_path() / "qv-fuzz-oauth2-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) abort();
  home() = folder;
  setenv("HOME", folder.c_str(), 1);
  atexit(&removeHome);
  (void)client();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'r') {
    client().decidePolicyForNavigation(view(), {.url = rest}, view().mainFrame(),
                                       webkit::PolicyDecisionListener([](bool) {}));
  } else {
    client().processResultsOfAuthResponse(ns::URLResponse{
        .url = "https://127.0.0.1:9/oauth/token",
        .statusCode = kStatuses[data[0] % kStatuses.size()],
        .headers = {},
        .body = rest,
    });
  }
  ns::RunLoop::main().runOnce();  // the result each answer posts
  return 0;
}
