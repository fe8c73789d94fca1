// The PROXY protocol version 2 header a trusted balancer sends first.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/proxy_header.h"

namespace posyvaled {
namespace {

// The twelve signature bytes every version 2 header begins with; the string is built with an
// explicit length because it holds a zero byte that would otherwise end it.
const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// A header: version/command byte, family/transport byte, then the block.
std::string Header(unsigned char command, unsigned char family, const std::string& block) {
  // The fixed part is 16 bytes: the signature, two type bytes and a two-byte length, so each
  // expected size below is 16 plus the block, e.g. 16 + 12 = 28 for IPv4.
  std::string header = kSignature;
  header += static_cast<char>(command);
  header += static_cast<char>(family);
  // The block length goes high byte first: a 216-byte block gives 0x00 then 0xD8.
  header += static_cast<char>(block.size() >> 8);
  header += static_cast<char>(block.size() & 0xFF);
  return header + block;
}

// 203.0.113.7 port 51000 to 192.0.2.1 port 40000.
const std::string kIpv4Block("\xCB\x00\x71\x07\xC0\x00\x02\x01\xC7\x38\x9C\x40", 12);

// An IPv6 block is the 16-byte source, a 16-byte destination and two 2-byte ports, 36 bytes, so
// its header is 52.
std::string Ipv6Block(const std::string& source) {
  return source + std::string(16, '\x01') + std::string("\x00\x50\x9C\x40", 4);
}

TEST(ProxyHeader, NamesTheUsersAddressOrNone) {
  const std::string v6(
      "\x20\x01\x0D\xB8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05", 16);
  const std::string v4_mapped(
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\xC6\x33\x64\x09", 16);
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t size;
    std::string address;
    int port;
  };
  // Local commands and unspecified or unix families are complete but name no address, giving an
  // empty address and port 0; the extension case counts its 5 extra bytes, 16 + 17 = 33.
  const std::vector<Case> cases = {
      {"IPv4", Header(0x21, 0x11, kIpv4Block), 28, "203.0.113.7", 51000},
      {"IPv6", Header(0x21, 0x21, Ipv6Block(v6)), 52, "2001:db8::5", 80},
      {"IPv4 written as IPv6", Header(0x21, 0x21, Ipv6Block(v4_mapped)), 52, "198.51.100.9", 80},
      {"extensions after the addresses",
       Header(0x21, 0x11, kIpv4Block + std::string("\x04\x00\x02id", 5)), 33, "203.0.113.7",
       51000},
      {"client bytes follow", Header(0x21, 0x11, kIpv4Block) + "0clhana,secret", 28,
       "203.0.113.7", 51000},
      {"the balancer's own check", Header(0x20, 0x00, ""), 16, "", 0},
      {"local with addresses", Header(0x20, 0x11, kIpv4Block), 28, "", 0},
      {"unspecified family", Header(0x21, 0x00, ""), 16, "", 0},
      {"unix sockets", Header(0x21, 0x31, std::string(216, 'x')), 232, "", 0},
  };
  for (const Case& c : cases) {
    // `size` covers only the header, so client bytes after it (the "client bytes follow" case) are
    // left out of the 28.
    ProxyHeader header = ReadProxyHeader(c.bytes);
    EXPECT_EQ(header.status, ProxyHeader::Status::kComplete) << c.what;
    EXPECT_EQ(header.size, c.size) << c.what;
    EXPECT_EQ(header.source_address, c.address) << c.what;
    EXPECT_EQ(header.source_port, c.port) << c.what;
  }
}

TEST(ProxyHeader, WaitsForEveryByteOfAValidHeader) {
  std::string whole = Header(0x21, 0x11, kIpv4Block);
  // Every strict prefix, even the empty one, must ask for more bytes rather than be refused.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_EQ(ReadProxyHeader(whole.substr(0, size)).status, ProxyHeader::Status::kIncomplete)
        << size << " bytes";
  }
}

TEST(ProxyHeader, RefusesWhatIsNoHeaderItTakes) {
  // Cut to its first 16 bytes, this header is refused from its length field alone, before any of
  // the oversized block arrives.
  std::string too_long_block(kMaxProxyHeaderBytes, 'x');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a client's own login frame", "0clhana,secret"},
      {"a text header of version 1", "PROXY TCP4 203.0.113.7 192.0.2.1 51000 40000\r\n"},
      {"signature broken in its last byte", kSignature.substr(0, 11) + "X"},
      {"version 1 in binary", Header(0x11, 0x11, kIpv4Block)},
      {"unknown command", Header(0x22, 0x11, kIpv4Block)},
      {"datagrams", Header(0x21, 0x12, kIpv4Block)},
      {"IPv4 block too short", Header(0x21, 0x11, kIpv4Block.substr(0, 11))},
      {"IPv6 block too short", Header(0x21, 0x21, kIpv4Block)},
      {"longer than any balancer sends", Header(0x21, 0x11, too_long_block).substr(0, 16)},
  };
  // A broken header is refused as soon as it is seen: the 12-byte case with a bad last byte is
  // invalid, not waiting for more.
  for (const auto& [what, bytes] : cases) {
    EXPECT_EQ(ReadProxyHeader(bytes).status, ProxyHeader::Status::kInvalid) << what;
  }
}

}  // namespace
}  // namespace posyvaled
