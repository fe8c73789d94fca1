#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace posyvaled {

class BusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a Redis server listens and how to reach it:
// "redis://[[user]:password@]host[:port]", or "rediss://..." for TLS. The
// user name and password may hold %XX escapes.
struct BusAddress {
  std::string host;
  int port = 6379;
  // Sent with AUTH when the password is not empty; without a user name
  // Redis takes the password of its "default" user (requirepass).
  std::string user;
  std::string password;
  bool tls = false;
};
std::optional<BusAddress> ParseBusUri(std::string_view uri);

}  // namespace posyvaled
