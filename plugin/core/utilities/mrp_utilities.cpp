/*
 * Holds the state the plug-in's parts share behind one mutex, except the connection flag, an
 * atomic that the object and the monitor's callbacks own together. The callbacks touch only that
 * flag and the main queue, not this object or its mutex. Tracking a monitor sets its callbacks,
 * starts it, swaps it in and then stops the one before.
 */
#include "plugin/core/utilities/mrp_utilities.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/queue.h"

namespace qv::core {
namespace {

void postLater(std::string_view name) {
  // The block runs after this call has returned, so it owns a copy of the name instead of the
  // view.
  ns::Queue::main().async(
      [name = std::string(name)] { ns::NotificationCenter::defaultCenter().post(name); });
}

}  // namespace

MRPUtilities& MRPUtilities::sharedInstance() {
  static MRPUtilities instance;
  return instance;
}

bool MRPUtilities::networkReachable() {
  return sharedInstance().hasInternetConnection();
}

MRPUtilities::MRPUtilities() : connected_(std::make_shared<std::atomic<bool>>(false)) {}

MRPUtilities::~MRPUtilities() {
  if (reachability_) reachability_->stopNotifier();
}

std::shared_ptr<ns::Bundle> MRPUtilities::bundle() const {
  std::lock_guard lock(mutex_);
  return bundle_;
}

void MRPUtilities::setBundle(std::shared_ptr<ns::Bundle> bundle) {
  std::lock_guard lock(mutex_);
  bundle_ = std::move(bundle);
}

std::string MRPUtilities::scriptPathComponent() const {
  std::lock_guard lock(mutex_);
  return scriptPathComponent_;
}

void MRPUtilities::setScriptPathComponent(std::string component) {
  std::lock_guard lock(mutex_);
  scriptPathComponent_ = std::move(component);
}

std::string MRPUtilities::localizedString(std::string_view key) const {
  // bundle() has released the mutex before the lookup starts, and this shared pointer keeps the
  // bundle alive if setBundle replaces it meanwhile.
  const auto current = bundle();
  if (!current) return {};
  return current->localizedString(key, "");
}

void MRPUtilities::startTrackingReachabilityUsingHostName(const std::string& hostName) {
  startTrackingReachability(net::Reachability::forHostName(hostName));
}

void MRPUtilities::startTrackingReachability(std::shared_ptr<net::Reachability> monitor) {
  if (!monitor) return;
  monitor->setReachableCallback([connected = connected_] {
    connected->store(true);
    postLater(kNetworkStatusAvailable);
  });
  monitor->setUnreachableCallback([connected = connected_] {
    bool wasConnected = true;
    // The exchange succeeds only when the flag was true, so of two unreachable reports in a row
    // just the first posts.
    if (connected->compare_exchange_strong(wasConnected, false)) {
      postLater(kNetworkStatusUnavailable);
    }
  });
  monitor->startNotifier();
  std::shared_ptr<net::Reachability> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(reachability_, std::move(monitor));
  }
  // The swap is done under the lock but the stop outside it, so threads that call the getters do
  // not wait for the old monitor to stop.
  if (previous) previous->stopNotifier();
}

std::shared_ptr<net::Reachability> MRPUtilities::reachability() const {
  std::lock_guard lock(mutex_);
  return reachability_;
}

std::string localizedOrKey(std::string_view key) {
  std::string text = MRPUtilities::sharedInstance().localizedString(key);
  return text.empty() ? std::string(key) : text;
}

}  // namespace qv::core
