#pragma once

// Alerts made from an error, run application-modal from any thread.
//
// alertWithError: the message is the error's localized description, the informative text its
// NSLocalizedRecoverySuggestion (when text), the buttons its NSLocalizedRecoveryOptions (an array
// of texts) in order, or "OK" when it names none.
//
// runModalAlert: on the main thread the alert is shown and `completion` runs on the main thread
// when it is answered. From any other thread the alert is shown on the main queue and the calling
// thread waits until it is answered; `completion` then runs on the calling thread.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/appkit/alert.h"
#include "platform/foundation/error_value.h"

namespace ui {

inline constexpr std::string_view kLocalizedRecoveryOptionsKey = "NSLocalizedRecoveryOptions";
inline constexpr std::string_view kLocalizedRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";

std::shared_ptr<Alert> alertWithError(const ns::ErrorValue& error);

// `make` runs on the main thread.
void runModalAlert(std::function<std::shared_ptr<Alert>()> make,
                   std::function<void(long response)> completion);

}  // namespace ui
