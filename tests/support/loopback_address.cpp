#include "loopback_address.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr int kBlocks = 254 * 256;

// A block is held by a socket bound to a name of the abstract Unix socket
// namespace, which belongs to the network namespace as the addresses do:
// the bind fails while another process holds the name, and the name is
// freed when the last holder ends, however it ends. The socket is left
// open across exec on purpose: a server process the test starts holds the
// block with it, even one that outlives the test.
bool Claim(int block) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const std::string name = "posyvale-test-loopback-" + std::to_string(block);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) return true;
  close(fd);
  return false;
}

// "127.A.B." of a block claimed for this process; the search starts at a
// block of its own so that claims rarely meet.
std::string ClaimBlock() {
  const int first = static_cast<int>(getpid() % kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    const int block = (first + i) % kBlocks;
    if (Claim(block)) return "127." + std::to_string(1 + block / 256) + "." + std::to_string(block % 256) + ".";
  }
  throw std::runtime_error("every loopback block for tests is taken");
}

}  // namespace

std::string LoopbackAddress(int host) {
  static const std::string block = ClaimBlock();
  return block + std::to_string(host);
}

}  // namespace testsupport
