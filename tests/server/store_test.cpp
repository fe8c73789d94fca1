// The same cases run against the SQLite store and the PostgreSQL store, so a
// server behaves alike on either.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "account_store.h"
#include "postgres_store.h"
#include "store_copy.h"
#include "test_postgres.h"

namespace posyvaled {
namespace {

std::string NewSqlitePath() {
  std::string pattern = (std::filesystem::temp_directory_path() / "store-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern + "/server.db";
}

// Login IDs and handle names are CP932 bytes; these hold a second byte that
// is a backslash and bytes that are not UTF-8.
const std::string kHanaLogin = "hana\x83\x5c";
const std::string kHanaHandle = "\x89\xd4\x8e\x71";

NewAccount Character(const std::string& login_id, const std::string& handle) {
  NewAccount account;
  account.login_id = login_id;
  account.password_hash = "$hash$" + login_id;
  account.handle_name = handle;
  account.appearance = 3;
  account.x = 120;
  account.y = 80;
  account.map = 2;
  return account;
}

class StoreTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    location_ = GetParam() == "postgresql" ? TestPostgres::Instance().NewDatabase() : NewSqlitePath();
    store_ = OpenStore(location_);
  }

  std::string location_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, AccountsKeepTheirBytesAndLoginIdsAreUnique) {
  EXPECT_EQ(store_->AddAccount(Character(kHanaLogin, kHanaHandle)), 1);
  NewAccount no_character;
  no_character.login_id = "taro";
  no_character.password_hash = "h";
  EXPECT_EQ(store_->AddAccount(no_character), 2);
  EXPECT_THROW(store_->AddAccount(Character(kHanaLogin, "other")), DuplicateLoginIdError);
  // A refused account uses up no number.
  EXPECT_EQ(store_->AddAccount(Character("jiro", "Jiro")), 3);

  std::optional<Account> hana = store_->FindByLoginId(kHanaLogin);
  ASSERT_TRUE(hana);
  EXPECT_EQ(hana->user_number, 1);
  EXPECT_EQ(hana->login_id, kHanaLogin);
  EXPECT_EQ(hana->password_hash, "$hash$" + kHanaLogin);
  EXPECT_EQ(hana->handle_name, kHanaHandle);
  EXPECT_EQ(hana->appearance, 3);
  EXPECT_EQ(hana->x, 120);
  EXPECT_EQ(hana->y, 80);
  EXPECT_EQ(hana->map, 2);
  EXPECT_EQ(store_->FindByLoginId("taro")->handle_name, std::nullopt);
  EXPECT_EQ(store_->FindByLoginId("hana"), std::nullopt);

  store_->SavePosition(1, 5, 6, 7);
  store_->SaveAppearance(1, 9);
  // Another connection (another process, for a shared database) sees it.
  hana = OpenStore(location_)->FindByLoginId(kHanaLogin);
  EXPECT_EQ(std::tuple(hana->x, hana->y, hana->map, hana->appearance), std::tuple(5, 6, 7, 9));
}

TEST_P(StoreTest, ProfilesPointsAndHealth) {
  store_->AddAccount(Character(kHanaLogin, kHanaHandle));
  NewAccount no_character;
  no_character.login_id = "taro";
  no_character.password_hash = "h";
  store_->AddAccount(no_character);

  std::optional<Profile> profile = store_->FindProfile(1);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->handle_name, kHanaHandle);
  EXPECT_EQ(profile->profile_text, "");
  EXPECT_EQ(profile->points, 500);
  EXPECT_EQ(profile->health, 10000);
  EXPECT_EQ(store_->FindProfile(2), std::nullopt);
  EXPECT_EQ(store_->FindProfile(99), std::nullopt);

  EXPECT_TRUE(store_->SaveProfileText(1, "\x93\xfa\x96\x7b"));
  EXPECT_TRUE(store_->SavePoints(1, 42));
  EXPECT_TRUE(store_->SaveHealth(1, 7000));
  EXPECT_FALSE(store_->SaveProfileText(99, "x"));
  EXPECT_FALSE(store_->SavePoints(99, 1));
  EXPECT_FALSE(store_->SaveHealth(99, 1));
  profile = store_->FindProfile(1);
  EXPECT_EQ(profile->profile_text, "\x93\xfa\x96\x7b");
  EXPECT_EQ(profile->points, 42);
  EXPECT_EQ(profile->health, 7000);

  struct RaiseCase {
    int health, amount, ceiling, expected;
  };
  for (RaiseCase c : {RaiseCase{9000, 500, 10000, 9500}, RaiseCase{9800, 500, 10000, 10000},
                      RaiseCase{12000, 500, 10000, 12000},
                      RaiseCase{INT_MAX - 10, 1000, INT_MAX, INT_MAX}}) {
    store_->SaveHealth(1, c.health);
    store_->RaiseHealth(1, c.amount, c.ceiling);
    EXPECT_EQ(store_->FindProfile(1)->health, c.expected) << c.health << " + " << c.amount;
  }
}

TEST_P(StoreTest, ItemsAreOwnedRemovedAndSold) {
  store_->AddAccount(Character("hana", "Hana"));
  store_->AddAccount(Character("taro", "Taro"));
  int first = store_->AddItem(1, "i0");
  int second = store_->AddItem(1, "5");
  int taros = store_->AddItem(2, "i1");
  EXPECT_LT(first, second);
  EXPECT_LT(second, taros);
  std::vector<Item> inventory = store_->Inventory(1);
  ASSERT_EQ(inventory.size(), 2u);
  EXPECT_EQ(inventory[0].item_id, first);
  EXPECT_EQ(inventory[0].item_code, "i0");
  EXPECT_EQ(inventory[1].item_code, "5");
  EXPECT_EQ(store_->FindOwnedItem(1, taros), std::nullopt);
  EXPECT_EQ(store_->FindOwnedItem(2, taros)->item_code, "i1");

  EXPECT_FALSE(store_->RemoveItem(1, taros));
  EXPECT_TRUE(store_->RemoveItem(1, second));
  EXPECT_FALSE(store_->RemoveItem(1, second));

  EXPECT_FALSE(store_->SellItem(1, taros, 100));
  EXPECT_EQ(store_->FindProfile(1)->points, 500);
  EXPECT_TRUE(store_->SellItem(1, first, 100));
  EXPECT_EQ(store_->FindProfile(1)->points, 600);
  EXPECT_TRUE(store_->Inventory(1).empty());
  // Points stop at the largest int.
  store_->SavePoints(2, INT_MAX - 5);
  EXPECT_TRUE(store_->SellItem(2, taros, 100));
  EXPECT_EQ(store_->FindProfile(2)->points, INT_MAX);
}

TEST_P(StoreTest, APresentKeepsItsIdAndIsPickedUpOnce) {
  store_->AddAccount(Character("hana", "Hana"));
  store_->AddAccount(Character("taro", "Taro"));
  int item = store_->AddItem(1, "i2");
  EXPECT_EQ(store_->PlacePresent(2, item, 1, 2, 0), std::nullopt);

  std::optional<Present> present = store_->PlacePresent(1, item, 10, 20, 3);
  ASSERT_TRUE(present);
  EXPECT_EQ(present->item.item_id, item);
  EXPECT_EQ(present->item.item_code, "i2");
  EXPECT_TRUE(store_->Inventory(1).empty());
  EXPECT_EQ(store_->PlacePresent(1, item, 10, 20, 3), std::nullopt);
  std::vector<Present> presents = store_->Presents();
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_EQ(std::tuple(presents[0].item.item_id, presents[0].x, presents[0].y, presents[0].map),
            std::tuple(item, 10, 20, 3));

  EXPECT_EQ(store_->PickUpPresent(2, item)->item_code, "i2");
  EXPECT_EQ(store_->PickUpPresent(1, item), std::nullopt);
  EXPECT_TRUE(store_->Presents().empty());
  ASSERT_EQ(store_->Inventory(2).size(), 1u);
  EXPECT_EQ(store_->Inventory(2)[0].item_id, item);
  // The id stays taken by that item.
  EXPECT_GT(store_->AddItem(1, "i0"), item);
}

TEST_P(StoreTest, PostcardsWaitUntilDelivered) {
  store_->AddAccount(Character("hana", kHanaHandle));
  store_->AddAccount(Character("taro", "Taro"));
  int first = store_->AddPostcard({1, 2, "subject\x83\x5c", "line one\r\nline two", 1700000000});
  int second = store_->AddPostcard({2, 2, "note", "to self", 1700000100});
  store_->AddPostcard({2, 1, "reply", "hi", 1700000200});
  EXPECT_LT(first, second);
  EXPECT_EQ(store_->WaitingPostcardCount(2), 2);

  std::vector<Postcard> cards = store_->WaitingPostcards(2);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].card_id, first);
  EXPECT_EQ(cards[0].sender, 1);
  EXPECT_EQ(cards[0].sender_handle_name, kHanaHandle);
  EXPECT_EQ(cards[0].subject, "subject\x83\x5c");
  EXPECT_EQ(cards[0].message, "line one\r\nline two");
  EXPECT_EQ(cards[0].sent_at, 1700000000);
  EXPECT_EQ(cards[1].sender_handle_name, "Taro");

  store_->MarkPostcardDelivered(first);
  EXPECT_EQ(store_->WaitingPostcardCount(2), 1);
  EXPECT_EQ(store_->WaitingPostcards(2)[0].card_id, second);
  EXPECT_EQ(store_->WaitingPostcardCount(1), 1);
}

INSTANTIATE_TEST_SUITE_P(EachStore, StoreTest, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Two server processes sharing one database: of two pick-ups of the same
// present racing on their own connections, exactly one succeeds.
TEST(SharedPostgresStoreTest, RacingPickUpsGiveThePresentOnce) {
  std::string uri = TestPostgres::Instance().NewDatabase();
  PostgresStore a(uri);
  PostgresStore b(uri);
  a.AddAccount(Character("hana", "Hana"));
  a.AddAccount(Character("taro", "Taro"));
  for (int round = 0; round < 20; ++round) {
    int item = a.AddItem(1, "i0");
    ASSERT_TRUE(a.PlacePresent(1, item, 0, 0, 0));
    std::optional<Item> by_a, by_b;
    std::thread other([&] { by_b = b.PickUpPresent(2, item); });
    by_a = a.PickUpPresent(1, item);
    other.join();
    EXPECT_NE(by_a.has_value(), by_b.has_value()) << "round " << round;
  }
  EXPECT_EQ(a.Inventory(1).size() + a.Inventory(2).size(), 20u);
}

TEST(StoreCopyTest, AnSqliteDatabaseMovesIntoPostgresWithItsNumbers) {
  std::string sqlite_path = NewSqlitePath();
  {
    AccountStore sqlite(sqlite_path);
    sqlite.AddAccount(Character(kHanaLogin, kHanaHandle));
    NewAccount no_character;
    no_character.login_id = "taro";
    no_character.password_hash = "h";
    sqlite.AddAccount(no_character);
    sqlite.SaveProfileText(1, "\x93\xfa\x96\x7b");
    sqlite.SavePoints(1, 77);
    sqlite.AddItem(1, "i0");
    int placed = sqlite.AddItem(1, "i1");
    int removed = sqlite.AddItem(2, "i2");
    sqlite.PlacePresent(1, placed, 4, 5, 6);
    // The largest item id is gone; PostgreSQL must still not give it again.
    sqlite.RemoveItem(2, removed);
    int delivered = sqlite.AddPostcard({1, 2, "old", "read", 1});
    sqlite.MarkPostcardDelivered(delivered);
    sqlite.AddPostcard({1, 2, "new", "unread", 2});
  }
  std::string uri = TestPostgres::Instance().NewDatabase();
  CopyCounts counts = CopySqliteToPostgres(sqlite_path, uri);
  EXPECT_EQ(std::tuple(counts.accounts, counts.items, counts.presents, counts.postcards),
            std::tuple(2, 1, 1, 2));

  AccountStore sqlite(sqlite_path);
  PostgresStore postgres(uri);
  for (const std::string& login : {kHanaLogin, std::string("taro")}) {
    std::optional<Account> from = sqlite.FindByLoginId(login);
    std::optional<Account> to = postgres.FindByLoginId(login);
    ASSERT_TRUE(to);
    EXPECT_EQ(std::tuple(to->user_number, to->password_hash, to->handle_name, to->appearance,
                         to->x, to->y, to->map),
              std::tuple(from->user_number, from->password_hash, from->handle_name,
                         from->appearance, from->x, from->y, from->map));
  }
  EXPECT_EQ(postgres.FindProfile(1)->profile_text, "\x93\xfa\x96\x7b");
  EXPECT_EQ(postgres.FindProfile(1)->points, 77);
  ASSERT_EQ(postgres.Inventory(1).size(), 1u);
  EXPECT_EQ(postgres.Inventory(1)[0].item_id, sqlite.Inventory(1)[0].item_id);
  ASSERT_EQ(postgres.Presents().size(), 1u);
  EXPECT_EQ(postgres.Presents()[0].item.item_code, "i1");
  EXPECT_EQ(postgres.Presents()[0].map, 6);
  ASSERT_EQ(postgres.WaitingPostcards(2).size(), 1u);
  EXPECT_EQ(postgres.WaitingPostcards(2)[0].subject, "new");

  // New numbers continue after the copied ones.
  EXPECT_EQ(postgres.AddAccount(Character("jiro", "Jiro")), 3);
  EXPECT_EQ(postgres.AddItem(3, "i0"), 4);
  EXPECT_EQ(postgres.AddPostcard({3, 1, "s", "m", 3}), 3);

  // A second copy would mix two worlds: it is refused and changes nothing.
  EXPECT_THROW(CopySqliteToPostgres(sqlite_path, uri), StoreError);
  EXPECT_EQ(postgres.FindByLoginId("jiro")->user_number, 3);
  EXPECT_EQ(postgres.Presents().size(), 1u);
}

}  // namespace
}  // namespace posyvaled
