#pragma once

// Asynchronous calls. A connection manager runs its transfers on a thread of its own (libcurl's
// multi interface) and delivers every callback on the main run loop. A connection that is closed
// delivers nothing afterwards, even when its answer had already arrived and was waiting for the
// main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xmlrpc/request.h"
#include "platform/xmlrpc/response.h"

namespace xmlrpc {

// Told, on the main thread, how each connection ended: exactly one of finished or failed, perhaps
// after a challenge. The manager keeps the delegate weakly; one that is gone is told nothing.
class ConnectionDelegate {
 public:
  virtual ~ConnectionDelegate() = default;

  // An answer arrived; it may be a fault.
  virtual void connectionDidFinish(const std::string& identifier, const Request& request,
                                   const Response& response) = 0;
  // No answer could be had (see ErrorCode).
  virtual void connectionDidFail(const std::string& identifier, const Request& request,
                                 const TransportError& error) = 0;
  // The server asked for authentication; given default handling, the failure with 401 follows.
  virtual void connectionDidReceiveChallenge(const std::string& identifier, const Request& request,
                                             const AuthenticationChallenge& challenge) = 0;
};

class ConnectionManager {
 public:
  ConnectionManager();
  // Stops the transfer thread; connections still open deliver nothing.
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // The one manager the plug-in shares.
  static ConnectionManager& shared();

  // Starts a call. Returns its identifier, or nothing when it could not be started (the call
  // cannot be encoded, or the transport failed to set it up); the reason goes to the log.
  std::optional<std::string> start(Request request, std::weak_ptr<ConnectionDelegate> delegate);

  // Closes one connection; an unknown or empty identifier closes nothing.
  void close(std::string_view identifier);
  void closeAll();

  // Connections started and neither delivered nor closed, oldest first.
  std::vector<std::string> activeIdentifiers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xmlrpc
