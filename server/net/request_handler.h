#pragma once

#include <string_view>

namespace posyvaled {

class ClientConnection;

// What a connection tells the layer above it, which gives the requests
// their meaning (the game server). The connection layer knows nothing more
// of it: everything it reports arrives through these calls, on the loop's
// thread.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;

  // One request body, as the client framed it.
  virtual void HandleRequest(ClientConnection& connection, std::string_view body) = 0;
  // A balancer's connection has named the user's address.
  virtual void OnPeerAddressKnown(ClientConnection& connection) = 0;
  // The connection has closed, for `reason`; called once.
  virtual void OnConnectionClosed(ClientConnection& connection, const char* reason) = 0;
};

}  // namespace posyvaled
