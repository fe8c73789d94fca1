// The server with its store in PostgreSQL, over real loopback TCP: logins,
// presents and last places go through the shared database.
#include <tuple>

#include <gtest/gtest.h>

#include "server_fixture.h"
#include "store/open_store.h"
#include "test_postgres.h"

namespace posyvaled {
namespace {

class PostgresServerTest : public ServerTest {
 protected:
  void SetUp() override { store_location_ = TestPostgres::Instance().NewDatabase(); }
};

TEST_F(PostgresServerTest, PresentsAndLastPlacesAreKeptInTheSharedDatabase) {
  StartServer(231);
  int item_id = AddItem(kHana, "i3");
  auto hana = LogIn("hana,secret", kHana);
  auto taro = LogIn("taro,pw", kTaro);
  ASSERT_EQ(taro->ReadBody(), "a2,3,100,200,1");
  ASSERT_EQ(hana->ReadBody(), "a4,2,50,60,1");
  std::string present = std::to_string(-item_id);

  hana->SendFrame("a" + present + ",34,200,300,1");
  EXPECT_EQ(taro->ReadBody(), "a" + present + ",34,200,300,1");
  taro->SendFrame("d" + present);
  EXPECT_EQ(hana->ReadBody(), "d" + present);
  hana->SendFrame("m2,120,210,1");
  EXPECT_EQ(taro->ReadBody(), "m2,120,210,1");
  hana->Close();
  EXPECT_EQ(taro->ReadBody(), "d2");

  auto back = Connect();
  EXPECT_EQ(back->ReadBody(0), "(nothing)");
  back->SendFrame(kHanaLogin);
  EXPECT_EQ(back->ReadBody(), "l2,3,Hanako,17,120,210,1");

  std::unique_ptr<Store> store = OpenStore(store_location_);
  EXPECT_TRUE(store->Presents().empty());
  ASSERT_EQ(store->Inventory(kTaro).size(), 1u);
  EXPECT_EQ(store->Inventory(kTaro)[0].item_id, item_id);
}

// The database restarting under the players: the requests that find the
// server's connection ended are answered and the position of a user who
// leaves then is kept.
TEST_F(PostgresServerTest, ARestartOfTheDatabaseFailsNoRequestAndLosesNoPosition) {
  StartServer(232);
  auto hana = LogIn("hana,secret", kHana);
  auto taro = LogIn("taro,pw", kTaro);
  ASSERT_EQ(taro->ReadBody(), "a2,3,100,200,1");
  ASSERT_EQ(hana->ReadBody(), "a4,2,50,60,1");

  TestPostgres::Instance().Restart();
  taro->SendFrame("q2");
  EXPECT_EQ(taro->ReadBody(), "rHanako,no profile,500,10000");
  hana->SendFrame("m2,120,210,1");
  EXPECT_EQ(taro->ReadBody(), "m2,120,210,1");
  TestPostgres::Instance().Restart();
  hana->Close();
  EXPECT_EQ(taro->ReadBody(), "d2");
  taro->SendFrame("q4");
  EXPECT_EQ(taro->ReadBody(), "rTaro,no profile,500,10000");

  std::unique_ptr<Store> store = OpenStore(store_location_);
  std::optional<Account> account = store->FindByLoginId("hana");
  ASSERT_TRUE(account);
  EXPECT_EQ(std::make_tuple(account->x, account->y, account->map), std::make_tuple(120, 210, 1));
  EXPECT_EQ(log_.str().find("cannot save"), std::string::npos) << log_.str();
  // The log tells the operator of each restart.
  std::string log = log_.str();
  std::size_t lost = log.find("database: link lost");
  EXPECT_NE(lost, std::string::npos) << log;
  EXPECT_NE(log.find("database: link back", lost), std::string::npos) << log;
}

}  // namespace
}  // namespace posyvaled
