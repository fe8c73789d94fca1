// Attempts to keep other people out of the game server: connections that
// never log in, and wrong passwords sent to lock an account.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_fixture.h"

namespace posyvaled {
namespace {

using std::chrono::milliseconds;

// Whether the connection still gets answers: asks for the inventory and
// skips what comes before the answer.
bool StillServed(TestClient& client) {
  client.SendFrame("i");
  for (int i = 0; i < 20; ++i) {
    std::string body = client.ReadBody(1000);
    if (body == "i0") return true;
    if (body == "(nothing)") return false;
  }
  return false;
}

TEST_F(ServerTest, ConnectionsThatDoNotLogInAreClosedAtTheDeadline) {
  ServerOptions options;
  options.limits.login_deadline = milliseconds(600);
  StartServer(141, options);
  struct Case {
    const char* what;
    std::vector<std::string> requests;  // sent 100 ms apart
  };
  const std::vector<Case> cases = {
      {"silent", {}},
      {"keepAlive only", {"keepAlive", "keepAlive", "keepAlive", "keepAlive", "keepAlive"}},
      {"other requests", {"q2", "i", "h0", "keepAlive", "keepAlive"}},
      {"a refused login, then keepAlive", {"lhana,wrong", "keepAlive", "keepAlive", "keepAlive"}},
  };
  std::vector<std::unique_ptr<TestClient>> clients;
  for (std::size_t i = 0; i < cases.size(); ++i) clients.push_back(Connect());
  auto logged_in = LogIn("hana,secret", kHana);
  for (int step = 0; step < 5; ++step) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if (step < static_cast<int>(cases[i].requests.size())) {
        clients[i]->SendFrame(cases[i].requests[step]);
      }
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(clients[i]->WaitForClose(2000)) << cases[i].what;
  }
  // A user who logged in in time stays.
  EXPECT_TRUE(StillServed(*logged_in));
}

TEST_F(ServerTest, ConnectionsThatDoNotLogInGiveWayToNewOnesAtTheCap) {
  ServerOptions options;
  options.max_connections = 4;
  StartServer(142, options);
  auto hana = LogIn("hana,secret", kHana);
  // Idle connections from many addresses fill every other place...
  std::vector<std::unique_ptr<TestClient>> idle;
  for (int i = 1; i <= 3; ++i) {
    idle.push_back(std::make_unique<TestClient>(address_, 0, "127.0.5." + std::to_string(i)));
    idle.back()->SendFrame("keepAlive");
  }
  // ...yet each new login still gets in, and the logged-in user stays.
  for (const auto& [login, user] : {std::pair{"taro,pw", kTaro}, std::pair{"kumi,pw", kKumi}}) {
    auto client = std::make_unique<TestClient>(address_, 0, "127.0.5.9");
    client->SendFrame(std::string("l") + login);
    std::string answer = client->ReadBody();
    EXPECT_EQ(answer.substr(0, answer.find(',')), "l" + std::to_string(user));
  }
  EXPECT_TRUE(idle[0]->WaitForClose(1000));
  EXPECT_TRUE(StillServed(*hana));
}

}  // namespace
}  // namespace posyvaled
