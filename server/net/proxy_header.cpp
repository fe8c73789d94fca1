#include "net/proxy_header.h"

#include <array>
#include <cstdint>

#include <asio.hpp>

namespace posyvaled {
namespace {

constexpr std::string_view kSignature("\r\n\r\n\0\r\nQUIT\n", 12);
constexpr std::size_t kFixedBytes = 16;

// Byte 13: version 2 in the high half, the command in the low one.
constexpr unsigned kVersion2 = 0x20;
constexpr unsigned kCommandLocal = 0x0;
constexpr unsigned kCommandProxy = 0x1;
// Byte 14: the address family in the high half, the transport in the low.
constexpr unsigned kFamilyIpv4 = 0x1;
constexpr unsigned kFamilyIpv6 = 0x2;
constexpr unsigned kTransportStream = 0x1;
// The source and destination addresses and ports of each family.
constexpr std::size_t kIpv4Block = 4 + 4 + 2 + 2;
constexpr std::size_t kIpv6Block = 16 + 16 + 2 + 2;

unsigned Byte(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

std::string SourceAddress(unsigned family, std::string_view block) {
  if (family == kFamilyIpv4) {
    asio::ip::address_v4::bytes_type source{};
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(block[i]);
    return asio::ip::address_v4(source).to_string();
  }
  asio::ip::address_v6::bytes_type source{};
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(block[i]);
  asio::ip::address_v6 address(source);
  // A user counted under one address whichever way the balancer wrote it.
  if (address.is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address).to_string();
  }
  return address.to_string();
}

}  // namespace

ProxyHeader ReadProxyHeader(std::string_view bytes) {
  ProxyHeader header;
  // Every byte that has arrived must still be able to start a header, so
  // a client that sends something else is refused at once.
  std::size_t signature_seen = std::min(bytes.size(), kSignature.size());
  if (bytes.substr(0, signature_seen) != kSignature.substr(0, signature_seen)) {
    header.status = ProxyHeader::Status::kInvalid;
    return header;
  }
  if (bytes.size() < kFixedBytes) return header;
  unsigned version = Byte(bytes, 12) & 0xF0;
  unsigned command = Byte(bytes, 12) & 0x0F;
  unsigned family = Byte(bytes, 13) >> 4;
  unsigned transport = Byte(bytes, 13) & 0x0F;
  std::size_t block_size = (Byte(bytes, 14) << 8) | Byte(bytes, 15);
  header.status = ProxyHeader::Status::kInvalid;
  if (version != kVersion2 || (command != kCommandLocal && command != kCommandProxy) ||
      kFixedBytes + block_size > kMaxProxyHeaderBytes) {
    return header;
  }
  bool internet = family == kFamilyIpv4 || family == kFamilyIpv6;
  if (command == kCommandProxy && internet) {
    // A user's connection: its address is what counts.
    std::size_t needed = family == kFamilyIpv4 ? kIpv4Block : kIpv6Block;
    if (transport != kTransportStream || block_size < needed) return header;
  }
  if (bytes.size() < kFixedBytes + block_size) {
    header.status = ProxyHeader::Status::kIncomplete;
    return header;
  }
  header.status = ProxyHeader::Status::kComplete;
  header.size = kFixedBytes + block_size;
  if (command == kCommandProxy && internet) {
    std::string_view block = bytes.substr(kFixedBytes, block_size);
    header.source_address = SourceAddress(family, block);
    // The source port follows both addresses.
    std::size_t port_at = family == kFamilyIpv4 ? 8 : 32;
    header.source_port = static_cast<int>((Byte(block, port_at) << 8) | Byte(block, port_at + 1));
  }
  return header;
}

}  // namespace posyvaled
