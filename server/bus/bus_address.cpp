#include "bus/bus_address.h"

#include <charconv>

#include "base/percent_encoding.h"

namespace posyvaled {

std::optional<BusAddress> ParseBusUri(std::string_view uri) {
  BusAddress address;
  constexpr std::string_view kPlain = "redis://";
  constexpr std::string_view kTls = "rediss://";
  std::string_view rest;
  if (uri.starts_with(kPlain)) {
    rest = uri.substr(kPlain.size());
  } else if (uri.starts_with(kTls)) {
    rest = uri.substr(kTls.size());
    address.tls = true;
  } else {
    return std::nullopt;
  }
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Taking the last '@' lets a raw '@' stay inside the password.
  std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    // [user]:password
    std::string_view credentials = rest.substr(0, at);
    std::size_t colon = credentials.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::optional<std::string> user = PercentDecoded(credentials.substr(0, colon));
    std::optional<std::string> password = PercentDecoded(credentials.substr(colon + 1));
    // An empty user is allowed, as in ":secret@host", but an empty password is refused.
    if (!user || !password || password->empty()) return std::nullopt;
    address.user = *user;
    address.password = *password;
    rest = rest.substr(at + 1);
  }
  std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    // from_chars would take 63 off the front of "63x", so the end check is needed; "0" and "70000"
    // fail the range.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
        address.port < 1 || address.port > 65535) {
      return std::nullopt;
    }
    rest = rest.substr(0, colon);
  }
  if (rest.empty() || rest.find_first_of("/@?#") != std::string_view::npos) return std::nullopt;
  address.host = rest;
  return address;
}

}  // namespace posyvaled
