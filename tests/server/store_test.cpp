// The same cases run against the SQLite store and the PostgreSQL store, so a
// server behaves alike on either.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "store/open_store.h"
#include "store/postgres_store.h"
#include "store/sqlite_store.h"
#include "store/store_copy.h"
#include "test_postgres.h"

namespace posyvaled {
namespace {

// mkdtemp replaces the trailing X's in place, so each call gives a new folder and each SQLite test
// gets its own database file.
std::string NewSqlitePath() {
  std::string pattern = (std::filesystem::temp_directory_path() / "store-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern + "/server.db";
}

// Login IDs and handle names are CP932 bytes; these hold a second byte that
// is a backslash and bytes that are not UTF-8.
const std::string kHanaLogin = "hana\x83\x5c";
const std::string kHanaHandle = "\x89\xd4\x8e\x71";

// The hash is derived from the login ID so a test can check it came back unchanged. Appearance 3,
// position (120, 80) and map 2 are asserted below; appearance 3 is also what makes item "3" count
// as already owned in the sold-once checks.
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

// The parameter is "sqlite" or "postgresql"; the instantiation's lambda turns it into the suffix
// of each test name.
class StoreTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Each test gets storage of its own: a new database on the shared PostgreSQL server, or a new
    // SQLite file. location_ is kept so a test can open a second, independent store on the same
    // data.
    location_ = GetParam() == "postgresql" ? TestPostgres::Instance().NewDatabase() : NewSqlitePath();
    store_ = OpenStore(location_);
  }

  std::string location_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, AccountsKeepTheirBytesAndLoginIdsAreUnique) {
  // A new store numbers accounts from 1, in the order they are added.
  EXPECT_EQ(store_->AddAccount(Character(kHanaLogin, kHanaHandle)), 1);
  NewAccount no_character;
  no_character.login_id = "taro";
  no_character.password_hash = "h";
  EXPECT_EQ(store_->AddAccount(no_character), 2);
  // The login ID alone decides uniqueness: the handle differs here, yet the account is refused.
  EXPECT_THROW(store_->AddAccount(Character(kHanaLogin, "other")), DuplicateLoginIdError);
  // A refused account uses up no number.
  EXPECT_EQ(store_->AddAccount(Character("jiro", "Jiro")), 3);

  // Lookups match the exact bytes, so "hana" without the two trailing bytes finds nothing.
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
  // An account made without a character has no handle name at all, not an empty one.
  EXPECT_EQ(store_->FindByLoginId("taro")->handle_name, std::nullopt);
  EXPECT_EQ(store_->FindByLoginId("hana"), std::nullopt);

  store_->SavePosition(1, 5, 6, 7);
  store_->SaveAppearance(1, 9);
  // Another connection (another process, for a shared database) sees it.
  hana = OpenStore(location_)->FindByLoginId(kHanaLogin);
  // The position and appearance were saved through store_ and are read back through a newly opened
  // store on the same location.
  EXPECT_EQ(std::tuple(hana->x, hana->y, hana->map, hana->appearance), std::tuple(5, 6, 7, 9));
}

TEST_P(StoreTest, ProfilesPointsAndHealth) {
  store_->AddAccount(Character(kHanaLogin, kHanaHandle));
  NewAccount no_character;
  no_character.login_id = "taro";
  no_character.password_hash = "h";
  store_->AddAccount(no_character);

  // A new character starts with empty profile text, 500 points and 10000 health. An account
  // without a character has no profile, just like an account that does not exist.
  std::optional<Profile> profile = store_->FindProfile(1);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->handle_name, kHanaHandle);
  EXPECT_EQ(profile->profile_text, "");
  EXPECT_EQ(profile->points, 500);
  EXPECT_EQ(profile->health, 10000);
  EXPECT_EQ(store_->FindProfile(2), std::nullopt);
  EXPECT_EQ(store_->FindProfile(99), std::nullopt);

  // Each save returns whether an account with that number exists; 99 does not.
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

  // Health rises by the amount but not past the ceiling. 9000 + 500 gives 9500; 9800 + 500 stops
  // at 10000. Health already above the ceiling (12000) stays unchanged. INT_MAX - 10 + 1000 would
  // overflow an int and must end at INT_MAX.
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
  // Item ids grow across all owners, and Inventory lists one owner's items in id order.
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
  // An item is found only under its owner's number.
  EXPECT_EQ(store_->FindOwnedItem(1, taros), std::nullopt);
  EXPECT_EQ(store_->FindOwnedItem(2, taros)->item_code, "i1");

  // Removing is refused for another account's item and for an item already removed.
  EXPECT_FALSE(store_->RemoveItem(1, taros));
  EXPECT_TRUE(store_->RemoveItem(1, second));
  EXPECT_FALSE(store_->RemoveItem(1, second));

  // A refused sale leaves the points at 500. A sale adds the price, 500 + 100 = 600, and takes the
  // item out of the inventory.
  EXPECT_FALSE(store_->SellItem(1, taros, 100));
  EXPECT_EQ(store_->FindProfile(1)->points, 500);
  EXPECT_TRUE(store_->SellItem(1, first, 100));
  EXPECT_EQ(store_->FindProfile(1)->points, 600);
  EXPECT_TRUE(store_->Inventory(1).empty());
  // Points stop at the largest int.
  store_->SavePoints(2, INT_MAX - 5);
  // INT_MAX - 5 + 100 would overflow, so the points stop at INT_MAX.
  EXPECT_TRUE(store_->SellItem(2, taros, 100));
  EXPECT_EQ(store_->FindProfile(2)->points, INT_MAX);
}

TEST_P(StoreTest, APresentKeepsItsIdAndIsPickedUpOnce) {
  store_->AddAccount(Character("hana", "Hana"));
  store_->AddAccount(Character("taro", "Taro"));
  int item = store_->AddItem(1, "i2");
  // Only the owner can place an item; account 2 does not own it.
  EXPECT_EQ(store_->PlacePresent(2, item, 1, 2, 0), std::nullopt);

  // Placing moves the item out of the inventory into the world, with the same id, at x 10, y 20 on
  // map 3.
  std::optional<Present> present = store_->PlacePresent(1, item, 10, 20, 3);
  ASSERT_TRUE(present);
  EXPECT_EQ(present->item.item_id, item);
  EXPECT_EQ(present->item.item_code, "i2");
  EXPECT_TRUE(store_->Inventory(1).empty());
  // The item is no longer in the inventory, so it cannot be placed a second time.
  EXPECT_EQ(store_->PlacePresent(1, item, 10, 20, 3), std::nullopt);
  std::vector<Present> presents = store_->Presents();
  ASSERT_EQ(presents.size(), 1u);
  EXPECT_EQ(std::tuple(presents[0].item.item_id, presents[0].x, presents[0].y, presents[0].map),
            std::tuple(item, 10, 20, 3));

  // Any account may pick up a present, but only once; the item lands in the picker's inventory
  // under its old id.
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
  // The fields are sender, recipient, subject, message and sent time. The subject keeps a
  // backslash second byte, and the message keeps its CR LF.
  int first = store_->AddPostcard({1, 2, "subject\x83\x5c", "line one\r\nline two", 1700000000});
  int second = store_->AddPostcard({2, 2, "note", "to self", 1700000100});
  store_->AddPostcard({2, 1, "reply", "hi", 1700000200});
  EXPECT_LT(first, second);
  // Two cards wait for account 2: the first card and the one Taro sent to himself.
  EXPECT_EQ(store_->WaitingPostcardCount(2), 2);

  std::vector<Postcard> cards = store_->WaitingPostcards(2);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].card_id, first);
  EXPECT_EQ(cards[0].sender, 1);
  // The sender's handle name is looked up from the sender's account.
  EXPECT_EQ(cards[0].sender_handle_name, kHanaHandle);
  EXPECT_EQ(cards[0].subject, "subject\x83\x5c");
  EXPECT_EQ(cards[0].message, "line one\r\nline two");
  EXPECT_EQ(cards[0].sent_at, 1700000000);
  EXPECT_EQ(cards[1].sender_handle_name, "Taro");

  // The arguments are sender, then recipient: one card went from 1 to 2, one from 2 to itself,
  // none from 1 to 1.
  EXPECT_EQ(store_->WaitingPostcardCountFrom(1, 2), 1);
  EXPECT_EQ(store_->WaitingPostcardCountFrom(2, 2), 1);
  EXPECT_EQ(store_->WaitingPostcardCountFrom(1, 1), 0);

  // A delivered card no longer waits or counts, and the card from 2 to 1 still waits.
  store_->MarkPostcardDelivered(first);
  EXPECT_EQ(store_->WaitingPostcardCount(2), 1);
  EXPECT_EQ(store_->WaitingPostcards(2)[0].card_id, second);
  EXPECT_EQ(store_->WaitingPostcardCount(1), 1);
  EXPECT_EQ(store_->WaitingPostcardCountFrom(1, 2), 0);

  // Only delivered cards sent before the time given are deleted.
  store_->MarkPostcardDelivered(second);
  // At 1700000050 only the first card, sent at 1700000000, is old enough. At 1700000300 the second
  // card (sent at 1700000100) goes too. Then nothing is left to delete, and the undelivered reply
  // survives every call.
  EXPECT_EQ(store_->DeleteDeliveredPostcards(1700000050), 1);
  EXPECT_EQ(store_->DeleteDeliveredPostcards(1700000300), 1);
  EXPECT_EQ(store_->DeleteDeliveredPostcards(1700000300), 0);
  EXPECT_EQ(store_->WaitingPostcardCount(1), 1);
}

TEST_P(StoreTest, CharactersPurchasesAndPasswordsOfTheWebSites) {
  store_->AddAccount(Character(kHanaLogin, kHanaHandle));
  NewAccount no_character;
  no_character.login_id = "taro";
  no_character.password_hash = "h";
  store_->AddAccount(no_character);
  // Account 2 is found by number even though it has no character.
  EXPECT_EQ(store_->FindByUserNumber(2)->login_id, "taro");
  EXPECT_FALSE(store_->FindByUserNumber(3));

  struct Case {
    int user_number;
    std::string handle;
    CharacterResult result;
  };
  // The cases run in order. Hana's handle is taken. Account 1 already has a character. Missing
  // account 3 gets the same result as an account that has one. Taro's first character is created,
  // so his second attempt is refused.
  const Case cases[] = {
      {2, kHanaHandle, CharacterResult::kHandleTaken},
      {1, "Other", CharacterResult::kAlreadyHasCharacter},
      {3, "Nobody", CharacterResult::kAlreadyHasCharacter},  // no such account
      {2, "Taro\x83\x5c", CharacterResult::kCreated},
      {2, "Again", CharacterResult::kAlreadyHasCharacter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_->CreateCharacter(c.user_number, c.handle, 7), c.result) << c.handle;
  }
  std::optional<Account> taro = store_->FindByUserNumber(2);
  EXPECT_EQ(taro->handle_name, "Taro\x83\x5c");
  EXPECT_EQ(taro->appearance, 7);

  // 500 points buy one item at 400; the second is refused and costs nothing.
  int item_id = 0;
  // The new item's id is written through the pointer. 500 - 400 leaves 100 points, too few for a
  // second item at 400, and the refused purchase changes neither the points nor the inventory.
  EXPECT_EQ(store_->BuyItem(2, "i\x83\x5c", 400, &item_id, false), PurchaseResult::kBought);
  EXPECT_EQ(store_->Inventory(2), (std::vector<Item>{{item_id, "i\x83\x5c"}}));
  EXPECT_EQ(store_->BuyItem(2, "i0", 400, &item_id, false), PurchaseResult::kNotEnoughPoints);
  EXPECT_EQ(store_->BuyItem(3, "i0", 1, &item_id, false), PurchaseResult::kNoAccount);
  EXPECT_EQ(store_->FindProfile(2)->points, 100);
  EXPECT_EQ(store_->Inventory(2).size(), 1u);

  // Password hashes are saved by login ID; an unknown ID returns false.
  EXPECT_TRUE(store_->SavePasswordHash("taro", "$new\x83\x5c"));
  EXPECT_EQ(store_->FindByLoginId("taro")->password_hash, "$new\x83\x5c");
  EXPECT_FALSE(store_->SavePasswordHash("nobody", "x"));
}

TEST_P(StoreTest, NewsBoardPostsAndNewestMembersComeNewestFirst) {
  store_->AddAccount(Character(kHanaLogin, kHanaHandle));
  NewAccount no_character;
  no_character.login_id = "taro";
  no_character.password_hash = "h";
  store_->AddAccount(no_character);
  store_->AddAccount(Character("kumi", "Kumi"));
  // Only accounts with characters are listed, highest number first, so Taro (2) is left out.
  EXPECT_EQ(store_->NewestMembers(5),
            (std::vector<Member>{{3, "Kumi", 3}, {1, kHanaHandle, 3}}));
  EXPECT_EQ(store_->NewestMembers(1).size(), 1u);

  // Newest by the time posted; of two at the same time, the later added.
  int old_news = store_->AddNews(100, "old");
  int late = store_->AddNews(300, "late \x83\x5c");
  int same_time = store_->AddNews(300, "same time");
  EXPECT_EQ(store_->LatestNews(5), (std::vector<NewsItem>{{same_time, 300, "same time"},
                                                          {late, 300, "late \x83\x5c"},
                                                          {old_news, 100, "old"}}));
  EXPECT_EQ(store_->LatestNews(1).size(), 1u);
  // Removing the same news item a second time returns false.
  EXPECT_TRUE(store_->RemoveNews(late));
  EXPECT_FALSE(store_->RemoveNews(late));
  EXPECT_EQ(store_->LatestNews(5).size(), 2u);

  // Odd-numbered posts are Hana's and even ones Kumi's, posted at 1001 to 1005.
  for (int i = 1; i <= 5; ++i) store_->AddBoardPost(i % 2 ? 1 : 3, 1000 + i, "post" + std::to_string(i));
  EXPECT_EQ(store_->BoardPostCount(), 5);
  // The first argument skips that many of the newest posts and the second caps the count: skipping
  // post5 gives post4, then post3. Skipping four leaves only post1.
  std::vector<BoardPost> page = store_->BoardPosts(1, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(std::tuple(page[0].handle_name, page[0].posted_at, page[0].text),
            std::tuple(std::string("Kumi"), 1004LL, std::string("post4")));
  EXPECT_EQ(std::tuple(page[1].handle_name, page[1].text),
            std::tuple(kHanaHandle, std::string("post3")));
  EXPECT_EQ(store_->BoardPosts(4, 10).size(), 1u);
}

TEST_P(StoreTest, RecoveryBansBonusesReportsAndItemsSoldOnce) {
  store_->AddAccount(Character(kHanaLogin, kHanaHandle));  // 1, wears 3
  store_->AddAccount(Character("taro", "Taro"));            // 2
  // Handle names match exactly, including case.
  EXPECT_EQ(store_->FindByHandleName("Taro")->user_number, 2);
  EXPECT_FALSE(store_->FindByHandleName("taro"));

  EXPECT_TRUE(store_->SaveRecoveryEmail(1, "hana@example.org"));
  EXPECT_FALSE(store_->SaveRecoveryEmail(9, "x@example.org"));
  EXPECT_EQ(store_->FindByLoginId(kHanaLogin)->recovery_email, "hana@example.org");
  // A token works once and only until it expires; a new password ends it.
  store_->SaveRecoveryToken(1, "t1", 100);
  EXPECT_FALSE(store_->RecoverPassword("t1", 101, "late"));
  EXPECT_FALSE(store_->RecoverPassword("t2", 50, "wrong"));
  EXPECT_TRUE(store_->RecoverPassword("t1", 100, "new"));
  EXPECT_FALSE(store_->RecoverPassword("t1", 100, "again"));
  EXPECT_EQ(store_->FindByLoginId(kHanaLogin)->password_hash, "new");
  store_->SaveRecoveryToken(1, "t3", 100);
  store_->SavePasswordHash(kHanaLogin, "operator");
  EXPECT_FALSE(store_->RecoverPassword("t3", 50, "stale"));

  // Bans are saved by login ID as a time, banned_until.
  EXPECT_TRUE(store_->SaveBan("taro", 1000));
  EXPECT_EQ(store_->FindByLoginId("taro")->banned_until, 1000);
  EXPECT_FALSE(store_->SaveBan("nobody", 1000));

  // One bonus a day, and points stop at the largest int.
  EXPECT_TRUE(store_->ClaimDailyBonus(1, 2026100, 50));
  EXPECT_FALSE(store_->ClaimDailyBonus(1, 2026100, 50));
  EXPECT_TRUE(store_->ClaimDailyBonus(1, 2026101, 50));
  EXPECT_EQ(store_->FindProfile(1)->points, 600);
  store_->SavePoints(2, 2147483600);
  EXPECT_TRUE(store_->ClaimDailyBonus(2, 2026100, 100));
  EXPECT_EQ(store_->FindProfile(2)->points, 2147483647);

  // Sold once: not what the user owns, nor the appearance worn.
  store_->AddItem(1, "5");
  // With the last argument true, code "5" is refused because Hana owns it, and "3" because it is
  // her appearance. "7" is bought once for 10, "9" at 1000 is too dear, and account 9 does not
  // exist, leaving 600 - 10 = 590.
  for (const char* code : {"3", "5"}) {
    EXPECT_EQ(store_->BuyItem(1, code, 10, nullptr, true), PurchaseResult::kAlreadyOwned) << code;
  }
  EXPECT_EQ(store_->BuyItem(1, "7", 10, nullptr, true), PurchaseResult::kBought);
  EXPECT_EQ(store_->BuyItem(1, "7", 10, nullptr, true), PurchaseResult::kAlreadyOwned);
  EXPECT_EQ(store_->BuyItem(1, "9", 1000, nullptr, true), PurchaseResult::kNotEnoughPoints);
  EXPECT_EQ(store_->BuyItem(9, "9", 1, nullptr, true), PurchaseResult::kNoAccount);
  EXPECT_EQ(store_->FindProfile(1)->points, 590);

  // The fields are reporter, reported, reason, excerpt and time. Reports comes back with both
  // handle names filled in, the one at time 10 first.
  store_->AddReport({1, 2, "rude \x83\x5c", "", 10});
  store_->AddReport({2, 1, "back", "Hana> hi", 20});
  std::vector<Report> reports = store_->Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(std::tuple(reports[0].reporter_handle_name, reports[0].reported_handle_name,
                       reports[0].reported, reports[0].reason, reports[0].reported_at),
            std::tuple(kHanaHandle, std::string("Taro"), 2, std::string("rude \x83\x5c"), 10LL));
  EXPECT_EQ(reports[1].excerpt, "Hana> hi");
}

TEST_P(StoreTest, TheFormKeyIsMadeOnceAndEachFormTokenUsedOnce) {
  // The key is built with an explicit length so it holds a zero byte; the store must keep all 9
  // bytes.
  const std::string key("first\0key", 9);
  EXPECT_EQ(store_->FormKey(key), key);
  // The first key given is kept, and later calls return it whatever they pass.
  EXPECT_EQ(store_->FormKey("second"), key);
  // The arguments are the token, the time now and the expiry. A token is accepted once, and a
  // second use is refused even before it expires.
  EXPECT_TRUE(store_->UseFormToken("t1", 100, 200));
  EXPECT_FALSE(store_->UseFormToken("t1", 150, 200));
  EXPECT_TRUE(store_->FormTokenUsed("t1"));
  EXPECT_FALSE(store_->FormTokenUsed("t2"));
  // Expired tokens are forgotten when the next one is used.
  EXPECT_TRUE(store_->UseFormToken("t2", 201, 300));
  EXPECT_FALSE(store_->FormTokenUsed("t1"));
}

// Every StoreTest case runs once per store, with the store name as its suffix.
INSTANTIATE_TEST_SUITE_P(EachStore, StoreTest, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Two server processes sharing one database: of two pick-ups of the same
// present racing on their own connections, exactly one succeeds.
TEST(SharedPostgresStoreTest, RacingPickUpsGiveThePresentOnce) {
  // Two PostgresStore objects on one URI each use their own connection, as two server processes
  // would.
  std::string uri = TestPostgres::Instance().NewDatabase();
  PostgresStore a(uri);
  PostgresStore b(uri);
  a.AddAccount(Character("hana", "Hana"));
  a.AddAccount(Character("taro", "Taro"));
  // Each round places a new present, and two threads pick it up for different accounts at once;
  // exactly one must get it.
  for (int round = 0; round < 20; ++round) {
    int item = a.AddItem(1, "i0");
    ASSERT_TRUE(a.PlacePresent(1, item, 0, 0, 0));
    std::optional<Item> by_a, by_b;
    std::thread other([&] { by_b = b.PickUpPresent(2, item); });
    by_a = a.PickUpPresent(1, item);
    other.join();
    EXPECT_NE(by_a.has_value(), by_b.has_value()) << "round " << round;
  }
  // Twenty presents were placed, so twenty items in the two inventories means none was lost or
  // duplicated.
  EXPECT_EQ(a.Inventory(1).size() + a.Inventory(2).size(), 20u);
}

// A database made before the web sites kept their data there gains their
// tables when a server connects, and keeps what it had.
TEST(SharedPostgresStoreTest, AnOlderDatabaseGainsTheWebSitesTables) {
  // The first store is closed at the end of the block, after the web site tables and columns are
  // dropped, so the next store opens on the older layout.
  std::string uri = TestPostgres::Instance().NewDatabase();
  {
    PostgresStore older(uri);
    older.AddAccount(Character("hana", "Hana"));
    older.Connection().Run(
        "DROP TABLE news, board_posts, reports; DROP INDEX accounts_by_handle;"
        " ALTER TABLE accounts DROP COLUMN recovery_email, DROP COLUMN recovery_token_hash,"
        " DROP COLUMN recovery_expires_at, DROP COLUMN banned_until, DROP COLUMN last_bonus_day;");
  }
  PostgresStore store(uri);
  EXPECT_EQ(store.FindByLoginId("hana")->handle_name, "Hana");
  // The restored columns start with no ban, and the recreated tables number from 1.
  EXPECT_EQ(store.FindByLoginId("hana")->banned_until, 0);
  EXPECT_TRUE(store.ClaimDailyBonus(1, 1, 50));
  EXPECT_EQ(store.AddReport({1, 1, "why", "", 1}), 1);
  EXPECT_EQ(store.AddNews(1, "news"), 1);
  EXPECT_EQ(store.AddBoardPost(1, 2, "post"), 1);
  EXPECT_EQ(store.CreateCharacter(1, "Hana", 3), CharacterResult::kAlreadyHasCharacter);
}

// A statement that finds its connection ended by the database server (as
// on its restart) runs on a new connection; so does a transaction that
// begins on one.
TEST(SharedPostgresStoreTest, AStatementFindingItsConnectionEndedRunsOnANewOne) {
  // The administrator's connection ends every other session on this database and waits up to 5000
  // ms for each to go, so store's next call finds its connection dead.
  std::string uri = TestPostgres::Instance().NewDatabase();
  PostgresStore store(uri);
  int hana = store.AddAccount(Character("hana", "Hana"));
  PostgresStore administrator(uri);
  auto end_the_others = [&] {
    administrator.Connection().Run(
        "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity"
        " WHERE datname = current_database() AND pid <> pg_backend_pid();");
  };
  end_the_others();
  EXPECT_EQ(store.FindByLoginId("hana")->handle_name, "Hana");
  end_the_others();
  // SavePositions is a transaction here; the administrator's connection is used to confirm its
  // effect.
  store.SavePositions({Position{hana, 7, 8, 2}});
  EXPECT_EQ(administrator.FindByLoginId("hana")->x, 7);
  end_the_others();
  EXPECT_EQ(store.AddNews(1, "back"), 1);
  EXPECT_EQ(administrator.LatestNews(5).size(), 1u);
}

// Two processes making characters with the same handle name at once, for
// different accounts: exactly one gets it.
TEST(SharedPostgresStoreTest, RacingCharactersGetAHandleOnce) {
  std::string uri = TestPostgres::Instance().NewDatabase();
  PostgresStore a(uri);
  PostgresStore b(uri);
  // Each round makes two new accounts without characters, both through a, and one shared handle
  // for them.
  for (int round = 0; round < 20; ++round) {
    NewAccount account;
    account.password_hash = "h";
    account.login_id = "a" + std::to_string(round);
    int by_a = a.AddAccount(account);
    account.login_id = "b" + std::to_string(round);
    int by_b = a.AddAccount(account);
    const std::string handle = "Name" + std::to_string(round);
    // Both start together, so their checks for a taken name overlap.
    std::atomic<bool> go = false;
    CharacterResult for_b{};
    // The thread spins on go so both CreateCharacter calls start as close together as possible.
    std::thread other([&] {
      while (!go) std::this_thread::yield();
      for_b = b.CreateCharacter(by_b, handle, 1);
    });
    go = true;
    CharacterResult for_a = a.CreateCharacter(by_a, handle, 1);
    other.join();
    // Exactly one of the two results must be kCreated.
    EXPECT_EQ((for_a == CharacterResult::kCreated) + (for_b == CharacterResult::kCreated), 1)
        << "round " << round;
  }
}

TEST(StoreCopyTest, AnSqliteDatabaseMovesIntoPostgresWithItsNumbers) {
  // The SQLite data leaves gaps: item 3 is removed, news 1 and 2 are removed, and one postcard is
  // delivered. The copy must keep every number and carry on after the highest ever given.
  std::string sqlite_path = NewSqlitePath();
  {
    SqliteStore sqlite(sqlite_path);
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
    sqlite.AddNews(10, "gone");
    sqlite.RemoveNews(sqlite.AddNews(20, "removed"));
    sqlite.RemoveNews(1);
    sqlite.AddNews(30, "news \x83\x5c");
    sqlite.AddBoardPost(1, 40, "post \x83\x5c");
    sqlite.SaveRecoveryEmail(1, "hana@example.org");
    sqlite.SaveBan("taro", 500);
    sqlite.AddReport({1, 2, "why", "Hana> hi", 50});
  }
  std::string uri = TestPostgres::Instance().NewDatabase();
  CopyCounts counts = CopySqliteToPostgres(sqlite_path, uri);
  // Two accounts are copied, one inventory item (i0), one present (i1), both postcards (the
  // delivered one too), the one remaining news item, one board post and one report.
  EXPECT_EQ(std::tuple(counts.accounts, counts.items, counts.presents, counts.postcards,
                       counts.news, counts.board_posts, counts.reports),
            std::tuple(2, 1, 1, 2, 1, 1, 1));

  SqliteStore sqlite(sqlite_path);
  PostgresStore postgres(uri);
  for (const std::string& login : {kHanaLogin, std::string("taro")}) {
    std::optional<Account> from = sqlite.FindByLoginId(login);
    std::optional<Account> to = postgres.FindByLoginId(login);
    ASSERT_TRUE(to);
    EXPECT_EQ(std::tuple(to->user_number, to->password_hash, to->handle_name, to->appearance,
                         to->x, to->y, to->map, to->recovery_email, to->banned_until),
              std::tuple(from->user_number, from->password_hash, from->handle_name,
                         from->appearance, from->x, from->y, from->map, from->recovery_email,
                         from->banned_until));
  }
  EXPECT_EQ(postgres.FindProfile(1)->profile_text, "\x93\xfa\x96\x7b");
  EXPECT_EQ(postgres.FindProfile(1)->points, 77);
  ASSERT_EQ(postgres.Inventory(1).size(), 1u);
  // The copied item keeps its SQLite id.
  EXPECT_EQ(postgres.Inventory(1)[0].item_id, sqlite.Inventory(1)[0].item_id);
  ASSERT_EQ(postgres.Presents().size(), 1u);
  EXPECT_EQ(postgres.Presents()[0].item.item_code, "i1");
  EXPECT_EQ(postgres.Presents()[0].map, 6);
  ASSERT_EQ(postgres.WaitingPostcards(2).size(), 1u);
  EXPECT_EQ(postgres.WaitingPostcards(2)[0].subject, "new");
  EXPECT_EQ(postgres.LatestNews(5), (std::vector<NewsItem>{{3, 30, "news \x83\x5c"}}));
  ASSERT_EQ(postgres.BoardPosts(0, 5).size(), 1u);
  EXPECT_EQ(postgres.BoardPosts(0, 5)[0].text, "post \x83\x5c");
  ASSERT_EQ(postgres.Reports().size(), 1u);
  EXPECT_EQ(postgres.Reports()[0].excerpt, "Hana> hi");
  // Report numbering continues after the copied report.
  EXPECT_EQ(postgres.AddReport({2, 1, "next", "", 60}), 2);
  // The board post's handle name is found through the copied account.
  EXPECT_EQ(postgres.BoardPosts(0, 5)[0].handle_name, kHanaHandle);

  // New numbers continue after the copied ones.
  EXPECT_EQ(postgres.AddAccount(Character("jiro", "Jiro")), 3);
  EXPECT_EQ(postgres.AddItem(3, "i0"), 4);
  EXPECT_EQ(postgres.AddPostcard({3, 1, "s", "m", 3}), 3);
  EXPECT_EQ(postgres.AddNews(50, "next"), 4);
  EXPECT_EQ(postgres.AddBoardPost(3, 60, "next"), 2);

  // A second copy would mix two worlds: it is refused and changes nothing.
  EXPECT_THROW(CopySqliteToPostgres(sqlite_path, uri), StoreError);
  EXPECT_EQ(postgres.FindByLoginId("jiro")->user_number, 3);
  EXPECT_EQ(postgres.Presents().size(), 1u);
}

}  // namespace
}  // namespace posyvaled
