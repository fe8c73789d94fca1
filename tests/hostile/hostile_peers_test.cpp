// The real server program against hostile peers over loopback sockets:
// broken framing, connections that never finish or never read, floods of
// connections and requests, SQL metacharacters and overlong texts. Through
// all of it two well-behaved users (from their own address) keep talking,
// and the server's memory stays bounded. Each test runs its own server on
// its own loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_address.h"
#include "reference_server.h"
#include "server_fixture.h"

namespace posyvaled {
namespace {

using testsupport::ReferenceServer;

// The well-behaved users come from here; the hostile peers from the
// server's own address.
const std::string kGoodSource = "127.0.9.9";

// Resident memory of a process in KiB, from /proc.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Growth of the server's memory a hostile run may cause at most: per-peer
// buffers are a few KiB, so anything near this means something grows
// without a bound.
constexpr long kMemoryBoundKib = 32 * 1024;

class HostilePeerTest : public ::testing::Test {
 protected:
  void Start(int host_octet, std::vector<std::string> server_args = {}) {
    server_ = std::make_unique<ReferenceServer>(host_octet, 16, std::move(server_args));
    ada_number_ = server_->AddAccount("ada", "pw", "Ada", 1, 100, 100, 0);
    bob_number_ = server_->AddAccount("bob", "pw", "Bob", 2, 200, 100, 0);
    ASSERT_GT(bob_number_, 0);
    ada_ = Good("ada,pw");
    bob_ = Good("bob,pw");
    ASSERT_EQ(ada_->ReadBody(), "a" + std::to_string(bob_number_) + ",2,200,100,0");
    ASSERT_EQ(bob_->ReadBody(), "a" + std::to_string(ada_number_) + ",1,100,100,0");
    memory_before_ = ResidentKib(server_->Pid());
  }

  std::unique_ptr<TestClient> Good(const std::string& login) {
    auto client = std::make_unique<TestClient>(server_->Address(), 0, kGoodSource);
    client->SendFrame("l" + login);
    std::string answer = client->ReadBody();
    EXPECT_EQ(answer.substr(0, 1), "l") << answer;
    EXPECT_NE(answer.substr(0, 2), "l-") << answer;
    return client;
  }

  std::unique_ptr<TestClient> Hostile() {
    return std::make_unique<TestClient>(server_->Address());
  }

  // Ada says something and Bob hears it (after whatever the others did
  // before).
  void ExpectTheGoodUsersStillTalk(const std::string& words) {
    std::string line = "c" + std::to_string(ada_number_) + ",Ada> " + words;
    ada_->SendFrame(line);
    std::string body;
    do {
      body = bob_->ReadBody();
    } while (body != line && body != "(nothing)");
    EXPECT_EQ(body, line);
  }

  void ExpectMemoryBounded() {
    long now = ResidentKib(server_->Pid());
    ASSERT_GT(now, 0) << "the server is gone";
    EXPECT_LT(now - memory_before_, kMemoryBoundKib) << now << " KiB, was " << memory_before_;
  }

  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "server log:\n" << server_->ServerLog().substr(0, 20000);
  }

  std::unique_ptr<ReferenceServer> server_;
  int ada_number_ = 0;
  int bob_number_ = 0;
  std::unique_ptr<TestClient> ada_;
  std::unique_ptr<TestClient> bob_;
  long memory_before_ = 0;
};

TEST_F(HostilePeerTest, BrokenFramingAndLyingLengths) {
  Start(170);
  struct Case {
    const char* what;
    std::string bytes;
    bool closes;  // the server closes at once; else the peer stays, waiting
  };
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xff);
  const std::vector<Case> cases = {
      {"prefix not hex", "zzlhana", true},
      {"prefix of one digit then junk", "f\x01", true},
      {"length below the prefix", "01", true},
      {"binary garbage", garbage, true},
      {"length longer than what follows", "ff" + std::string(100, 'x'), false},
      {"prefix cut in half", "f", false},
      {"unknown requests in good frames", [] {
         std::string frames;
         for (int i = 0; i < 20; ++i) frames += "ff" + std::string(253, '\xfe');
         return frames;
       }(), true},
  };
  std::vector<std::unique_ptr<TestClient>> waiting;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = Hostile();
    peer->SendRaw(c.bytes);
    if (c.closes) {
      EXPECT_TRUE(peer->WaitForClose());
    } else {
      EXPECT_FALSE(peer->HasData(200));
      waiting.push_back(std::move(peer));
    }
    ExpectTheGoodUsersStillTalk(c.what);
  }
  // Half-open: the waiting peers stop sending; the server sees the end of
  // their streams and lets them go.
  for (auto& peer : waiting) {
    peer->ShutdownSending();
    EXPECT_TRUE(peer->WaitForClose());
  }
  ExpectTheGoodUsersStillTalk("after the half-open ones");
  ExpectMemoryBounded();
}

TEST_F(HostilePeerTest, TenThousandConnectionAttempts) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 10200 && limit.rlim_max >= 10200) {
    limit.rlim_cur = 10200;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ASSERT_GE(limit.rlim_cur, 10200u) << "this test holds 10,000 sockets open";
  Start(171);
  // Every attempt is held open; the server keeps the first few from this
  // address and closes the rest as soon as it has taken them.
  std::vector<std::unique_ptr<TestClient>> peers;
  for (int i = 0; i < 10000; ++i) peers.push_back(Hostile());
  ExpectTheGoodUsersStillTalk("during the connection flood");
  // A new user from elsewhere is still let in. Connections are taken in
  // the order they came, so every attempt above has been judged by now.
  server_->AddAccount("cy", "pw", "Cy", 3, 300, 100, 0);
  auto cy = Good("cy,pw");
  int still_open = 0;
  for (auto& peer : peers) {
    if (peer->Connected() && !peer->WaitForClose(20)) ++still_open;
  }
  EXPECT_LE(still_open, 16);
  ExpectTheGoodUsersStillTalk("after the connection flood");
  ExpectMemoryBounded();
  // The refusals were logged as counts, not a line each.
  std::string log = server_->ServerLog();
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 500) << "log lines";
}

// A connection to any port from a given source address, closed on
// destruction; nothing is ever sent on it.
class IdlePeer {
 public:
  IdlePeer(const std::string& source, const std::string& address, int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target);
  }
  ~IdlePeer() { close(fd_); }
  IdlePeer(const IdlePeer&) = delete;
  IdlePeer& operator=(const IdlePeer&) = delete;

 private:
  int fd_ = -1;
};

TEST_F(HostilePeerTest, IdleConnectionsNeverTakeTheDescriptorsOfTheGame) {
  // The server may hold 128 descriptors; peers from many addresses hold
  // twice as many idle connections to its web site and its game port.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 128;
  setrlimit(RLIMIT_NOFILE, &low);
  Start(172, {"--http", testsupport::LoopbackAddress(172) + ":8000", "--max-connections", "1000",
              "--max-connections-per-address", "1000"});
  setrlimit(RLIMIT_NOFILE, &saved);
  std::vector<std::unique_ptr<IdlePeer>> web_peers;
  for (int source = 1; source <= 10; ++source) {
    for (int i = 0; i < 16; ++i) {
      web_peers.push_back(std::make_unique<IdlePeer>("127.0.10." + std::to_string(source),
                                                     server_->Address(), 8000));
    }
  }
  std::vector<std::unique_ptr<TestClient>> game_peers;
  for (int i = 0; i < 100; ++i) game_peers.push_back(Hostile());
  ExpectTheGoodUsersStillTalk("while idle peers hold every place");
  // A new user gets in, and what a logged-in user changes reaches the store.
  server_->AddAccount("cy", "pw", "Cy", 3, 300, 100, 0);
  auto cy = Good("cy,pw");
  const std::string ada = std::to_string(ada_number_);
  ada_->SendFrame("u" + ada + ",written while full,500");
  bob_->SendFrame("q" + ada);
  std::string body;
  do {
    body = bob_->ReadBody();
  } while (body.rfind("r", 0) != 0 && body != "(nothing)");
  EXPECT_EQ(body, "rAda,written while full,500,10000");
  std::string log = server_->ServerLog();
  EXPECT_NE(log.find("128 descriptors allowed"), std::string::npos);
  EXPECT_EQ(log.find("accept failed"), std::string::npos);
  EXPECT_EQ(log.find("Too many open files"), std::string::npos);
}

TEST_F(HostilePeerTest, FloodsOfMovesAndChatAndAUserWhoNeverReads) {
  Start(173);
  int eve = server_->AddAccount("eve", "pw", "Eve", 3, 300, 100, 0);
  int sam = server_->AddAccount("sam", "pw", "Sam", 4, 400, 100, 0);
  // Sam stays on the map and never reads what he is sent.
  auto sam_client = std::make_unique<TestClient>(server_->Address(), 4096);
  sam_client->SendFrame("lsam,pw");
  // Eve floods moves far beyond what auto-repeat sends: she is dropped.
  auto eve_client = Hostile();
  eve_client->SendFrame("leve,pw");
  ASSERT_EQ(eve_client->ReadBody().substr(0, 2), "l" + std::to_string(eve).substr(0, 1));
  std::string moves;
  for (int i = 0; i < 2000; ++i) {
    moves += EncodeFrame("m" + std::to_string(eve) + "," + std::to_string(i % 600) + ",100,0");
  }
  eve_client->SendRaw(moves);
  EXPECT_TRUE(eve_client->WaitForClose());
  // Ada and Bob get what reached them before Eve was dropped; then the
  // world goes on.
  ExpectTheGoodUsersStillTalk("after the move flood");
  // A chat flood at the allowed rate: every line reaches Bob, in order.
  for (int i = 0; i < 300; ++i) ada_->SendFrame("c" + std::to_string(ada_number_) + ",Ada> " +
                                                std::to_string(i) + std::string(100, '!'));
  int heard = 0;
  while (heard < 300) {
    std::string body = bob_->ReadBody();
    if (body.rfind("c" + std::to_string(ada_number_) + ",", 0) != 0) {
      if (body == "(nothing)") break;
      continue;
    }
    EXPECT_EQ(body.substr(body.find('>') + 2, std::to_string(heard).size()),
              std::to_string(heard));
    ++heard;
  }
  EXPECT_EQ(heard, 300);
  (void)sam;
  ExpectTheGoodUsersStillTalk("after the chat flood");
  ExpectMemoryBounded();
}

TEST_F(HostilePeerTest, SqlMetacharactersAndOverlongTextsChangeNothing) {
  Start(174);
  const std::string sql = "'; DROP TABLE accounts; --\"";
  const std::string overlong(250, 'A');
  const std::string ada = std::to_string(ada_number_);
  const std::string bob = std::to_string(bob_number_);
  for (const std::string& login : {sql + "," + sql, sql + ",pw", "ada," + sql, overlong,
                                   "ada," + overlong, overlong + ",pw"}) {
    auto peer = Hostile();
    peer->SendFrame("l" + login);
    EXPECT_EQ(peer->ReadBody().substr(0, 2), "l-") << login;
  }
  // Every field of every request Ada can send, first with quotes and SQL,
  // then overlong. All in one write: the server drops her after the
  // eleventh faulty one, and she logs in again for the second round.
  for (const std::string& text : {sql, overlong}) {
    std::string requests;
    for (const std::string& request :
         {"m" + text, "m" + ada + "," + text + ",100,0", "c" + text, "c" + ada + ",Ada> " + text,
          "a-" + text + ",34,1,1,0", "d-" + text, "e" + text + ",1", "es1," + text, "q" + text,
          "u" + ada + "," + text + ",500", "h1" + bob + ",Bob," + text,
          "h1" + bob + "," + text + ",hi", "h3" + text, "i" + text, "h0" + text}) {
      requests += EncodeFrame(request.substr(0, 253));
    }
    ada_->SendRaw(requests);
    EXPECT_TRUE(ada_->WaitForClose());
    if (text == sql) {
      // The chat line and the profile with quotes are what a client can
      // send: the line reaches Bob as plain text.
      EXPECT_EQ(bob_->ReadBody(), "c" + ada + ",Ada> " + sql);
    }
    EXPECT_EQ(bob_->ReadBody(), "d" + ada);
    ada_ = Good("ada,pw");
    EXPECT_EQ(bob_->ReadBody(), "a" + ada + ",1,100,100,0");
  }
  ExpectMemoryBounded();
  // After a restart everything is as it was: both can log in, Ada stands
  // where she stood, her profile is the quoted text, no card waits for Bob.
  ada_->Close();
  bob_->Close();
  server_->Stop();
  server_->Start();
  ada_ = Good("ada,pw");
  bob_ = Good("bob,pw");
  EXPECT_EQ(bob_->ReadBody(), "a" + ada + ",1,100,100,0");
  bob_->SendFrame("q" + ada);
  bob_->SendFrame("h0");
  EXPECT_EQ(bob_->ReadBody(), "rAda," + sql + ",500,10000");
  EXPECT_EQ(bob_->ReadBody(), "h4");
  ExpectTheGoodUsersStillTalk("after the restart");
}

}  // namespace
}  // namespace posyvaled
