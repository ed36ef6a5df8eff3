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

// The machine's link as a program that simulates it sees it (up unless set): while it is down no
// host is routable, and every running monitor checks its host again as soon as it changes.
bool linkUp();
void setLinkUp(bool up);

// Letters, digits, '-', '.', and ':' for address literals, at most 253 characters: the names
// that are handed to the resolver.
bool isValidHostName(std::string_view hostName);

// Whether `hostName` resolves and one of its addresses is routable. Blocks while it resolves.
// A name that is not valid is unreachable without asking the resolver.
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
  int link_ = -1;  // eventfd that tells the thread the simulated link changed
};

}  // namespace net
