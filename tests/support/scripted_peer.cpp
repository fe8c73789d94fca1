/*
 * Stands in for the game server for a single client. It listens on port 40000 at its own loopback
 * address, and a background thread accepts one connection, reads one length-prefixed request and
 * keeps its body. The thread then sends the scripted answer unless silent and holds the connection
 * open until the destructor writes to the stop pipe. received_ is shared with that thread, so
 * Received reads it under the mutex.
 */
#include "tests/support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/loopback_address.h"

namespace testsupport {
namespace {

// Reads exactly `length` bytes unless the stop pipe fires or the peer closes.
bool ReadExactly(int fd, int stop_fd, char* buffer, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // Gives up when the stop pipe fires, after 20 s without data, or on a poll error; a body split
    // across several reads still arrives whole.
    if (poll(waits, 2, 20000) <= 0 || (waits[1].revents & POLLIN)) return false;
    const ssize_t n = read(fd, buffer + got, length - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int ListenOnGamePort(const std::string& address_text) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  const int yes = 1;
  // Lets a rerun bind port 40000 while connections from an earlier run still linger.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(40000);
  inet_pton(AF_INET, address_text.c_str(), &address.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

ScriptedPeer::ScriptedPeer(int host_octet, std::string answer_body, bool silent)
    : host_octet_(host_octet), answer_(std::move(answer_body)), silent_(silent) {
  if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
  listener_ = ListenOnGamePort(Address());
  if (listener_ < 0) {
    throw std::runtime_error("cannot listen on " + Address());
  }
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  (void)!write(stop_pipe_[1], "x", 1);
  // The byte written to the pipe just above wakes every poll in Serve; the join comes before the
  // descriptors are closed, so the thread never waits on a closed one.
  if (thread_.joinable()) thread_.join();
  close(listener_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::string ScriptedPeer::Address() const { return LoopbackAddress(host_octet_); }

std::string ScriptedPeer::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void ScriptedPeer::Serve() {
  pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  if (poll(waits, 2, 20000) <= 0 || (waits[1].revents & POLLIN)) return;
  const int fd = accept(listener_, nullptr, nullptr);
  if (fd < 0) return;
  char prefix[3] = {};
  char body[256] = {};
  if (ReadExactly(fd, stop_pipe_[0], prefix, 2)) {
    // Two hex digits that count themselves: 08 means 8 bytes in all, the prefix and a 6-byte body
    // such as lID,PW; with a length under 2 nothing is stored.
    const std::size_t length = std::strtoul(prefix, nullptr, 16);
    if (length >= 2 && ReadExactly(fd, stop_pipe_[0], body, length - 2)) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.assign(body, length - 2);
    }
  }
  if (!silent_) {
    char frame[300];
    // The answer is framed the same way: a 2-byte answer ok goes out as 04ok.
    const int n = std::snprintf(frame, sizeof frame, "%02x%s", static_cast<unsigned>(answer_.size() + 2),
                                answer_.c_str());
    (void)!write(fd, frame, static_cast<std::size_t>(n));
  }
  // Keep the connection open until the test ends, as a live server would.
  pollfd stop = {stop_pipe_[0], POLLIN, 0};
  // A silent peer holds the connection up to 60 s and one that answered up to 20 s, unless the
  // stop pipe fires first.
  poll(&stop, 1, silent_ ? 60000 : 20000);
  close(fd);
}

}  // namespace testsupport
