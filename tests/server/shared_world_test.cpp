// Several server processes sharing one world: a real PostgreSQL store and a
// real Redis bus started by the tests, real posyvaled processes on their own
// loopback addresses, and protocol clients on each.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_encoding.h"
#include "loopback_address.h"
#include "reference_server.h"
#include "server_fixture.h"
#include "site_client.h"
#include "store/open_store.h"
#include "test_postgres.h"
#include "test_redis.h"

namespace posyvaled {
namespace {

using testsupport::ReferenceServer;

// Short, so that a dead process is noticed quickly; the clients of these
// tests never stay silent that long.
constexpr int kIdleTimeoutSeconds = 6;

// Accounts in the order they are added:
//   1 "hana"/"secret" "Hanako", appearance 3 at (100, 200) on map 1
//   2 "taro"/"pw"     "Taro", appearance 2 at (50, 60) on map 1
//   3 "kumi"/"pw"     "Kumi", appearance 5 at (400, 100) on map 0
constexpr int kHana = 1;
constexpr int kTaro = 2;
constexpr int kKumi = 3;
const std::string kHanaArrival = "a1,3,100,200,1";
const std::string kTaroArrival = "a2,2,50,60,1";
const std::string kKumiArrival = "a3,5,400,100,0";

class SharedWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TestPostgres::Instance().NewDatabase();
    bus_ = TestRedis::Instance().Uri();
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto& process : processes_) {
      std::cerr << "log of " << process->Address() << ":\n" << process->ServerLog();
    }
  }

  // A server process on LoopbackAddress(host_octet) on the shared store and bus,
  // with `more_args` on its command line. The first one started also adds
  // the accounts.
  ReferenceServer& StartProcess(int host_octet, std::vector<std::string> more_args = {},
                                int idle_timeout_seconds = kIdleTimeoutSeconds) {
    std::vector<std::string> args{"--bus", bus_, "--idle-timeout",
                                  std::to_string(idle_timeout_seconds)};
    args.insert(args.end(), more_args.begin(), more_args.end());
    processes_.push_back(std::make_unique<ReferenceServer>(host_octet, 17, args, store_));
    ReferenceServer& process = *processes_.back();
    if (processes_.size() == 1) {
      process.AddAccount("hana", "secret", "Hanako", 3, 100, 200, 1, false);
      process.AddAccount("taro", "pw", "Taro", 2, 50, 60, 1, false);
      process.AddAccount("kumi", "pw", "Kumi", 5, 400, 100, 0, false);
    }
    return process;
  }

  // Logs in on `process`; the answer must carry `user_number`.
  std::unique_ptr<TestClient> LogIn(const ReferenceServer& process, const std::string& login,
                                    int user_number) {
    auto client = std::make_unique<TestClient>(process.Address());
    EXPECT_TRUE(client->Connected()) << process.Address();
    client->SendFrame("l" + login);
    std::string answer = client->ReadBody();
    EXPECT_EQ(answer.substr(0, answer.find(',')), "l" + std::to_string(user_number)) << login;
    return client;
  }

  // The next `count` bodies, sorted: for messages from several processes
  // whose relative order is not fixed.
  static std::vector<std::string> SortedBodies(TestClient& client, int count,
                                               int timeout_ms = kReplyTimeoutMs) {
    std::vector<std::string> bodies;
    for (int i = 0; i < count; ++i) bodies.push_back(client.ReadBody(timeout_ms));
    std::sort(bodies.begin(), bodies.end());
    return bodies;
  }

  std::string store_;
  std::string bus_;
  std::vector<std::unique_ptr<ReferenceServer>> processes_;
};

TEST_F(SharedWorldTest, ArrivalsMovesChatLooksAndDeparturesReachTheUsersOfEveryProcess) {
  ReferenceServer& a = StartProcess(71);
  int item = a.AddItem(kHana, "9");
  auto hana = LogIn(a, "hana,secret", kHana);
  // B starts after hana's arrival and learns of her from A.
  ReferenceServer& b = StartProcess(72);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);

  // Moves arrive in the order they were made.
  for (int x = 101; x <= 110; ++x) hana->SendFrame("m1," + std::to_string(x) + ",200,1");
  for (int x = 101; x <= 110; ++x) EXPECT_EQ(taro->ReadBody(), "m1," + std::to_string(x) + ",200,1");
  taro->SendFrame("c2,Taro> hello");
  EXPECT_EQ(hana->ReadBody(), "c2,Taro> hello");
  hana->SendFrame("e9," + std::to_string(item));
  EXPECT_EQ(taro->ReadBody(), "e1,9");

  ReferenceServer& c = StartProcess(73);
  auto kumi = LogIn(c, "kumi,pw", kKumi);
  EXPECT_EQ(SortedBodies(*kumi, 2), (std::vector<std::string>{"a1,9,110,200,1", kTaroArrival}));
  EXPECT_EQ(hana->ReadBody(), kKumiArrival);
  EXPECT_EQ(taro->ReadBody(), kKumiArrival);

  // Chat stays on its map; a move to another map is told to everyone, and
  // the mover learns who stands on the new map.
  taro->SendFrame("c2,Taro> map one only");
  EXPECT_EQ(hana->ReadBody(), "c2,Taro> map one only");
  hana->SendFrame("m1,110,47,0");
  EXPECT_EQ(taro->ReadBody(), "m1,110,47,0");
  EXPECT_EQ(kumi->ReadBody(), "m1,110,47,0");
  EXPECT_EQ(hana->ReadBody(), "m3,400,100,0");
  EXPECT_EQ(hana->ReadBody(), "e3,5");
  kumi->SendFrame("c3,Kumi> welcome");
  EXPECT_EQ(hana->ReadBody(), "c3,Kumi> welcome");

  hana->Close();
  EXPECT_EQ(taro->ReadBody(), "d1");
  EXPECT_EQ(kumi->ReadBody(), "d1");
  EXPECT_FALSE(taro->HasData(300));
  EXPECT_FALSE(kumi->HasData(0));
}

TEST_F(SharedWorldTest, UsersOnDifferentProcessesSeeTheSameOrder) {
  ReferenceServer& a = StartProcess(87);
  a.AddAccount("jiro", "pw", "Jiro", 4, 200, 200, 1, false);
  const std::string jiro_arrival = "a4,4,200,200,1";
  ReferenceServer& b = StartProcess(88);
  ReferenceServer& c = StartProcess(89);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto jiro = LogIn(a, "jiro,pw", 4);
  EXPECT_EQ(jiro->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), jiro_arrival);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(SortedBodies(*taro, 2), (std::vector<std::string>{kHanaArrival, jiro_arrival}));
  auto kumi = LogIn(c, "kumi,pw", kKumi);
  EXPECT_EQ(SortedBodies(*kumi, 3),
            (std::vector<std::string>{kHanaArrival, kTaroArrival, jiro_arrival}));
  EXPECT_EQ(SortedBodies(*hana, 2), (std::vector<std::string>{kTaroArrival, kKumiArrival}));
  EXPECT_EQ(SortedBodies(*jiro, 2), (std::vector<std::string>{kTaroArrival, kKumiArrival}));
  EXPECT_EQ(taro->ReadBody(), kKumiArrival);
  // Kumi walks over to map 1 and is shown who stands there.
  kumi->SendFrame("m3,400,447,1");
  EXPECT_EQ(SortedBodies(*kumi, 6),
            (std::vector<std::string>{"e1,3", "e2,2", "e4,4", "m1,100,200,1", "m2,50,60,1",
                                      "m4,200,200,1"}));
  for (TestClient* client : {hana.get(), jiro.get(), taro.get()}) {
    EXPECT_EQ(client->ReadBody(), "m3,400,447,1");
  }

  // Taro (on B) and right after him Hana (on A) walk. Jiro, beside Hana on
  // A, sees their steps in the same order as Kumi on C: Hana's are not
  // handed to him ahead of Taro's earlier ones.
  for (int x = 101; x <= 150; ++x) taro->SendFrame("m2," + std::to_string(x) + ",60,1");
  for (int x = 101; x <= 150; ++x) hana->SendFrame("m1," + std::to_string(x) + ",200,1");
  std::vector<std::string> seen_by_jiro;
  std::vector<std::string> seen_by_kumi;
  for (int i = 0; i < 100; ++i) {
    seen_by_jiro.push_back(jiro->ReadBody());
    seen_by_kumi.push_back(kumi->ReadBody());
  }
  EXPECT_EQ(std::count(seen_by_kumi.begin(), seen_by_kumi.end(), "(nothing)"), 0);
  EXPECT_EQ(seen_by_jiro, seen_by_kumi);
}

// The two web sites of a process on LoopbackAddress(host_octet), ports 8000
// and 8080.
std::vector<std::string> SiteArguments(int host_octet) {
  const std::string address = testsupport::LoopbackAddress(host_octet);
  return {"--http", address + ":8000", "--community-http", address + ":8080"};
}

// Asks until `seen` holds, for at most five seconds: what one process does
// reaches another's web site through the bus a moment later.
bool Eventually(const std::function<bool()>& seen) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!seen()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Who the community site's top page lists as logged in.
std::string OnlineList(const ReferenceServer& process) {
  const std::string page = SiteRequest(process.Address(), 8080, "GET", "/").body;
  const std::string heading = "いまログインしている人</h2>";
  const std::size_t start = page.find(heading);
  if (start == std::string::npos) return "(no list)";
  const std::size_t end = page.find("<h2>", start + heading.size());
  return page.substr(start + heading.size(), end - start - heading.size());
}

TEST_F(SharedWorldTest, TheWebSitesOfEveryProcessShowTheSharedWorld) {
  ReferenceServer& a = StartProcess(90, SiteArguments(90));
  ReferenceServer& b = StartProcess(91, SiteArguments(91));

  // Someone logged in through B is listed as online on A's site, until they
  // leave.
  auto hana = LogIn(b, "hana,secret", kHana);
  EXPECT_TRUE(Eventually([&] { return OnlineList(a).find("Hanako") != std::string::npos; }))
      << OnlineList(a);

  // A post through A's message board is read through B's.
  const std::string login = "id=hana&pass=secret";
  const std::string form = SiteRequest(a.Address(), 8000, "GET", "/bbs/shortBBS2.php?" + login).body;
  const std::string token = FormToken(form);
  EXPECT_EQ(SiteRequest(a.Address(), 8000, "POST", "/bbs/shortBBS2.php",
                        login + "&text=from+a&token=" + token)
                .status,
            303);
  Answer board = SiteRequest(b.Address(), 8000, "GET", "/bbs/shortBBS2.php?name=Hanako&key2=x");
  EXPECT_NE(board.body.find("Hanako</a></b></td><td class=\"text\">from a</td>"), std::string::npos) << board.body;
  // The same form sent again, now to B: B knows A's key and that the form
  // was sent already, so nothing is posted twice.
  EXPECT_EQ(SiteRequest(b.Address(), 8000, "POST", "/bbs/shortBBS2.php",
                        login + "&text=from+a&token=" + token)
                .status,
            303);
  EXPECT_EQ(OpenStore(store_)->BoardPostCount(), 1);

  // News added to the shared store is on both sites.
  std::ostringstream out, err;
  ASSERT_EQ(RunCommandLine({"--store", store_, "add-news", "maintenance tonight"}, out, err), 0)
      << err.str();
  for (const ReferenceServer* process : {&a, &b}) {
    Answer news = SiteRequest(process->Address(), 8000, "GET", "/oshirase/oshirase.htm");
    EXPECT_NE(news.body.find("maintenance tonight"), std::string::npos) << process->Address();
  }

  // Signed up through B's community site, given a character through A's
  // service site, the newcomer plays through either process.
  const std::string signup = SiteRequest(b.Address(), 8080, "GET", "/register.php").body;
  Answer registered = SiteRequest(b.Address(), 8080, "POST", "/register.php",
                                  "id=newbie&pass=pass1&pass2=pass1&token=" + FormToken(signup));
  EXPECT_EQ(registered.status, 303) << registered.body;
  const std::string character = SiteRequest(a.Address(), 8000, "GET", "/usr_login.htm").body;
  Answer created = SiteRequest(a.Address(), 8000, "POST", "/usr_login.htm",
                               "id=newbie&pass=pass1&appearance=7&handle=Yuki&token=" +
                                   FormToken(character));
  ASSERT_EQ(created.status, 303);
  created = SiteRequest(a.Address(), 8000, "GET", created.location);
  EXPECT_NE(created.body.find("「Yuki」ができました"), std::string::npos) << created.body;
  auto newbie = LogIn(b, "newbie,pass1", 4);
  const std::string community = SiteRequest(a.Address(), 8080, "GET", "/").body;
  EXPECT_NE(community.find("<a href=\"/userinfo.php?uid=4\">Yuki</a>"), std::string::npos)
      << community;

  hana->Close();
  EXPECT_TRUE(Eventually([&] { return OnlineList(a).find("Hanako") == std::string::npos; }))
      << OnlineList(a);
  EXPECT_NE(OnlineList(a).find("Yuki"), std::string::npos) << OnlineList(a);
}

TEST_F(SharedWorldTest, APresentPutDownThroughOneProcessIsPickedUpOnceThroughAnother) {
  ReferenceServer& a = StartProcess(74);
  ReferenceServer& b = StartProcess(75);
  int item = a.AddItem(kHana, "i3");
  std::string present = std::to_string(-item);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto kumi = LogIn(a, "kumi,pw", kKumi);
  EXPECT_EQ(kumi->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kKumiArrival);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(SortedBodies(*taro, 2), (std::vector<std::string>{kHanaArrival, kKumiArrival}));
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
  EXPECT_EQ(kumi->ReadBody(), kTaroArrival);

  hana->SendFrame("a" + present + ",34,200,300,1");
  EXPECT_EQ(taro->ReadBody(), "a" + present + ",34,200,300,1");
  EXPECT_EQ(kumi->ReadBody(), "a" + present + ",34,200,300,1");
  // Both reach for it at once, through different processes.
  taro->SendFrame("d" + present);
  kumi->SendFrame("d" + present);

  EXPECT_EQ(hana->ReadBody(), "d" + present);
  EXPECT_FALSE(hana->HasData(500));
  std::unique_ptr<Store> store = OpenStore(store_);
  std::size_t taros = store->Inventory(kTaro).size();
  std::size_t kumis = store->Inventory(kKumi).size();
  EXPECT_EQ(taros + kumis, 1u);
  EXPECT_TRUE(store->Presents().empty());
  // Only the one who lost is told that the other took it.
  TestClient& loser = taros == 1 ? *kumi : *taro;
  TestClient& winner = taros == 1 ? *taro : *kumi;
  EXPECT_EQ(loser.ReadBody(), "d" + present);
  EXPECT_FALSE(winner.HasData(0));
}

TEST_F(SharedWorldTest, APostcardSentThroughOneProcessIsDeliveredThroughAnother) {
  ReferenceServer& a = StartProcess(76);
  ReferenceServer& b = StartProcess(77);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  hana->SendFrame("h12,Taro,hi");
  hana->SendFrame("h3hello");
  // Arrivals and the answer to the card, in whatever order they come.
  std::vector<std::string> bodies = SortedBodies(*hana, 2);
  EXPECT_EQ(bodies, (std::vector<std::string>{kTaroArrival, "het0"}));

  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  // The process taro is on tells him that a card waits.
  EXPECT_EQ(taro->ReadBody(), "h51");
  taro->SendFrame("h0");
  std::string header = taro->ReadBody();
  EXPECT_TRUE(header.starts_with("h1,") && header.ends_with(",1,Hanako,hi")) << header;
  EXPECT_EQ(taro->ReadBody(), "h3hello");
  EXPECT_EQ(taro->ReadBody(), "h4");
  taro->SendFrame("h0");
  EXPECT_EQ(taro->ReadBody(), "h4");
}

TEST_F(SharedWorldTest, TheSameLoginOnAnotherProcessEndsTheOlderSession) {
  ReferenceServer& a = StartProcess(78);
  ReferenceServer& b = StartProcess(79);
  auto old_hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(a, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(old_hana->ReadBody(), kTaroArrival);

  auto new_hana = LogIn(b, "hana,secret", kHana);
  EXPECT_TRUE(old_hana->WaitForClose());
  EXPECT_EQ(new_hana->ReadBody(), kTaroArrival);
  // Taro sees the old session leave before the new one arrives, and her
  // new session's moves reach him.
  EXPECT_EQ(taro->ReadBody(), "d1");
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  new_hana->SendFrame("m1,110,200,1");
  EXPECT_EQ(taro->ReadBody(), "m1,110,200,1");
  taro->SendFrame("c2,Taro> still here?");
  EXPECT_EQ(new_hana->ReadBody(), "c2,Taro> still here?");
}

// Long enough that no process is taken for dead while Redis is down in the
// tests that use it, however slowly a loaded machine runs them.
constexpr int kPatientIdleTimeoutSeconds = 40;

// A client that keeps count of the users it was told of, as a client's
// screen does: an arrival of a user it already shows, or a departure of one
// it does not, is a ghost or a lost user on that screen.
struct Observer {
  std::string name;
  std::unique_ptr<TestClient> client;
  std::map<int, int> shown;
  std::vector<std::string> faults;

  // Reads until nothing more comes for `quiet_ms`.
  void Watch(int quiet_ms = 1000) {
    while (client->HasData(quiet_ms)) {
      const std::string body = client->ReadBody();
      if (body.empty() || (body[0] != 'a' && body[0] != 'd')) continue;
      const int user = std::atoi(body.c_str() + 1);
      if (user <= 0) continue;  // a present
      int& copies = shown[user];
      if (body[0] == 'a' && copies > 0) faults.push_back(name + " shown a second " + body);
      if (body[0] == 'd' && copies == 0) faults.push_back(name + " told " + body + " unshown");
      copies += body[0] == 'a' ? 1 : -1;
      if (copies < 0) copies = 0;
    }
  }
};

TEST_F(SharedWorldTest, AUserWhoseSessionIsReplacedIsShownOnceOnEveryProcess) {
  // How Hanako, logged in on A, comes to log in again.
  struct Case {
    const char* name;
    bool first_process_lives;
    std::function<std::unique_ptr<TestClient>(ReferenceServer& a, ReferenceServer& b)>
        log_in_again;
  };
  const Case cases[] = {
      {"second login on another process", true,
       [this](ReferenceServer&, ReferenceServer& b) { return LogIn(b, "hana,secret", kHana); }},
      {"failover to another process", false,
       [this](ReferenceServer& a, ReferenceServer& b) {
         kill(a.Pid(), SIGKILL);
         return LogIn(b, "hana,secret", kHana);
       }},
      {"the process killed and restarted at once", false,
       [this](ReferenceServer& a, ReferenceServer&) {
         kill(a.Pid(), SIGKILL);
         a.Stop();
         a.Start();
         return LogIn(a, "hana,secret", kHana);
       }},
  };
  const int first_octet = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int octet = first_octet + 3 * static_cast<int>(&c - cases);
    store_ = TestPostgres::Instance().NewDatabase();
    processes_.clear();
    // Patient: no observer is closed as idle while the others are watched.
    ReferenceServer& a = StartProcess(octet, {}, kPatientIdleTimeoutSeconds);
    a.AddAccount("jiro", "pw", "Jiro", 4, 200, 200, 1, false);
    ReferenceServer& b = StartProcess(octet + 1, {}, kPatientIdleTimeoutSeconds);
    ReferenceServer& third = StartProcess(octet + 2, {}, kPatientIdleTimeoutSeconds);
    std::vector<Observer> observers;
    observers.push_back({"Jiro on A", LogIn(a, "jiro,pw", 4), {}, {}});
    observers.push_back({"Taro on B", LogIn(b, "taro,pw", kTaro), {}, {}});
    observers.push_back({"Kumi on C", LogIn(third, "kumi,pw", kKumi), {}, {}});
    auto hana = LogIn(a, "hana,secret", kHana);
    for (Observer& observer : observers) observer.Watch();

    auto new_hana = c.log_in_again(a, b);
    EXPECT_TRUE(hana->WaitForClose());
    if (!c.first_process_lives) observers.erase(observers.begin());
    for (Observer& observer : observers) {
      observer.Watch();
      EXPECT_EQ(observer.shown[kHana], 1) << observer.name;
    }
    new_hana->Close();
    for (Observer& observer : observers) {
      observer.Watch();
      EXPECT_EQ(observer.shown[kHana], 0) << observer.name;
      EXPECT_TRUE(observer.faults.empty()) << ::testing::PrintToString(observer.faults);
    }
  }
}

TEST_F(SharedWorldTest, AWorldHoldsNoMoreUsersThanItsLimitOverAllItsProcesses) {
  ReferenceServer& a = StartProcess(109, {"--max-users", "2"});
  ReferenceServer& b = StartProcess(110, {"--max-users", "2"});
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);

  // Kumi finds the world full through either process; no one is told of her.
  for (const ReferenceServer* process : {&a, &b}) {
    TestClient kumi(process->Address());
    kumi.SendFrame("lkumi,pw");
    EXPECT_EQ(kumi.ReadBody(), "l-8") << process->Address();
  }
  // A user already in the world takes no second place by logging in again.
  auto new_hana = LogIn(b, "hana,secret", kHana);
  EXPECT_TRUE(hana->WaitForClose());
  EXPECT_EQ(new_hana->ReadBody(), kTaroArrival);
  EXPECT_EQ(taro->ReadBody(), "d1");
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);

  // A place freed on one process is taken through the other.
  taro->Close();
  EXPECT_EQ(new_hana->ReadBody(), "d2");
  auto kumi = LogIn(a, "kumi,pw", kKumi);
  EXPECT_EQ(kumi->ReadBody(), kHanaArrival);
}

TEST_F(SharedWorldTest, TheUsersOfAProcessThatDiesDepartWithinTheIdleTimeOut) {
  ReferenceServer& a = StartProcess(80);
  ReferenceServer& b = StartProcess(81);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);

  hana->SendFrame("keepAlive");
  ASSERT_EQ(kill(b.Pid(), SIGKILL), 0);
  EXPECT_EQ(hana->ReadBody(kIdleTimeoutSeconds * 1000), "d2");

  // Taro comes back through the process that lives.
  taro = LogIn(a, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
}

TEST_F(SharedWorldTest, AProcessTakenForDeadThatSpeaksAgainBringsItsUsersBack) {
  ReferenceServer& a = StartProcess(85);
  ReferenceServer& b = StartProcess(86);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);

  hana->SendFrame("keepAlive");
  taro->SendFrame("keepAlive");
  ASSERT_EQ(kill(b.Pid(), SIGSTOP), 0);
  EXPECT_EQ(hana->ReadBody(kIdleTimeoutSeconds * 1000), "d2");
  hana->SendFrame("keepAlive");
  ASSERT_EQ(kill(b.Pid(), SIGCONT), 0);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
  taro->SendFrame("m2,70,60,1");
  EXPECT_EQ(hana->ReadBody(), "m2,70,60,1");
}

// How long the processes may take to notice Redis is back (they retry
// every second) and to exchange who is where.
constexpr int kRelinkMs = 10000;

TEST_F(SharedWorldTest, OfTwoSessionsLeftByALostLoginTheLaterLoginStays) {
  ReferenceServer& a = StartProcess(94, {}, kPatientIdleTimeoutSeconds);
  ReferenceServer& b = StartProcess(95, {}, kPatientIdleTimeoutSeconds);
  auto kumi = LogIn(a, "kumi,pw", kKumi);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kKumiArrival);
  EXPECT_EQ(kumi->ReadBody(), kTaroArrival);

  // Hanako logs in on A while the bus is down: her login reaches no one,
  // A included; only Kumi beside her on A is told.
  TestRedis::Instance().Stop();
  auto old_hana = LogIn(a, "hana,secret", kHana);
  EXPECT_EQ(SortedBodies(*old_hana, 2), (std::vector<std::string>{kTaroArrival, kKumiArrival}));
  EXPECT_EQ(kumi->ReadBody(), kHanaArrival);
  TestRedis::Instance().Start();
  EXPECT_EQ(taro->ReadBody(kRelinkMs), kHanaArrival);

  // Her later login on B ends the session on A; everyone sees the old one
  // leave and the new one arrive.
  auto new_hana = LogIn(b, "hana,secret", kHana);
  EXPECT_EQ(SortedBodies(*new_hana, 2), (std::vector<std::string>{kTaroArrival, kKumiArrival}));
  EXPECT_TRUE(old_hana->WaitForClose(kRelinkMs));
  EXPECT_EQ(taro->ReadBody(), "d1");
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(kumi->ReadBody(kRelinkMs), "d1");
  EXPECT_EQ(kumi->ReadBody(), kHanaArrival);
  new_hana->SendFrame("m1,110,200,1");
  EXPECT_EQ(taro->ReadBody(), "m1,110,200,1");
  EXPECT_FALSE(kumi->HasData(500)) << kumi->ReadBody();
  EXPECT_FALSE(taro->HasData(0)) << taro->ReadBody();
}

TEST_F(SharedWorldTest, WhatUsersDidWhileTheBusWasDownReachesEveryProcessWhenItIsBack) {
  ReferenceServer& a = StartProcess(96, {}, kPatientIdleTimeoutSeconds);
  a.AddAccount("jiro", "pw", "Jiro", 4, 200, 200, 1, false);
  ReferenceServer& b = StartProcess(97, {}, kPatientIdleTimeoutSeconds);
  int item = a.AddItem(kHana, "9");
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
  auto kumi = LogIn(b, "kumi,pw", kKumi);
  EXPECT_EQ(SortedBodies(*kumi, 2), (std::vector<std::string>{kHanaArrival, kTaroArrival}));
  EXPECT_EQ(hana->ReadBody(), kKumiArrival);
  EXPECT_EQ(taro->ReadBody(), kKumiArrival);

  // While the bus is down, users on one process see each other, and the
  // others see nothing.
  TestRedis::Instance().Stop();
  kumi->Close();
  EXPECT_EQ(taro->ReadBody(), "d3");
  taro->SendFrame("m2,70,60,1");
  auto jiro = LogIn(a, "jiro,pw", 4);
  EXPECT_EQ(SortedBodies(*jiro, 3),
            (std::vector<std::string>{kHanaArrival, kTaroArrival, kKumiArrival}));
  EXPECT_EQ(hana->ReadBody(), "a4,4,200,200,1");
  hana->SendFrame("m1,130,200,1");
  hana->SendFrame("e9," + std::to_string(item));
  EXPECT_EQ(jiro->ReadBody(), "m1,130,200,1");
  EXPECT_EQ(jiro->ReadBody(), "e1,9");

  // Once it is back, each process learns who is on the other and where.
  TestRedis::Instance().Start();
  const std::vector<std::string> seen_on_a = {"d3", "m2,70,60,1"};
  EXPECT_EQ(SortedBodies(*hana, 2, kRelinkMs), seen_on_a);
  EXPECT_EQ(SortedBodies(*jiro, 2, kRelinkMs), seen_on_a);
  EXPECT_EQ(SortedBodies(*taro, 3, kRelinkMs),
            (std::vector<std::string>{"a4,4,200,200,1", "e1,9", "m1,130,200,1"}));
  taro->SendFrame("m2,71,60,1");
  EXPECT_EQ(hana->ReadBody(), "m2,71,60,1");
  EXPECT_EQ(jiro->ReadBody(), "m2,71,60,1");
  EXPECT_FALSE(hana->HasData(500)) << hana->ReadBody();
  EXPECT_FALSE(jiro->HasData(0)) << jiro->ReadBody();
  EXPECT_FALSE(taro->HasData(0)) << taro->ReadBody();
}

TEST_F(SharedWorldTest, AMoveLostWithAPublishingLinkReachesTheOthersWhenTheLinkIsBack) {
  ReferenceServer& a = StartProcess(98, {}, kPatientIdleTimeoutSeconds);
  ReferenceServer& b = StartProcess(99, {}, kPatientIdleTimeoutSeconds);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);

  // Both processes' next messages find their connection gone; they make it
  // again at once rather than with their next heartbeat, and tell where
  // their users stand.
  TestRedis::Instance().KillClients("normal");
  hana->SendFrame("m1,130,200,1");
  taro->SendFrame("m2,70,60,1");
  EXPECT_EQ(taro->ReadBody(kRelinkMs), "m1,130,200,1");
  EXPECT_EQ(hana->ReadBody(kRelinkMs), "m2,70,60,1");
  hana->SendFrame("m1,131,200,1");
  EXPECT_EQ(taro->ReadBody(), "m1,131,200,1");
  EXPECT_FALSE(taro->HasData(500)) << taro->ReadBody();
  EXPECT_FALSE(hana->HasData(0)) << hana->ReadBody();
}

TEST_F(SharedWorldTest, AUserEnteringAMapNoneOfItsProcessStoodOnSeesWhereTheOthersThereStand) {
  ReferenceServer& a = StartProcess(114);
  ReferenceServer& b = StartProcess(115);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto kumi = LogIn(b, "kumi,pw", kKumi);
  EXPECT_EQ(kumi->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kKumiArrival);
  // Hana walks on map 1, where nobody on B stands, so B skips her steps.
  for (int x = 101; x <= 120; ++x) hana->SendFrame("m1," + std::to_string(x) + ",200,1");
  EXPECT_FALSE(kumi->HasData(300));
  // Kumi walks over and is shown Hana where she stands now, not where B
  // last read her.
  kumi->SendFrame("m3,400,447,1");
  EXPECT_EQ(hana->ReadBody(), "m3,400,447,1");
  std::string last_seen;
  for (std::string body = kumi->ReadBody(); body != "(nothing)"; body = kumi->ReadBody(500)) {
    if (body.starts_with("m1,")) last_seen = body;
  }
  EXPECT_EQ(last_seen, "m1,120,200,1");
}

TEST_F(SharedWorldTest, ProcessesShareTheWorldOverTlsWithAPassword) {
  TestRedis& secure = TestRedis::SecureInstance();
  setenv("SSL_CERT_FILE", secure.AuthorityFile().c_str(), 1);
  bus_ = secure.Uri();
  ReferenceServer& a = StartProcess(111);
  ReferenceServer& b = StartProcess(112);
  auto hana = LogIn(a, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
  hana->SendFrame("m1,101,200,1");
  EXPECT_EQ(taro->ReadBody(), "m1,101,200,1");

  // The password may come from a file instead of the command line.
  const std::string authority = bus_.substr(bus_.rfind('@') + 1);
  const std::string password_file = ::testing::TempDir() + "bus_password_" + std::to_string(getpid());
  std::ofstream(password_file) << "bus secret\n";
  const std::string with_password = bus_;
  bus_ = "rediss://" + authority;
  ReferenceServer& c = StartProcess(116, {"--bus-password-file", password_file});
  bus_ = with_password;
  auto kumi = LogIn(c, "kumi,pw", kKumi);
  EXPECT_EQ(hana->ReadBody(), kKumiArrival);
  std::remove(password_file.c_str());

  // A process that cannot prove who it is, or cannot tell who Redis is,
  // does not start.
  struct Refusal {
    std::string uri;
    bool authority_known;
    std::string said;
  };
  const std::vector<Refusal> refusals = {
      {"rediss://:wrong@" + authority, true, "the password was refused"},
      {"redis://:bus%20secret@" + authority, true, "cannot reach the bus"},
      {bus_, false, "certificate"},
  };
  for (const Refusal& refusal : refusals) {
    if (!refusal.authority_known) setenv("SSL_CERT_FILE", "/nonexistent", 1);
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine({"--store", store_, "--address", testsupport::LoopbackAddress(113), "--bus", refusal.uri},
                             out, err),
              1)
        << refusal.uri;
    EXPECT_NE(err.str().find(refusal.said), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("bus secret"), std::string::npos) << "no password in the log";
  }
  unsetenv("SSL_CERT_FILE");
}

TEST_F(SharedWorldTest, AServerWhoseBusCannotBeReachedDoesNotStart) {
  std::ostringstream out, err;
  // Nothing listens on port 1.
  EXPECT_EQ(RunCommandLine({"--store", store_, "--address", testsupport::LoopbackAddress(84), "--bus",
                            "redis://127.0.0.1:1"},
                           out, err),
            1);
  EXPECT_NE(err.str().find("cannot reach the bus at 127.0.0.1:1"), std::string::npos) << err.str();
}

// A server in this process (whose operator can send tickers) and a server
// process, on one store and bus; the accounts are ServerTest's.
class OperatorOnSharedWorldTest : public ServerTest {
 protected:
  void SetUp() override { store_location_ = TestPostgres::Instance().NewDatabase(); }
};

TEST_F(OperatorOnSharedWorldTest, AnOperatorsTickerReachesTheUsersOfEveryProcess) {
  ServerOptions options;
  options.bus = ParseBusUri(TestRedis::Instance().Uri());
  StartServer(82, options);
  ReferenceServer other(83, 17, {"--bus", TestRedis::Instance().Uri()}, store_location_);
  auto hana = LogIn("hana,secret", posyvaled::kHana);
  TestClient taro(other.Address());
  taro.SendFrame("ltaro,pw");
  EXPECT_EQ(taro.ReadBody(), "l4,2,Taro,17,50,60,1");
  EXPECT_EQ(taro.ReadBody(), "a2,3,100,200,1");
  EXPECT_EQ(hana->ReadBody(), "a4,2,50,60,1");

  RunOnServer([this] { server_->SendTickerToAll("news"); });
  EXPECT_EQ(hana->ReadBody(), "onews");
  EXPECT_EQ(taro.ReadBody(), "onews");
}

// The operator's console on one process kicks, mutes, lists and bans users
// logged in on another.
TEST_F(SharedWorldTest, TheConsoleOfOneProcessModeratesTheUsersOfAnother) {
  ReferenceServer& a = StartProcess(117, {"--ticker-stdin"});
  ReferenceServer& b = StartProcess(118);
  auto hana = LogIn(b, "hana,secret", kHana);
  auto taro = LogIn(b, "taro,pw", kTaro);
  EXPECT_EQ(hana->ReadBody(), kTaroArrival);
  EXPECT_EQ(taro->ReadBody(), kHanaArrival);
  // A hears of the users of B over the bus.
  auto answered = [&a](const std::string& text) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (a.ServerLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  for (int attempt = 0; attempt < 20 && a.ServerLog().find("who: 2 users") == std::string::npos; ++attempt) {
    a.Type("/who");
    answered("who:");
  }
  EXPECT_TRUE(answered("who: 1 Hanako map 1 (another process)\n")) << a.ServerLog();
  EXPECT_TRUE(answered("who: 2 Taro map 1 (another process)\n"));

  a.Type("/mute Taro 5");
  EXPECT_EQ(taro->ReadBody(), "o" + *Utf8ToCp932("運営者によりチャットが止められています（あと5分）。"));
  taro->SendFrame("c2,Taro> hi");
  EXPECT_FALSE(hana->HasData(300));

  a.Type("/kick Hanako");
  EXPECT_TRUE(hana->WaitForClose());
  EXPECT_EQ(taro->ReadBody(), "d1");

  a.Type("/ban taro 1");
  EXPECT_TRUE(taro->WaitForClose());
  TestClient again(b.Address());
  again.SendFrame("ltaro,pw");
  EXPECT_EQ(again.ReadBody(), "l-9");
}

}  // namespace
}  // namespace posyvaled
