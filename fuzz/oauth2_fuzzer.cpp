// What the OAuth2 client reads from outside: the address the sign-in page redirects to (its query
// carries the code, the state or an error) and the token endpoint's answer (a status and a JSON
// body), through the plain readers the client uses. A token answer's lifetime then sets a renewal
// timer the way the client sets its own, so that the clock's thread waits for that moment; no
// keychain is written and the network is never reached.
//
// Input: "r" and an address is a redirect; any other first byte picks the token answer's status
// (its value modulo 6 indexes kStatuses: '0' is 200, '1' 400, '2' 401, '3' 500) and the rest is
// the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "plugin/crm/oauth2_answers.h"
#include "plugin/crm/simple_oauth2.h"

namespace {

constexpr std::array<long, 6> kStatuses = {200, 400, 401, 500, 201, 302};
constexpr const char* kRedirectURL = "https://app.example.test/oauth/callback";

// The renewal timer of the last token answer, kept until the next one replaces it so that the
// clock's thread computes its wait for it. Never destroyed, like the client's timer while Mail
// runs.
std::shared_ptr<ns::Timer>& renewalTimer() {
  static auto* timer = new std::shared_ptr<ns::Timer>;
  return *timer;
}

void setRenewalTimer(std::int64_t expiresIn) {
  const double now = ns::Clock::shared().now() - qv::crm::kReferenceDateOffset;
  const double moment = qv::crm::renewalTimerExpiry(now, expiresIn) - qv::crm::kRenewalLeadSeconds;
  if (renewalTimer()) renewalTimer()->invalidate();
  renewalTimer() = ns::Timer::make(moment - now, false, [](ns::Timer&) {});
  ns::RunLoop::main().addTimer(renewalTimer(), ns::kRunLoopCommonModes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'r') {
    (void)qv::crm::parseRedirect(rest, kRedirectURL);
    return 0;
  }
  const auto answer = qv::crm::parseTokenAnswer(kStatuses[data[0] % kStatuses.size()], rest);
  if (const auto* tokens = std::get_if<qv::crm::TokenAnswer>(&answer)) {
    if (tokens->accessToken.empty()) abort();  // a token answer always carries a token
    if (tokens->expiresIn) {
      if (*tokens->expiresIn < 0 || *tokens->expiresIn > qv::crm::kLongestTokenLifetime) abort();
      setRenewalTimer(*tokens->expiresIn);
    }
  }
  return 0;
}
