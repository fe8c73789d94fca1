// The real client program against a game server that turns hostile once
// the login is through: coordinates at the ends of the 32-bit range, floods
// of arrivals, garbled frames, invalid CP932, then a frame that never ends
// and the end of the connection. The client must keep handling and drawing,
// and end only through the disconnection message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/desktop.h"
#include "tests/support/loopback_address.h"
#include "tests/support/scripted_peer.h"

namespace {

using testsupport::ClientInstall;
using testsupport::FindWindow;

constexpr int kTimeoutMs = 20000;

std::string Frame(const std::string& body) {
  char prefix[3];
  std::snprintf(prefix, sizeof prefix, "%02x", static_cast<unsigned>(body.size() + 2));
  return prefix + body;
}

// Listens on LoopbackAddress(N), port 40000, for one client; everything
// runs on the test's thread, the client being a process of its own.
class HostileServer {
 public:
  explicit HostileServer(int host_octet) : address_(testsupport::LoopbackAddress(host_octet)) {
    listener_ = testsupport::ListenOnGamePort(address_);
  }
  ~HostileServer() {
    if (connection_ >= 0) close(connection_);
    if (listener_ >= 0) close(listener_);
  }

  bool Listening() const { return listener_ >= 0; }
  const std::string& Address() const { return address_; }

  // Waits for the client and reads its login request.
  bool AcceptLogin() {
    pollfd wait{listener_, POLLIN, 0};
    if (poll(&wait, 1, kTimeoutMs) != 1) return false;
    connection_ = accept(listener_, nullptr, nullptr);
    if (connection_ < 0) return false;
    char prefix[2];
    if (!ReadExactly(prefix, 2)) return false;
    const unsigned long length = std::strtoul(std::string(prefix, 2).c_str(), nullptr, 16);
    std::string body(length - 2, '\0');
    return length >= 2 && ReadExactly(body.data(), body.size()) && body.starts_with("l");
  }

  // Sends every byte, as fast as the client takes them; false when it
  // stops taking them for the time limit.
  bool Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      DiscardRequests();
      pollfd wait{connection_, POLLOUT, 0};
      if (poll(&wait, 1, kTimeoutMs) != 1) return false;
      const ssize_t put = send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && errno != EAGAIN) return false;
      if (put > 0) sent += static_cast<std::size_t>(put);
    }
    return true;
  }

  // Ends the connection as a server does, after reading what the client
  // sent (unread bytes would turn the close into a reset).
  void Close() {
    DiscardRequests();
    shutdown(connection_, SHUT_WR);
    close(connection_);
    connection_ = -1;
  }

 private:
  bool ReadExactly(char* buffer, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
      pollfd wait{connection_, POLLIN, 0};
      if (poll(&wait, 1, kTimeoutMs) != 1) return false;
      const ssize_t n = read(connection_, buffer + got, length - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The client's requests are read and dropped, so that it never blocks.
  void DiscardRequests() {
    char buffer[4096];
    while (recv(connection_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }

  std::string address_;
  int listener_ = -1;
  int connection_ = -1;
};

bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// What an attacker sends after the login: every number at the ends of the
// int range, 30,000 arrivals (the client keeps 35 characters), texts that
// are no CP932, empty and garbled messages; then everyone leaves again.
std::string HostileStream() {
  const std::string extremes[] = {std::to_string(INT_MAX), std::to_string(INT_MIN), "2147483000", "-2147483000"};
  // The streams that showed the client's overflows: an arrival at INT_MAX,
  // a move to INT_MIN followed by a balloon, a profile without fields.
  std::string stream = Frame("a2,3,2147483647,2147483647,0") + Frame("a3,3,10,10,0") +
                       Frame("m3,-2147483648,100,0") + Frame("c3,hello") + Frame("r");
  constexpr int kArrivals = 30000;
  for (int i = 0; i < kArrivals; ++i) {
    const std::string id = std::to_string(10 + i);
    stream += Frame("a" + id + "," + extremes[i % 4] + "," + extremes[(i + 1) % 4] + "," + extremes[(i + 2) % 4] +
                    "," + (i % 2 ? "0" : extremes[(i + 3) % 4]));
    if (i % 1000 == 0) {
      stream += Frame("m" + id + "," + extremes[i % 4] + "," + extremes[(i + 3) % 4] + ",0");
      stream += Frame("e" + id + "," + extremes[(i + 1) % 4]);
      stream += Frame("c" + id + ",\x81\x20\xff" + std::string(200, '\x82'));
      stream += "zz";  // no length prefix: skipped
      stream += Frame("o");
      stream += Frame("q");
    }
  }
  for (int id : {2, 3}) stream += Frame("d" + std::to_string(id));
  for (int i = 0; i < kArrivals; ++i) stream += Frame("d" + std::to_string(10 + i));
  return stream;
}

TEST(HostileServerTest, ExtremeAndGarbledStreamsLeaveTheClientDrawingUntilTheServerGoes) {
  HostileServer server(190);
  ASSERT_TRUE(server.Listening());
  ClientInstall install;
  install.RememberLogin("hana", "s3cret");
  const pid_t client = install.Start(server.Address());
  const std::string dialog = FindWindow("☆彡 ログイン", kTimeoutMs);
  ASSERT_FALSE(dialog.empty()) << "the login dialog did not appear";
  testsupport::SendKeys(dialog, "Return");
  ASSERT_TRUE(server.AcceptLogin()) << "no login request";
  // The own character far outside the scene.
  ASSERT_TRUE(server.Send(Frame("l1,5,Hana,16,2147483647,-2147483648,0")));
  ASSERT_TRUE(testsupport::WaitGone("☆彡 ログイン", 10000)) << "the login was not accepted";
  const std::string main_window = FindWindow("Posyvale Client Program  Ver 1.6", 1000);
  ASSERT_FALSE(main_window.empty());
  FindWindow("★★★　お知らせ　★★★", 10000);
  install.CloseViewers();  // the news page must not cover the scene

  ASSERT_TRUE(server.Send(HostileStream())) << "the client stopped reading";
  // One ordinary character after it all: drawn where it stands, over the
  // map, with nothing else left on the scene.
  ASSERT_TRUE(server.Send(Frame("a5,5,300,200,0")));
  testsupport::SceneComparison scene;
  // The client reads the flood at its own pace, some thousands a second.
  for (long long until = testsupport::NowMs() + 3 * kTimeoutMs; testsupport::NowMs() < until;) {
    scene = testsupport::CompareScene(install, main_window, 0, 5, 300, 200, 30);
    if (scene.character_pixels > 0 && scene.character_matches == scene.character_pixels &&
        scene.map_matches == scene.map_pixels) {
      break;
    }
    usleep(200 * 1000);
  }
  ASSERT_TRUE(Running(client)) << "the client ended";
  EXPECT_GT(scene.character_pixels, 100) << "no capture of the main window";
  EXPECT_EQ(scene.character_matches, scene.character_pixels) << "the new character is not drawn";
  EXPECT_EQ(scene.map_matches, scene.map_pixels) << "the scene shows more than the map";

  // A frame that never ends, then the server goes away.
  ASSERT_TRUE(server.Send("ffa9,1,"));
  server.Close();
  const std::string notice = FindWindow("エラー", kTimeoutMs);
  ASSERT_FALSE(notice.empty()) << "no disconnection message";
  testsupport::SendKeys(notice, "Return");
  const int status = testsupport::WaitExit(client, 10000);
  ASSERT_NE(status, -1) << "the client did not end after the disconnection";
  ASSERT_TRUE(WIFEXITED(status)) << "the client was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
