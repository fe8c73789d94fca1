// The server program killed with SIGKILL while users walk and fetch their
// postcards, then started again on the same store (an SQLite file or a
// PostgreSQL database): what it had taken in is still there.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "reference_server.h"
#include "server_fixture.h"
#include "test_postgres.h"

namespace posyvaled {
namespace {

using testsupport::ReferenceServer;

enum class StoreKind { kSqlite, kPostgres };

class CrashTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "crash-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    store_ = GetParam() == StoreKind::kPostgres ? TestPostgres::Instance().NewDatabase()
                                                : folder_ + "/server.db";
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const auto& server : servers_) std::cerr << "log:\n" << server->ServerLog();
    }
    servers_.clear();
    std::filesystem::remove_all(folder_);
  }

  // A server on the test's store, on LoopbackAddress(host_octet) (PostgreSQL runs
  // 10 above).
  ReferenceServer& StartServer(int host_octet) {
    if (GetParam() == StoreKind::kPostgres) host_octet += 10;
    servers_.push_back(std::make_unique<ReferenceServer>(host_octet, 17,
                                                         std::vector<std::string>{}, store_));
    return *servers_.back();
  }

  // Kills the server at once. The process stays a zombie until its
  // ReferenceServer reaps it, so its id is not reused meanwhile.
  static void KillHard(ReferenceServer& server) { kill(server.Pid(), SIGKILL); }

  static std::unique_ptr<TestClient> LogIn(const ReferenceServer& server, const std::string& login,
                                           std::string* answer = nullptr) {
    auto client = std::make_unique<TestClient>(server.Address());
    client->SendFrame("l" + login);
    std::string body = client->ReadBody();
    EXPECT_NE(body.substr(0, 2), "l-") << body;
    if (answer) *answer = body;
    return client;
  }

  // Reads a whole delivery after "h0": the subjects of its cards.
  static std::vector<std::string> Delivery(TestClient& client) {
    client.SendFrame("h0");
    std::vector<std::string> subjects;
    for (std::string body = client.ReadBody(); body != "h4"; body = client.ReadBody()) {
      if (body == "(nothing)") {
        ADD_FAILURE() << "the delivery did not end";
        break;
      }
      if (body.starts_with("h1")) subjects.push_back(body.substr(body.rfind(',') + 1));
    }
    return subjects;
  }

  std::string folder_;
  std::string store_;
  std::vector<std::unique_ptr<ReferenceServer>> servers_;
};

TEST_P(CrashTest, NoCardIsLostAndWalkingIsLostForAFewSecondsAtMost) {
  ReferenceServer& first = StartServer(144);
  int hana = first.AddAccount("hana", "secret", "Hanako", 3, 100, 200, 1, false);
  int taro = first.AddAccount("taro", "pw", "Taro", 2, 50, 60, 1, false);
  auto hana_client = LogIn(first, "hana,secret");
  auto taro_client = LogIn(first, "taro,pw");
  // Hana walks up ten steps; Taro walks two.
  for (int step = 1; step <= 10; ++step) {
    hana_client->SendFrame("m" + std::to_string(hana) + ",100," + std::to_string(200 - 5 * step) +
                           ",1");
    if (step <= 2) {
      taro_client->SendFrame("m" + std::to_string(taro) + "," + std::to_string(50 + 5 * step) +
                             ",60,1");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Taro sends Hana two cards; she fetches them and the server dies before
  // she sends anything else.
  for (const char* subject : {"one", "two"}) {
    taro_client->SendFrame("h1" + std::to_string(hana) + ",Hanako," + subject);
    taro_client->SendFrame("h3hello");
    std::string body;
    do {
      body = taro_client->ReadBody();
    } while (body != "het0" && body != "(nothing)");
    ASSERT_EQ(body, "het0");
  }
  EXPECT_EQ(Delivery(*hana_client), (std::vector<std::string>{"one", "two"}));
  // Longer than the server waits between writes of positions.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  KillHard(first);

  ReferenceServer& second = StartServer(145);
  std::string answer;
  hana_client = LogIn(second, "hana,secret", &answer);
  EXPECT_EQ(answer, "l" + std::to_string(hana) + ",3,Hanako,17,100,150,1");
  taro_client = LogIn(second, "taro,pw", &answer);
  EXPECT_EQ(answer, "l" + std::to_string(taro) + ",2,Taro,17,60,60,1");
  EXPECT_EQ(Delivery(*hana_client), (std::vector<std::string>{"one", "two"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres),
                         [](const auto& info) {
                           return info.param == StoreKind::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace posyvaled
