#pragma once

// The utilities object the plug-in's parts share: the plug-in bundle (localized strings, images),
// the name of the plug-in's script folder, and whether the CRM service's web host is reachable.
//
// Reachability: the monitor's reports arrive on its own queue. A reachable report sets the flag
// and posts MRP_NETWORK_STATUS_AVAILABLE, every time, also when the flag was already set. An
// unreachable report clears the flag and posts MRP_NETWORK_STATUS_UNAVAILABLE only when the flag
// was set, so a host unreachable from the start posts nothing. Both are posted asynchronously on
// the main queue on the default centre, with no object and no user info. Until the first report
// the plug-in counts as offline. The flag may be read from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/bundle.h"
#include "platform/net/reachability.h"

namespace qv::core {

inline constexpr std::string_view kNetworkStatusAvailable = "MRP_NETWORK_STATUS_AVAILABLE";
inline constexpr std::string_view kNetworkStatusUnavailable = "MRP_NETWORK_STATUS_UNAVAILABLE";

class MRPUtilities {
 public:
  // The one instance of the process.
  static MRPUtilities& sharedInstance();
  // The shared instance's flag.
  static bool networkReachable();

  // Tests make instances of their own; the plug-in uses the shared one.
  MRPUtilities();
  ~MRPUtilities();
  MRPUtilities(const MRPUtilities&) = delete;
  MRPUtilities& operator=(const MRPUtilities&) = delete;

  std::shared_ptr<ns::Bundle> bundle() const;
  void setBundle(std::shared_ptr<ns::Bundle> bundle);
  std::string scriptPathComponent() const;
  void setScriptPathComponent(std::string component);

  // The entry of the bundle's default string table; the key itself when the table lacks it, and
  // the empty text while no bundle is set.
  std::string localizedString(std::string_view key) const;

  // Starts watching the host with the real monitor.
  void startTrackingReachabilityUsingHostName(const std::string& hostName);
  // The same with a monitor the caller made (a scripted one in tests). A monitor that was tracked
  // before is stopped.
  void startTrackingReachability(std::shared_ptr<net::Reachability> monitor);
  std::shared_ptr<net::Reachability> reachability() const;

  bool hasInternetConnection() const { return connected_->load(); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ns::Bundle> bundle_;
  std::string scriptPathComponent_;
  std::shared_ptr<net::Reachability> reachability_;
  // Shared with the monitor's callbacks, which may still run while this object goes away.
  std::shared_ptr<std::atomic<bool>> connected_;
};

// The shared utilities' string-table entry for the key, or the key itself, also while no bundle is
// set: what the plug-in's alerts, panes and windows show.
std::string localizedOrKey(std::string_view key);

}  // namespace qv::core
