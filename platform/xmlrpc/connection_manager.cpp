/*
 * Runs XML-RPC calls side by side on one worker thread with a curl multi handle and reports their
 * ends on the main queue. start() builds the transfer, registers its id and queues it; the worker
 * gives it to curl, and once it is done posts a delivery for the delegate. Whoever takes the id
 * out of the registry first, a close or the delivery, settles whether the end is reported. Changes
 * to the queues or the stop flag are followed by a wakeup, as the worker may be asleep in its
 * poll.
 */
#include "platform/xmlrpc/connection_manager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/xmlrpc/transfer.h"

namespace xmlrpc {

namespace {

// The open connections and their delegates. Shared with the blocks waiting on the main queue, so
// that a delivery finds out whether its connection was closed meanwhile.
class Registry {
 public:
  void add(const std::string& id, std::uint64_t order, std::weak_ptr<ConnectionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    open_.emplace(id, Entry{order, std::move(delegate)});
  }

  // Removes a connection; its delegate when it was open.
  std::optional<std::weak_ptr<ConnectionDelegate>> take(std::string_view id) {
    // Look-up and removal happen under one lock, so of two callers racing for the same id only one
    // gets the delegate.
    std::lock_guard lock(mutex_);
    const auto found = open_.find(id);
    if (found == open_.end()) return std::nullopt;
    auto delegate = std::move(found->second.delegate);
    open_.erase(found);
    return delegate;
  }

  std::optional<std::weak_ptr<ConnectionDelegate>> find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(id);
    if (found == open_.end()) return std::nullopt;
    return found->second.delegate;
  }

  std::vector<std::string> takeAll() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, entry] : open_)
      ids.push_back(id);
    open_.clear();
    return ids;
  }

  std::vector<std::string> list() const {
    std::lock_guard lock(mutex_);
    // The map is sorted by the text of the id, which puts "xmlrpc-10" before "xmlrpc-2"; sorting
    // by the order number gives the order of starting.
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto& [id, entry] : open_)
      ordered.emplace_back(entry.order, id);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> ids;
    for (auto& [order, id] : ordered)
      ids.push_back(std::move(id));
    return ids;
  }

 private:
  struct Entry {
    std::uint64_t order;
    std::weak_ptr<ConnectionDelegate> delegate;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> open_;
};

struct Delivery {
  std::string id;
  Request request;
  detail::Outcome outcome;
};

// On the main thread: tells the delegate, unless the connection was closed meanwhile.
void deliver(Registry& registry, const Delivery& delivery) {
  const auto& result = delivery.outcome.result;
  if (!result.ok() && delivery.outcome.challenge) {
    // Looked up without removal, so the connection is still open while the delegate handles the
    // challenge. If the delegate closes it there, the take below finds nothing and no failure is
    // reported.
    const auto delegate = registry.find(delivery.id);
    if (!delegate) return;
    if (auto strong = delegate->lock())
      strong->connectionDidReceiveChallenge(delivery.id, delivery.request,
                                            *delivery.outcome.challenge);
  }
  // Taken out before the delegate is told, so the id is no longer listed during the callback. The
  // registry's lock is free again by then, and the delegate may start or close connections.
  const auto delegate = registry.take(delivery.id);
  if (!delegate) return;
  const auto strong = delegate->lock();
  if (!strong) return;
  if (result.ok()) {
    strong->connectionDidFinish(delivery.id, delivery.request, result.response());
  } else {
    strong->connectionDidFail(delivery.id, delivery.request, result.error());
  }
}

// A transfer on the thread, holding a real-work marker so that tests running the main loop in
// virtual time wait for it.
struct Running {
  std::string id;
  std::unique_ptr<detail::Transfer> transfer;
  std::unique_ptr<ns::RealWork> work;
};

}  // namespace

struct ConnectionManager::Impl {
  Impl() : multi(curl_multi_init(), &curl_multi_cleanup) {
    thread = std::thread([this] { run(); });
  }

  // Stops the worker and waits for it. Transfers still queued or running are dropped without a
  // delivery.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi.get());
    thread.join();
  }

  void run() {
    std::map<CURL*, Running> running;
    while (true) {
      std::vector<Running> adds;
      std::vector<std::string> removes;
      {
        // The queues are swapped out under the lock and worked through after it, so start() and
        // close() never wait for curl's work.
        std::lock_guard lock(mutex);
        if (stopping) break;
        adds.swap(toAdd);
        removes.swap(toRemove);
      }
      for (auto& entry : adds) {
        CURL* handle = entry.transfer->handle();
        curl_multi_add_handle(multi.get(), handle);
        running.emplace(handle, std::move(entry));
      }
      // Removals come after the additions: a call started and closed within one turn is in both
      // lists, and handled the other way round it would not be found here and would run on.
      for (const auto& id : removes) {
        const auto found = std::find_if(running.begin(), running.end(),
                                        [&](const auto& item) { return item.second.id == id; });
        if (found == running.end()) continue;
        curl_multi_remove_handle(multi.get(), found->first);
        running.erase(found);
      }

      int active = 0;
      curl_multi_perform(multi.get(), &active);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // Copied out first, because the message is no longer valid once its handle is removed from
        // the multi handle. The removal in turn comes before finish(), which destroys the transfer
        // when it returns.
        const CURLcode code = message->data.result;
        const auto found = running.find(message->easy_handle);
        if (found == running.end()) continue;
        curl_multi_remove_handle(multi.get(), found->first);
        finish(std::move(found->second), code);
        running.erase(found);
      }
      // Sleeps until a socket is ready, a wakeup comes or a second has passed. A wakeup sent while
      // the worker is not polling makes the next poll return at once, so it is not lost.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    // Detaches the remaining handles before their transfers are destroyed with the map; the multi
    // handle itself is cleaned up later, after the join.
    for (auto& [handle, entry] : running)
      curl_multi_remove_handle(multi.get(), handle);
  }

  void finish(Running entry, CURLcode code) {
    auto outcome = entry.transfer->finish(code);
    auto delivery = std::make_shared<Delivery>(
        Delivery{entry.id, entry.transfer->takeRequest(), std::move(outcome)});
    // The block keeps its own reference to the registry and none to this object, so it can still
    // run after the manager is gone.
    ns::RunLoop::main().perform([registry = registry, delivery] { deliver(*registry, *delivery); });
    // The marker goes only now, with the delivery already on the main queue.
  }

  void queueRemoval(std::vector<std::string> ids) {
    {
      std::lock_guard lock(mutex);
      for (auto& id : ids)
        toRemove.push_back(std::move(id));
    }
    curl_multi_wakeup(multi.get());
  }

  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi;
  std::atomic<std::uint64_t> next{1};

  std::mutex mutex;  // guards the three below
  std::vector<Running> toAdd;
  std::vector<std::string> toRemove;
  bool stopping = false;

  std::thread thread;
};

ConnectionManager::ConnectionManager() {
  // Comes first, as the constructor of Impl already creates a curl handle and starts the thread
  // that uses it.
  detail::initCurl();
  impl_ = std::make_unique<Impl>();
}

ConnectionManager::~ConnectionManager() = default;

ConnectionManager& ConnectionManager::shared() {
  static ConnectionManager manager;
  return manager;
}

std::optional<std::string> ConnectionManager::start(Request request,
                                                    std::weak_ptr<ConnectionDelegate> delegate) {
  // Copied before the request is moved away, so that the log line can still name the method.
  const std::string method = request.method;
  auto made = detail::Transfer::make(std::move(request));
  if (auto* error = std::get_if<TransportError>(&made)) {
    ns::logLine("XML-RPC call " + method + " not started: " + error->message);
    return std::nullopt;
  }
  const auto order = impl_->next++;
  std::string id = "xmlrpc-" + std::to_string(order);
  // Registered before it is queued: otherwise a quick transfer could be delivered while its id is
  // still unknown, and its result would be dropped.
  impl_->registry->add(id, order, std::move(delegate));
  {
    std::lock_guard lock(impl_->mutex);
    impl_->toAdd.push_back(Running{id, std::move(std::get<std::unique_ptr<detail::Transfer>>(made)),
                                   std::make_unique<ns::RealWork>()});
  }
  curl_multi_wakeup(impl_->multi.get());
  return id;
}

void ConnectionManager::close(std::string_view identifier) {
  // A second close, or one after the delivery, finds no entry and leaves the worker alone.
  if (!impl_->registry->take(identifier)) return;
  impl_->queueRemoval({std::string(identifier)});
}

void ConnectionManager::closeAll() {
  impl_->queueRemoval(impl_->registry->takeAll());
}

std::vector<std::string> ConnectionManager::activeIdentifiers() const {
  return impl_->registry->list();
}

}  // namespace xmlrpc
