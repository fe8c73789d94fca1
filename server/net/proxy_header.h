#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace posyvaled {

// A load balancer in front of the server opens every connection from its
// own address. A balancer speaking the PROXY protocol (version 2, binary)
// first sends a header naming the address the user connected from; the
// server reads it from connections of the balancers it trusts and counts
// the user's address, not the balancer's, against its caps and throttles.
struct ProxyHeader {
  enum class Status {
    // Not all of the header has arrived.
    kIncomplete,
    // Not a PROXY version 2 header, or one this server does not take.
    kInvalid,
    kComplete,
  };
  Status status = Status::kIncomplete;
  // Bytes the header takes at the start of the stream (when complete).
  std::size_t size = 0;
  // The user's address, as asio prints it (an IPv4-mapped IPv6 address as
  // IPv4). Empty when the header names none: the balancer's own connection
  // (a health check) or an address family other than IPv4 and IPv6.
  std::string source_address;
  int source_port = 0;
};

// The longest header taken, address block and extensions included; a
// balancer's extensions (its TLS details, an endpoint id) fit well within.
inline constexpr std::size_t kMaxProxyHeaderBytes = 1024;

// Reads the header at the start of `bytes`, the first bytes the balancer
// sent (possibly followed by the client's own).
ProxyHeader ReadProxyHeader(std::string_view bytes);

}  // namespace posyvaled
