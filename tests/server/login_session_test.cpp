// The server over real loopback TCP: framing of requests and answers, and
// the login results. Each test serves on its own loopback address.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_fixture.h"

namespace posyvaled {
namespace {

TEST_F(ServerTest, LoginAnswersCarryResultOrAllSevenFields) {
  StartServer(200);
  struct Case {
    std::string request;
    std::string answer;  // whole frame, prefix in lower case
  };
  // Refusals first: every client stays connected, so each account can log
  // in once in this table.
  const std::vector<Case> cases = {
      {"lnobody,secret", "05l-1"},
      {"l", "05l-1"},
      {"lhana,wrong", "05l-2"},
      {"lhana", "05l-2"},
      {"lHANA,secret", "05l-1"},
      {"lnochar,bad", "05l-2"},
      {"lnochar,pw1", "05l-5"},
      {"lhana,,,secret", kHanaAnswer},
      {"ljp,pw", kJpAnswer},
  };
  std::vector<std::unique_ptr<TestClient>> clients;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    clients.push_back(Connect());
    EXPECT_EQ(LoginAnswer(*clients.back(), c.request), c.answer);
  }
}

TEST_F(ServerTest, AccountIsRefusedWhileLoggedInAndFreeAfterDisconnect) {
  StartServer(201);
  auto first = Connect();
  ASSERT_EQ(LoginAnswer(*first, kHanaLogin), kHanaAnswer);

  auto second = Connect();
  EXPECT_EQ(LoginAnswer(*second, kHanaLogin), "05l-6");

  first->Close();
  auto third = Connect();
  EXPECT_EQ(LoginAnswer(*third, kHanaLogin), kHanaAnswer);
}

TEST_F(ServerTest, FurtherLoginRequestsOnALoggedInConnectionAreIgnored) {
  StartServer(202);
  auto client = Connect();
  ASSERT_EQ(LoginAnswer(*client, kHanaLogin), kHanaAnswer);
  client->SendFrame(kHanaLogin);
  client->SendFrame("ljp,pw");

  // Had the connection taken the second login, "jp" would now be refused;
  // the first client hears of the arrival of "jp" and of nothing else.
  auto other = Connect();
  EXPECT_EQ(LoginAnswer(*other, "ljp,pw"), kJpAnswer);
  EXPECT_EQ(client->ReadBody(), "a3,0,300,240,0");
  EXPECT_FALSE(client->HasData(200));
}

TEST_F(ServerTest, OtherRequestsBeforeLoginGetNoAnswer) {
  StartServer(203);
  auto client = Connect();
  for (const char* body : {"keepAlive", "", "mfoo,1,2,3", "q2", "Lhana,secret"}) {
    client->SendFrame(body);
  }
  EXPECT_EQ(LoginAnswer(*client, kHanaLogin), kHanaAnswer);
}

// Raw byte streams that each carry the login of "hana" in valid frames.
class FramingTest : public ServerTest,
                    public ::testing::WithParamInterface<std::pair<int, std::string>> {};

TEST_P(FramingTest, LoginFramesAreReassembled) {
  const auto& [host_octet, stream] = GetParam();
  StartServer(host_octet);
  auto client = Connect();
  // One byte per segment: prefix digits and body arrive in separate reads.
  for (char byte : stream) {
    client->SendRaw(std::string(1, byte));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(client->ReadFrame(), kHanaAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FramingTest,
    ::testing::Values(std::pair{210, std::string("0elhana,secret")},
                      std::pair{211, std::string("0Elhana,secret")},
                      std::pair{212, std::string("0bkeepAlive02") + "0elhana,secret"}));

TEST_F(ServerTest, TwoFramesInOneSegmentAreBothRead) {
  StartServer(213);
  auto client = Connect();
  client->SendRaw("0bkeepAlive0Elhana,secret");
  EXPECT_EQ(client->ReadFrame(), kHanaAnswer);
}

TEST_F(ServerTest, MalformedPrefixClosesOnlyThatConnection) {
  StartServer(214);
  for (const std::string prefix : {"zz", "0g", "g0", "01", "00", "-1", " e", "+e"}) {
    SCOPED_TRACE(prefix);
    auto client = Connect();
    client->SendRaw(prefix + "lhana,secret");
    EXPECT_TRUE(client->WaitForClose());
  }
  auto client = Connect();
  EXPECT_EQ(LoginAnswer(*client, kHanaLogin), kHanaAnswer);
}

TEST_F(ServerTest, ClosingForABadFrameReleasesTheLogin) {
  StartServer(215);
  auto client = Connect();
  ASSERT_EQ(LoginAnswer(*client, kHanaLogin), kHanaAnswer);
  client->SendRaw("zz");
  ASSERT_TRUE(client->WaitForClose());

  auto again = Connect();
  EXPECT_EQ(LoginAnswer(*again, kHanaLogin), kHanaAnswer);
}

TEST_F(ServerTest, PasswordChecksDoNotHoldUpTheWorld) {
  ServerOptions options;
  options.max_connections_per_address = 40;
  StartServer(164, options);
  auto hana = LogIn("hana,secret", kHana);
  auto taro = LogIn("taro,pw", kTaro);
  ASSERT_EQ(hana->ReadBody(), "a4,2,50,60,1");
  ASSERT_EQ(taro->ReadBody(), "a2,3,100,200,1");
  // Thirty wrong passwords are checked one after the other, a few hundred
  // milliseconds of hashing together; a chat line said meanwhile is relayed
  // before the last of them is answered.
  std::vector<std::unique_ptr<TestClient>> guessers;
  for (int i = 0; i < 30; ++i) {
    guessers.push_back(Connect());
    guessers.back()->SendFrame("lkumi,guess" + std::to_string(i));
  }
  hana->SendFrame("c2,Hanako> still served");
  EXPECT_EQ(taro->ReadBody(), "c2,Hanako> still served");
  EXPECT_FALSE(guessers.back()->HasData(1));
  for (auto& guesser : guessers) EXPECT_EQ(guesser->ReadBody(), "l-2");
}

TEST_F(ServerTest, LoginsAreThrottledPerAddressAndPerLoginId) {
  ServerOptions options;
  for (ThrottleLimits* limits : {&options.address_throttle, &options.login_id_throttle}) {
    limits->free_attempts = 1;
    limits->first_delay = std::chrono::milliseconds(1000);
    limits->longest_delay = std::chrono::milliseconds(1000);
    limits->longest_wait = std::chrono::milliseconds(1500);
  }
  StartServer(165, options, /*throttled=*/true);
  auto Attempt = [&](const std::string& source, const std::string& login) {
    auto client = std::make_unique<TestClient>(address_, 0, source);
    client->SendFrame("l" + login);
    return client;
  };
  // From one address: the first attempt is free, the second waits a second,
  // and the third, whose turn would come two seconds off, is refused
  // unchecked, right password or not.
  auto first = Attempt("127.0.1.1", "hana,wrong");
  auto second = Attempt("127.0.1.1", "taro,wrong");
  auto third = Attempt("127.0.1.1", "kumi,pw");
  EXPECT_EQ(third->ReadBody(), "l-2");
  EXPECT_EQ(first->ReadBody(), "l-2");
  EXPECT_EQ(second->ReadBody(), "l-2");
  // One login ID tried from many addresses, whether it names an account or
  // not: each address has its own free try, then waits for the ID's turn.
  for (const std::string id : {"hana", "nobody"}) {
    const std::string net = id == "hana" ? "127.0.2." : "127.0.7.";
    auto one = Attempt(net + "1", id + ",wrong");
    auto two = Attempt(net + "2", id + ",wrong");
    auto again = Attempt(net + "1", id + ",wrong");
    EXPECT_EQ(again->ReadBody(), "l-2") << id << ", refused unchecked";
    const std::string checked = id == "hana" ? "l-2" : "l-1";
    EXPECT_EQ(one->ReadBody(), checked);
    EXPECT_EQ(two->ReadBody(), checked);
  }
  // Other addresses and IDs are not held up.
  EXPECT_EQ(Attempt("127.0.3.1", "kumi,pw")->ReadBody().substr(0, 3), "l5,");
}

TEST_F(ServerTest, WrongPasswordsFromElsewhereNeverKeepTheOwnerOut) {
  StartServer(143, {}, /*throttled=*/true);
  // Two addresses guess at "hana" until they are refused unchecked.
  std::vector<std::unique_ptr<TestClient>> guesses;
  for (int i = 0; i < 12; ++i) {
    for (const char* source : {"127.0.6.1", "127.0.6.2"}) {
      guesses.push_back(std::make_unique<TestClient>(address_, 0, source));
      guesses.back()->SendFrame("lhana,guess" + std::to_string(i));
    }
  }
  EXPECT_EQ(guesses.back()->ReadBody(1000), "l-2") << "refused at once, unchecked";
  // The owner's right password is checked and accepted, time after time.
  for (int i = 0; i < 8; ++i) {
    auto owner = std::make_unique<TestClient>(address_, 0, "127.0.6.3");
    owner->SendFrame(kHanaLogin);
    EXPECT_EQ(owner->ReadFrame(), kHanaAnswer) << "login " << i;
    owner->ShutdownSending();
    EXPECT_TRUE(owner->WaitForClose());
  }
}

TEST_F(ServerTest, ConnectionsAreCappedInAllAndPerAddress) {
  ServerOptions options;
  options.max_connections = 3;
  options.max_connections_per_address = 2;
  StartServer(166, options);
  auto from = [&](const std::string& source) {
    return std::make_unique<TestClient>(address_, 0, source);
  };
  auto a1 = from("127.0.4.1");
  auto a2 = from("127.0.4.1");
  auto a3 = from("127.0.4.1");
  EXPECT_TRUE(a3->WaitForClose()) << "a third from one address";
  auto b1 = from("127.0.4.2");
  EXPECT_EQ(LoginAnswer(*b1, kHanaLogin), kHanaAnswer);
  // A fourth in all takes the place of the oldest that has not logged in.
  auto c1 = from("127.0.4.3");
  EXPECT_EQ(LoginAnswer(*c1, "ltaro,pw").value_or("").substr(2, 3), "l4,");
  EXPECT_TRUE(a1->WaitForClose()) << "the oldest idle one gives way";
  auto d1 = from("127.0.4.4");
  EXPECT_EQ(LoginAnswer(*d1, "lkumi,pw").value_or("").substr(2, 3), "l5,");
  EXPECT_TRUE(a2->WaitForClose());
  // With every place logged in, a fourth is closed.
  auto e1 = from("127.0.4.5");
  EXPECT_TRUE(e1->WaitForClose()) << "a fourth in all";
  EXPECT_EQ(b1->ReadBody(), "a4,2,50,60,1");
  // A freed place is taken again once the server has seen it go.
  c1->Close();
  std::unique_ptr<TestClient> e2;
  std::string answer;
  for (int i = 0; i < 50 && answer.empty(); ++i) {
    e2 = from("127.0.4.5");
    e2->SendFrame("ltaro,pw");
    answer = e2->ReadFrame().value_or("");
  }
  EXPECT_EQ(answer.substr(2, 3), "l4,");
}

TEST_F(ServerTest, BalancersConnectionsCountTheUsersAddresses) {
  ServerOptions options;
  options.max_connections_per_address = 2;
  options.trusted_proxies = {"127.0.12.1"};
  StartServer(167, options);
  auto through_balancer = [&](int user_octet, const std::string& first_request) {
    auto client = std::make_unique<TestClient>(address_, 0, "127.0.12.1");
    client->SendRaw(ProxyHeaderFrom(user_octet));
    client->SendFrame(first_request);
    return client;
  };
  // Three users behind one balancer, more than its address alone may have.
  auto hana = through_balancer(1, kHanaLogin);
  EXPECT_EQ(hana->ReadFrame(), kHanaAnswer);
  auto taro = through_balancer(2, "ltaro,pw");
  EXPECT_EQ(taro->ReadFrame().value_or("").substr(2, 3), "l4,");
  auto kumi = through_balancer(3, "lkumi,pw");
  EXPECT_EQ(kumi->ReadFrame().value_or("").substr(2, 3), "l5,");
  // One user's address is capped as if it connected itself.
  auto second = through_balancer(3, "keepAlive");
  auto third = through_balancer(3, "keepAlive");
  EXPECT_TRUE(third->WaitForClose()) << "a third from one user's address";
  EXPECT_FALSE(second->WaitForClose(200));
  // The balancer's connection must open with its header, and others
  // cannot claim another address with one.
  auto headerless = std::make_unique<TestClient>(address_, 0, "127.0.12.1");
  headerless->SendFrame(kHanaLogin);
  EXPECT_TRUE(headerless->WaitForClose());
  auto direct = std::make_unique<TestClient>(address_, 0, "127.0.12.2");
  direct->SendRaw(ProxyHeaderFrom(4));
  EXPECT_TRUE(direct->WaitForClose()) << "a header from an untrusted address is no frame";
}

}  // namespace
}  // namespace posyvaled
