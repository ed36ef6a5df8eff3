/*
 * Follows a host's reachability on one thread per monitor. The thread sleeps in poll on three
 * descriptors: the stop signal, the simulated link and the kernel's routing events. Either of the
 * last two makes it resolve and test the host afresh, and after the first report only a changed
 * answer is passed to report. Stopping signals the thread and joins it before the eventfds are
 * closed, so they stay open as long as the thread uses them.
 */
#include "platform/net/linux_reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/foundation/log.h"

namespace net {
namespace {

// The longest a DNS name can be in dotted text form, without a trailing dot.
constexpr std::size_t kMaxHostNameLength = 253;

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// True when a UDP socket can be connected to the address: the kernel has a route to it.
bool routable(const addrinfo& address) {
  const int fd = ::socket(address.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
  ::close(fd);
  return connected;
}

// Gives a non-blocking socket subscribed to link, address and route changes for IPv4 and IPv6, or
// -1 with errno telling why.
int openNetlink() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // close() may overwrite errno, which start() puts in its log line.
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

// Reads every pending event; what they say does not matter, only that something changed.
void drain(int fd) {
  std::array<char, 8192> buffer;
  // Ends when nothing is left (EAGAIN) or on an error. A message longer than the buffer is cut
  // short, which does not matter as its content is unused.
  while (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
  }
}

std::atomic<bool>& simulatedLink() {
  static std::atomic<bool> up{true};
  return up;
}

// The link eventfds of the running monitors. Never freed: monitors held by other static objects
// stop while the program's statics are destroyed.
std::mutex& linkMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// Touch the set only with linkMutex held.
std::set<int>& linkWatchers() {
  static auto* fds = new std::set<int>;
  return *fds;
}

// Adds one to the eventfd's counter, so several signals before a read merge into one wake-up. A
// write that would overflow the counter fails, but the descriptor is readable by then anyway.
void signal(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

}  // namespace

bool linkUp() {
  return simulatedLink().load();
}

void setLinkUp(bool up) {
  // The flag changes before anyone is signalled, so a woken thread reads the new value. Setting
  // the same value again wakes nobody.
  if (simulatedLink().exchange(up) == up) return;
  // Held while signalling, so stop() cannot close a descriptor in the middle of the loop.
  std::lock_guard lock(linkMutex());
  for (const int fd : linkWatchers())
    signal(fd);
}

bool isValidHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostNameLength) return false;
  // Plain ASCII ranges, independent of the locale. A scoped literal such as "fe80::1%eth0" is
  // refused because of its '%'.
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':';
  });
}

bool isHostRoutable(std::string_view hostName) {
  // Checked first, so a bad name or a link that is down never waits for the resolver.
  if (!isValidHostName(hostName) || !linkUp()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Port 80 only gives connect() a complete address; nothing is sent.
  if (::getaddrinfo(std::string(hostName).c_str(), "80", &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  // One address with a route is enough: a host with IPv6 and IPv4 addresses counts on a machine
  // that has only IPv4 routes.
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    if (routable(*address)) return true;
  }
  return false;
}

LinuxReachability::LinuxReachability(std::string hostName) : Reachability(std::move(hostName)) {}

// Must happen here: in the base destructor this class's stop() can no longer be reached, and
// destroying a std::thread that is still joinable ends the program.
LinuxReachability::~LinuxReachability() {
  stopNotifier();
}

// Fails only without the wake-up eventfd, since the thread could not be told to end. The other two
// descriptors may be -1, which just loses their events.
bool LinuxReachability::start() {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    ns::logLine(std::string("reachability: cannot make an eventfd: ") + std::strerror(errno));
    return false;
  }
  link_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (link_ >= 0) {
    std::lock_guard lock(linkMutex());
    linkWatchers().insert(link_);
  }
  const int netlink = openNetlink();
  if (netlink < 0) {
    ns::logLine("reachability: no routing change events (" + std::string(std::strerror(errno)) +
                "); " + hostName() + " is checked once");
  }
  // The thread takes over the netlink socket and closes it when watch() ends.
  thread_ = std::thread([this, netlink, wake = wake_] { watch(netlink, wake); });
  return true;
}

void LinuxReachability::stop() {
  // A negative wake_ doubles as the mark for "not running", so a repeated stop does nothing.
  if (wake_ < 0) return;
  signal(wake_);
  if (thread_.joinable()) thread_.join();
  ::close(wake_);
  wake_ = -1;
  if (link_ >= 0) {
    {
      std::lock_guard lock(linkMutex());
      // Taken out before the close, so setLinkUp() never signals a number that is closed or
      // already reused.
      linkWatchers().erase(link_);
    }
    ::close(link_);
    link_ = -1;
  }
}

void LinuxReachability::watch(int netlink, int wake) {
  bool reachable = isHostRoutable(hostName());
  report(reachable);
  // The wake-up first; the netlink socket may be missing (-1 is skipped by poll).
  std::array<pollfd, 3> fds{pollfd{wake, POLLIN, 0}, pollfd{link_, POLLIN, 0},
                            pollfd{netlink, POLLIN, 0}};
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ns::logLine(std::string("reachability: poll failed: ") + std::strerror(errno));
      break;
    }
    // Stopping wins over change events that are pending at the same time.
    if (fds[0].revents != 0) break;
    if (fds[1].revents == 0 && fds[2].revents == 0) continue;
    // Both sources are emptied before the host is checked, so a change that arrives during the
    // check leaves poll ready and causes another round.
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read = ::read(link_, &count, sizeof count);
    }
    if (fds[2].revents != 0) drain(netlink);
    const bool now = isHostRoutable(hostName());
    if (now != reachable) {
      reachable = now;
      report(reachable);
    }
  }
  if (netlink >= 0) ::close(netlink);
}

}  // namespace net
