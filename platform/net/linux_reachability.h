#pragma once

// The real monitor on Linux. A thread of its own resolves the host (getaddrinfo) and checks that
// the kernel has a route to one of its addresses (a UDP socket connected to it, nothing sent). It
// reports the first result, then checks again after every batch of the kernel's routing and
// address change events (a NETLINK_ROUTE socket) and reports when the result changes. Without
// netlink (a sandbox, say) it still reports the first result and logs why it cannot follow
// changes.

#include <string>
#include <string_view>
#include <thread>

#include "platform/net/reachability.h"

namespace net {

// Whether `hostName` resolves and one of its addresses is routable. Blocks while it resolves.
// Host names are checked before they reach the resolver: letters, digits, '-', '.', and ':' for
// address literals, at most 253 characters.
bool isHostRoutable(std::string_view hostName);

class LinuxReachability final : public Reachability {
 public:
  explicit LinuxReachability(std::string hostName);
  ~LinuxReachability() override;

 private:
  bool start() override;
  void stop() override;
  void watch(int netlink, int wake);

  std::thread thread_;
  int wake_ = -1;  // eventfd that tells the thread to end
};

}  // namespace net
