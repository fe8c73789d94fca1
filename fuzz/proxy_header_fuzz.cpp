// Reads arbitrary bytes as the start of a connection from a trusted load
// balancer. A header taken must lie within the bytes and the size limit,
// and the same bytes with more after them must read as the same header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using posyvaled::ProxyHeader;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ProxyHeader header = posyvaled::ReadProxyHeader(input);
  std::string longer = std::string(input) + "0clogin,pw";
  ProxyHeader again = posyvaled::ReadProxyHeader(longer);
  switch (header.status) {
    case ProxyHeader::Status::kComplete:
      if (header.size > size || header.size > posyvaled::kMaxProxyHeaderBytes) __builtin_trap();
      if (again.status != header.status || again.size != header.size ||
          again.source_address != header.source_address) {
        __builtin_trap();
      }
      break;
    case ProxyHeader::Status::kInvalid:
      if (again.status != ProxyHeader::Status::kInvalid) __builtin_trap();
      break;
    case ProxyHeader::Status::kIncomplete:
      if (size >= posyvaled::kMaxProxyHeaderBytes) __builtin_trap();
      break;
  }
  return 0;
}
