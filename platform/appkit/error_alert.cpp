/*
 * Builds an alert from an error value and runs alerts modally for callers on whichever thread. The
 * alert comes from a callback, so it is created on the main thread, where it also runs. A caller
 * on another thread queues that work, sleeps on a condition variable and takes the response out of
 * shared state.
 */
#include "platform/appkit/error_alert.h"

#include <condition_variable>
#include <mutex>

#include "platform/foundation/queue.h"

namespace ui {

std::shared_ptr<Alert> alertWithError(const ns::ErrorValue& error) {
  auto alert = Alert::make();
  if (!alert) return nullptr;
  alert->setMessageText(error.localizedDescription());
  if (const ns::Value* suggestion = ns::find(error.userInfo, kLocalizedRecoverySuggestionKey)) {
    if (const auto* text = suggestion->as<std::string>()) alert->setInformativeText(*text);
  }
  if (const ns::Value* options = ns::find(error.userInfo, kLocalizedRecoveryOptionsKey)) {
    if (const auto* list = options->as<ns::Array>()) {
      for (const auto& option : *list)
        if (const auto* title = option.as<std::string>()) alert->addButton(*title);
    }
  }
  if (alert->buttons().empty()) alert->addButton("OK");
  return alert;
}

void runModalAlert(std::function<std::shared_ptr<Alert>()> make,
                   std::function<void(long response)> completion) {
  const ns::Queue main = ns::Queue::main();
  if (main.isCurrent()) {
    if (auto alert = make()) alert->run(std::move(completion));
    return;
  }
  struct Wait {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    long response = 0;
  };
  // Shared ownership keeps the mutex and condition alive for the queued block, which may still be
  // releasing the lock when the waiter has woken and returned.
  auto wait = std::make_shared<Wait>();
  main.async([make = std::move(make), wait] {
    const auto finish = [wait](long response) {
      const std::lock_guard guard(wait->lock);
      wait->response = response;
      wait->done = true;
      wait->answered.notify_all();
    };
    if (auto alert = make()) {
      alert->run(finish);
    } else {
      // No alert was made; answering 0 releases the caller, which would otherwise wait forever.
      finish(0);
    }
  });
  std::unique_lock guard(wait->lock);
  // The predicate covers an answer that came before the wait began, and spurious wakeups.
  wait->answered.wait(guard, [&] { return wait->done; });
  const long response = wait->response;
  // Unlocked first so that the completion never runs with the lock held.
  guard.unlock();
  if (completion) completion(response);
}

}  // namespace ui
